// A server pane meeting what it cannot count on, on real servers: its connection deleted while it
// shows the server or while a command's question is open, a folder deleted on the server while it
// is shown, names that are not UTF-8 or hold a line break, a full local disk under a download, and
// a selection of ten thousand entries. Each gets a clear message for what failed, the pane stays
// usable, and nothing local is touched that the user did not ask for.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>

#include "browser/DetailViewController.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransfers.h"
#include "files/operations/FileClipboard.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneBadInputTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    writeFile(folder + QStringLiteral("/notes.txt"), "n");
    giveToTestUser(folder);
    pane = new DetailViewController(&window);
  }
  // A saved connection to the folder, shown in the pane.
  RemoteFileProviderPtr showServerFolder() {
    RemoteFileProviderPtr provider = connectedProvider(sftpConnectionAt(folder));
    EXPECT_TRUE(provider);
    if (provider) {
      EXPECT_TRUE(openAndWait(*pane, provider, serverPath(*server, folder)));
    }
    return provider;
  }
  static void deleteConnection(const RemoteFileProviderPtr& provider) {
    RemoteConnectionManager::shared().deleteConnection(provider->connectionId());
  }
  static QStringList textsOf(const QString& message) {
    QStringList texts;
    for (const Alert::Record& record : Alert::shownForTesting())
      if (record.messageText == message) texts << record.informativeText;
    return texts;
  }

  QWidget window;
  DetailViewController* pane = nullptr;
};

}  // namespace

// The connection of the server shown is deleted: the pane goes back to the local folder it showed
// before (the home folder when it showed none) and says so; its commands no longer reach the server.
TEST_F(ServerPaneBadInputTest, AConnectionDeletedWhileShownSendsThePaneBackToALocalFolder) {
  const QString before = privateHome() + QStringLiteral("/before-the-server");
  writeFile(before + QStringLiteral("/local.txt"), "l");
  struct Case {
    const char* label;
    bool localFolderFirst;
  };
  for (const Case c : {Case{"after a local folder", true}, Case{"in a fresh pane", false}}) {
    SCOPED_TRACE(c.label);
    Alert::clearShownForTesting();
    delete pane;
    pane = new DetailViewController(&window);
    if (c.localFolderFirst) {
      const FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(before));
      pane->pushHistory(item);
      ASSERT_TRUE(waitForListing(*pane, [&] { pane->navigateToFolder(item); }));
    }
    const RemoteFileProviderPtr provider = showServerFolder();
    ASSERT_TRUE(provider);
    const QString shownName = pane->currentFolder()->name;

    const QString expected = c.localFolderFirst ? before : QDir::homePath();
    ASSERT_TRUE(waitForListing(*pane, [&] { deleteConnection(provider); }));
    EXPECT_FALSE(pane->activeRemoteProvider());
    ASSERT_TRUE(pane->currentFolder());
    EXPECT_EQ(pane->currentFolder()->url, Url::fromLocalFile(expected));
    if (c.localFolderFirst) {
      EXPECT_EQ(sortedItemNames(*pane), QStringList{"local.txt"});
    }
    const QStringList told = textsOf(QStringLiteral("Server Connection Deleted"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(shownName) && told[0].contains(QFileInfo(expected).fileName()))
        << told[0].toStdString();

    // What the pane is asked now concerns the local folder, never the server.
    const QStringList onServer = filesIn(folder);
    pane->reloadFolder();
    pane->serverCommands()->duplicate();
    pane->serverCommands()->search();
    EXPECT_FALSE(pane->serverSource()->isBusy());
    EXPECT_EQ(filesIn(folder), onServer);
  }
}

// A command whose question is open when its connection is deleted (from the connections window) is
// refused once answered, with the reason; nothing reaches the provider, which was disconnected.
TEST_F(ServerPaneBadInputTest, ACommandWhoseConnectionIsDeletedDuringItsQuestionIsRefused) {
  struct Case {
    const char* failed;  // the start of the message
    std::function<void(DetailViewController&)> command;
  };
  const Case cases[] = {
      {"Delete failed", [](DetailViewController& p) { p.moveToTrash(); }},
      {"Create folder failed", [](DetailViewController& p) { p.newFolder(); }},
      {"Rename failed", [](DetailViewController& p) { p.rename(); }},
      {"Copy to the server failed", [](DetailViewController& p) { p.paste(); }},
  };
  // A local file of the name the server folder holds: its paste asks first.
  const QString local = privateHome() + QStringLiteral("/upload/notes.txt");
  writeFile(local, "local");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    const RemoteFileProviderPtr provider = showServerFolder();
    ASSERT_TRUE(provider);
    select(*pane, {"notes.txt"});
    FileClipboard::write({Url::fromLocalFile(local)}, false);
    Alert::clearShownForTesting();
    bool deleted = false;
    onAlert = [&](Alert& alert) -> std::optional<int> {
      if (!deleted && alert.messageText() != QLatin1String("Error")) {
        deleted = true;
        deleteConnection(provider);
        if (auto* field = qobject_cast<QLineEdit*>(alert.accessoryWidget())) field->setText("made anyway");
        // Replace, for the conflict question; the first button for the others.
        return alert.messageText() == QLatin1String("File already exists") ? 2 : 0;
      }
      return 0;
    };
    const QStringList onServer = filesIn(folder);
    c.command(*pane);
    // The paste asks once the server's names are known.
    ASSERT_TRUE(waitUntil([&] { return !textsOf(QStringLiteral("Error")).isEmpty(); }, 60000));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(
        textsOf(QStringLiteral("Error")),
        QStringList{QString::fromUtf8(c.failed) + QStringLiteral(": the connection to this server was deleted.")});
    EXPECT_EQ(filesIn(folder), onServer);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), "n");
    EXPECT_FALSE(pane->activeRemoteProvider());
    onAlert = [](Alert&) { return 0; };
  }
}
