#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "platform/widgets/AccessibleApplication.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {
namespace {

// A button whose popover is as wide as the comparison panel's.
class WidePopoverButton : public ToolbarPopoverButton {
 public:
  WidePopoverButton() : ToolbarPopoverButton(QStringLiteral("camera.fill"), QStringLiteral("Wide")) {}

 protected:
  void buildPopover(QWidget* popover) override { popover->setFixedSize(500, 300); }
};

// A window whose only control is the button, its top-left corner at `at` on the screen.
struct ButtonWindow {
  QWidget window;
  WidePopoverButton* button = new WidePopoverButton;
  explicit ButtonWindow(QPoint at) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    window.move(at);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

// A popover opens under its button, and stays on the screen when the button is near an edge: a
// panel running off the screen hides the controls at its far side (a comparison's folders and its
// Compare button) where no one can reach them.
TEST(ToolbarPopoverButton, ThePopoverOpensUnderItsButtonAndStaysOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GT(screen.width(), 500 + 100);
  ButtonWindow roomy(screen.topLeft() + QPoint(40, 40));
  roomy.button->togglePopover();
  ASSERT_TRUE(roomy.button->isPopoverShown());
  // Where it was put, give or take the frame the platform may draw round a window.
  const QPoint under = roomy.button->mapToGlobal(QPoint(0, roomy.button->height()));
  EXPECT_LE((roomy.button->popover()->pos() - under).manhattanLength(), 4);
  roomy.button->closePopover();

  ButtonWindow nearTheEdge(QPoint(screen.right() - 60, screen.top() + 40));
  nearTheEdge.button->togglePopover();
  ASSERT_TRUE(nearTheEdge.button->isPopoverShown());
  const QRect shown = nearTheEdge.button->popover()->frameGeometry();
  // Again give or take the frame the platform may draw round it.
  EXPECT_TRUE(screen.adjusted(-4, -4, 4, 4).contains(shown))
      << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  EXPECT_GE(shown.top(), nearTheEdge.button->mapToGlobal(QPoint(0, nearTheEdge.button->height())).y());
}

// A screen reader hears an opened popover as a window named as its button, as it hears the
// application's other windows; it was an unnamed client area.
TEST(ToolbarPopoverButton, AScreenReaderHearsTheOpenedPopoverAsAWindowNamedAsItsButton) {
  AccessibleApplication::install();
  ButtonWindow window(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(40, 40));
  window.button->togglePopover();
  ASSERT_TRUE(window.button->isPopoverShown());
  QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(window.button->popover());
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(popover->role(), QAccessible::Window);
  EXPECT_EQ(popover->text(QAccessible::Name), QStringLiteral("Wide"));
  window.button->closePopover();
}

// A panel that stays open beside the window (the comparison's) closes on Escape, stays open on a
// click in the window, and closes when another panel of the window opens: it used to ignore Escape
// and the next panel opened over it.
TEST(ToolbarPopoverButton, EscapeAndAnotherPanelCloseAPanelThatStaysOpen) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* staying = new WidePopoverButton;
  staying->setPopoverBehavior(ToolbarPopoverButton::Behavior::applicationDefined);
  auto* other = new WidePopoverButton;
  auto* field = new QLineEdit;
  layout->addWidget(staying);
  layout->addWidget(other);
  layout->addWidget(field);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  staying->togglePopover();
  ASSERT_TRUE(staying->isPopoverShown());
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(staying->isPopoverShown()) << "a click in the window closed it";
  auto* inside = new QLineEdit(staying->popover());
  inside->show();
  QTest::keyClick(inside, Qt::Key_Escape);
  EXPECT_FALSE(staying->isPopoverShown()) << "Escape left it open";

  staying->togglePopover();
  ASSERT_TRUE(staying->isPopoverShown());
  other->togglePopover();
  EXPECT_TRUE(other->isPopoverShown());
  EXPECT_FALSE(staying->isPopoverShown()) << "two panels at once";
  other->closePopover();
}

}  // namespace
}  // namespace korvale
