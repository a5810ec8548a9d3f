#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <optional>

#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Compositor.h"
#include "support/TestSupport.h"
#include "ui/AppTheme.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"

namespace korvale {
namespace {

QPalette makePalette(const QColor& window, const QColor& text) {
  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, window);
    palette.setColor(group, QPalette::Text, text);
  }
  return palette;
}

const QPalette kLightPalette = makePalette(QColor(236, 236, 236), Qt::black);
const QPalette kDarkPalette = makePalette(QColor(40, 40, 44), QColor(230, 230, 230));

// The application palette reaches existing windows through the event loop, as a system change does.
void switchPalette(const QPalette& palette, QWidget* window) {
  QApplication::setPalette(palette);
  EXPECT_TRUE(test::waitUntil([&] {
    const QPalette& shown = window->palette();
    return shown.color(QPalette::Window) == palette.color(QPalette::Window) &&
           shown.color(QPalette::WindowText) == palette.color(QPalette::WindowText);
  }));
}

// A colour darkened by a black veil of the given strength, as the chrome is over the window colour.
QRgb veiled(const QColor& color, double strength) {
  const auto channel = [&](int c) { return int(std::lround(c * (1 - strength))); };
  return qRgb(channel(color.red()), channel(color.green()), channel(color.blue()));
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// Counts restyles; the theme notice reaches applyTheme through the window's own observer.
class CountingController : public MainWindowViewController {
 public:
  using MainWindowViewController::MainWindowViewController;
  void applyTheme() override {
    ++restyles;
    MainWindowViewController::applyTheme();
  }
  int restyles = 0;
};

class ThemeWindowTest : public ::testing::Test {
 protected:
  ~ThemeWindowTest() override {
    for (const QPointer<MainWindow>& w : windows) delete w.data();
  }
  CountingController* makeWindow() {
    auto* controller = new CountingController();
    auto* window = new MainWindow(controller);
    window->resize(900, 650);
    windows.emplace_back(window);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return controller;
  }

  // The chrome, sampled in the strip right of the "+" button, and the active tab near its
  // lower-left corner (clear of icon and title).
  struct Sample {
    QColor chrome;
    QColor activeTab;
  };
  static Sample sample(MainWindowViewController* c) {
    const QImage image = c->grab().toImage();
    WindowsTabItemView* active = c->tabBar()->tabItemViews()[size_t(c->activeIndex())];
    const QPoint tabPoint = active->mapTo(c, QPoint(3, active->height() - 2));
    return {image.pixelColor(c->width() - 2, 18), image.pixelColor(tabPoint)};
  }

  std::vector<QPointer<MainWindow>> windows;
};

TEST_F(ThemeWindowTest, SolidChromeFollowsTheLightOrDarkPaletteWithoutBeingAsked) {
  // The house tints where the palette's text reads on them; the dark chrome tint (a mid grey) does
  // not carry light text, so the dark active tab moves towards the window colour until it does.
  struct Case {
    const char* name;
    const QPalette& palette;
    QRgb chrome;
    std::optional<QRgb> activeTab;
  };
  const Case cases[] = {
      {"light", kLightPalette, qRgb(194, 218, 230), qRgb(224, 236, 243)},
      {"dark", kDarkPalette, qRgb(33, 50, 62), std::nullopt},
      {"light again", kLightPalette, qRgb(194, 218, 230), qRgb(224, 236, 243)},
  };
  QApplication::setPalette(kLightPalette);
  CountingController* c = makeWindow();
  c->addTab();
  for (const Case& k : cases) {
    switchPalette(k.palette, c);
    const Sample s = sample(c);
    EXPECT_EQ(s.chrome.rgba(), k.chrome) << k.name;
    if (k.activeTab) {
      EXPECT_EQ(s.activeTab.rgba(), *k.activeTab) << k.name;
    }
    EXPECT_GE(contrastRatio(s.activeTab, k.palette.color(QPalette::WindowText)), 4.5) << k.name;
    EXPECT_NE(s.activeTab.rgb(), s.chrome.rgb()) << k.name << ": the active tab must stand out from the strip";
  }
}

TEST_F(ThemeWindowTest, SettingTheThemeRestylesEveryWindowEvenWhenItDoesNotChange) {
  QApplication::setPalette(kDarkPalette);
  CountingController* first = makeWindow();
  ASSERT_TRUE(Appearance::isDark(first));
  CountingController* second = makeWindow();
  second->addTab();
  const int before = first->restyles;

  // A value written behind the manager's back changes nothing until the notice comes.
  UserDefaults::standard().setString(Settings::appTheme.name, "glass");
  EXPECT_EQ(sample(first).chrome.rgba(), qRgb(33, 50, 62));

  AppThemeManager::shared().setCurrentTheme(AppTheme::glass);
  for (CountingController* c : {first, second}) {
    const Sample s = sample(c);
    // Over the window's own background: the material of the window colour under the dark veil;
    // the active tab no longer wears the solid chrome colour.
    EXPECT_TRUE(near(s.chrome.rgb(), veiled(QColor(40, 40, 44), 0.08))) << std::hex << s.chrome.rgb();
    EXPECT_NE(s.activeTab.rgb(), solidChromeColor(true).rgb());
  }
  AppThemeManager::shared().setCurrentTheme(AppTheme::glass);
  EXPECT_EQ(first->restyles, before + 2);
  EXPECT_EQ(second->restyles, before + 2);

  AppThemeManager::shared().setCurrentTheme(AppTheme::solid);
  for (CountingController* c : {first, second}) {
    const Sample s = sample(c);
    EXPECT_EQ(s.chrome.rgba(), qRgb(33, 50, 62));
    EXPECT_EQ(s.activeTab.rgba(), solidChromeColor(kDarkPalette).rgba());
  }
}

TEST_F(ThemeWindowTest, GlassVeilIsStrongerInTheLightAppearance) {
  AppThemeManager::shared().setCurrentTheme(AppTheme::glass);
  // The same grey window colour, once with black text (light) and once with white text (dark).
  const QColor grey(128, 128, 128);
  CountingController* c = makeWindow();
  switchPalette(makePalette(grey, Qt::black), c);
  EXPECT_TRUE(near(sample(c).chrome.rgb(), veiled(grey, 0.12))) << std::hex << sample(c).chrome.rgb();
  switchPalette(makePalette(grey, Qt::white), c);
  EXPECT_TRUE(near(sample(c).chrome.rgb(), veiled(grey, 0.08))) << std::hex << sample(c).chrome.rgb();
}

// Glass lets the desktop through only where a compositor can blend the window: there the chrome is
// drawn with alpha onto a translucent window; without one the window stays opaque under its tint.
TEST_F(ThemeWindowTest, GlassIsTranslucentOnlyWhereACompositorRuns) {
  QApplication::setPalette(kDarkPalette);
  struct Case {
    const char* name;
    AppTheme theme;
    bool compositor;
    bool translucent;
  } cases[] = {
      {"glass with a compositor", AppTheme::glass, true, true},
      {"glass without a compositor", AppTheme::glass, false, false},
      {"solid with a compositor", AppTheme::solid, true, false},
      {"glass with a compositor again", AppTheme::glass, true, true},
  };
  CountingController* c = makeWindow();
  auto* window = qobject_cast<MainWindow*>(c->window());
  ASSERT_NE(window, nullptr);
  const QRect frame = window->geometry();
  for (const Case& k : cases) {
    Compositor::setRunningForTesting(k.compositor);
    AppThemeManager::shared().setCurrentTheme(k.theme);
    EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), k.translucent) << k.name;
    // Made again where it was, still shown.
    EXPECT_TRUE(window->isVisible()) << k.name;
    EXPECT_EQ(window->geometry().size(), frame.size()) << k.name;
    // The chrome right of the "+" button, as the other tests sample it.
    const QPoint chrome = c->mapTo(window, QPoint(c->width() - 2, 18));
    const int alpha = window->grab().toImage().pixelColor(chrome).alpha();
    if (k.translucent)
      EXPECT_LT(alpha, 255) << k.name;
    else
      EXPECT_EQ(alpha, 255) << k.name;
  }
  // A window opened while glass and a compositor are on starts translucent.
  CountingController* second = makeWindow();
  EXPECT_TRUE(second->window()->testAttribute(Qt::WA_TranslucentBackground));
  Compositor::setRunningForTesting(std::nullopt);
  AppThemeManager::shared().setCurrentTheme(AppTheme::solid);
}

// Nothing composites the offscreen platform the tests run on.
TEST(Compositor, NoneRunsOffscreen) {
  Compositor::setRunningForTesting(std::nullopt);
  EXPECT_FALSE(Compositor::isRunning());
}

}  // namespace
}  // namespace korvale
