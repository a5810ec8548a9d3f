#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include "support/TestSupport.h"
#include "ui/HintButton.h"
#include "ui/HoverButton.h"
#include "ui/HoverIconView.h"
#include "ui/HoverPopUpButton.h"
#include "ui/HoverTableRowView.h"
#include "ui/MultiLineTextField.h"

using namespace korvale;
using korvale::test::waitUntil;

namespace {

// A shown window with room around the control, so that the pointer can enter and leave it.
struct Host {
  explicit Host(QWidget* control) {
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addWidget(control);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget window;
};

// Pointer arrival and departure delivered directly, so that the look can be read right after.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
  QCoreApplication::sendEvent(widget, &event);
}
void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &event);
}

// The colour the button settles on once its fade has run.
QColor settled(HoverButton* button) {
  EXPECT_TRUE(waitUntil([&] { return !button->isAnimating(); }));
  return button->currentBackgroundColor();
}

const QColor kHover(0, 0, 0, 20);
const QColor kNormal(Qt::transparent);

}  // namespace

TEST(HoverButton, BackgroundFollowsPointerPressAndToggleState) {
  auto* button = new HoverButton(QStringLiteral("Go"));
  Host host(button);
  EXPECT_EQ(button->hoverBackgroundColor(), kHover);
  EXPECT_EQ(button->normalBackgroundColor(), kNormal);
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(settled(button), kNormal);

  enter(button);
  EXPECT_TRUE(button->isMouseInside());
  EXPECT_TRUE(button->isAnimating());  // fades in, does not jump
  EXPECT_EQ(settled(button), kHover);

  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(settled(button), kNormal);  // pressed: back to normal
  EXPECT_EQ(clicks, 0);                 // the action is sent on release
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(settled(button), kHover);  // released inside: hover again

  leave(button);
  EXPECT_EQ(settled(button), kNormal);

  // Toggleable and on: the hover colour stays after the pointer has left.
  button->setCheckable(true);
  button->setToggleable(true);
  button->setChecked(true);
  EXPECT_EQ(settled(button), kHover);
  enter(button);
  leave(button);
  EXPECT_EQ(settled(button), kHover);
  // Setting the state it already has starts no fade.
  button->setChecked(true);
  EXPECT_FALSE(button->isAnimating());
  button->setChecked(false);
  EXPECT_EQ(settled(button), kNormal);
}

TEST(HoverButton, OwnerColoursShowAtTheNextUpdate) {
  auto* button = new HoverButton;
  Host host(button);
  button->setHoverBackgroundColor(Qt::red);
  button->setNormalBackgroundColor(Qt::blue);
  EXPECT_EQ(button->currentBackgroundColor(), kNormal);
  button->updateAppearance();
  EXPECT_EQ(settled(button), QColor(Qt::blue));
  EXPECT_EQ(button->grab().toImage().pixelColor(button->width() / 2, button->height() / 2), QColor(Qt::blue));
  enter(button);
  EXPECT_EQ(settled(button), QColor(Qt::red));
}

TEST(HoverButton, SizeIsTheContentPlusEightOnEachSide) {
  HoverButton empty;
  EXPECT_EQ(empty.sizeHint(), QSize(16, 16));
  HoverButton titled(QStringLiteral("Forward"));
  const QFontMetrics metrics = titled.fontMetrics();
  EXPECT_EQ(titled.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Forward")) + 16, metrics.height() + 16));
}

TEST(HoverPopUpButton, KindsAndItemsAndThePressThatOpensTheMenu) {
  EXPECT_TRUE(HoverPopUpButton().pullsDown());
  auto* popUp = new HoverPopUpButton(HoverPopUpButton::Kind::PopUp);
  EXPECT_FALSE(popUp->pullsDown());
  for (const char* title : {"Icons", "List", "Columns"}) popUp->addItem(QString::fromLatin1(title));
  Host host(popUp);
  EXPECT_EQ(popUp->indexOfSelectedItem(), 0);
  EXPECT_EQ(popUp->text(), QStringLiteral("Icons"));

  int menuOpenings = 0;
  QObject::connect(popUp, &HoverPopUpButton::menuWillOpen, [&](QMenu*) { ++menuOpenings; });
  QList<int> chosen;
  QObject::connect(popUp, &HoverPopUpButton::itemSelected, [&](int index) { chosen << index; });

  enter(popUp);
  EXPECT_EQ(settled(popUp), kHover);
  // The press drops the highlight at once, without a fade, and opens the menu.
  QTest::mousePress(popUp, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(popUp->isAnimating());
  EXPECT_EQ(popUp->currentBackgroundColor(), kNormal);
  ASSERT_TRUE(waitUntil([&] { return popUp->itemMenu()->isVisible(); }));
  EXPECT_EQ(menuOpenings, 1);
  popUp->itemMenu()->actions().at(2)->trigger();
  popUp->itemMenu()->close();
  EXPECT_EQ(chosen, QList<int>{2});
  EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("Columns"));
  EXPECT_EQ(popUp->text(), QStringLiteral("Columns"));
  EXPECT_TRUE(popUp->itemMenu()->actions().at(2)->isChecked());
  EXPECT_FALSE(popUp->itemMenu()->actions().at(0)->isChecked());
}

TEST(HoverPopUpButton, APullDownsMenuIsBuiltByItsOwnerEachTime) {
  auto* pullDown = new HoverPopUpButton;
  pullDown->setText(QStringLiteral("Sort"));
  int builds = 0;
  QObject::connect(pullDown, &HoverPopUpButton::menuWillOpen, [&](QMenu* menu) {
    menu->clear();
    menu->addAction(QStringLiteral("Name %1").arg(++builds));
  });
  Host host(pullDown);
  for (int round = 1; round <= 2; ++round) {
    QTest::mousePress(pullDown, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(waitUntil([&] { return pullDown->itemMenu()->isVisible(); }));
    ASSERT_EQ(pullDown->itemMenu()->actions().size(), 1);
    EXPECT_EQ(pullDown->itemMenu()->actions().at(0)->text(), QStringLiteral("Name %1").arg(round));
    pullDown->itemMenu()->close();
    ASSERT_TRUE(waitUntil([&] { return !pullDown->itemMenu()->isVisible(); }));
  }
  EXPECT_EQ(pullDown->text(), QStringLiteral("Sort"));  // a pull-down keeps its title
}

TEST(HintButton, ClickOpensTheMessageAndClosingClearsTheFlag) {
  const QString longMessage = QStringLiteral("Paths listed here are skipped. ").repeated(20);
  for (const QString& message : {QStringLiteral("Short help."), longMessage}) {
    SCOPED_TRACE(message.left(20).toStdString());
    auto* hint = new HintButton(message);
    Host host(hint);
    EXPECT_FALSE(hint->isShowing());
    QList<bool> changes;
    QObject::connect(hint, &HintButton::isShowingChanged, [&](bool showing) { changes << showing; });

    QTest::mouseClick(hint, Qt::LeftButton);
    EXPECT_TRUE(hint->isShowing());
    ASSERT_TRUE(hint->popover());
    ASSERT_TRUE(waitUntil([&] { return hint->popover()->isVisible(); }));
    auto* label = hint->popover()->findChild<QLabel*>(QStringLiteral("hintMessage"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), message);
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_LE(hint->popover()->width(), HintButton::kMaxPopoverWidth);
    // Tall enough for all of the wrapped text: nothing is cut.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    if (message == longMessage) {
      EXPECT_GT(hint->popover()->width(), HintButton::kMaxPopoverWidth - 10);
      EXPECT_GT(label->height(), 5 * label->fontMetrics().height());
    }

    // Closing it the way a click outside does clears the flag.
    hint->popover()->close();
    EXPECT_FALSE(hint->isShowing());
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    // And a second click opens it again.
    QTest::mouseClick(hint, Qt::LeftButton);
    EXPECT_TRUE(hint->isShowing());
    hint->setShowing(false);
    EXPECT_FALSE(hint->popover());
  }
}

// ---- Cell and row highlights, the three-line name

namespace {

// A list that paints its rows' hover background as the pane's list does.
class HoverTestList : public QTreeView {
 public:
  HoverTestList() : rows(this) {}
  HoverTableRowView rows;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    rows.drawBackground(painter, option.rect, index, selectionModel()->isSelected(index));
    QTreeView::drawRow(painter, option, index);
  }
};

QColor pixelAt(QWidget* widget, const QPoint& point) {
  return widget->grab().toImage().pixelColor(point);
}

}  // namespace

TEST(HoverTableRowView, TheRowUnderThePointerIsTintedUnlessSelected) {
  QStandardItemModel model;
  for (int i = 0; i < 60; ++i) model.appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
  HoverTestList list;
  list.setModel(&model);
  list.rows.modelChanged();
  list.setHeaderHidden(true);
  list.resize(300, 200);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QWidget* viewport = list.viewport();
  const auto rowCentre = [&](int row) { return list.visualRect(model.index(row, 0)).center(); };
  const auto rightEdge = [&](int row) { return QPoint(viewport->width() - 3, rowCentre(row).y()); };
  const QColor plain = pixelAt(viewport, rightEdge(5));

  QTest::mouseMove(viewport, rowCentre(2));
  ASSERT_TRUE(waitUntil([&] { return list.rows.hoveredRow().row() == 2; }));
  // The whole row is tinted (also right of its text), the others are not.
  EXPECT_NE(pixelAt(viewport, rightEdge(2)), plain);
  EXPECT_EQ(pixelAt(viewport, rightEdge(1)), plain);
  EXPECT_EQ(pixelAt(viewport, rightEdge(3)), plain);

  // Selected, it shows only the selection; deselected under the resting pointer, the tint is back.
  list.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
  const QColor selected = pixelAt(viewport, rightEdge(2));
  list.selectionModel()->clearSelection();
  const QColor tinted = pixelAt(viewport, rightEdge(2));
  EXPECT_NE(tinted, plain);
  list.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(pixelAt(viewport, rightEdge(2)), selected);
  list.selectionModel()->clearSelection();

  // Rows scrolled under a resting pointer: the row now under it gets the highlight.
  QCursor::setPos(viewport->mapToGlobal(rowCentre(2)));
  list.scrollTo(model.index(59, 0));
  ASSERT_TRUE(waitUntil([&] { return list.rows.hoveredRow().isValid() && list.rows.hoveredRow().row() > 2; }));
  EXPECT_EQ(list.rows.hoveredRow(), list.indexAt(viewport->mapFromGlobal(QCursor::pos())).siblingAtColumn(0));

  // New rows start without the highlight until the pointer is tested again; leaving clears it.
  list.rows.prepareForReuse();
  EXPECT_FALSE(list.rows.hoveredRow().isValid());
  list.rows.updateTrackingAreas();
  EXPECT_TRUE(list.rows.hoveredRow().isValid());
  QEvent leaveEvent(QEvent::Leave);
  QCoreApplication::sendEvent(viewport, &leaveEvent);
  EXPECT_FALSE(list.rows.hoveredRow().isValid());

  // The pointer comes over the list (also one resting where the list appears): the row under it,
  // before it moves.
  const QPoint inside(10, 10);
  QEnterEvent enterEvent(inside, inside, viewport->mapToGlobal(inside));
  QCoreApplication::sendEvent(viewport, &enterEvent);
  EXPECT_TRUE(list.rows.hoveredRow().isValid());
  EXPECT_EQ(list.rows.hoveredRow(), list.indexAt(inside).siblingAtColumn(0));
}

TEST(HoverIconView, PaintsARoundedTintOnlyWhileHoveredAndNotSelected) {
  QPalette palette;
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Text, Qt::black);
  const struct {
    bool hovering;
    bool selected;
    bool painted;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hovering " << c.hovering << " selected " << c.selected);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    HoverIconView cell;
    cell.isHovering = c.hovering;
    cell.isSelected = c.selected;
    EXPECT_EQ(cell.showsHighlight(), c.painted);
    {
      QPainter painter(&image);
      cell.paint(&painter, QRectF(0, 0, 40, 40), palette);
    }
    const QColor middle = image.pixelColor(20, 20);
    if (c.painted) {
      // Black at 5 % over white; the corners stay clear (radius 5).
      EXPECT_NEAR(middle.red(), 242, 2);
      EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    } else {
      EXPECT_EQ(middle, QColor(Qt::white));
    }
  }

  // The flags as the view reports them for a cell.
  QStyleOptionViewItem option;
  option.state = QStyle::State_MouseOver | QStyle::State_Selected;
  HoverIconView cell;
  cell.takeState(option);
  EXPECT_TRUE(cell.isHovering);
  EXPECT_TRUE(cell.isSelected);
  EXPECT_FALSE(cell.showsHighlight());
}

TEST(MultiLineTextField, ANameWrapsIntoThreeLinesAtMostAndIsCutWithAnEllipsis) {
  MultiLineTextField field;
  const QFontMetrics metrics(field.font());
  // Words of one width, so that each line holds exactly one of them.
  const int width = metrics.horizontalAdvance(QStringLiteral("wxyz")) + 2;
  const struct {
    QString text;
    int lines;
    bool cut;
  } cases[] = {
      {QStringLiteral("wxy"), 1, false},
      {QStringLiteral("wxyz wxyz"), 2, false},
      {QStringLiteral("wxyz wxyz wxyz"), 3, false},
      {QStringLiteral("wxyz wxyz wxyz wxyz wxyz"), 3, true},
      // One long word breaks anywhere rather than being cut on its first line.
      {QString(60, u'x'), 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QStringList lines = MultiLineTextField::wrappedLines(c.text, field.font(), width);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.last().endsWith(u'\u2026'), c.cut);
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width);
    if (!c.cut) {
      EXPECT_EQ(lines.join(u' ').remove(u' '), QString(c.text).remove(u' '));
    }
  }

  // The size follows the wrapped text once a preferred width is given; a plain label's otherwise.
  const QString longName = QStringLiteral("wxyz wxyz wxyz wxyz wxyz");
  field.setText(longName);
  QLabel plain(longName);
  plain.setWordWrap(true);
  plain.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  EXPECT_EQ(field.sizeHint(), plain.sizeHint());
  field.setPreferredMaxLayoutWidth(width);
  EXPECT_LE(field.sizeHint().width(), width);
  EXPECT_EQ(field.sizeHint().height(), 3 * metrics.lineSpacing());

  // Shown at that width, it draws the three lines, centred, and takes no clicks or keys for editing.
  field.resize(field.sizeHint());
  EXPECT_EQ(field.displayedLines(), MultiLineTextField::wrappedLines(longName, field.font(), width));
  EXPECT_EQ(field.textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_TRUE(field.alignment().testFlag(Qt::AlignHCenter));
}
