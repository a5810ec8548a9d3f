#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "compare/CompareTestSupport.h"
#include "compare/ComparisonListModel.h"
#include "compare/ComparisonListView.h"
#include "compare/ComparisonRowDelegate.h"
#include "compare/FilterChip.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/FolderComparisonToolbarButton.h"
#include "compare/FolderComparisonView.h"
#include "compare/QuickToolTipStyle.h"
#include "platform/widgets/Workspace.h"
#include "support/ControlsInReach.h"
#include "support/DrawnContrast.h"
#include "support/MarkupName.h"
#include "ui/HintButton.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

class FolderComparisonPanelTest : public ::testing::Test {
 public:
  void SetUp() override {
    left = makeFolder(privateHome() + u"/Left"_s);
    right = makeFolder(privateHome() + u"/Right"_s);
    for (const QString& name : {u"only-left-1"_s, u"only-left-2"_s}) writeFile(left + u"/"_s + name, "l");
    writeFile(right + u"/only-right"_s, "r");
    for (const QString& folder : {left, right}) setModified(writeFile(folder + u"/same"_s, "s"), 1'700'000'000);
    writeFile(left + u"/changed"_s, "1");
    writeFile(right + u"/changed"_s, "22");
    button.getFolders = [this] { return FolderComparisonToolbarButton::FolderPair{leftFolder, rightFolder}; };
    button.show();
  }

  FolderComparisonView* open() {
    QTest::mouseClick(button.button(), Qt::LeftButton);
    return button.view();
  }

  static bool waitForDone(FolderComparisonView* view) {
    return waitUntil([view] { return view->engine()->phase() == ComparisonPhase::done(); });
  }

  QString left, right;
  std::optional<Url> leftFolder, rightFolder;
  FolderComparisonToolbarButton button;
};

// Run by OnAScreenOf800x600ThePanelFitsItWithEveryControlInReach.
TEST(FolderComparisonPanelChild, DISABLED_OpensThePanelAndTellsHowItFits) {
  if (!isChildScenario()) GTEST_SKIP();
  FolderComparisonToolbarButton button;
  button.show();
  button.togglePopover();
  tellParentHowItFits(button.popover());
}

// The panel is wider and taller than a small screen: it is fitted to it, every control in reach.
TEST(FolderComparisonPanel, OnAScreenOf800x600ThePanelFitsItWithEveryControlInReach) {
  EXPECT_EQ(
      openOnAScreenOf800x600(u"FolderComparisonPanelChild.DISABLED_OpensThePanelAndTellsHowItFits"_s).toStdString(),
      "SCREEN 800x600; SIZE 800x600; OUT OF REACH []");
}

TEST_F(FolderComparisonPanelTest, OpensComparingThePanesFoldersWithChipsAndSummary) {
  EXPECT_EQ(button.button()->toolTip(), u"Folder Comparison"_s);
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(button.isPopoverShown());
  EXPECT_EQ(button.popover()->size(), QSize(840, 660));
  EXPECT_EQ(view->engine()->phase(), ComparisonPhase::scanning()) << "the comparison starts as the panel opens";
  EXPECT_TRUE(view->cancelButton()->isVisible());
  EXPECT_FALSE(view->compareButton()->isVisible());
  ASSERT_TRUE(waitForDone(view));

  // Each folder by its path: two of one name stay apart.
  EXPECT_EQ(view->folderLabelText(ComparisonSide::left), u"~/Left"_s);
  EXPECT_EQ(view->folderLabelText(ComparisonSide::right), u"~/Right"_s);
  QStringList chips;
  for (ComparisonFilter filter : kAllComparisonFilters) chips << view->chip(filter)->text();
  EXPECT_EQ(chips, QStringList({u"All"_s, u"\u2260 Different"_s, u"\u2190 Left Only"_s, u"\u2192 Right Only"_s,
                                u"= Identical"_s}));
  EXPECT_TRUE(view->chip(ComparisonFilter::all)->isChecked());
  EXPECT_EQ(view->summaryLabels(),
            QStringList({u"1 identical"_s, u"1 different"_s, u"2 left only"_s, u"1 right only"_s}));
  EXPECT_EQ(view->shownCountText(), u"5 of 5 shown"_s);
  EXPECT_EQ(view->list()->listModel()->rowCount(), 5);
  saveScreenshot(button.popover(), u"comparison-done"_s);

  QTest::mouseClick(view->chip(ComparisonFilter::leftOnly), Qt::LeftButton);
  EXPECT_EQ(view->engine()->filter(), ComparisonFilter::leftOnly);
  EXPECT_TRUE(view->chip(ComparisonFilter::leftOnly)->isChecked());
  EXPECT_FALSE(view->chip(ComparisonFilter::all)->isChecked());
  EXPECT_EQ(view->list()->listModel()->rowCount(), 2);
  EXPECT_EQ(view->shownCountText(), u"2 of 5 shown"_s);
  EXPECT_EQ(view->summaryLabels().size(), 4) << "the counts do not follow the filter";

  // Nothing identical left on the right side: the chip shows the empty-filter message.
  writeFile(right + u"/same"_s, "now different");
  QTest::mouseClick(view->compareButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForDone(view));
  QTest::mouseClick(view->chip(ComparisonFilter::identical), Qt::LeftButton);
  EXPECT_EQ(view->resultsMessage(), u"No items match the current filter."_s);
  EXPECT_EQ(view->summaryLabels(), QStringList({u"2 different"_s, u"2 left only"_s, u"1 right only"_s}));
}

// Every status of a row, the texts of an identical row that steps back, the counts of the summary
// bar and the chosen chip read at 4.5:1, light and dark (orange, green and blue read at 1.9 to 3.9
// as they are, the faded identical row at 3.1, the accent on its own tint in a dark chip at 2.1).
TEST_F(FolderComparisonPanelTest, RowsCountsAndTheChosenChipReadLightAndDark) {
  constexpr double kBlendingSlack = 0.02;  // what a painter's 8-bit blending of a faint text loses
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  for (const ThemeLook& look : lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    FolderComparisonView* view = open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitForDone(view));
    ComparisonListView* list = view->list();
    const QSize row(800, ComparisonRowDelegate::kRowHeight);
    const int statusLeft = ComparisonRowDelegate::kHorizontalInset;
    const int nameLeft = statusLeft + ComparisonRowDelegate::kStatusWidth;
    for (int i = 0; i < list->listModel()->rowCount(); ++i) {
      const ComparisonEntry& entry = list->listModel()->entry(i);
      SCOPED_TRACE(entry.name().toStdString());
      const QImage drawn = drawnCell(list, list->listModel()->index(i, 0), row);
      EXPECT_GE(drawnContrast(drawn, QRect(statusLeft, 0, ComparisonRowDelegate::kStatusWidth, row.height())),
                4.5 - kBlendingSlack)
          << "the status";
      EXPECT_GE(drawnContrast(drawn, QRect(nameLeft, 0, ComparisonRowDelegate::kNameMinWidth, row.height())),
                4.5 - kBlendingSlack)
          << "the name";
    }
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (!view->summaryLabels().contains(label->text())) continue;
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_GE(drawnTextContrast(label), 4.5 - kBlendingSlack);
    }
    FilterChip* chosen = view->chip(ComparisonFilter::all);
    ASSERT_TRUE(chosen->isChecked());
    // The chip as it draws itself on the window, magnified: its 11-pixel title shows its own
    // colour only in the stems of larger glyphs.
    QImage chip(chosen->size() * 4, QImage::Format_RGB32);
    chip.fill(chosen->palette().color(QPalette::Window));
    {
      QPainter painter(&chip);
      painter.scale(4, 4);
      FilterChipStyle{true}.paint(painter, QRectF(QPointF(0, 0), QSizeF(chosen->size())), chosen->text(),
                                  chosen->palette());
    }
    EXPECT_GE(drawnContrast(chip, chip.rect().adjusted(8, 8, -8, -8)), 4.5 - kBlendingSlack) << "the chosen chip";
    QTest::mouseClick(button.button(), Qt::LeftButton);  // closed; the next opening makes a fresh panel
    ASSERT_FALSE(button.isPopoverShown());
  }
}

// The panel's small texts read at 4.5:1 as they are drawn, at their own size, light and dark: the
// column titles, the status counts and the shown count, the chosen chip and the ticked "Include
// Subfolders" (their colours reached 4.5, but the thin stems of 10 and 11 pixels drew them at 4.3).
TEST_F(FolderComparisonPanelTest, SmallTextsReadAsTheyAreDrawnLightAndDark) {
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  for (int i = 0; i < 8; ++i) setModified(writeFile(left + u"/same-%1"_s.arg(i), "s"), 1'700'000'000);
  for (int i = 0; i < 8; ++i) setModified(writeFile(right + u"/same-%1"_s.arg(i), "s"), 1'700'000'000);
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  for (const ThemeLook& look : lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    FolderComparisonView* view = open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitForDone(view));
    QTest::mouseClick(view->subfoldersCheckBox(), Qt::LeftButton);
    ASSERT_TRUE(view->subfoldersCheckBox()->isChecked());
    ASSERT_TRUE(waitForDone(view));
    ASSERT_TRUE(view->summaryLabels().contains(u"9 identical"_s)) << view->summaryLabels().join(u", "_s).toStdString();
    QStringList faint;
    const auto measure = [&](const QString& what, double contrast) {
      if (contrast < 4.5) faint << u"%1 %2"_s.arg(what).arg(contrast, 0, 'f', 2);
    };
    const QStringList titles{u"Status"_s, u"Name"_s, u"Left"_s, u"Right"_s};
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(view)) continue;
      if (titles.contains(label->text()) || view->summaryLabels().contains(label->text()) ||
          label->text() == view->shownCountText())
        measure(label->text(), shownTextContrast(label));
    }
    QCheckBox* subfolders = view->subfoldersCheckBox();
    QStyleOptionButton option;
    option.initFrom(subfolders);
    option.text = subfolders->text();
    measure(subfolders->text(), shownTextContrast(subfolders, subfolders->style()->subElementRect(
                                                                  QStyle::SE_CheckBoxContents, &option, subfolders)));
    FilterChip* chosen = view->chip(ComparisonFilter::all);
    measure(chosen->text(), shownTextContrast(chosen, chosen->rect().adjusted(2, 2, -2, -2)));
    EXPECT_TRUE(faint.isEmpty()) << faint.join(u", "_s).toStdString();
    QTest::mouseClick(button.button(), Qt::LeftButton);  // closed; the next opening makes a fresh panel
    ASSERT_FALSE(button.isPopoverShown());
  }
}

// Ticking "Include Subfolders" under a result compares again at once: the list never shows what the
// box no longer says.
// Folders named like markup are shown by their names as they are (a name short enough to be shown
// whole: a shortened one no longer reads as markup).
TEST_F(FolderComparisonPanelTest, FoldersNamedLikeMarkupAreShownAsTheirNames) {
  const QString name = u"<font color=red>L"_s;
  const QString odd = makeFolder(privateHome() + u"/"_s + name);
  writeFile(odd + u"/same"_s, "s");
  leftFolder = Url::fromLocalFile(odd);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(waitForDone(view));
  EXPECT_EQ(view->folderLabelText(ComparisonSide::left), u"~/"_s + name);
  EXPECT_EQ(redPixels(button.popover()), 0);
}

TEST_F(FolderComparisonPanelTest, TickingIncludeSubfoldersComparesAgainAtOnce) {
  writeFile(left + u"/Sub/inner.txt"_s, "x");
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  ASSERT_FALSE(view->subfoldersCheckBox()->isChecked());
  const int topLevel = view->list()->listModel()->rowCount();
  QTest::mouseClick(view->subfoldersCheckBox(), Qt::LeftButton);
  EXPECT_TRUE(view->engine()->includeSubfolders());
  ASSERT_TRUE(waitForDone(view));
  EXPECT_EQ(view->list()->listModel()->rowCount(), topLevel + 1) << "Sub/inner.txt is listed";
  QTest::mouseClick(view->subfoldersCheckBox(), Qt::LeftButton);
  ASSERT_TRUE(waitForDone(view));
  EXPECT_EQ(view->list()->listModel()->rowCount(), topLevel);
}

// With subfolders the list is flat: each row reads as its path under the compared folders, so that
// two "plan.txt" of different subfolders are told apart.
TEST_F(FolderComparisonPanelTest, WithSubfoldersEachRowSaysWhereItIs) {
  for (const QString& folder : {left, right}) {
    writeFile(folder + u"/2023/plan.txt"_s, "p");
    writeFile(folder + u"/2024/plan.txt"_s, "p");
  }
  writeFile(left + u"/2024/plan.txt"_s, "changed");
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  QTest::mouseClick(view->subfoldersCheckBox(), Qt::LeftButton);
  ASSERT_TRUE(waitForDone(view));
  const ComparisonListModel* model = view->list()->listModel();
  QStringList shown;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString text = model->index(row).data(Qt::DisplayRole).toString();
    if (text.endsWith(u"plan.txt"_s)) shown << text;
  }
  shown.sort();
  EXPECT_EQ(shown, (QStringList{u"2023/plan.txt"_s, u"2024/plan.txt"_s}));
  // At the top level a row is its name.
  QStringList top;
  for (int row = 0; row < model->rowCount(); ++row) top << model->index(row).data(Qt::DisplayRole).toString();
  EXPECT_TRUE(top.contains(u"changed"_s));
}

// A screen reader hears a name for every button and picture of the panel: the close and clear
// buttons show only a symbol, the folder pickers a folder's name inside them; the header's symbol
// is named by what it shows.
TEST_F(FolderComparisonPanelTest, EveryButtonHasANameForAScreenReader) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  int buttons = 0;
  const QStringList unnamed = unnamedControls(view, &buttons);
  EXPECT_GE(buttons, 7);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", "_s).toStdString();
  const auto name = [](QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
  };
  EXPECT_EQ(name(view->folderButton(ComparisonSide::left)), u"Left Folder"_s);
  EXPECT_EQ(name(view->folderButton(ComparisonSide::right)), u"Right Folder"_s);
}

// A row is reached by the keyboard and read by a screen reader: the arrows select, the selected
// row's buttons are in the accessible tree with their names, its commands are on keys and in its
// menu (Shift+F10, the Menu key), and a row says its status, sizes and dates. After a command the
// keyboard stays on the same row of the list compared again.
TEST_F(FolderComparisonPanelTest, RowsTakeTheKeyboardAndTellAScreenReaderWhatTheyAre) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  ASSERT_TRUE(QTest::qWaitForWindowActive(button.popover()));
  ComparisonListView* list = view->list();
  const auto rowOf = [&](const QString& path) {
    for (int row = 0; row < list->listModel()->rowCount(); ++row)
      if (list->listModel()->entry(row).relativePath() == path) return row;
    return -1;
  };
  const auto selectedRow = [&] {
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
  };
  const auto selectedPath = [&] {
    return selectedRow() < 0 ? QString() : list->listModel()->entry(selectedRow()).relativePath();
  };
  // The menu that came up over the list.
  const auto rowMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
  // What a screen reader meets under the panel: the shown buttons' names, and the list's rows.
  const auto shownButtons = [&] {
    QStringList names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      if (!node || node->state().invisible) return;
      if (node->role() == QAccessible::Button) names << node->text(QAccessible::Name);
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(view));
    return names;
  };
  const auto rowNames = [&] {
    QStringList names;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; node && i < node->childCount(); ++i)
      if (node->child(i)->role() == QAccessible::ListItem) names << node->child(i)->text(QAccessible::Name);
    return names;
  };
  const auto shortDate = [](const QString& path) {
    return QLocale().toString(QFileInfo(path).lastModified().toLocalTime(), QLocale::ShortFormat);
  };
  const QStringList rows = rowNames();
  EXPECT_TRUE(rows.contains(u"only-left-1, only on the left, left 1 byte, "_s + shortDate(left + u"/only-left-1"_s)))
      << rows.join(u"\n"_s).toStdString();
  EXPECT_TRUE(rows.contains(u"only-right, only on the right, right 1 byte, "_s + shortDate(right + u"/only-right"_s)));
  EXPECT_TRUE(rows.contains(u"same, identical, left 1 byte, "_s + shortDate(left + u"/same"_s) + u", right 1 byte, "_s +
                            shortDate(right + u"/same"_s)));
  bool changedRead = false;
  for (const QString& row : rows)
    changedRead =
        changedRead || (row.startsWith(u"changed, different, left 1 byte, "_s) && row.contains(u", right 2 bytes, "_s));
  EXPECT_TRUE(changedRead);

  // The keyboard comes in on the first row; the arrows move the selection.
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list->hasFocus());
  ASSERT_EQ(selectedRow(), 0);
  const auto arrowTo = [&](const QString& path) {
    for (int step = 0; step < list->listModel()->rowCount() && selectedRow() != rowOf(path); ++step)
      QTest::keyClick(list, selectedRow() < rowOf(path) ? Qt::Key_Down : Qt::Key_Up);
  };
  arrowTo(u"only-left-1"_s);
  ASSERT_EQ(selectedPath(), u"only-left-1"_s);
  EXPECT_EQ(shownButtons().filter(u"Trash"_s) + shownButtons().filter(u"Copy"_s),
            (QStringList{u"Move Left file to Trash"_s, u"Copy to Right"_s}))
      << "the selected row's own buttons, without a pointer over it";
  // Drawn on the selection, they stand out from it as a symbol must (3:1).
  for (QToolButton* shown : {list->copyToRightButton(), list->trashLeftButton()})
    EXPECT_GE(drawnContrast(grabbedInWindow(shown), QRect(QPoint(0, 0), shown->size())), 3.0)
        << shown->toolTip().toStdString();

  // Its menu, from the keyboard: what its buttons offer, and Open.
  const auto menuRead = [&] {
    QStringList read;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(rowMenu());
    for (int i = 0; node && i < node->childCount(); ++i)
      if (!node->child(i)->state().invisible && node->child(i)->role() != QAccessible::Separator)
        read << node->child(i)->text(QAccessible::Name);
    return read;
  };
  // Closed as a user closes it, once it is up (the window system's news of it all come in first).
  const auto closeMenu = [&] {
    ASSERT_TRUE(QTest::qWaitForWindowActive(rowMenu()));
    QTest::qWait(50);
    QTest::keyClick(rowMenu(), Qt::Key_Escape);
    ASSERT_TRUE(list->hasFocus());
  };
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(rowMenu() && rowMenu()->parentWidget() == list);
  EXPECT_EQ(menuRead(), (QStringList{u"Open"_s, u"Copy to Right"_s, u"Move Left file to Trash"_s}));
  closeMenu();

  // Its keys: Ctrl+Right copies it across; the list compared again keeps the keyboard on it.
  QTest::keyClick(list, Qt::Key_Right, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(right + u"/only-left-1"_s); }));
  ASSERT_TRUE(waitUntil([&] {
    return view->engine()->actionsInProgress() == 0 && view->engine()->phase() == ComparisonPhase::done() &&
           list->hasFocus();
  }));
  EXPECT_EQ(selectedPath(), u"only-left-1"_s);
  EXPECT_EQ(list->listModel()->entry(selectedRow()).status, ComparisonStatus::identical);
  QTest::keyClick(list, Qt::Key_Menu);
  ASSERT_TRUE(rowMenu() && rowMenu()->parentWidget() == list);
  EXPECT_EQ(menuRead(), (QStringList{u"Open"_s, u"Copy to Right"_s, u"Copy to Left"_s, u"Move Left file to Trash"_s,
                                     u"Move Right file to Trash"_s}));
  closeMenu();

  // Delete moves the left item to the Trash, Shift+Delete the right one.
  arrowTo(u"only-right"_s);
  ASSERT_EQ(selectedPath(), u"only-right"_s);
  QTest::keyClick(list, Qt::Key_Delete);
  QTest::qWait(50);
  EXPECT_TRUE(QFile::exists(right + u"/only-right"_s)) << "it has no left item";
  QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(right + u"/only-right"_s); }));
  ASSERT_TRUE(waitUntil([&] {
    return view->engine()->actionsInProgress() == 0 && view->engine()->phase() == ComparisonPhase::done() &&
           list->hasFocus();
  }));
  EXPECT_TRUE(QFile::exists(left + u"/only-left-2"_s));
  EXPECT_EQ(view->shownCountText(), u"4 of 4 shown"_s);
}

TEST_F(FolderComparisonPanelTest, WithOneFolderItWaitsAndCompareIsDisabled) {
  leftFolder = Url::fromLocalFile(left);
  FolderComparisonView* view = open();
  EXPECT_EQ(view->engine()->phase(), ComparisonPhase::idle());
  EXPECT_EQ(view->resultsMessage(), u"Choose two folders and click Compare."_s);
  EXPECT_EQ(view->folderLabelText(ComparisonSide::right), u"Choose\u2026"_s);
  EXPECT_FALSE(view->clearButton(ComparisonSide::right)->isVisibleTo(view));
  EXPECT_FALSE(view->compareButton()->isEnabled());
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(view->engine()->phase(), ComparisonPhase::idle());
  EXPECT_TRUE(view->shownCountText().isEmpty()) << "the summary is empty outside done";
  const QList<HintButton*> hints = view->findChildren<HintButton*>();
  ASSERT_EQ(hints.size(), 1);
  EXPECT_EQ(hints[0]->message(), FolderComparisonView::helpText());
}

// The keyboard goes to the panel as it opens: Return compares again instead of reaching the window
// behind it (where it would open the file selected in the pane).
TEST_F(FolderComparisonPanelTest, ReturnPressedAfterOpeningComparesInThePanel) {
  QLineEdit behind;
  QSignalSpy returnsBehind(&behind, &QLineEdit::returnPressed);
  behind.show();
  behind.activateWindow();
  behind.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&behind));
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  ASSERT_TRUE(QTest::qWaitForWindowActive(button.popover()));
  writeFile(right + u"/arrived"_s, "new");

  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(returnsBehind.count(), 0);
  ASSERT_TRUE(waitForDone(view));
  EXPECT_EQ(view->shownCountText(), u"6 of 6 shown"_s) << "compared again, with the file that arrived";
}

TEST_F(FolderComparisonPanelTest, CancelAndClearReturnToTheIdleMessage) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(view->cancelButton()->isVisible());
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(view->resultsMessage(), u"Choose two folders and click Compare."_s);
  EXPECT_TRUE(view->compareButton()->isVisible());
  QTest::qWait(100);
  EXPECT_EQ(view->engine()->phase(), ComparisonPhase::idle()) << "the cancelled scan publishes nothing";

  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(waitForDone(view));
  QTest::mouseClick(view->clearButton(ComparisonSide::left), Qt::LeftButton);
  EXPECT_FALSE(view->engine()->leftURL().has_value());
  EXPECT_TRUE(view->engine()->entries().empty());
  EXPECT_EQ(view->resultsMessage(), u"Choose two folders and click Compare."_s);
  EXPECT_EQ(view->folderLabelText(ComparisonSide::left), u"Choose\u2026"_s);
}

TEST_F(FolderComparisonPanelTest, HoveredRowsOfferTheirOwnButtons) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  ComparisonListView* list = view->list();
  list->resize(list->width(), 400);

  auto hover = [&](const QString& name) {
    for (int row = 0; row < list->listModel()->rowCount(); ++row) {
      if (list->listModel()->entry(row).relativePath() != name) continue;
      QTest::mouseMove(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
      return waitUntil([&] { return list->hoveredRow() == row; }, 2000);
    }
    return false;
  };
  ASSERT_TRUE(hover(u"only-left-1"_s));
  EXPECT_TRUE(list->rowActions()->isVisible());
  EXPECT_TRUE(list->copyToRightButton()->isVisibleTo(list));
  EXPECT_TRUE(list->trashLeftButton()->isVisibleTo(list));
  EXPECT_FALSE(list->copyToLeftButton()->isVisibleTo(list));
  EXPECT_FALSE(list->trashRightButton()->isVisibleTo(list));
  EXPECT_EQ(list->copyToRightButton()->toolTip(), u"Copy to Right"_s);
  EXPECT_EQ(list->trashLeftButton()->toolTip(), u"Move Left file to Trash"_s);
  saveScreenshot(view, u"comparison-hover"_s);
  EXPECT_EQ(
      list->copyToRightButton()->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, list->copyToRightButton()),
      QuickToolTipStyle::kWakeUpDelayMs);

  ASSERT_TRUE(hover(u"changed"_s));
  for (QToolButton* b :
       {list->copyToRightButton(), list->copyToLeftButton(), list->trashLeftButton(), list->trashRightButton()})
    EXPECT_TRUE(b->isVisibleTo(list)) << b->toolTip().toStdString();
  EXPECT_EQ(list->trashRightButton()->toolTip(), u"Move Right file to Trash"_s);

  QTest::mouseClick(list->copyToLeftButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->engine()->actionsInProgress() == 0; }));
  ASSERT_TRUE(waitForDone(view));
  QFile copied(left + u"/changed"_s);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), QByteArray("22"));

  ASSERT_TRUE(hover(u"only-right"_s));
  Workspace::clearRecordedUrlsForTesting();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                     list->visualRect(list->model()->index(list->hoveredRow(), 0)).center());
  ASSERT_EQ(Workspace::recordedUrlsForTesting().size(), 1);
  EXPECT_EQ(Workspace::recordedUrlsForTesting().first().toLocalFile(), right + u"/only-right"_s)
      << "a right-only row opens the right item";
}

TEST_F(FolderComparisonPanelTest, CloseAndTheButtonOpenAFreshPanelEachTime) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  QPointer<FolderComparisonView> first = open();
  ASSERT_TRUE(waitForDone(first));
  QTest::mouseClick(first->chip(ComparisonFilter::different), Qt::LeftButton);
  QTest::mouseClick(first->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(button.isPopoverShown());

  // A click elsewhere does not close the popover.
  FolderComparisonView* second = open();
  EXPECT_TRUE(first.isNull()) << "the earlier panel is gone";
  EXPECT_EQ(second->engine()->filter(), ComparisonFilter::all) << "nothing of an earlier panel is kept";
  QWidget elsewhere;
  elsewhere.show();
  QTest::mouseClick(&elsewhere, Qt::LeftButton);
  EXPECT_TRUE(button.isPopoverShown());
  QTest::mouseClick(button.button(), Qt::LeftButton);
  EXPECT_FALSE(button.isPopoverShown());

  // The pane's compare command replaces a shown popover with its own folders.
  open();
  auto engine = std::make_unique<FolderComparisonEngine>();
  engine->setLeftURL(Url::fromLocalFile(right));
  engine->setRightURL(Url::fromLocalFile(left));
  button.showComparison(std::move(engine));
  ASSERT_TRUE(button.isPopoverShown());
  EXPECT_EQ(button.view()->engine()->leftURL()->toLocalFile(), right);
  ASSERT_TRUE(waitForDone(button.view()));
  EXPECT_EQ(button.view()->summaryLabels(),
            QStringList({u"1 identical"_s, u"1 different"_s, u"1 left only"_s, u"2 right only"_s}));
}

TEST_F(FolderComparisonPanelTest, AFailedCopyIsShownInTheSummaryBar) {
  leftFolder = Url::fromLocalFile(left);
  rightFolder = Url::fromLocalFile(right);
  FolderComparisonView* view = open();
  ASSERT_TRUE(waitForDone(view));
  const ComparisonEntry* changed = nullptr;
  for (const ComparisonEntry& e : view->engine()->entries())
    if (e.relativePath() == u"changed"_s) changed = &e;
  ASSERT_NE(changed, nullptr);
  writeFile(left + u"/changed"_s, QByteArray(256 * 1024, 'x'));
  {
    FileSizeLimit limit(16 * 1024);
    view->engine()->copyToRight(*changed);
    ASSERT_TRUE(waitUntil([&] { return view->engine()->actionsInProgress() == 0; }));
  }
  EXPECT_TRUE(view->actionFailureText().startsWith(u"\u201Cchanged\u201D couldn't be copied"_s))
      << view->actionFailureText().toStdString();
}

}  // namespace

TEST(ComparisonRowDelegate, EachSideReadsItsSizeInDecimalUnitsAndADashWhenItHasNothing) {
  // The same file must read the same in a comparison row as in the pane and in Quick Look.
  const QDateTime when(QDate(2024, 5, 17), QTime(9, 30), Qt::UTC);
  EXPECT_EQ(ComparisonRowDelegate::sideLines(1500, {}), QStringList{u"1.5 KB"_s});
  EXPECT_EQ(ComparisonRowDelegate::sideLines(2500000, when),
            (QStringList{u"2.5 MB"_s, QLocale().toString(when.toLocalTime(), QLocale::ShortFormat)}));
  EXPECT_EQ(ComparisonRowDelegate::sideLines({}, {}), QStringList{u"\u2014"_s});
}
