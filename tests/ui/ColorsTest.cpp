#include <gtest/gtest.h>

#include <QPalette>
#include <optional>

#include "ui/Colors.h"

namespace korvale {
namespace {

QPalette makePalette(const QColor& window, const QColor& text) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  return palette;
}

TEST(ColorsTest, ContrastRatioMatchesTheAccessibilityFigures) {
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.02);
  EXPECT_DOUBLE_EQ(contrastRatio(QColor(40, 90, 200), QColor(40, 90, 200)), 1.0);
}

TEST(ColorsTest, ChromeKeepsTheHouseTintWhereTextReadsAndGivesWayWhereItDoesNot) {
  struct Case {
    const char* name;
    QPalette palette;
    std::optional<QColor> exactChrome;  // the bare tint, when the palette's text reads on it
  };
  const Case cases[] = {
      {"light", makePalette(QColor(239, 239, 239), Qt::black), solidChromeColor(false)},
      {"dark scheme", makePalette(QColor(53, 53, 53), Qt::white), std::nullopt},
      {"dark with grey text", makePalette(QColor(30, 30, 30), QColor(200, 200, 200)), std::nullopt},
      {"mid-grey window, white text", makePalette(QColor(128, 128, 128), Qt::white), std::nullopt},
  };
  for (const Case& c : cases) {
    const QColor text = c.palette.color(QPalette::WindowText);
    const QColor chrome = solidChromeColor(c.palette);
    if (c.exactChrome) {
      EXPECT_EQ(chrome.rgb(), c.exactChrome->rgb()) << c.name;
    }
    // The last case cannot reach 4.5 at all (white on its own mid-grey window): it ends at the
    // window colour, which is as good as that palette gets.
    const double best = contrastRatio(c.palette.color(QPalette::Window), text);
    EXPECT_GE(contrastRatio(chrome, text), std::min(4.5, best) - 0.01) << c.name;
    EXPECT_GE(contrastRatio(solidWindowColor(c.palette), text), std::min(4.5, best) - 0.01) << c.name;
  }
}

// A secondary text reads at 4.5:1 or better on the window of light and dark palettes, and stays
// dimmer than the text (the popovers' captions and column titles measured 4.4:1 before).
TEST(ColorsTest, SecondaryTextReadsOnTheWindowAndStaysDim) {
  struct Case {
    const char* name;
    QPalette palette;
  };
  const Case cases[] = {
      {"light", makePalette(QColor(239, 239, 239), Qt::black)},
      {"light grey text", makePalette(QColor(246, 245, 244), QColor(46, 52, 54))},
      {"dark", makePalette(QColor(53, 53, 53), QColor(238, 238, 236))},
      {"darker, white text", makePalette(QColor(30, 30, 30), Qt::white)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor window = c.palette.color(QPalette::Window);
    const QColor secondary = secondaryLabelColor(c.palette);
    // Drawn over the window as a painter blends it, in 8-bit steps.
    const auto blend = [&](int text, int behind) {
      return qRound((text * secondary.alpha() + behind * (255 - secondary.alpha())) / 255.0);
    };
    const QColor drawn(blend(secondary.red(), window.red()), blend(secondary.green(), window.green()),
                       blend(secondary.blue(), window.blue()));
    EXPECT_GE(contrastRatio(drawn, window), 4.5);
    EXPECT_LT(contrastRatio(drawn, window), contrastRatio(c.palette.color(QPalette::WindowText), window) - 1.0);
  }
}

TEST(ColorsTest, SeparatorIsFaintTextColourNeverSolidBlack) {
  for (const QPalette& palette :
       {makePalette(QColor(239, 239, 239), Qt::black), makePalette(QColor(53, 53, 53), Qt::white)}) {
    const QColor line = separatorColor(palette);
    EXPECT_EQ(line.rgb(), palette.color(QPalette::WindowText).rgb());
    EXPECT_LT(line.alphaF(), 0.3);
    EXPECT_GT(line.alphaF(), 0.05);
  }
}

}  // namespace
}  // namespace korvale
