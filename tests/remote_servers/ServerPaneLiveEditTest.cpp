// Live editing from the server pane on real servers: a file of a saved connection, opened in the
// pane, is fetched into Korvale's private folder and opened as a document in the simulated editor
// (a desktop entry for text that tests never launch); every save of the copy reaches the server,
// whose file is read from its account's own folder. On both kinds of server.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "browser/ServerCommands.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneLiveEditTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    // An editor for text, as a desktop has one; opening never launches it in tests.
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nMimeType=text/plain;\n");
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n");
    Workspace::startRecordingForTesting();
    Workspace::clearRecordedUrlsForTesting();
  }
  void TearDown() override {
    RemoteLiveEditManager::shared().stopAll(10000);
    ServerPaneTest::TearDown();
  }
};

}  // namespace

// Opened from the pane: the status line follows the download, the copy opens in the editor, and a
// save of the copy (in place, then by replacement) is uploaded to the server. Opening it again
// while it is edited starts nothing more.
TEST_F(ServerPaneLiveEditTest, AFileOfASavedConnectionOpenedInThePaneIsEditedLive) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("live"));
    writeFile(local + QStringLiteral("/notes.txt"), "v0");
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    QWidget window;
    auto* pane = new DetailViewController(&window);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    select(*pane, {"notes.txt"});
    Workspace::clearRecordedUrlsForTesting();

    pane->commands()->openFile();
    ASSERT_TRUE(waitUntil(
        [&] { return pane->statusBar()->text() == QString::fromUtf8("Opened notes.txt \u2014 auto-upload on save"); },
        60000))
        << pane->statusBar()->text().toStdString();
    const QString remotePath = serverPath(s, local) + QStringLiteral("/notes.txt");
    const std::optional<QString> copy = RemoteLiveEditManager::shared().copyPathForTesting(remotePath, c.id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readBytes(*copy), QByteArray("v0"));
    EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(*copy)});

    {
      QFile edited(*copy);
      ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
      edited.write("edited in place");
    }
    ASSERT_TRUE(waitUntil([&] { return pane->statusBar()->text() == QStringLiteral("Saved: notes.txt"); }, 60000))
        << pane->statusBar()->text().toStdString();
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), QByteArray("edited in place"));

    pane->statusBar()->setText(QString());
    const QString fresh = QFileInfo(*copy).absolutePath() + QStringLiteral("/.editor-save.tmp");
    writeFile(fresh, "saved by replacement");
    ASSERT_TRUE(QFile::remove(*copy));
    ASSERT_TRUE(QFile::rename(fresh, *copy));
    ASSERT_TRUE(waitUntil([&] { return pane->statusBar()->text() == QStringLiteral("Saved: notes.txt"); }, 60000))
        << pane->statusBar()->text().toStdString();
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), QByteArray("saved by replacement"));

    pane->commands()->openFile();
    EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("notes.txt is already open for live editing"));
    EXPECT_EQ(Workspace::recordedUrlsForTesting().size(), 1);
    RemoteLiveEditManager::shared().stopAll(10000);
  }
}
