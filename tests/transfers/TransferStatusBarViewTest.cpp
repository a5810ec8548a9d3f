#include <gtest/gtest.h>

#include "support/TestSupport.h"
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
