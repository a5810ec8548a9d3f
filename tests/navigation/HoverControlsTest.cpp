/*
 * Drives the hover, pop-up and hint buttons with synthesized pointer events and checks their
 * colours, signals and pop-ups. Where a control has to be on screen, a Host puts it in a window
 * and the test sends enter, leave or mouse events to it. A background colour is mostly read
 * through settled(), which lets the fade finish first. Checks that a fade did or did not start are
 * made before anything waits, because waiting lets the animation run on.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "navigation/HintButton.h"
#include "navigation/HoverButton.h"
#include "navigation/HoverPopUpButton.h"
#include "support/TestSupport.h"

using namespace korvale;
using korvale::test::waitUntil;

namespace {

// A shown window with room around the control, so that the pointer can enter and leave it.
struct Host {
  explicit Host(QWidget* control) {
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(40, 40, 40, 40);
    // The layout makes the control a child of the window, so the window deletes it when the Host
    // goes out of scope. That is why tests with a Host create the control with new and do not
    // delete it.
    layout->addWidget(control);
    window.show();
    // EXPECT, because gtest's fatal assertions return from the function and do not compile in a
    // constructor. After a failure here the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget window;
};

// Pointer arrival and departure delivered directly, so that the look can be read right after.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
  // sendEvent runs the handler before it returns and does not take the event over, so a stack
  // object will do.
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

// Alpha 20 of 255 is about 8 percent black: over white it draws 235 in each channel.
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
  // QAbstractButton ignores setChecked while the button is not checkable, so setCheckable has to
  // come first.
  button->setChecked(true);
  EXPECT_EQ(settled(button), kHover);
  enter(button);
  leave(button);
  EXPECT_EQ(settled(button), kHover);
  // Setting the state it already has starts no fade.
  button->setChecked(true);
  // Asked with no wait in between: settled() had let the earlier fade finish, so one seen here
  // could only come from this call.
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
  // The button has no title, so its centre shows pure background, and opaque blue lets nothing
  // behind it mix in.
  EXPECT_EQ(button->grab().toImage().pixelColor(button->width() / 2, button->height() / 2), QColor(Qt::blue));
  enter(button);
  EXPECT_EQ(settled(button), QColor(Qt::red));
}

TEST(HoverButton, SizeIsTheContentPlusEightOnEachSide) {
  HoverButton empty;
  // No content plus 8 on both sides is 16; without a title the font's line height is not counted
  // either.
  EXPECT_EQ(empty.sizeHint(), QSize(16, 16));
  HoverButton titled(QStringLiteral("Forward"));
  const QFontMetrics metrics = titled.fontMetrics();
  // Measured in the button's own font, so the check does not depend on which font is installed: a
  // title 50 wide and 15 high gives 66 by 31.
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
  // Asked before anything waits, so a fade started by the press would still be running and be
  // caught.
  EXPECT_FALSE(popUp->isAnimating());
  EXPECT_EQ(popUp->currentBackgroundColor(), kNormal);
  ASSERT_TRUE(waitUntil([&] { return popUp->itemMenu()->isVisible(); }));
  EXPECT_EQ(menuOpenings, 1);
  // trigger() stands for the user's choice but does not close the menu, so the next line does.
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
    // Without clear() the second round would find two entries, and the size check below would
    // fail.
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
    // The next press must start with the menu closed, or the visibility check could pass on the
    // old opening.
    ASSERT_TRUE(waitUntil([&] { return !pullDown->itemMenu()->isVisible(); }));
  }
  EXPECT_EQ(pullDown->text(), QStringLiteral("Sort"));  // a pull-down keeps its title
}

TEST(HintButton, ClickOpensTheMessageAndClosingClearsTheFlag) {
  // 31 characters repeated 20 times make 620, enough to need several wrapped lines.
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
    // The long text must come within 10 pixels of the width limit and wrap to more than five
    // lines, so that the height check above is put to a real test.
    if (message == longMessage) {
      EXPECT_GT(hint->popover()->width(), HintButton::kMaxPopoverWidth - 10);
      EXPECT_GT(label->height(), 5 * label->fontMetrics().height());
    }

    // Closing it the way a click outside does clears the flag.
    hint->popover()->close();
    // Read with no wait: the flag has to be cleared by the time close() returns.
    EXPECT_FALSE(hint->isShowing());
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    // And a second click opens it again.
    QTest::mouseClick(hint, Qt::LeftButton);
    EXPECT_TRUE(hint->isShowing());
    hint->setShowing(false);
    EXPECT_FALSE(hint->popover());
  }
}
