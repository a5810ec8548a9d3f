#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>

#include "files/operations/FileOperationManager.h"
#include "support/AccessibleNames.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "tools/DropStackList.h"
#include "tools/DropStackManager.h"
#include "tools/DropStackToolbarButton.h"
#include "tools/DropStackView.h"
#include "ui/HintButton.h"

using namespace korvale;

namespace {

class DropStackButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    DropStackManager::resetSharedForTesting();
  }
  void TearDown() override { DropStackManager::resetSharedForTesting(); }

  void drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
  }
};

}  // namespace

TEST_F(DropStackButtonTest, DropsGoOnTheSharedShelfAndTheBadgeOfEveryTabCounts) {
  DropStackToolbarButton first;
  DropStackToolbarButton second;  // another tab
  first.show();
  EXPECT_EQ(first.size(), QSize(28, 28));
  EXPECT_EQ(first.button()->toolTip(), QStringLiteral("Drop Stack"));
  EXPECT_FALSE(first.badge()->isVisible());

  const QString a = test::writeFile(test::privateHome() + QStringLiteral("/a.txt"), "a");
  const QString b = test::writeFile(test::privateHome() + QStringLiteral("/b.txt"), "b");
  drop(&first, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
  drop(&first, {QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/page"))});  // nothing new
  ASSERT_EQ(DropStackManager::shared().items().size(), 2u);
  EXPECT_EQ(first.badgeText(), QStringLiteral("2"));
  EXPECT_EQ(second.badgeText(), QStringLiteral("2"));
  EXPECT_TRUE(first.badge()->isVisible());

  std::vector<Url> many;
  for (int i = 0; i < 10; ++i)
    many.push_back(Url::fromLocalFile(test::privateHome() + QStringLiteral("/f") + QString::number(i)));
  DropStackManager::shared().add(many);
  EXPECT_EQ(second.badgeText(), QStringLiteral("9+"));
  DropStackManager::shared().clear();
  EXPECT_TRUE(first.badgeText().isEmpty());
  EXPECT_FALSE(first.badge()->isVisible());
}

TEST_F(DropStackButtonTest, PopoverSizesListsRowsAndClears) {
  DropStackToolbarButton tray;
  tray.show();
  QTest::mouseClick(tray.button(), Qt::LeftButton);
  ASSERT_TRUE(tray.isPopoverShown());
  EXPECT_EQ(tray.popover()->size(), QSize(360, 200));
  DropStackView* view = tray.dropStackView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->emptyState()->isVisible());
  EXPECT_FALSE(view->clearAllButton()->isVisible());
  // Every text of the empty state is whole inside the short popover (the hint was cut at its foot).
  QApplication::processEvents();
  const QList<QLabel*> texts = view->emptyState()->findChildren<QLabel*>();
  ASSERT_GE(texts.size(), 2);
  for (const QLabel* text : texts) {
    SCOPED_TRACE(text->text().toStdString());
    EXPECT_GE(text->height(), text->sizeHint().height());
    const QRect shown(text->mapTo(tray.popover(), QPoint(0, 0)), text->size());
    EXPECT_TRUE(tray.popover()->rect().contains(shown)) << shown.bottom() << " below " << tray.popover()->height();
  }
  // No unnamed button or picture (the header's tray, the empty tray) for a screen reader.
  const auto expectAllNamed = [&] {
    int met = 0;
    const QStringList unnamed = test::unnamedControls(tray.popover(), &met);
    EXPECT_GE(met, 2);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
  };
  expectAllNamed();
  QTest::mouseClick(tray.button(), Qt::LeftButton);
  EXPECT_FALSE(tray.isPopoverShown());

  const QString docs = test::privateHome() + QStringLiteral("/Documents");
  const Url one = Url::fromLocalFile(test::writeFile(docs + QStringLiteral("/one.txt"), QByteArray(1000, 'x')));
  const Url two = Url::fromLocalFile(test::writeFile(docs + QStringLiteral("/two.txt"), "y"));
  DropStackManager::shared().add({one, two});
  QTest::mouseClick(tray.button(), Qt::LeftButton);
  // 360 wide, or wider where the summary's buttons and texts need it; each button whole within.
  const QSize opened = tray.popover()->size();
  EXPECT_EQ(opened.height(), 420);
  EXPECT_GE(opened.width(), DropStackToolbarButton::kPopoverWidth);
  EXPECT_LE(opened.width(), DropStackToolbarButton::kPopoverWidth + 40);
  ASSERT_TRUE(test::waitUntil([&] { return view->list()->count() == 2; }));
  QApplication::processEvents();
  for (const QPushButton* button : {view->copyPathsButton(), view->copyFilesButton()}) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_GE(button->width(), button->minimumSizeHint().width());
    EXPECT_TRUE(tray.popover()->rect().contains(QRect(button->mapTo(tray.popover(), QPoint(0, 0)), button->size())));
  }
  EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 items"));
  EXPECT_EQ(view->row(0)->nameLabel()->text(), QStringLiteral("one.txt"));
  // A screen reader hears each row by its file's name and folder, which the row's own widget paints.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->childCount(), 2);
  QStringList spoken;
  for (int i = 0; i < list->childCount(); ++i)
    if (list->child(i)->role() == QAccessible::ListItem)
      spoken << list->child(i)->text(QAccessible::Name) + QStringLiteral(" | ") +
                    list->child(i)->text(QAccessible::Description);
  EXPECT_EQ(spoken, QStringList({QStringLiteral("one.txt | ~/Documents"), QStringLiteral("two.txt | ~/Documents")}));
  EXPECT_EQ(DropStackItemRow::displayFolder(docs, test::privateHome()), QStringLiteral("~/Documents"));
  EXPECT_EQ(DropStackItemRow::displayFolder(QStringLiteral("/"), test::privateHome()), QStringLiteral("/"));
  EXPECT_EQ(DropStackItemRow::displayFolder(QStringLiteral("/srv") + test::privateHome(), test::privateHome()),
            QStringLiteral("/srv") + test::privateHome());
  EXPECT_EQ(DropStackView::countText(1), QStringLiteral("1 item"));
  expectAllNamed();

  // A row's remove button takes that entry only.
  QTest::mouseClick(view->row(0)->removeButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return view->list()->count() == 1; }));
  EXPECT_EQ(DropStackManager::shared().items(), std::vector<Url>{two});

  QTest::mouseClick(view->clearAllButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return view->emptyState()->isVisible(); }));
  EXPECT_TRUE(DropStackManager::shared().items().empty());
  EXPECT_EQ(tray.popover()->size(), opened);  // kept while open
}

// The hints tell where files can be dropped by the name the toolbar's button goes by. Korvale's
// icon in the desktop's tray, which a "tray icon" would name here, takes no files.
TEST_F(DropStackButtonTest, TheHintsNameTheButtonThatTakesDrops) {
  DropStackToolbarButton tray;
  tray.show();
  QTest::mouseClick(tray.button(), Qt::LeftButton);
  DropStackView* view = tray.dropStackView();
  ASSERT_NE(view, nullptr);
  const QString button = tray.button()->toolTip() + QStringLiteral(" button");
  QStringList hints;
  for (const QLabel* text : view->emptyState()->findChildren<QLabel*>())
    if (text->text().contains(QStringLiteral("drag"))) hints << text->text();
  const QList<HintButton*> explained = view->findChildren<HintButton*>();
  ASSERT_EQ(explained.size(), 1);
  hints << explained.front()->message();
  ASSERT_EQ(hints.size(), 2);
  for (const QString& hint : hints) {
    SCOPED_TRACE(hint.toStdString());
    EXPECT_TRUE(hint.contains(button));
    EXPECT_FALSE(hint.contains(QStringLiteral("tray icon")));
  }
}

// The popover's tinted texts, the red "Clear All" and the buttons in the accent colour, read at
// 4.5:1 on the window, light and dark.
TEST_F(DropStackButtonTest, TheTintedButtonsReadLightAndDark) {
  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  DropStackManager::shared().add({Url::fromLocalFile(test::writeFile(test::privateHome() + QStringLiteral("/a.txt")))});
  for (const test::ThemeLook& look : test::lightAndDarkLooks()) {
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    DropStackToolbarButton tray;
    tray.show();
    QTest::mouseClick(tray.button(), Qt::LeftButton);
    DropStackView* view = tray.dropStackView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return view->clearAllButton()->isVisible(); }));
    QStringList titles;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
      if (button->text().isEmpty()) continue;
      titles << button->text();
      SCOPED_TRACE(button->text().toStdString());
      EXPECT_GE(test::drawnTextContrast(button), 4.5);
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Clear All")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Copy Paths")));
  }
}

// Dragging a row out to a folder that takes it (a move into another folder answers "move") keeps
// the row: the list, its count, the size and the tray badge all still show the one entry on the
// shelf, as they do after a copy.
TEST_F(DropStackButtonTest, ARowDraggedOutStaysAndEveryCountAgrees) {
  const QString file = test::writeFile(test::privateHome() + QStringLiteral("/report.txt"), QByteArray(5700, 'r'));
  DropStackManager::shared().add({Url::fromLocalFile(file)});
  DropStackToolbarButton tray;
  tray.show();
  QTest::mouseClick(tray.button(), Qt::LeftButton);
  ASSERT_TRUE(tray.isPopoverShown());
  DropStackView* view = tray.dropStackView();
  ASSERT_TRUE(test::waitUntil([&] { return view->list()->count() == 1; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));

  for (const Qt::DropAction answer : {Qt::MoveAction, Qt::CopyAction, Qt::IgnoreAction}) {
    SCOPED_TRACE(static_cast<int>(answer));
    QList<QUrl> dragged;
    DropStackList::setDragRunnerForTesting([&](QDrag& drag, Qt::DropActions) {
      dragged = drag.mimeData()->urls();
      return answer;
    });
    QWidget* rows = view->list()->viewport();
    const QPoint start = view->list()->visualItemRect(view->list()->item(0)).center();
    QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(rows, start + QPoint(4, 0));
    QTest::mouseMove(rows, start + QPoint(40, 0));
    QTest::mouseRelease(rows, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
    DropStackList::setDragRunnerForTesting({});
    EXPECT_EQ(dragged, QList<QUrl>{QUrl::fromLocalFile(file)});
    QApplication::processEvents();

    EXPECT_EQ(view->list()->count(), 1);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 item"));
    EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("5.7 KB"));
    EXPECT_EQ(tray.badgeText(), QStringLiteral("1"));
    EXPECT_EQ(DropStackManager::shared().items().size(), 1u);
  }

  // The application that took the row moved the file away: the entry leaves the shelf.
  DropStackList::setDragRunnerForTesting([&](QDrag&, Qt::DropActions) {
    EXPECT_TRUE(QFile::rename(file, test::privateHome() + QStringLiteral("/taken.txt")));
    return Qt::MoveAction;
  });
  QWidget* rows = view->list()->viewport();
  const QPoint start = view->list()->visualItemRect(view->list()->item(0)).center();
  QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(rows, start + QPoint(4, 0));
  QTest::mouseMove(rows, start + QPoint(40, 0));
  QTest::mouseRelease(rows, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
  DropStackList::setDragRunnerForTesting({});
  QApplication::processEvents();
  EXPECT_TRUE(DropStackManager::shared().items().empty());
  EXPECT_EQ(view->list()->count(), 0);
  EXPECT_EQ(tray.badgeText(), QString());
}
