// Files travelling to and from a server pane on real servers: Download into a Downloads folder that
// holds the name, Transfer To between the SFTP and FTP servers, drops from a server pane onto a
// local one and back, paste of files, a folder and server entries, a move onto a name the folder
// holds, and entries of another account that are never taken for this one's. What lands is read
// from the disks of the server accounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QSignalSpy>

#include "browser/DetailViewController.h"
#include "browser/DropRouter.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransfers.h"
#include "files/operations/FileClipboard.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/RemoteTransferRow.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneTransfersTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    writeFile(folder + QStringLiteral("/notes.txt"), "from the server");
    giveToTestUser(folder);
    provider = connectedProvider(sftpConnectionAt(folder));
    ASSERT_TRUE(provider);
    pane = new DetailViewController(&window);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(*server, folder)));
    local = privateHome() + QStringLiteral("/transfers-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(local);
    // The conflict question: the test says which button.
    onAlert = [this](Alert& alert) -> std::optional<int> {
      if (alert.messageText() == QLatin1String("File already exists")) {
        asked << alert.informativeText();
        // What the question shows of the two: the one already there, then the one arriving.
        if (QWidget* items = alert.accessoryWidget())
          shownItems << items->findChild<QLabel*>(QStringLiteral("conflictExistingFacts"))->text() +
                            QStringLiteral(" | ") +
                            items->findChild<QLabel*>(QStringLiteral("conflictIncomingFacts"))->text();
        return conflictButton;
      }
      return 0;
    };
  }
  void TearDown() override {
    RemoteTransferQueue::shared().clearFinished();
    ServerCommands::setDownloadsFolderForTesting({});
    ServerPaneTest::TearDown();
  }
  // Waits until the queue has nothing left to do.
  static bool queueDone() {
    return waitUntil(
        [] {
          for (const RemoteTransferEntry& e : RemoteTransferQueue::shared().entries())
            if (!e.isFinished()) return false;
          return true;
        },
        60000);
  }
  static QStringList queueFailures() {
    QStringList failures;
    for (const RemoteTransferEntry& e : RemoteTransferQueue::shared().entries())
      if (e.status == RemoteTransferEntry::Status::failed) failures << e.fileName + ": " + e.failureMessage;
    return failures;
  }
  FileItemPtr shown(const QString& name) const {
    for (const FileItemPtr& item : pane->items())
      if (item->name == name) return item;
    return nullptr;
  }

  RemoteFileProviderPtr provider;
  QWidget window;
  DetailViewController* pane = nullptr;
  QString local;
  int conflictButton = 0;  // Keep Both, Skip, Replace, Cancel Operation
  QStringList asked;
  QStringList shownItems;
};

}  // namespace

// Download to Downloads: a name Downloads holds is asked about; Keep Both keeps the user's file and
// lands the download beside it, Replace replaces it, Skip leaves it.
TEST_F(ServerPaneTransfersTest, DownloadAsksAboutANameDownloadsHolds) {
  ServerCommands::setDownloadsFolderForTesting(local);
  writeFile(local + QStringLiteral("/notes.txt"), "the user's own");
  const struct {
    int button;
    QStringList files;
    QByteArray notes;
  } cases[] = {
      {1, {"notes.txt"}, "the user's own"},
      {0, {"notes 2.txt", "notes.txt"}, "the user's own"},
      {2, {"notes 2.txt", "notes.txt"}, "from the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    asked.clear();
    conflictButton = c.button;
    select(*pane, {"notes.txt"});
    pane->serverCommands()->downloadToDownloads();
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(filesIn(local), c.files);
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), c.notes);
  }
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes 2.txt")), "from the server");
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
}

// Both ways the question shows the two files: the server's as its listing gives it, the disk's as
// the disk does; a Skip keeps both as they were.
TEST_F(ServerPaneTransfersTest, ANameTakenEitherWayShowsBothFiles) {
  const QString mine = writeFile(local + QStringLiteral("/notes.txt"), "the user's own");
  const QString shownDate = QLocale().toString(QFileInfo(mine).lastModified(), QLocale::ShortFormat);
  conflictButton = 1;  // Skip
  // Up: onto the server's notes.txt (15 bytes), the disk's (14 bytes) arriving.
  DropRequest up;
  up.source = DropRequest::Source::elsewhereHere;
  up.urls = {Url::fromLocalFile(mine)};
  ASSERT_TRUE(pane->dragAndDrop()->performDrop(up));
  ASSERT_TRUE(waitUntil([&] { return !shownItems.isEmpty(); }, 60000));
  EXPECT_TRUE(shownItems[0].startsWith(QStringLiteral("15 bytes, modified ")) &&
              shownItems[0].endsWith(QStringLiteral(" | 14 bytes, modified ") + shownDate))
      << shownItems[0].toStdString();
  // Down to Downloads, which holds the disk's: the server's arrives.
  ServerCommands::setDownloadsFolderForTesting(local);
  select(*pane, {"notes.txt"});
  pane->serverCommands()->downloadToDownloads();
  ASSERT_TRUE(queueDone());
  ASSERT_EQ(shownItems.size(), 2);
  EXPECT_TRUE(
      shownItems[1].startsWith(QStringLiteral("14 bytes, modified ") + shownDate + QStringLiteral(" | 15 bytes")))
      << shownItems[1].toStdString();
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), "from the server");
  EXPECT_EQ(readBytes(mine), "the user's own");
}

// Transfer To: the file goes from the SFTP server to the FTP server's start folder: the path the
// connection names, else the folder the login lands in (never the server's top, which the login
// may not write to), and the status line says where.
TEST_F(ServerPaneTransfersTest, TransferToCopiesAFileToAnotherSavedServer) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  const QString landing = freshServerFolder(ftp, QStringLiteral("landing"));
  giveToTestUser(landing);
  const struct Case {
    const char* name;
    QString remotePath;  // of the target connection
    QString landsIn;     // on the disk
  } cases[] = {{"a connection with a path", serverPath(ftp, landing), landing},
               {"a connection without one", QString(), ftp.rootDir}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteConnection target = connectionTo(ftp, NetworkProtocol::ftp);
    target.displayName = QStringLiteral("FTP target");
    target.remotePath = c.remotePath;
    saveConnection(target);
    select(*pane, {"notes.txt"});
    pane->serverCommands()->transferToAnotherServer();
    ASSERT_TRUE(
        waitUntil([&] { return pane->statusBar()->text().startsWith(QStringLiteral("Queued transfer of")); }, 60000))
        << pane->statusBar()->text().toStdString();
    EXPECT_EQ(pane->statusBar()->text(),
              QStringLiteral("Queued transfer of notes.txt to FTP target: ") + serverPath(ftp, c.landsIn));
    ASSERT_TRUE(queueDone());
    EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
    EXPECT_EQ(readBytes(c.landsIn + QStringLiteral("/notes.txt")), "from the server");
    QFile::remove(c.landsIn + QStringLiteral("/notes.txt"));
    EXPECT_FALSE(RemoteConnectionManager::shared().deleteConnection(target.id));
    pane->statusBar()->setText(QString());
    RemoteTransferQueue::shared().clearFinished();
  }
}

// Transfer To onto a name the other server's folder holds asks as Download does: Skip leaves both
// files, Keep Both stores the file beside it and the Transfer Status row names it as stored,
// Replace replaces it.
TEST_F(ServerPaneTransfersTest, TransferToOntoATakenNameAsksAsDownloadDoes) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  const QString landing = freshServerFolder(ftp, QStringLiteral("taken"));
  writeFile(landing + QStringLiteral("/notes.txt"), "theirs");
  giveToTestUser(landing);
  RemoteConnection target = connectionTo(ftp, NetworkProtocol::ftp);
  target.displayName = QStringLiteral("FTP target");
  target.remotePath = serverPath(ftp, landing);
  saveConnection(target);
  const struct Case {
    int button;  // Keep Both, Skip, Replace
    QStringList files;
    QByteArray notes;
    QString row;  // the Transfer Status row's name; empty: nothing queued
  } cases[] = {
      {1, {"notes.txt"}, "theirs", {}},
      {0, {"notes 2.txt", "notes.txt"}, "theirs", QStringLiteral("notes 2.txt")},
      {2, {"notes 2.txt", "notes.txt"}, "from the server", QStringLiteral("notes.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    asked.clear();
    shownItems.clear();
    conflictButton = c.button;
    RemoteTransferQueue::shared().clearFinished();
    pane->statusBar()->setText(QString());
    select(*pane, {"notes.txt"});
    pane->serverCommands()->transferToAnotherServer();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 60000)) << pane->statusBar()->text().toStdString();
    EXPECT_EQ(asked.size(), 1);
    // The question shows the file there (6 bytes) and the one arriving (15 bytes).
    ASSERT_EQ(shownItems.size(), 1);
    EXPECT_TRUE(shownItems[0].startsWith(QStringLiteral("6 bytes")) &&
                shownItems[0].contains(QStringLiteral(" | 15 bytes")))
        << shownItems[0].toStdString();
    ASSERT_TRUE(queueDone());
    EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
    EXPECT_EQ(filesIn(landing), c.files);
    EXPECT_EQ(readBytes(landing + QStringLiteral("/notes.txt")), c.notes);
    const QList<RemoteTransferEntry>& entries = RemoteTransferQueue::shared().entries();
    if (c.row.isEmpty()) {
      EXPECT_TRUE(entries.isEmpty());
      EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Not transferred: notes.txt is on FTP target already"));
      continue;
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().status, RemoteTransferEntry::Status::completed);
    const RemoteTransferRow row(entries.first());
    EXPECT_EQ(row.accessibleName(), c.row + QStringLiteral(", Complete"));
  }
  EXPECT_EQ(readBytes(landing + QStringLiteral("/notes 2.txt")), "from the server");
}

// Drops between a local pane and the server pane: down through the queue, after the question when
// the name is taken, and into a folder dropped on; up into the server folder; both list what landed.
TEST_F(ServerPaneTransfersTest, DropsGoDownToALocalPaneAndUpToTheServerPane) {
  DetailViewController localPane;
  writeFile(local + QStringLiteral("/notes.txt"), "the user's own");
  writeFile(local + QStringLiteral("/upload.txt"), "going up");
  QDir().mkpath(local + QStringLiteral("/inbox"));
  ASSERT_TRUE(waitForListing(localPane,
                             [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false); }));

  DropRequest down;
  down.source = DropRequest::Source::elsewhereHere;
  down.urls = {shown(QStringLiteral("notes.txt"))->url};
  conflictButton = 0;  // Keep Both
  ASSERT_TRUE(localPane.dragAndDrop()->performDrop(down));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(local + QStringLiteral("/notes 2.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), "the user's own");
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes 2.txt")), "from the server");
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(localPane).contains(QStringLiteral("notes 2.txt")); }, 20000));

  // Onto a folder's row: into that folder, as a file of the disk would go.
  DropRequest onFolder = down;
  onFolder.placement = DropRequest::Placement::onItem;
  for (const FileItemPtr& item : localPane.items())
    if (item->name == QLatin1String("inbox")) onFolder.item = item;
  ASSERT_TRUE(onFolder.item);
  ASSERT_TRUE(localPane.dragAndDrop()->performDrop(onFolder));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(local + QStringLiteral("/inbox/notes.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(local + QStringLiteral("/inbox/notes.txt")), "from the server");
  EXPECT_FALSE(QFile::exists(local + QStringLiteral("/notes 3.txt")));

  DropRequest up;
  up.source = DropRequest::Source::elsewhereHere;
  up.urls = {Url::fromLocalFile(local + QStringLiteral("/upload.txt"))};
  EXPECT_EQ(pane->dragAndDrop()->decideDrop(up).action(), Qt::CopyAction);
  ASSERT_TRUE(pane->dragAndDrop()->performDrop(up));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/upload.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(folder + QStringLiteral("/upload.txt")), "going up");
  EXPECT_TRUE(QFile::exists(local + QStringLiteral("/upload.txt")));
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(*pane).contains(QStringLiteral("upload.txt")); }, 20000));
}

// Paste onto the server pane: local files and a folder go up, server entries copied in the pane
// are copied on the server, and a cloud item is refused by name; nothing the user did not choose
// is uploaded.
TEST_F(ServerPaneTransfersTest, PasteUploadsFilesAndFoldersAndCopiesServerEntries) {
  writeFile(local + QStringLiteral("/report.txt"), "report");
  writeFile(local + QStringLiteral("/album/one.jpg"), "1");
  writeFile(local + QStringLiteral("/album/deeper/two.jpg"), "2");
  QDir().mkpath(folder + QStringLiteral("/copies"));
  giveToTestUser(folder);
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));

  FileClipboard::write(
      {Url::fromLocalFile(local + QStringLiteral("/report.txt")), Url::fromLocalFile(local + QStringLiteral("/album"))},
      false);
  pane->commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/album/deeper/two.jpg")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(folder + QStringLiteral("/report.txt")), "report");
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/album")), QStringList({"deeper/two.jpg", "one.jpg"}));

  // Server entries copied in the pane, with a cloud item beside them: the entries are copied on
  // the server into the folder shown, the cloud item is named and left.
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  select(*pane, {"notes.txt"});
  pane->commands()->copy();
  const QString cloudItem = QStringLiteral("gdrive://Acc/root/ID%7Cphoto.jpg");
  FileClipboard::write({shown(QStringLiteral("notes.txt"))->url, Url::parse(cloudItem)}, false);
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*server, folder) + "/copies"); }));
  Alert::clearShownForTesting();
  pane->commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/copies/notes.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(folder + QStringLiteral("/copies/notes.txt")), "from the server");
  ASSERT_FALSE(Alert::shownForTesting().empty());
  EXPECT_TRUE(Alert::shownForTesting().front().informativeText.contains(QStringLiteral("photo.jpg")));
  // Nothing of the local disk at the entries' paths went anywhere.
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
}

// A Cut and paste on the same server moves the entry; onto a name the folder holds it asks first,
// and Skip replaces nothing.
TEST_F(ServerPaneTransfersTest, AMoveOntoATakenNameIsAskedAboutFirst) {
  writeFile(folder + QStringLiteral("/into/notes.txt"), "already there");
  giveToTestUser(folder);
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  const struct {
    int button;
    QByteArray inside;
    bool leftBehind;
  } cases[] = {
      {1, "already there", true},     // Skip
      {2, "from the server", false},  // Replace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    asked.clear();
    conflictButton = c.button;
    select(*pane, {"notes.txt"});
    pane->commands()->cut();
    ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*server, folder) + "/into"); }));
    pane->commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 60000));
    if (!c.leftBehind) {
      ASSERT_TRUE(waitUntil([&] { return !QFile::exists(folder + QStringLiteral("/notes.txt")); }, 60000));
    }
    EXPECT_EQ(readBytes(folder + QStringLiteral("/into/notes.txt")), c.inside);
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("/notes.txt")), c.leftBehind);
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->goBack(); }));
  }
}

// Entries of another account on the same host (or another port) are never moved or copied as
// paths of the server shown: without a live connection of exactly that server they are refused
// by name, and the same-named file of this account stays where it is.
TEST_F(ServerPaneTransfersTest, EntriesOfAnotherAccountAreNeverTakenForThisOne) {
  QDir().mkpath(folder + QStringLiteral("/into"));
  giveToTestUser(folder);
  const QString path = serverPath(*server, folder) + QStringLiteral("/notes.txt");
  for (const QString& authority : {QStringLiteral("someoneelse@127.0.0.1:%1").arg(server->port),
                                   QStringLiteral("korvaletest@127.0.0.1:%1").arg(server->port + 1)}) {
    SCOPED_TRACE(authority.toStdString());
    Alert::clearShownForTesting();
    DropRequest drop;
    drop.source = DropRequest::Source::elsewhereHere;
    drop.urls = {Url::make(QStringLiteral("sftp"), authority, path)};
    EXPECT_EQ(pane->dragAndDrop()->decideDrop(drop).action(), Qt::CopyAction);
    pane->commands()->parts().serverTransfers->receive(drop.urls, serverPath(*server, folder) + QStringLiteral("/into"),
                                                       true);
    ASSERT_TRUE(waitUntil([] { return !Alert::shownForTesting().empty(); }, 60000));
    EXPECT_TRUE(Alert::shownForTesting().front().informativeText.contains(authority));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/into/notes.txt")));
  }
}

// Two logins on one host are two servers: an entry dragged from the first account's pane onto the
// second's is copied through the queue (it lands as the second account's file, and the first
// keeps its own), never moved as a path; the second account's drop into a folder of the first,
// which it may only read, fails by the file's name and writes nothing.
TEST_F(ServerPaneTransfersTest, TwoAccountsOfOneHostAreTwoServers) {
  const QString others = freshServerFolder(*server, QStringLiteral("second"));
  giveToTestUser(others, kSecondUser);
  RemoteConnection second = sftpConnectionAt(others);
  second.username = kSecondUser;
  const RemoteFileProviderPtr secondProvider = connectedProvider(second, kSecondPassword);
  ASSERT_TRUE(secondProvider);
  DetailViewController secondPane;
  ASSERT_TRUE(openAndWait(secondPane, secondProvider, serverPath(*server, others)));

  DropRequest across;
  across.source = DropRequest::Source::elsewhereHere;
  across.urls = {shown(QStringLiteral("notes.txt"))->url};
  EXPECT_EQ(secondPane.dragAndDrop()->decideDrop(across).action(), Qt::CopyAction);
  ASSERT_TRUE(secondPane.dragAndDrop()->performDrop(across));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(others + QStringLiteral("/notes.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
  EXPECT_EQ(readBytes(others + QStringLiteral("/notes.txt")), "from the server");
  EXPECT_EQ(QFileInfo(others + QStringLiteral("/notes.txt")).owner(), kSecondUser);
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), "from the server");
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(secondPane).contains(QStringLiteral("notes.txt")); }, 20000));

  // The first account's folder, shown to the second: readable, not writable.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
  ASSERT_TRUE(openAndWait(secondPane, secondProvider, serverPath(*server, folder)));
  EXPECT_EQ(sortedItemNames(secondPane), QStringList{QStringLiteral("notes.txt")});
  writeFile(local + QStringLiteral("/upload.txt"), "not for this folder");
  DropRequest up;
  up.source = DropRequest::Source::elsewhereHere;
  up.urls = {Url::fromLocalFile(local + QStringLiteral("/upload.txt"))};
  ASSERT_TRUE(secondPane.dragAndDrop()->performDrop(up));
  ASSERT_TRUE(waitUntil([&] { return !queueFailures().isEmpty(); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_TRUE(queueFailures().join(u'\n').contains(QStringLiteral("upload.txt")))
      << queueFailures().join(u'\n').toStdString();
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/upload.txt")));
  EXPECT_TRUE(QFile::exists(local + QStringLiteral("/upload.txt")));
}

// Copy in the server pane and Paste in a folder of the disk downloads through the queue; a Cut
// pasted there is a move: the server file goes once its copy here is whole, and the used-up Cut
// leaves the clipboard, so a second paste moves nothing.
TEST_F(ServerPaneTransfersTest, CopyOrCutOnTheServerThenPasteOnTheDiskComesDownThroughTheQueue) {
  writeFile(folder + QStringLiteral("/moving.txt"), "moved down");
  giveToTestUser(folder);
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  DetailViewController localPane;
  ASSERT_TRUE(waitForListing(localPane,
                             [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false); }));

  select(*pane, {"notes.txt"});
  pane->commands()->copy();
  localPane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(local + QStringLiteral("/notes.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), "from the server");
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.txt")));

  select(*pane, {"moving.txt"});
  pane->commands()->cut();
  localPane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(folder + QStringLiteral("/moving.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(local + QStringLiteral("/moving.txt")), "moved down");
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->urls().isEmpty());
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
}

// A server folder dragged or pasted onto the disk, with a file: the file comes down, and the window
// says at once that a folder comes down through "Sync Folder with Local…" instead; nothing of the
// folder is queued to fail later. On SFTP and on FTP, by a drop and by Copy and Paste.
TEST_F(ServerPaneTransfersTest, AFolderDroppedOrPastedOnTheDiskIsToldAtOnce) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  const QString ftpFolder = freshServerFolder(ftp, QStringLiteral("folders"));
  for (const QString& served : {folder, ftpFolder}) {
    writeFile(served + QStringLiteral("/docs/inside.txt"), "inside");
    writeFile(served + QStringLiteral("/notes.txt"), "from the server");
    giveToTestUser(served);
  }
  RemoteConnection ftpConnection = connectionTo(ftp, NetworkProtocol::ftp);
  ftpConnection.remotePath = serverPath(ftp, ftpFolder);
  const RemoteFileProviderPtr ftpProvider = connectedProvider(ftpConnection);
  ASSERT_TRUE(ftpProvider);
  DetailViewController ftpPane(&window);
  ASSERT_TRUE(openAndWait(ftpPane, ftpProvider, serverPath(ftp, ftpFolder)));
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  struct Case {
    DetailViewController* from;
    bool drop;
  };
  for (const Case& c : {Case{pane, true}, Case{pane, false}, Case{&ftpPane, true}, Case{&ftpPane, false}}) {
    SCOPED_TRACE(c.from->url().scheme().toStdString() + (c.drop ? " drop" : " paste"));
    const QString into = local + u'/' + c.from->url().scheme() + (c.drop ? QStringLiteral("-drop") : QString());
    QDir().mkpath(into);
    DetailViewController localPane;
    ASSERT_TRUE(waitForListing(localPane,
                               [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(into)), false); }));
    RemoteTransferQueue::shared().clearFinished();
    Alert::clearShownForTesting();
    select(*c.from, {"docs", "notes.txt"});
    if (c.drop) {
      DropRequest down;
      down.source = DropRequest::Source::elsewhereHere;
      for (const FileItemPtr& item : c.from->selectedItems()) down.urls.push_back(item->url);
      ASSERT_TRUE(localPane.dragAndDrop()->performDrop(down));
    } else {
      c.from->commands()->copy();
      localPane.commands()->paste();
    }
    ASSERT_TRUE(waitUntil([] { return !Alert::shownForTesting().empty(); }, 30000));
    const QString told = Alert::shownForTesting().front().informativeText;
    EXPECT_TRUE(told.contains(QStringLiteral("\u201cdocs\u201d"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("\u201cSync Folder with Local\u2026\u201d"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("notes.txt"))) << told.toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(into + QStringLiteral("/notes.txt")); }, 60000));
    ASSERT_TRUE(queueDone());
    EXPECT_EQ(readBytes(into + QStringLiteral("/notes.txt")), "from the server");
    EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/docs")));
    EXPECT_EQ(RemoteTransferQueue::shared().entries().size(), 1);
    EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
  }
}

// A server reached by Quick Connect without saving it: its entries come down by Copy and Paste as
// a saved server's do, rather than being refused as on a server Korvale is not connected to.
TEST_F(ServerPaneTransfersTest, PasteOnTheDiskTakesEntriesOfAQuickConnectionToo) {
  // The second account: no saved connection of the fixture's holds its entries.
  const QString others = freshServerFolder(*server, QStringLiteral("quick"));
  writeFile(others + QStringLiteral("/notes.txt"), "from the server");
  giveToTestUser(others, kSecondUser);
  RemoteConnection quick = sftpConnectionAt(others);
  quick.id = QUuid::createUuid();
  quick.username = kSecondUser;
  RemoteConnectionManager::shared().keepForSession(quick, kSecondPassword);
  std::optional<RemoteResult<RemoteFileProviderPtr>> result;
  RemoteServices::installed()->connect(quick.id, [&](RemoteResult<RemoteFileProviderPtr> r) { result = r; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderPtr>(*result));
  DetailViewController serverPane;
  ASSERT_TRUE(openAndWait(serverPane, std::get<RemoteFileProviderPtr>(*result), serverPath(*server, others)));
  DetailViewController localPane;
  ASSERT_TRUE(waitForListing(localPane,
                             [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false); }));

  select(serverPane, {"notes.txt"});
  serverPane.commands()->copy();
  localPane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(local + QStringLiteral("/notes.txt")); }, 60000));
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), "from the server");
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
}

// What comes down from a server is the user's own file: it gets the mode any new file of the user
// gets (0666 less the umask), also when the server file was a private 0600 one, on SFTP and FTP
// alike.
TEST_F(ServerPaneTransfersTest, ADownloadedFileGetsTheUsersUsualMode) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  const QString ftpFolder = freshServerFolder(ftp, QStringLiteral("modes"));
  for (const QString& served : {folder, ftpFolder}) {
    writeFile(served + QStringLiteral("/private.txt"), "private");
    giveToTestUser(served);
    ASSERT_TRUE(QFile::setPermissions(served + QStringLiteral("/private.txt"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  }
  RemoteConnection ftpConnection = connectionTo(ftp, NetworkProtocol::ftp);
  ftpConnection.remotePath = serverPath(ftp, ftpFolder);
  const RemoteFileProviderPtr ftpProvider = connectedProvider(ftpConnection);
  ASSERT_TRUE(ftpProvider);
  DetailViewController ftpPane(&window);
  ASSERT_TRUE(openAndWait(ftpPane, ftpProvider, serverPath(ftp, ftpFolder)));
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  DetailViewController localPane;
  const mode_t userMask = ::umask(022);
  for (DetailViewController* from : {pane, &ftpPane}) {
    SCOPED_TRACE(from->url().scheme().toStdString());
    const QString into = local + u'/' + from->url().scheme();
    QDir().mkpath(into);
    ASSERT_TRUE(waitForListing(localPane,
                               [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(into)), false); }));
    select(*from, {"private.txt"});
    from->commands()->copy();
    localPane.commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return readBytes(into + QStringLiteral("/private.txt")) == "private"; }, 60000));
    ASSERT_TRUE(queueDone());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(into + QStringLiteral("/private.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  ::umask(userMask);
  EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
}

// A folder pasted onto a server keeps the modification times of all its files, on SFTP (sftp's
// own put -p) and FTP (MFMT, or vsftpd's MDTM with a time), every time alike.
TEST_F(ServerPaneTransfersTest, AFolderUploadKeepsTheModificationTimesOfAllItsFiles) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  const QString ftpFolder = freshServerFolder(ftp, QStringLiteral("times"));
  giveToTestUser(ftpFolder);
  RemoteConnection ftpConnection = connectionTo(ftp, NetworkProtocol::ftp);
  ftpConnection.remotePath = serverPath(ftp, ftpFolder);
  const RemoteFileProviderPtr ftpProvider = connectedProvider(ftpConnection);
  ASSERT_TRUE(ftpProvider);
  DetailViewController ftpPane(&window);
  ASSERT_TRUE(openAndWait(ftpPane, ftpProvider, serverPath(ftp, ftpFolder)));

  const QStringList files{"one.txt", "deeper/two.txt", "three.txt"};
  const qint64 then = 981173106;  // 3 February 2001, 04:05:06 UTC
  for (int i = 0; i < files.size(); ++i) {
    const QString path = local + QStringLiteral("/album/") + files[i];
    writeFile(path, files[i].toUtf8());
    ASSERT_TRUE(setModificationTime(path, then + i * 3600));
  }
  const struct {
    DetailViewController* pane;
    QString served;
  } targets[] = {{pane, folder}, {&ftpPane, ftpFolder}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.pane->url().scheme().toStdString());
    FileClipboard::write({Url::fromLocalFile(local + QStringLiteral("/album"))}, false);
    target.pane->commands()->paste();
    ASSERT_TRUE(
        waitUntil([&] { return filesUnder(target.served + QStringLiteral("/album")).size() == files.size(); }, 60000));
    ASSERT_TRUE(queueDone());
    EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
      EXPECT_EQ(modificationTime(target.served + QStringLiteral("/album/") + files[i]), then + i * 3600)
          << files[i].toStdString();
  }
}

// A transfer that fails is told in the window the user worked in, as a failed local copy is, once
// for the whole paste when its last file has ended: up onto a server folder the login cannot write
// to (a local file and a folder's file), and down from a server file the login cannot read, by a
// copy and by a Cut (whose server file stays), by Download and by Transfer To. A paste that lands
// whole says nothing.
TEST_F(ServerPaneTransfersTest, AFailedTransferIsToldInTheWindowItWasStartedIn) {
  const TestServer& ftp = testServer(QStringLiteral("ftp"));
  ASSERT_TRUE(ftp.startError.isEmpty()) << ftp.startError.toStdString();
  RemoteConnection target = connectionTo(ftp, NetworkProtocol::ftp);
  target.remotePath = serverPath(ftp, freshServerFolder(ftp, QStringLiteral("target")));
  saveConnection(target);
  writeFile(folder + QStringLiteral("/writable/.keep"), "");
  writeFile(folder + QStringLiteral("/locked/.keep"), "");
  writeFile(folder + QStringLiteral("/unreadable.txt"), "private");
  giveToTestUser(folder);
  ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                            QFileDevice::ReadOther |
                                                                            QFileDevice::ExeOther));
  ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/unreadable.txt"), {}));
  writeFile(local + QStringLiteral("/up/report.txt"), "report");
  writeFile(local + QStringLiteral("/up/album/one.jpg"), "1");
  const QString down = local + QStringLiteral("/down");
  QDir().mkpath(down);
  ServerCommands::setDownloadsFolderForTesting(down);
  DetailViewController localPane(&window);
  ASSERT_TRUE(waitForListing(localPane,
                             [&] { localPane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(down)), false); }));
  const QList<Url> upward{Url::fromLocalFile(local + QStringLiteral("/up/report.txt")),
                          Url::fromLocalFile(local + QStringLiteral("/up/album"))};
  const QString copyFailed = QStringLiteral("Failed to copy some items: \u201Cunreadable.txt\u201D: ");
  enum class How { pasteUp, copyDown, cutDown, download, transferTo };
  const struct Case {
    const char* name;
    How how;
    QString serverFolder;  // shown in the server pane, for a paste up
    QString toldStart;     // empty: nothing is told
    QString toldEnd;       // empty: one line
  } cases[] = {
      {"up into a writable folder", How::pasteUp, QStringLiteral("writable"), {}, {}},
      {"up into a folder the login cannot write to", How::pasteUp, QStringLiteral("locked"),
       QStringLiteral("Failed to copy some items: \u201Creport.txt\u201D: "),
       QStringLiteral("\n\u2026and 1 more items were not copied.")},
      {"down, a copy pasted", How::copyDown, {}, copyFailed, {}},
      {"down, a Cut pasted",
       How::cutDown,
       {},
       QStringLiteral("Failed to move some items: \u201Cunreadable.txt\u201D: "),
       {}},
      {"Download", How::download, {}, copyFailed, {}},
      {"Transfer To", How::transferTo, {}, copyFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteTransferQueue::shared().clearFinished();
    Alert::clearShownForTesting();
    if (c.how == How::pasteUp) {
      ASSERT_TRUE(
          waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*server, folder) + u'/' + c.serverFolder); }));
      FileClipboard::write({upward.begin(), upward.end()}, false);
      pane->commands()->paste();
      // Both files are queued, the folder's once its folder was made.
      ASSERT_TRUE(waitUntil([] { return RemoteTransferQueue::shared().entries().size() == 2; }, 60000));
    } else {
      ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*server, folder)); }));
      select(*pane, {"unreadable.txt"});
      switch (c.how) {
        case How::copyDown:
        case How::cutDown:
          if (c.how == How::cutDown)
            pane->commands()->cut();
          else
            pane->commands()->copy();
          localPane.commands()->paste();
          break;
        case How::download:
          pane->serverCommands()->downloadToDownloads();
          break;
        default:
          pane->serverCommands()->transferToAnotherServer();
      }
      ASSERT_TRUE(waitUntil([] { return !RemoteTransferQueue::shared().entries().isEmpty(); }, 60000));
    }
    ASSERT_TRUE(queueDone());
    if (c.toldStart.isEmpty()) {
      QCoreApplication::processEvents();
      EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
      EXPECT_TRUE(queueFailures().isEmpty()) << queueFailures().join(u'\n').toStdString();
      continue;
    }
    // Transfer To asks for the server first.
    const auto errors = [] {
      std::vector<Alert::Record> told;
      for (const Alert::Record& alert : Alert::shownForTesting())
        if (alert.messageText == QLatin1String("Error")) told.push_back(alert);
      return told;
    };
    ASSERT_TRUE(waitUntil([&] { return !errors().empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(errors().size(), 1u);
    const Alert::Record told = errors().front();
    EXPECT_TRUE(told.informativeText.startsWith(c.toldStart)) << told.informativeText.toStdString();
    // Why, as the server said it.
    EXPECT_TRUE(told.informativeText.contains(QStringLiteral("permission denied"), Qt::CaseInsensitive))
        << told.informativeText.toStdString();
    if (!c.toldEnd.isEmpty())
      EXPECT_TRUE(told.informativeText.endsWith(c.toldEnd)) << told.informativeText.toStdString();
    else
      EXPECT_FALSE(told.informativeText.contains(u'\n')) << told.informativeText.toStdString();
  }
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/unreadable.txt")));
  EXPECT_FALSE(QFile::exists(down + QStringLiteral("/unreadable.txt")));
}

// The name-conflict question shows a server file's time as precisely as the server's listing gave
// it: to the minute for a recent file, the day alone for an older one, never with seconds nobody
// said ("12:28:00"), in a locale whose short time has seconds; a file of the disk keeps its real
// seconds beside it. Uploading onto the server's file and downloading it onto the disk's.
TEST_F(ServerPaneTransfersTest, TheQuestionShowsAServerFilesTimeAsPreciselyAsItsListing) {
  struct LocaleBack {
    QLocale user;
    ~LocaleBack() { QLocale::setDefault(user); }
  } localeBack;
  QLocale::setDefault(QLocale::c());  // "HH:mm:ss"
  const QLocale c = QLocale::c();
  const QDateTime recent(QDate::currentDate().addDays(-2), QTime(12, 28, 37));  // local time, as ls prints it
  const QDateTime old(QDate(2021, 3, 1), QTime(10, 0, 0));
  for (const QString& name : {QStringLiteral("recent.txt"), QStringLiteral("old.txt")}) {
    writeFile(folder + u'/' + name, "server");
    writeFile(local + u'/' + name, "disk");
    ASSERT_TRUE(setModificationTime(local + u'/' + name, recent.toSecsSinceEpoch()));
  }
  giveToTestUser(folder);
  ASSERT_TRUE(setModificationTime(folder + QStringLiteral("/recent.txt"), recent.toSecsSinceEpoch()));
  ASSERT_TRUE(setModificationTime(folder + QStringLiteral("/old.txt"), old.toSecsSinceEpoch()));
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  conflictButton = 1;  // Skip
  const QString disk = QStringLiteral("4 bytes, modified ") + c.toString(recent, QLocale::ShortFormat);
  ASSERT_TRUE(disk.endsWith(QStringLiteral("12:28:37"))) << disk.toStdString();
  const QString toTheMinute =
      QStringLiteral("6 bytes, modified ") + c.toString(recent.date(), QLocale::ShortFormat) + QStringLiteral(" 12:28");
  const QString dayAlone = QStringLiteral("6 bytes, modified ") + c.toString(old.date(), QLocale::ShortFormat);
  const struct Case {
    const char* name;
    QString file;
    bool up;        // else the Download command into a Downloads that holds the name
    QString shown;  // "existing | incoming"
  } cases[] = {
      {"up onto a recent file", QStringLiteral("recent.txt"), true, toTheMinute + QStringLiteral(" | ") + disk},
      {"up onto an older file", QStringLiteral("old.txt"), true, dayAlone + QStringLiteral(" | ") + disk},
      {"down, a recent file", QStringLiteral("recent.txt"), false, disk + QStringLiteral(" | ") + toTheMinute},
      {"down, an older file", QStringLiteral("old.txt"), false, disk + QStringLiteral(" | ") + dayAlone},
  };
  ServerCommands::setDownloadsFolderForTesting(local);
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    shownItems.clear();
    if (cs.up) {
      DropRequest up;
      up.source = DropRequest::Source::elsewhereHere;
      up.urls = {Url::fromLocalFile(local + u'/' + cs.file)};
      ASSERT_TRUE(pane->dragAndDrop()->performDrop(up));
      ASSERT_TRUE(waitUntil([&] { return !shownItems.isEmpty(); }, 60000));
    } else {
      select(*pane, {cs.file});
      pane->serverCommands()->downloadToDownloads();
      ASSERT_FALSE(shownItems.isEmpty());
    }
    EXPECT_EQ(shownItems.value(0), cs.shown);
  }
  ASSERT_TRUE(queueDone());
  EXPECT_EQ(readBytes(folder + QStringLiteral("/recent.txt")), "server");
  EXPECT_EQ(readBytes(local + QStringLiteral("/recent.txt")), "disk");
}
