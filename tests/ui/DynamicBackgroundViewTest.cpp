#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/DynamicBackgroundView.h"

namespace korvale {
namespace {

QPalette makePalette(const QColor& window, const QColor& text, const QColor& base) {
  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::Text, text);
  }
  return palette;
}

const QPalette lightPalette = makePalette(QColor(236, 236, 236), Qt::black, QColor(255, 255, 255));
const QPalette darkPalette = makePalette(QColor(40, 40, 44), QColor(230, 230, 230), QColor(30, 30, 30));

// The cases here set the application's palette; the program's later cases find it as it was.
class DynamicBackgroundViewTest : public ::testing::Test {
 protected:
  void TearDown() override { QApplication::setPalette(before_); }

 private:
  const QPalette before_ = QApplication::palette();
};

// What the screen shows at the centre of a shown widget (the backing store, not a fresh render).
QRgb shownPixel(QWidget* widget) {
  const QImage image = widget->screen()->grabWindow(widget->winId()).toImage();
  return image.pixel(image.rect().center());
}

TEST_F(DynamicBackgroundViewTest, RepaintsInTheNewVariantWhenThePaletteChanges) {
  struct Case {
    const char* name;
    std::optional<DynamicColor> color;  // nullopt = the built-in default
    QRgb light;
    QRgb dark;
  };
  const Case cases[] = {
      {"default window colour", std::nullopt, qRgb(236, 236, 236), qRgb(40, 40, 44)},
      {"text background", DynamicColor::role(QPalette::Base), qRgb(255, 255, 255), qRgb(30, 30, 30)},
      {"light and dark pair", DynamicColor::pair(QColor(10, 200, 10), QColor(200, 10, 10)), qRgb(10, 200, 10),
       qRgb(200, 10, 10)},
      {"fixed colour", DynamicColor::fixed(QColor(1, 2, 3)), qRgb(1, 2, 3), qRgb(1, 2, 3)},
  };
  for (const Case& c : cases) {
    QApplication::setPalette(lightPalette);
    DynamicBackgroundView view;
    if (c.color) view.setBgColor(*c.color);
    view.resize(40, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(test::waitUntil([&] { return shownPixel(&view) == c.light; })) << c.name;

    // Nobody but the application touches the view.
    QApplication::setPalette(darkPalette);
    EXPECT_TRUE(test::waitUntil([&] { return shownPixel(&view) == c.dark; }))
        << c.name << " shows " << std::hex << shownPixel(&view);
  }
}

TEST_F(DynamicBackgroundViewTest, DarkMeansAWindowColourDarkerThanItsText) {
  EXPECT_FALSE(Appearance::isDark(lightPalette));
  EXPECT_TRUE(Appearance::isDark(darkPalette));
  // A light text on a mid-grey window is dark; a black text on the same grey is light.
  EXPECT_TRUE(Appearance::isDark(makePalette(QColor(128, 128, 128), Qt::white, Qt::gray)));
  EXPECT_FALSE(Appearance::isDark(makePalette(QColor(128, 128, 128), Qt::black, Qt::gray)));

  // Start light whatever an earlier case of this program left behind, so the switch below is a change.
  QApplication::setPalette(lightPalette);
  int calls = 0;
  QObject receiver;
  Appearance::observe(&receiver, [&] { ++calls; });
  QApplication::setPalette(darkPalette);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Appearance::isDark());
}

}  // namespace
}  // namespace korvale
