// Directory sync as the user starts it: a server folder chosen in the pane, "Sync with Local
// Folder", a local folder picked in the chooser, then the sync window's scan and run, against an
// SSH server with sshd's own limits of logins and sessions at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "browser/DetailViewController.h"
#include "browser/ServerCommands.h"
#include "remote/servers/dirsync/RemoteSyncView.h"
#include "remote/servers/dirsync/RemoteSyncWindowController.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneSyncTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    const TestServer& limited = testServer(QStringLiteral("sftp-default-limits"));
    ASSERT_TRUE(limited.startError.isEmpty()) << limited.startError.toStdString();
    server = &limited;
    folder = freshServerFolder(limited, QStringLiteral("pane-sync"));
  }
  template <typename T>
  static T* topLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    return nullptr;
  }
};

}  // namespace

TEST_F(ServerPaneSyncTest, FiveHundredFoldersSyncBothWaysFromTheWindowAgainstAServerWithDefaultLimits) {
  constexpr int kFolders = 500;
  const QString local = privateHome() + QStringLiteral("/mirror-local");
  for (int i = 0; i < kFolders; ++i) {
    const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
    QDir().mkpath(local + u'/' + name);
    if (i % 100 == 0) writeFile(local + u'/' + name + QStringLiteral("/note.txt"), name.toUtf8());
  }
  writeFile(folder + QStringLiteral("/mirror/from-server/a.txt"), "from the server");
  giveToTestUser(folder);

  RemoteFileProviderPtr provider = connectedProvider(sftpConnectionAt(folder));
  ASSERT_TRUE(provider);
  QWidget window;
  window.resize(900, 600);
  auto* pane = new DetailViewController(&window);
  window.show();
  ASSERT_TRUE(openAndWait(*pane, provider, serverPath(*server, folder)));
  select(*pane, {QStringLiteral("mirror")});

  pane->serverCommands()->syncFolderWithLocal();
  QFileDialog* chooser = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (chooser = topLevel<QFileDialog>()) != nullptr; }, 10000));
  Q_EMIT chooser->fileSelected(local);
  chooser->close();
  RemoteSyncWindowController* syncWindow = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (syncWindow = topLevel<RemoteSyncWindowController>()) != nullptr; }, 10000));
  auto* view = syncWindow->findChild<RemoteSyncView*>();
  ASSERT_TRUE(view);

  // The window scans as it opens; then Sync carries everything over.
  ASSERT_TRUE(waitUntil([&] { return view->syncButton()->isVisible(); }, 120000))
      << view->phaseBadge()->text().toStdString();
  EXPECT_EQ(view->counterTexts(),
            (QStringList{QStringLiteral("%1 up").arg(kFolders + kFolders / 100), QStringLiteral("2 down")}));
  view->syncButton()->click();
  ASSERT_TRUE(waitUntil([&] { return view->phaseBadge()->text() == QLatin1String("Completed"); }, 300000))
      << view->phaseBadge()->text().toStdString();
  const QAbstractItemModel* rows = view->entryList()->model();
  for (int row = 0; row < rows->rowCount(); ++row)
    for (int column = 0; column < rows->columnCount(); ++column)
      ASSERT_FALSE(rows->index(row, column).data().toString().startsWith(QLatin1String("Failed")))
          << rows->index(row, 0).data().toString().toStdString() << ": "
          << rows->index(row, column).data(Qt::ToolTipRole).toString().toStdString();

  const QStringList onServer =
      QDir(folder + QStringLiteral("/mirror")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(onServer.size(), kFolders + 1);
  EXPECT_EQ(readBytes(folder + QStringLiteral("/mirror/f300/note.txt")), QByteArray("f300"));
  EXPECT_EQ(readBytes(local + QStringLiteral("/from-server/a.txt")), QByteArray("from the server"));
  syncWindow->close();
}
