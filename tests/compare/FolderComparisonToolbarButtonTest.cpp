#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "compare/FolderComparisonToolbarButton.h"
#include "compare/FolderSnapshotToolbarButton.h"

using namespace korvale;

TEST(FolderComparisonToolbarButton, PopoverNamesTheFoldersAskedForEachTimeItOpens) {
  FolderComparisonToolbarButton button;
  button.show();
  EXPECT_EQ(button.button()->toolTip(), QStringLiteral("Folder Comparison"));
  EXPECT_EQ(button.symbolName(), QStringLiteral("arrow.triangle.branch"));

  std::optional<Url> right;
  int asked = 0;
  button.getFolders = [&] {
    ++asked;
    return FolderComparisonToolbarButton::FolderPair{Url::fromLocalFile("/srv/left"), right};
  };
  QTest::mouseClick(button.button(), Qt::LeftButton);
  ASSERT_TRUE(button.isPopoverShown());
  EXPECT_EQ(button.leftLabel()->text(), QStringLiteral("/srv/left"));
  EXPECT_EQ(button.rightLabel()->text(), QStringLiteral("No folder"));
  button.closePopover();

  right = Url::fromLocalFile("/srv/right");
  QTest::mouseClick(button.button(), Qt::LeftButton);
  EXPECT_EQ(button.rightLabel()->text(), QStringLiteral("/srv/right"));
  EXPECT_EQ(asked, 2);

  FolderSnapshotToolbarButton snapshot;
  EXPECT_EQ(snapshot.button()->toolTip(), QStringLiteral("Folder Snapshot"));
  EXPECT_EQ(snapshot.symbolName(), QStringLiteral("camera.fill"));
}
