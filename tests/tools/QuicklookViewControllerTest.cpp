#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedLayout>

#include "support/TestSupport.h"
#include "tools/QuicklookViewController.h"

using namespace korvale;

TEST(QuicklookViewController, PlaceholderWithoutAnItemAndTheDetailsOfAnItem) {
  QuicklookViewController quicklook;
  quicklook.show();
  EXPECT_TRUE(quicklook.placeholderLabel()->isVisible());
  EXPECT_EQ(quicklook.placeholderLabel()->text(), QStringLiteral("Select an item to see details."));

  const QString path = test::writeFile(test::privateHome() + "/report.txt", QByteArray(2048, 'x'));
  const FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(path));
  ASSERT_TRUE(item);
  quicklook.updatePreview(item);
  EXPECT_FALSE(quicklook.placeholderLabel()->isVisible());
  EXPECT_EQ(quicklook.nameLabel()->text(), QStringLiteral("report.txt"));
  EXPECT_TRUE(quicklook.detailsLabel()->text().contains(QLocale().formattedDataSize(2048)));
  EXPECT_TRUE(quicklook.detailsLabel()->text().contains(item->kind));
  EXPECT_FALSE(quicklook.iconLabel()->pixmap().isNull());

  quicklook.updatePreview(nullptr);
  EXPECT_TRUE(quicklook.placeholderLabel()->isVisible());
}
