#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include "support/TestSupport.h"
#include "tools/DropStackToolbarButton.h"

using namespace korvale;

TEST(DropStackToolbarButton, CollectsDroppedFilesOnceAndListsThem) {
  DropStackToolbarButton stack;
  stack.show();
  EXPECT_EQ(stack.size(), QSize(28, 28));
  EXPECT_EQ(stack.button()->toolTip(), QStringLiteral("Drop Stack"));
  EXPECT_EQ(stack.symbolName(), QStringLiteral("tray.and.arrow.down.fill"));
  EXPECT_TRUE(stack.badgeText().isEmpty());

  const QString a = test::writeFile(test::privateHome() + "/a.txt", "a");
  const QString b = test::writeFile(test::privateHome() + "/b.txt", "b");
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&stack, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&stack, &dropEvent);
  };
  drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
  drop({QUrl::fromLocalFile(a), QUrl("https://example.org/page")});  // nothing new
  ASSERT_EQ(stack.items().size(), 2u);
  EXPECT_EQ(stack.badgeText(), QStringLiteral("2"));

  QTest::mouseClick(stack.button(), Qt::LeftButton);
  ASSERT_TRUE(stack.isPopoverShown());
  ASSERT_EQ(stack.listWidget()->count(), 2);
  EXPECT_EQ(stack.listWidget()->item(0)->text(), QStringLiteral("a.txt"));
  QTest::mouseClick(stack.button(), Qt::LeftButton);
  EXPECT_FALSE(stack.isPopoverShown());

  stack.clear();
  EXPECT_TRUE(stack.badgeText().isEmpty());
}
