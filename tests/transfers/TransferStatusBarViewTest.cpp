#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferStatusBarView.h"

using namespace korvale;

TEST(TransferStatusBarView, HidesAndShowsByAnimatingItsHeightAndClosesItsPopover) {
  QWidget window;
  auto* bar = new TransferStatusBarView(&window);
  window.show();
  EXPECT_EQ(bar->height(), 36);
  EXPECT_EQ(bar->statusText(), QStringLiteral("No transfers"));

  bar->toggleDetailsPopover();
  ASSERT_TRUE(bar->isDetailsPopoverShown());
  bar->setUserEnabled(false);
  EXPECT_FALSE(bar->isDetailsPopoverShown());
  EXPECT_EQ(bar->targetHeight(), 0);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 0; }));

  bar->setUserEnabled(true);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 36; }));
}

TEST(TransferStatusBarView, CountsTheTasksOfTheQueue) {
  TransferManager::resetSharedForTesting();
  TransferStatusBarView bar;
  EXPECT_EQ(bar.statusText(), QStringLiteral("No transfers"));
  const QString file = test::writeFile(test::privateHome() + "/upload.bin", "data");
  ASSERT_TRUE(TransferManager::shared().enqueue(Url::fromLocalFile(file), TransferType::upload,
                                                Url::parse("gdrive://acct/root"), "root", CloudProvider::googleDrive,
                                                "acct", 4));
  EXPECT_EQ(bar.statusText(), QStringLiteral("1 transfer (1 waiting)"));
  EXPECT_EQ(bar.detailsText(), QString::fromUtf8("upload.bin \u2014 pending"));
}
