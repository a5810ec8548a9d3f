/*
 * Renders a segmented control off screen and inspects its pixels, then drives it with simulated
 * input and queries its accessibility nodes. For the pixel checks, a small colour struct becomes a
 * full palette, the control is grabbed into an image, and each segment's background and label
 * contrast are measured in it. The input test relies on order: the signal spy exists before the
 * first choice, and later expectations build on the selection and click count left by earlier
 * steps.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "ui/Colors.h"
#include "ui/SegmentedControl.h"

namespace korvale {
namespace {

struct SegmentPaletteColors {
  QColor window, text, button, buttonText, highlight, highlightedText;
};

// Fills all three colour groups alike, so the drawn colours don't depend on whether the widget
// counts as active; the palette test grabs a control that was never shown.
QPalette segmentTestPalette(const SegmentPaletteColors& c) {
  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, c.window);
    palette.setColor(group, QPalette::WindowText, c.text);
    palette.setColor(group, QPalette::Button, c.button);
    palette.setColor(group, QPalette::ButtonText, c.buttonText);
    palette.setColor(group, QPalette::Highlight, c.highlight);
    palette.setColor(group, QPalette::HighlightedText, c.highlightedText);
  }
  return palette;
}

// The strongest contrast any pixel of `area` has with `background`: the core of the label's strokes.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
  // An empty area skips the loops and returns 1.0, which fails the 4.5 check instead of passing
  // unnoticed. QRect's bottom() and right() are the last pixels inside, hence the inclusive
  // bounds.
  double strongest = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), background));
  return strongest;
}

TEST(SegmentedControlTest, ChosenSegmentAndEveryLabelReadOnLightAndDarkPalettes) {
  struct Case {
    const char* name;
    SegmentPaletteColors colors;
  };
  const Case cases[] = {
      {"light", {QColor(239, 239, 239), Qt::black, QColor(239, 239, 239), Qt::black, QColor(48, 140, 198), Qt::white}},
      {"dark",
       {QColor(53, 53, 53), QColor(238, 238, 236), QColor(60, 60, 60), QColor(238, 238, 236), QColor(21, 83, 158),
        Qt::white}},
      // A palette whose own highlighted text would be lost on its highlight.
      {"dark, faint highlighted text",
       {QColor(30, 30, 30), QColor(220, 220, 220), QColor(45, 45, 45), QColor(220, 220, 220), QColor(90, 90, 100),
        QColor(110, 110, 120)}},
  };
  for (const Case& c : cases) {
    SegmentedControl control({QStringLiteral("MD5"), QStringLiteral("SHA-1"), QStringLiteral("SHA-256")});
    control.setPalette(segmentTestPalette(c.colors));
    control.setSelectedSegment(2);
    control.adjustSize();
    const QImage image = control.grab().toImage();
    for (int index = 0; index < control.count(); ++index) {
      const bool chosen = index == 2;
      // Button geometry is in logical coordinates but indexes image pixels directly, so the two
      // agree only at a device pixel ratio of 1.
      const QRect area = control.button(index)->geometry();
      // Beside the label, inside the outline: the segment's own background, from the palette.
      const QColor background = image.pixelColor(area.left() + 4, area.center().y());
      EXPECT_EQ(background, chosen ? c.colors.highlight : c.colors.button) << c.name << " segment " << index;
      // The inset keeps the outline out of the measurement, so a strong border can't stand in for
      // a readable label. In the faint case, the palette's own pair reaches only about 1.35 by the
      // WCAG formula, so drawing the label in HighlightedText would fail here.
      EXPECT_GE(strongestContrast(image, area.adjusted(4, 3, -4, -3), background), 4.5)
          << c.name << " segment " << index;
    }
  }
}

TEST(SegmentedControlTest, OneSegmentIsChosenByPointerKeyboardOrCode) {
  SegmentedControl control({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
  control.show();
  QSignalSpy clicked(&control, &SegmentedControl::segmentClicked);
  EXPECT_EQ(control.selectedSegment(), -1);

  control.setSelectedSegment(0);
  EXPECT_EQ(control.selectedSegment(), 0);
  EXPECT_EQ(clicked.count(), 0);  // choosing in code is not the user's click

  QTest::mouseClick(control.button(1), Qt::LeftButton);
  EXPECT_EQ(control.selectedSegment(), 1);
  EXPECT_FALSE(control.button(0)->isChecked());
  QTest::mouseClick(control.button(1), Qt::LeftButton);  // the chosen one again: still told, still chosen
  EXPECT_EQ(control.selectedSegment(), 1);

  control.button(2)->setFocus();
  QTest::keyClick(control.button(2), Qt::Key_Space);
  EXPECT_EQ(control.selectedSegment(), 2);
  // Three signals: two clicks on segment 1, the second without a change of selection, and Space on
  // segment 2. This is an ASSERT because the at() calls below need those entries to exist.
  ASSERT_EQ(clicked.count(), 3);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
  EXPECT_EQ(clicked.at(1).at(0).toInt(), 1);
  EXPECT_EQ(clicked.at(2).at(0).toInt(), 2);

  control.setSelectedSegment(7);  // no such segment: nothing changes
  EXPECT_EQ(control.selectedSegment(), 2);
}

// A screen reader hears one choice among several: radio buttons, the chosen one checked.
TEST(SegmentedControlTest, ScreenReadersHearTheSegmentsAsRadioButtons) {
  SegmentedControl control({QStringLiteral("Name"), QStringLiteral("Content")});
  control.show();
  // Choosing the second segment means a control that merely reports its first button as checked
  // fails.
  control.setSelectedSegment(1);
  for (int index = 0; index < control.count(); ++index) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control.button(index));
    // Stops the test on a null interface, which the next lines would dereference.
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::RadioButton) << index;
    EXPECT_EQ(bool(node->state().checked), index == 1) << index;
  }
}

}  // namespace
}  // namespace korvale
