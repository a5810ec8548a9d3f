#include <gtest/gtest.h>

#include "PlatformTestPrinters.h"
#include "platform/widgets/Workspace.h"
#include "support/TestSupport.h"

using korvale::Workspace;
namespace test = korvale::test;

TEST(Workspace, OpeningInTestsRecordsTheUrlsInsteadOfLaunching) {
  Workspace::clearRecordedUrlsForTesting();
  const QUrl mail("mailto:support@example.com?subject=Korvale%20Feedback");
  const QUrl file = QUrl::fromLocalFile(test::writeFile(test::privateHome() + "/a b.txt", "x"));
  EXPECT_TRUE(Workspace::openUrl(mail));
  EXPECT_TRUE(Workspace::openUrl(file));
  EXPECT_FALSE(Workspace::openUrl(QUrl()));
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), (QList<QUrl>{mail, file}));
}

TEST(Workspace, GivesAnIconForFilesAndFolders) {
  const QString file = test::writeFile(test::privateHome() + "/notes.txt", "text");
  for (const QString& path : {test::privateHome(), file})
    EXPECT_FALSE(Workspace::iconForFile(path).pixmap(32).isNull()) << path.toStdString();
}
