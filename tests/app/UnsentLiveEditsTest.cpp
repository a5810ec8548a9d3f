// The first window of a start asks about a live-edit save that an earlier run left unsent, and Show
// Copy shows the copy, selected, in the window's pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "browser/DetailViewController.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "remote/servers/liveedit/RemoteLiveEditRecord.h"
#include "support/ChildScenario.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

// Run by the test below: a run that edited a file of a server kept for that run only, and ended
// with its last save unsent.
TEST(UnsentLiveEditChild, DISABLED_EndsWithASaveUnsent) {
  if (!isChildScenario()) GTEST_SKIP() << "run by its parent test";
  const std::optional<QString> copy = TempFolder::uniquePathNamed(QStringLiteral("KorvaleLiveEdit_"), "notes.txt");
  ASSERT_TRUE(copy);
  writeFile(*copy, "the save the server never got");
  const RemoteLiveEditRecord record{QUuid::createUuid(),
                                    QUuid::createUuid(),
                                    QStringLiteral("files.example"),
                                    QStringLiteral("/srv/site/notes.txt"),
                                    *copy,
                                    {}};
  ASSERT_TRUE(record.write());
  tellParent(QStringLiteral("copy: ") + *copy);
}

TEST(UnsentLiveEdits, TheFirstWindowAsksAndShowCopyShowsTheCopyInItsPane) {
  ChildScenario child(QStringLiteral("UnsentLiveEditChild.DISABLED_EndsWithASaveUnsent"));
  const std::optional<QString> copy = child.waitForLine(QStringLiteral("copy: "));
  ASSERT_TRUE(copy) << child.output().toStdString();
  ASSERT_TRUE(child.waitForExit());

  QStringList asked;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + QStringLiteral(" | ") + alert.buttons().join(u',');
    asked << alert.informativeText();
    return int(alert.buttons().indexOf(QStringLiteral("Show Copy")));
  });
  AppDelegate delegate;
  delegate.openMainWindow();
  MainSplitViewController* split = delegate.activeSplitController();
  ASSERT_TRUE(split);
  DetailViewController* pane = split->activeDetailVC();
  ASSERT_TRUE(waitUntil([&] { return pane->selectedItem() && pane->selectedItem()->url.path() == *copy; }, 10000))
      << asked.join(u'\n').toStdString();
  Alert::setTestResponder({});
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], QString::fromUtf8("Your Last Save of \u201Cnotes.txt\u201D Was Not Uploaded | Show Copy,Later"));
  // The connection was one of that run only: nothing here can upload it, and the question says so.
  EXPECT_TRUE(asked[1].contains(QString::fromUtf8("reached \u201Cfiles.example\u201D (/srv/site/notes.txt)")))
      << asked[1].toStdString();
  EXPECT_TRUE(asked[1].contains(QStringLiteral("cannot upload it"))) << asked[1].toStdString();
  EXPECT_EQ(pane->currentFolder()->url.path(), QFileInfo(*copy).absolutePath());

  // Shown, it is the user's: the next window asks nothing.
  asked.clear();
  AppDelegate next;
  next.openMainWindow();
  QTest::qWait(50);
  EXPECT_TRUE(asked.isEmpty());
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
}
