#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include "platform/widgets/AccessibleApplication.h"
#include "support/DrawnContrast.h"
#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferStatusBarView.h"
#include "ui/Colors.h"

using namespace korvale;

TEST(TransferStatusBarView, HidesAndShowsByAnimatingItsHeightAndClosesItsPopover) {
  AccessibleApplication::install();  // the window roles, as the application has them
  TransferManager::resetSharedForTesting();
  QWidget window;
  auto* bar = new TransferStatusBarView(&window);
  window.show();
  EXPECT_EQ(bar->height(), 36);
  EXPECT_EQ(bar->statusText(), QStringLiteral("No recent transfers"));

  bar->toggleDetailsPopover();
  ASSERT_TRUE(bar->isDetailsPopoverShown());
  EXPECT_EQ(bar->detailsButton()->toolTip(), QStringLiteral("Hide Transfer Details"));
  // A screen reader hears that the Transfer Manager opened: a window of that name.
  QWidget* popover = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowType() == Qt::Popup) popover = top;
  ASSERT_TRUE(popover);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(popover);
  EXPECT_EQ(node->role(), QAccessible::Window);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Transfer Manager"));
  bar->setUserEnabled(false);
  EXPECT_FALSE(bar->isDetailsPopoverShown());
  EXPECT_TRUE(test::waitUntil([&] { return bar->detailsButton()->toolTip() == "Show Transfer Details"; }));
  EXPECT_EQ(bar->targetHeight(), 0);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 0; }));

  bar->setUserEnabled(true);
  EXPECT_TRUE(test::waitUntil([&] { return bar->height() == 36; }));
}

// The symbol's glyph needs a font of its own: a start's first frame goes without it, and the symbol
// comes right after that frame, and again whenever the summary changes it.
TEST(TransferStatusBarView, DrawsItsSymbolRightAfterItsFirstFrame) {
  TransferManager::resetSharedForTesting();
  QWidget window;
  auto* bar = new TransferStatusBarView(&window);
  QLabel* symbol = nullptr;
  for (QLabel* label : bar->findChildren<QLabel*>())
    if (label->accessibleName() == QStringLiteral("Idle")) symbol = label;
  ASSERT_TRUE(symbol);
  EXPECT_EQ(bar->symbolName(), QStringLiteral("arrow.up.arrow.down.circle"));
  EXPECT_TRUE(symbol->pixmap().isNull());
  window.show();
  ASSERT_TRUE(test::waitUntil([&] { return !symbol->pixmap().isNull(); }));
  EXPECT_EQ(symbol->pixmap().size(), QSize(14, 14) * symbol->devicePixelRatioF());
  const QImage drawn = symbol->pixmap().toImage();
  bool inked = false;
  for (int y = 0; y < drawn.height() && !inked; ++y)
    for (int x = 0; x < drawn.width() && !inked; ++x) inked = qAlpha(drawn.pixel(x, y)) > 0;
  EXPECT_TRUE(inked);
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

// A translucent text is blended in 8-bit steps: its pixels may miss the ratio aimed at by a hair.
constexpr double kBlendingSlack = 0.02;

// The bar's dim texts ("TRANSFERS", "No recent transfers", a finished transfer's summary) read at
// 4.5:1 or better on the bar, light and dark, and stay dimmer than the palette's text on it.
TEST(TransferStatusBarView, ItsDimTextsReadOnTheBarInLightAndDark) {
  TransferManager::resetSharedForTesting();
  std::vector<test::ThemeLook> cases = test::lightAndDarkLooks();
  cases.push_back({"dark, white text", test::themePalette(QColor(30, 30, 30), Qt::white)});
  for (const test::ThemeLook& c : cases) {
    SCOPED_TRACE(c.name);
    TransferManager::resetSharedForTesting();
    // Made in another theme first: the theme's change recolours every text.
    TransferStatusBarView bar;
    bar.setPalette(c.palette);
    bar.resize(640, 36);
    bar.show();
    const auto contrastOf = [&](const QString& text) {
      for (QLabel* label : bar.findChildren<QLabel*>())
        if (label->text() == text) {
          const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
          return test::drawnContrast(image, label->geometry());
        }
      ADD_FAILURE() << "no label " << text.toStdString();
      return 0.0;
    };
    const double primary =
        contrastRatio(bar.palette().color(QPalette::WindowText), bar.palette().color(QPalette::Window));
    for (const QString& text : {QStringLiteral("TRANSFERS"), QStringLiteral("No recent transfers")}) {
      SCOPED_TRACE(text.toStdString());
      const double drawn = contrastOf(text);
      EXPECT_GE(drawn, 4.5 - kBlendingSlack);
      EXPECT_LT(drawn, primary - 1.0) << "no longer a dim text";
    }
    TransferTask done;
    done.id = QUuid::createUuid();
    done.type = TransferType::upload;
    done.status = TransferStatus::completed;
    done.fileName = "done.bin";
    TransferManager::shared().replaceTasksForTesting({done});
    ASSERT_TRUE(test::waitUntil([&] { return bar.statusText() == "Transfer complete"; }));
    EXPECT_GE(contrastOf("Transfer complete"), 4.5 - kBlendingSlack);
  }
}
