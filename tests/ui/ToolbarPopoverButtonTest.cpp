#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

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

}  // namespace
}  // namespace korvale
