#include <gtest/gtest.h>

#include <QToolButton>

#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferStatusBarView.h"

using namespace korvale;

TEST(TransferStatusBarView, HidesAndShowsByAnimatingItsHeightAndClosesItsPopover) {
  TransferManager::resetSharedForTesting();
  QWidget window;
  auto* bar = new TransferStatusBarView(&window);
  window.show();
  EXPECT_EQ(bar->height(), 36);
  EXPECT_EQ(bar->statusText(), QStringLiteral("No recent transfers"));

  bar->toggleDetailsPopover();
  ASSERT_TRUE(bar->isDetailsPopoverShown());
  EXPECT_EQ(bar->detailsButton()->toolTip(), QStringLiteral("Hide Transfer Details"));
  bar->setUserEnabled(false);
  EXPECT_FALSE(bar->isDetailsPopoverShown());
  EXPECT_TRUE(test::waitUntil([&] { return bar->detailsButton()->toolTip() == "Show Transfer Details"; }));
  EXPECT_EQ(bar->targetHeight(), 0);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 0; }));

  bar->setUserEnabled(true);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 36; }));
}

// A task queued for an account that is not signed in fails with its reason, and the bar says so.
TEST(TransferStatusBarView, SumsUpATaskThatCannotRun) {
  TransferManager::resetSharedForTesting();
  TransferStatusBarView bar;
  const QString file = test::writeFile(test::privateHome() + "/upload.bin", "data");
  ASSERT_TRUE(TransferManager::shared().enqueue(Url::fromLocalFile(file), TransferType::upload,
                                                Url::parse("gdrive://acct/root"), "root", CloudProvider::googleDrive,
                                                "acct", 4));
  EXPECT_TRUE(test::waitUntil([&] { return bar.statusText() == QStringLiteral("1 transfer failed"); }));
  EXPECT_TRUE(bar.isClearButtonEnabled());
  EXPECT_TRUE(TransferManager::shared().tasks().back().errorDescription->startsWith("Not authenticated"));
}
