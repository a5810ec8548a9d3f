#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>

#include "app/ToolbarDropdownButton.h"
#include "app/ToolbarIconToggleButton.h"
#include "app/ToolbarSimpleIconButton.h"
#include "app/ToolbarStyle.h"
#include "support/TestSupport.h"
#include "ui/Colors.h"

using namespace korvale;
using korvale::test::waitUntil;

namespace {

// A shown window with room around the control, so that the pointer can enter and leave it.
struct ControlWindow {
  explicit ControlWindow(QWidget* control) {
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addWidget(control);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void enter(QWidget* control) { QTest::mouseMove(control, control->rect().center()); }
  void leave() { QTest::mouseMove(&window, QPoint(5, 5)); }
  QWidget window;
};

QColor pixel(QWidget* widget, QPoint at) {
  return widget->grab().toImage().pixelColor(at);
}

// The highlight's opacity once the button's fade has run.
double settledOpacity(HoverButton* button) {
  EXPECT_TRUE(waitUntil([&] { return !button->isAnimating(); }));
  return button->currentBackgroundColor().alphaF();
}

constexpr double kAlphaStep = 1.0 / 255;

TEST(ToolbarIconToggleButton, LooksFollowTheOwnersFlagAndThePointer) {
  struct Case {
    bool on;
    double hovered;  // highlight opacity while the pointer is over it
    double left;     // and after it has left
  };
  for (const Case& c : {Case{true, 0.15, 0.15}, Case{false, 0.1, 0.0}}) {
    SCOPED_TRACE(c.on ? "on" : "off");
    bool flag = c.on;
    auto* toggle = new ToolbarIconToggleButton(
        QStringLiteral("sidebar.right"), QStringLiteral("Toggle Details"), [&flag] { return flag; }, [] {});
    ControlWindow host(toggle);
    EXPECT_EQ(toggle->size(), QSize(30, 30));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Toggle Details"));
    // Off: the label colour. On: the accent's hue, as light or dark as the highlight needs for the
    // symbol to read (checked against the drawn highlight in ChromeContrastTest).
    const auto looksRight = [&] {
      const QColor shown = toggle->iconColor();
      if (!c.on) return shown == labelColor(toggle->palette());
      return shown.hsvHue() == toolbarAccentColor().hsvHue();
    };

    host.enter(toggle);
    ASSERT_TRUE(waitUntil([&] { return toggle->isHovering(); }));
    EXPECT_NEAR(settledOpacity(toggle), c.hovered, kAlphaStep);
    EXPECT_TRUE(looksRight()) << toggle->iconColor().name().toStdString();
    host.leave();
    ASSERT_TRUE(waitUntil([&] { return !toggle->isHovering(); }));
    EXPECT_NEAR(settledOpacity(toggle), c.left, kAlphaStep);
    EXPECT_TRUE(looksRight()) << toggle->iconColor().name().toStdString();
  }
}

TEST(ToolbarIconToggleButton, ClickRunsTheActionOnceAndNeverFlipsTheFlagItself) {
  bool flag = false;
  int runs = 0;
  auto* toggle = new ToolbarIconToggleButton(
      QStringLiteral("square.split.2x1"), QStringLiteral("Toggle Dual Pane"), [&flag] { return flag; },
      [&runs] { ++runs; });
  ControlWindow host(toggle);
  const QPoint edge(2, 15);  // inside the highlight, clear of the icon
  const QColor offLook = pixel(toggle, edge);

  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(toggle->isOn());
  host.leave();
  settledOpacity(toggle);
  EXPECT_EQ(pixel(toggle, edge), offLook);

  // When the owner changes its flag and says so, the button shows the on look.
  flag = true;
  toggle->refresh();
  EXPECT_TRUE(toggle->isOn());
  settledOpacity(toggle);
  EXPECT_NE(pixel(toggle, edge), offLook);
}

TEST(ToolbarSimpleIconButton, HighlightFollowsThePointerAndClickRunsTheAction) {
  int runs = 0;
  auto* button = new ToolbarSimpleIconButton(QStringLiteral("scissors"), QStringLiteral("Cut"), [&runs] { ++runs; });
  ControlWindow host(button);
  EXPECT_EQ(button->size(), QSize(30, 30));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Cut"));
  const QPoint edge(2, 15);
  const QColor clear = pixel(button, edge);

  host.enter(button);
  ASSERT_TRUE(waitUntil([&] { return button->isHovering(); }));
  EXPECT_NEAR(settledOpacity(button), 0.1, kAlphaStep);
  EXPECT_NE(pixel(button, edge), clear);
  host.leave();
  ASSERT_TRUE(waitUntil([&] { return !button->isHovering(); }));
  EXPECT_NEAR(settledOpacity(button), 0.0, kAlphaStep);
  EXPECT_EQ(pixel(button, edge), clear);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

TEST(ToolbarDropdownButton, APressAnywhereInItsPaddedAreaOpensTheFreshlyBuiltMenu) {
  int builds = 0;
  auto* dropdown =
      new ToolbarDropdownButton(QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"), [&builds](QMenu* menu) {
        ++builds;
        menu->addAction(QStringLiteral("Name"));
      });
  ControlWindow host(dropdown);
  EXPECT_TRUE(dropdown->toolTip().isEmpty());
  const int w = dropdown->width(), h = dropdown->height();
  EXPECT_GT(w, ToolbarDropdownButton::kIconPointSize + ToolbarDropdownButton::kChevronPointSize +
                   2 * ToolbarDropdownButton::kHorizontalPadding);
  EXPECT_GE(h, ToolbarDropdownButton::kIconPointSize + 2 * ToolbarDropdownButton::kVerticalPadding);

  const QPoint iconTitleGap(ToolbarDropdownButton::kHorizontalPadding + ToolbarDropdownButton::kIconPointSize + 2,
                            h / 2);
  const QPoint points[] = {iconTitleGap, {1, 1}, {w - 2, h - 2}, {w / 2, 2}};
  for (const QPoint& at : points) {
    SCOPED_TRACE(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()).toStdString());
    const int before = builds;
    QTest::mouseClick(dropdown, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return dropdown->menu()->isVisible(); }));
    EXPECT_EQ(builds, before + 1);
    ASSERT_EQ(dropdown->menu()->actions().size(), 1);  // rebuilt, not appended to
    dropdown->menu()->close();
    ASSERT_TRUE(waitUntil([&] { return !dropdown->menu()->isVisible(); }));
  }
}

TEST(ToolbarDropdownButton, HighlightFadesInAndOutInTheLabelColour) {
  auto* dropdown = new ToolbarDropdownButton(QStringLiteral("View"), QStringLiteral("text.justify"), [](QMenu*) {});
  ControlWindow host(dropdown);

  // The pointer's arrival and departure, delivered directly so that no animation step runs between
  // the event and the look read after it.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), dropdown->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(dropdown, &enter);
  EXPECT_TRUE(dropdown->isHovering());
  EXPECT_TRUE(dropdown->isAnimating());
  EXPECT_LT(dropdown->currentBackgroundColor().alphaF(), 0.1);
  EXPECT_NEAR(settledOpacity(dropdown), 0.1, kAlphaStep);
  EXPECT_EQ(dropdown->currentBackgroundColor().rgb(), labelColor(dropdown->palette()).rgb());

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(dropdown, &leave);
  EXPECT_FALSE(dropdown->isHovering());
  EXPECT_TRUE(dropdown->isAnimating());
  EXPECT_GT(dropdown->currentBackgroundColor().alphaF(), 0.0);
  EXPECT_NEAR(settledOpacity(dropdown), 0.0, kAlphaStep);

  // A dark palette: the highlight follows the new label colour.
  QPalette dark = dropdown->palette();
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Window, Qt::black);
  dropdown->setPalette(dark);
  QCoreApplication::sendEvent(dropdown, &enter);
  settledOpacity(dropdown);
  EXPECT_EQ(dropdown->hoverBackgroundColor().rgb(), labelColor(dropdown->palette()).rgb());
}

}  // namespace

namespace {

// After an entry is chosen, the pull-down must not stay lit: the pointer is over the menu entry,
// not over the button, even though the toolkit replays an enter at the press position when the
// menu closes.
TEST(ToolbarDropdownButton, ChoosingAnEntryLeavesNoHighlightBehind) {
  int chosen = 0;
  auto* dropdown = new ToolbarDropdownButton(QStringLiteral("New"), QStringLiteral("plus"), [&chosen](QMenu* menu) {
    QObject::connect(menu->addAction(QStringLiteral("Folder")), &QAction::triggered, [&chosen] { ++chosen; });
  });
  ControlWindow host(dropdown);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), dropdown->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(dropdown, &enter);
  EXPECT_NEAR(settledOpacity(dropdown), 0.1, kAlphaStep);

  QTest::mouseClick(dropdown, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(waitUntil([&] { return dropdown->menu()->isVisible(); }));
  QMenu* menu = dropdown->menu();
  QObject::connect(menu, &QMenu::aboutToHide, dropdown, [&] { QCoreApplication::sendEvent(dropdown, &enter); });
  const QRect entry = menu->actionGeometry(menu->actions().first());
  QCursor::setPos(menu->mapToGlobal(entry.center()));
  QTest::mouseClick(menu, Qt::LeftButton, {}, entry.center());
  ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
  EXPECT_EQ(chosen, 1);

  EXPECT_TRUE(waitUntil([&] { return !dropdown->isHovering(); }));
  EXPECT_NEAR(settledOpacity(dropdown), 0.0, kAlphaStep);
}

// Assistive tools meet every pull-down as a menu button with its title as its name; a narrow bar
// that hides the title keeps the name.
TEST(ToolbarDropdownButton, ScreenReadersHearAMenuButtonWithItsTitle) {
  for (const char* title : {"New", "Sort", "View"}) {
    auto* dropdown = new ToolbarDropdownButton(QString::fromLatin1(title), QStringLiteral("plus"),
                                               [](QMenu* menu) { menu->addAction(QStringLiteral("Item")); });
    ControlWindow host(dropdown);
    for (bool showsTitle : {true, false}) {
      dropdown->setShowsTitle(showsTitle);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dropdown);
      ASSERT_TRUE(accessible) << title;
      EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu) << title;
      EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(title));
      ASSERT_TRUE(accessible->actionInterface()) << title;
      EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
    QAccessible::queryAccessibleInterface(dropdown)->actionInterface()->doAction(
        QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(waitUntil([&] { return dropdown->menu()->isVisible(); })) << title;
    dropdown->menu()->close();
  }
}

}  // namespace
