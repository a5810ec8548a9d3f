// A server pane meeting what it cannot count on, on real servers: its connection deleted while it
// shows the server or while a command's question is open, a folder deleted on the server while it
// is shown, names with control characters or that are not UTF-8, a full local disk under a download, and
// a selection of ten thousand entries. Each gets a clear message for what failed, the pane stays
// usable, and nothing local is touched that the user did not ask for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/PaneProgressSheet.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransfers.h"
#include "files/operations/FileClipboard.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/SmallDisk.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "ui/JobProgressSheet.h"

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
      ASSERT_TRUE(waitForListing(*pane, [&] { pane->navigateTo(item, true); }));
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

// The connection of the server shown is edited (as the connections window saves it: the password
// first, then the record). The panes go on with the provider they have, still connected with the
// login it was made with: their listings and commands keep working, nothing is asked or told, and
// the history does not move. The edit counts from the next provider, once this one is dropped.
TEST_F(ServerPaneBadInputTest, AConnectionEditedWhileShownKeepsThePanesWorkingThroughTheirProvider) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const qint64 closedPort = probe.serverPort();
  probe.close();
  struct Case {
    const char* label;
    std::function<void(RemoteConnection&)> edit;
    QString password;  // saved before the record when not empty
  };
  const Case cases[] = {
      {"a new label and time-out",
       [](RemoteConnection& c) {
         c.displayName = QStringLiteral("Renamed");
         c.connectTimeoutSeconds = 20;
       },
       {}},
      {"another login", [](RemoteConnection& c) { c.username = kSecondUser; }, kSecondPassword},
      {"a port where no server listens", [&](RemoteConnection& c) { c.port = closedPort; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    delete pane;
    pane = new DetailViewController(&window);
    DetailViewController other(&window);
    const RemoteFileProviderPtr provider = showServerFolder();
    ASSERT_TRUE(provider);
    const QString path = serverPath(*server, folder);
    ASSERT_TRUE(openAndWait(other, provider, path));
    const Url shown = pane->url();
    const size_t steps = pane->navigationHistory().history().size();
    Alert::clearShownForTesting();

    RemoteConnection edited = *RemoteConnectionManager::shared().connection(provider->connectionId());
    c.edit(edited);
    if (!c.password.isEmpty()) {
      ASSERT_EQ(RemoteConnectionManager::shared().savePassword(c.password, edited.id), std::nullopt);
    }
    RemoteConnectionManager::shared().updateConnection(edited);
    // Whatever the edit set going has run its course.
    ASSERT_TRUE(waitForBackgroundWork(60000));
    QCoreApplication::processEvents();

    for (DetailViewController* p : {pane, &other}) {
      EXPECT_EQ(p->activeRemoteProvider(), provider);
      EXPECT_EQ(p->activeRemotePath(), path);
    }
    EXPECT_TRUE(provider->isConnected());
    EXPECT_EQ(RemoteProviderManager::shared().provider(edited.id), provider);
    EXPECT_EQ(pane->url(), shown);
    EXPECT_EQ(pane->navigationHistory().history().size(), steps);

    // The shown folder lists again, and a command reaches the server, with the login of before.
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
    EXPECT_EQ(sortedItemNames(*pane), QStringList{"notes.txt"});
    QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
    pane->serverCommands()->createFolder(provider, path + QStringLiteral("/made"));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/made")).isDir());
    EXPECT_TRUE(Alert::shownForTesting().empty());
    QDir(folder + QStringLiteral("/made")).removeRecursively();

    // Once dropped, the next provider is a new one (made from the edited record).
    RemoteProviderManager::shared().disconnect(edited.id);
    EXPECT_FALSE(provider->isConnected());
    const RemoteFileProviderPtr next = RemoteProviderManager::shared().provider(edited.id);
    ASSERT_TRUE(next);
    EXPECT_NE(next, provider);
    delete pane;
    pane = nullptr;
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
      {"Delete failed", [](DetailViewController& p) { p.commands()->moveToTrash(); }},
      {"Create folder failed", [](DetailViewController& p) { p.commands()->newFolder(); }},
      {"Rename failed", [](DetailViewController& p) { p.commands()->rename(); }},
      {"Copy to the server failed", [](DetailViewController& p) { p.commands()->paste(); }},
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

// A folder deleted on the server while the pane shows it: listing it again is a "Remote Error"
// that names it, a new folder there fails with the server's reason, and the pane goes on to list
// its parent. On both kinds of server.
TEST_F(ServerPaneBadInputTest, AFolderDeletedOnTheServerWhileShownIsARemoteErrorAndThePaneGoesOn) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("deleted-while-shown"));
    writeFile(local + QStringLiteral("/kept.txt"), "k");
    writeFile(local + QStringLiteral("/going/inner.txt"), "i");
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local) + QStringLiteral("/going")));
    ASSERT_EQ(sortedItemNames(*pane), QStringList{"inner.txt"});

    ASSERT_TRUE(QDir(local + QStringLiteral("/going")).removeRecursively());
    Alert::clearShownForTesting();
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
    const std::optional<Alert::Record> shown = Alert::lastShownForTesting();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->messageText, QStringLiteral("Remote Error"));
    EXPECT_TRUE(shown->informativeText.startsWith(QStringLiteral("Path not found")))
        << shown->informativeText.toStdString();
    EXPECT_TRUE(pane->items().empty());
    EXPECT_TRUE(pane->activeRemoteProvider());

    // A command there fails with the reason, and makes nothing anywhere else.
    Alert::clearShownForTesting();
    onAlert = [](Alert& alert) -> std::optional<int> {
      if (auto* field = qobject_cast<QLineEdit*>(alert.accessoryWidget())) field->setText("inside");
      return 0;
    };
    QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
    pane->commands()->newFolder();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
    const QStringList errors = textsOf(QStringLiteral("Error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Create folder failed: "))) << errors[0].toStdString();
    EXPECT_EQ(filesIn(local), QStringList{"kept.txt"});
    onAlert = [](Alert&) { return 0; };

    ASSERT_TRUE(waitUntil([&] { return !pane->serverSource()->isBusy(); }, 60000));
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->goUp(); }));
    EXPECT_EQ(sortedItemNames(*pane), QStringList{"kept.txt"});
  }
}

// A rename onto a name the folder already holds: the servers' own rename would put the entry in
// the other's place (sftp and FTP replace a file of that name without a word), so it is refused
// with the reason and both entries stay as they were; a free name is renamed, and the entry stays
// selected under it. On both kinds of server.
TEST_F(ServerPaneBadInputTest, ARenameOntoATakenNameIsRefusedAndReplacesNothing) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("taken-names"));
    writeFile(local + QStringLiteral("/moving.txt"), "moving");
    writeFile(local + QStringLiteral("/kept.txt"), "kept");
    writeFile(local + QStringLiteral("/folder/inside.txt"), "inside");
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    struct Case {
      const char* typed;
      const char* error;  // the alert's text, or none when the rename is made
    };
    const Case cases[] = {
        {"kept.txt", "Rename failed: Command failed: \u201ckept.txt\u201d already exists on the server."},
        {"folder", "Rename failed: Command failed: \u201cfolder\u201d already exists on the server."},
        {"free.txt", nullptr},
    };
    for (const Case& r : cases) {
      SCOPED_TRACE(r.typed);
      Alert::clearShownForTesting();
      select(*pane, {"moving.txt"});
      ASSERT_EQ(pane->selectedItems().size(), 1u);
      onAlert = [&](Alert& alert) -> std::optional<int> {
        if (auto* field = qobject_cast<QLineEdit*>(alert.accessoryWidget())) field->setText(QString::fromUtf8(r.typed));
        return 0;
      };
      QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
      pane->commands()->rename();
      ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
      ASSERT_TRUE(waitUntil([&] { return !pane->serverSource()->isBusy(); }, 60000));
      EXPECT_EQ(textsOf(QStringLiteral("Error")), r.error ? QStringList{QString::fromUtf8(r.error)} : QStringList());
      EXPECT_EQ(readBytes(local + QStringLiteral("/kept.txt")), QByteArray("kept"));
      EXPECT_EQ(readBytes(local + QStringLiteral("/folder/inside.txt")), QByteArray("inside"));
      if (r.error) {
        EXPECT_EQ(readBytes(local + QStringLiteral("/moving.txt")), QByteArray("moving"));
      } else {
        EXPECT_EQ(filesIn(local), QStringList({"free.txt", "kept.txt"}));
        EXPECT_EQ(readBytes(local + QStringLiteral("/free.txt")), QByteArray("moving"));
        // Listed again, the entry is still the one selected, under its new name.
        EXPECT_TRUE(waitUntil([&] {
          const FileItemList selected = pane->selectedItems();
          return selected.size() == 1 && selected.front()->name == QStringLiteral("free.txt");
        })) << "the renamed entry is no longer selected";
      }
    }
    onAlert = [](Alert&) { return 0; };
  }
}

// Names the server holds with control characters, or that are not UTF-8. A name the server's tool
// can send back is shown (its control characters as marks) and can be downloaded, renamed and
// deleted by its real name: on SFTP a tab, \x01 and DEL; on FTP only DEL, since curl refuses any
// other control character in an address. The rest (a line break, bytes that are not UTF-8) is left
// out and counted in the status line. A name cut at its line break never shows as an entry of the
// name before the break (here a real file of that name, which a command on the cut entry would reach).
TEST_F(ServerPaneBadInputTest, NamesThatCanBeSentBackAreShownAndTheRestCounted) {
  struct OddNames {
    const char* name;
    NetworkProtocol protocol;
    QStringList sent;  // the odd names shown and used
    int left;          // entries left out
  };
  const QString tab = QStringLiteral("tab\there.txt");
  const QString control = QStringLiteral("ctl\001a.txt");
  const QString del = QStringLiteral("del\177b.txt");
  for (const OddNames& odd : {OddNames{"sftp", NetworkProtocol::sftp, {tab, control, del}, 4},
                              OddNames{"ftp", NetworkProtocol::ftp, {del}, 6}}) {
    SCOPED_TRACE(odd.name);
    const TestServer& s = testServer(QString::fromLatin1(odd.name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("odd-names"));
    writeFile(local + QStringLiteral("/plain.txt"), "p");
    writeFile(local + QStringLiteral("/two"), "the real two");
    // A carriage return at a name's end is no line end: this is not "two".
    writeFile(local + QStringLiteral("/two\r"), "two and a carriage return");
    writeFile(local + QStringLiteral("/two\nlines.txt"), "two lines");
    writeFile(local + QStringLiteral("/three\nline\nname"), "three lines");
    for (const QString& name : {tab, control, del}) writeFile(local + u'/' + name, name.toUtf8());
    FileNamedInBytes latin1(local, QByteArray("caf\xe9.txt"));
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, odd.protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    Alert::clearShownForTesting();
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    QStringList expected = QStringList{"plain.txt", "two"} + odd.sent;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedItemNames(*pane), expected);
    EXPECT_EQ(pane->statusBar()->text(),
              QStringLiteral("%1 items could not be shown: their names hold line breaks or other characters that "
                             "cannot be sent to this server.")
                  .arg(odd.left));
    EXPECT_TRUE(Alert::shownForTesting().empty());

    // The one "two" shown is the real file, and what is done to it leaves "two\r" alone.
    select(*pane, {"two"});
    ASSERT_EQ(pane->selectedItems().size(), 1u);
    EXPECT_EQ(pane->selectedItem()->size, std::optional<qint64>(12));
    const QString shownTwo = pane->selectedItem()->url.path();
    EXPECT_EQ(shownTwo, serverPath(s, local) + QStringLiteral("/two"));
    EXPECT_FALSE(provider->rename(shownTwo, QStringLiteral("two renamed")));
    EXPECT_FALSE(provider->remove(serverPath(s, local) + QStringLiteral("/two renamed")));
    EXPECT_EQ(filesIn(local).filter(QStringLiteral("two")), (QStringList{"two\nlines.txt", "two\r"}));
    EXPECT_EQ(readBytes(local + QStringLiteral("/two\r")), QByteArray("two and a carriage return"));

    // Each odd name shown reads whole on one line, and is the server's file by its real name.
    QTemporaryDir downloads;
    for (const QString& name : odd.sent) {
      SCOPED_TRACE(name.toStdString());
      bool shown = false;
      for (int row = 0; row < pane->view()->model()->rowCount(); ++row) {
        const QModelIndex index = pane->view()->model()->index(row, 0);
        if (index.data(Qt::EditRole).toString() != name) continue;
        shown = true;
        const QString drawn = index.data(Qt::DisplayRole).toString();
        EXPECT_EQ(drawn.size(), name.size());
        EXPECT_FALSE(
            std::any_of(drawn.cbegin(), drawn.cend(), [](QChar ch) { return ch.category() == QChar::Other_Control; }));
      }
      EXPECT_TRUE(shown);
      const QString path = serverPath(s, local) + u'/' + name;
      const std::optional<QString> saved = safeLocalName(name);
      ASSERT_TRUE(saved);
      EXPECT_FALSE(provider->download(path, downloads.path() + u'/' + *saved));
      EXPECT_EQ(readBytes(downloads.path() + u'/' + *saved), name.toUtf8());
      EXPECT_FALSE(provider->rename(path, QStringLiteral("renamed ") + name));
      EXPECT_EQ(readBytes(local + QStringLiteral("/renamed ") + name), name.toUtf8());
      EXPECT_FALSE(provider->remove(serverPath(s, local) + QStringLiteral("/renamed ") + name));
      EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/renamed ") + name));
    }
  }
}

// Download to Downloads onto a full local disk: the item fails with the disk's reason, the file of
// that name kept there is left as it was, and no part of the new one is left beside it, whether
// the answer to the conflict question was Replace or Keep Both. On both kinds of server.
TEST_F(ServerPaneBadInputTest, ADownloadOntoAFullDiskFailsThatItemAndKeepsTheOldFile) {
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  ServerCommands::setDownloadsFolderForTesting(disk.path());
  const QString kept = writeFile(disk.path() + QStringLiteral("/large.bin"), "old contents");
  struct Case {
    const char* server;
    NetworkProtocol protocol;
    int button;  // Keep Both, Skip, Replace
  };
  for (const Case& c : {Case{"sftp", NetworkProtocol::sftp, 2}, Case{"sftp", NetworkProtocol::sftp, 0},
                        Case{"ftp", NetworkProtocol::ftp, 2}, Case{"ftp", NetworkProtocol::ftp, 0}}) {
    SCOPED_TRACE(std::string(c.server) + (c.button == 2 ? " replace" : " keep both"));
    const TestServer& s = testServer(QString::fromLatin1(c.server));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("full-disk"));
    writeFile(local + QStringLiteral("/large.bin"), patternBytes(1024 * 1024));
    giveToTestUser(local);
    RemoteConnection connection = connectionTo(s, c.protocol);
    connection.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(connection);
    ASSERT_TRUE(provider);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    select(*pane, {"large.bin"});
    QStringList asked;
    onAlert = [&](Alert& alert) -> std::optional<int> {
      if (alert.messageText() == QLatin1String("File already exists")) {
        asked << alert.informativeText();
        return c.button;
      }
      return 0;
    };
    RemoteTransferQueue::shared().clearFinished();
    pane->serverCommands()->downloadToDownloads();
    EXPECT_EQ(asked.size(), 1);
    ASSERT_TRUE(waitUntil(
        [] {
          const QList<RemoteTransferEntry>& entries = RemoteTransferQueue::shared().entries();
          return !entries.isEmpty() && std::all_of(entries.begin(), entries.end(),
                                                   [](const RemoteTransferEntry& e) { return e.isFinished(); });
        },
        60000));
    const QList<RemoteTransferEntry>& entries = RemoteTransferQueue::shared().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].fileName, QStringLiteral("large.bin"));
    EXPECT_EQ(entries[0].status, RemoteTransferEntry::Status::failed);
    EXPECT_TRUE(entries[0].failureMessage.contains(QStringLiteral("disk is full")))
        << entries[0].failureMessage.toStdString();
    EXPECT_EQ(readBytes(kept), QByteArray("old contents"));
    EXPECT_EQ(filesIn(disk.path()), QStringList{"large.bin"});
    onAlert = [](Alert&) { return 0; };
  }
  RemoteTransferQueue::shared().clearFinished();
  ServerCommands::setDownloadsFolderForTesting({});
}

// A selection of ten thousand entries: the delete's question names a few and the count, the
// deletes run off the GUI thread (which goes on answering) with the pane's sheet telling how far
// they are, and its Cancel stops them between two entries; the folder is listed again.
TEST_F(ServerPaneBadInputTest, ADeleteOfTenThousandEntriesShowsItsProgressAndStops) {
  const QString many = folder + QStringLiteral("/many");
  for (int i = 0; i < 10000; ++i) writeFile(many + QStringLiteral("/file %1.txt").arg(i, 5, 10, QChar(u'0')), "x");
  giveToTestUser(folder);
  const RemoteFileProviderPtr provider = connectedProvider(sftpConnectionAt(folder));
  ASSERT_TRUE(provider);
  ASSERT_TRUE(openAndWait(*pane, provider, serverPath(*server, many)));
  ASSERT_EQ(pane->items().size(), 10000u);
  pane->commands()->selectAll();
  ASSERT_EQ(pane->selectedItems().size(), 10000u);

  QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
  QElapsedTimer clock;
  clock.start();
  pane->commands()->moveToTrash();
  EXPECT_LT(clock.elapsed(), 2000);
  const Alert::Record question = Alert::shownForTesting().front();
  EXPECT_EQ(question.messageText, QStringLiteral("Permanently delete 10000 items?"));
  EXPECT_TRUE(question.informativeText.contains(QStringLiteral("file 00000.txt, file 00001.txt")));
  EXPECT_TRUE(question.informativeText.contains(QStringLiteral(" and 9990 more")))
      << question.informativeText.left(300).toStdString();
  EXPECT_LT(question.informativeText.size(), 600);

  // The GUI thread keeps answering while the sheet tells which entry of how many goes.
  qint64 longestPause = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
  tick.start(10);
  ASSERT_TRUE(waitUntil(
      [&] {
        return pane->progress()->label() && pane->progress()->label()->text().contains(QStringLiteral("(3 of 10000)"));
      },
      60000))
      << (pane->progress()->label() ? pane->progress()->label()->text().toStdString() : "no sheet");
  tick.stop();
  EXPECT_LT(longestPause, 500);
  auto* sheet = qobject_cast<JobProgressSheet*>(pane->progress()->sheet());
  ASSERT_TRUE(sheet);
  sheet->cancelButton()->click();
  ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
  ASSERT_TRUE(waitUntil([&] { return !pane->serverSource()->isBusy(); }, 60000));
  const QStringList left = filesIn(many);
  EXPECT_GT(left.size(), 9000);
  EXPECT_LT(left.size(), 10000);
  EXPECT_EQ(qsizetype(pane->items().size()), left.size());
  EXPECT_FALSE(pane->progress()->sheet());
  EXPECT_TRUE(textsOf(QStringLiteral("Error")).isEmpty());
}
