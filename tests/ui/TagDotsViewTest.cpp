#include <gtest/gtest.h>

#include <QImage>

#include "ui/Colors.h"
#include "ui/TagDotsView.h"

using namespace korvale;
using namespace Qt::StringLiterals;

TEST(TagDotsView, ShowsAtMostFiveDotsInTheTagsColours) {
  TagDotsView view;
  EXPECT_EQ(view.sizeHint(), QSize(0, 9));
  view.setTagNames({u"red"_s});
  EXPECT_EQ(view.sizeHint(), QSize(9, 9));
  view.setTagNames({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s});
  EXPECT_EQ(view.sizeHint(), QSize(57, 9));

  view.setTagNames({u"red"_s, u"Project"_s});
  view.resize(view.sizeHint().width(), 15);
  const QImage image = view.grab().toImage();
  // The centre of each dot: system red for "red" in lower case, gray for a custom name.
  EXPECT_EQ(image.pixelColor(4, 7).rgb(), colorForFinderTag(u"Red"_s).rgb());
  EXPECT_EQ(image.pixelColor(16, 7).rgb(), finderTagColor(FinderTagColor::gray).rgb());
  EXPECT_EQ(colorForFinderTag(u"red"_s), systemColor(SystemColor::red));
}
