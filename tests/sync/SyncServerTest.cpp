#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>

#include "SyncTestSupport.h"
#include "files/seams/RemoteServices.h"
#include "platform/TempFolder.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/TestServers.h"
#include "sync/FolderSyncView.h"
#include "sync/RemoteSyncFileSystem.h"
#include "sync/SyncEndpointPicker.h"
#include "sync/SyncError.h"
#include "sync/SyncPlanner.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

class SyncServerTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoteServices::install(&services); }
  void TearDown() override {
    RemoteServices::install(nullptr);
    HeldCopies::uninstall();
  }

  // A connected provider of the named server; its id is the endpoint's connection id.
  QUuid connect(const QString& serverName) {
    const TestServer& server = testServer(serverName);
    EXPECT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const bool isFtp = serverName.startsWith(u"ftp"_s);
    RemoteConnection connection = connectionTo(server, isFtp ? NetworkProtocol::ftp : NetworkProtocol::sftp);
    connection.id = QUuid::createUuid();
    QDir().mkpath(privateHome() + u"/korvale"_s);
    RemoteFileProviderPtr provider = isFtp ? RemoteFileProviderPtr(std::make_shared<FTPFileProvider>(connection))
                                           : RemoteFileProviderPtr(std::make_shared<SFTPFileProvider>(
                                                 connection, privateHome() + u"/korvale/known_hosts"_s));
    const RemoteOutcome outcome = provider->connect(kTestPassword);
    EXPECT_FALSE(outcome) << outcome->description().toStdString();
    services.providers.insert(connection.id, provider);
    return connection.id;
  }
  QString local(const QString& relative = {}) const { return dir.path() + u"/local/"_s + relative; }
  static QStringList leftovers() {
    QStringList left;
    for (const QString& name : QDir(*TempFolder::path()).entryList(QDir::Files | QDir::Hidden))
      if (name.startsWith(u"korvale-sync-"_s)) left << name;
    return left;
  }

  TestRemoteServices services;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(SyncServerTest, ALocalFolderAndAnSftpFolderSyncBothWaysAndSettle) {
  const TestServer& server = testServer(u"sftp"_s);
  const QUuid id = connect(u"sftp"_s);
  const QString folder = freshServerFolder(server, u"sync"_s);
  writeFile(folder + u"/from-server.txt"_s, "server");
  giveToTestUser(folder);
  writeFile(local(u"A/B/c.txt"_s), "ccc");
  writeFile(local(u"top.txt"_s), "top");
  const FolderSyncProfile profile =
      syncProfile(SyncEndpoint::local(dir.path() + u"/local"_s), SyncEndpoint::remote(id, serverPath(server, folder)));
  FolderSyncEngine engine(profile);
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(actionsOf(engine),
            (QStringList{u"A copyLeftToRight"_s, u"A/B copyLeftToRight"_s, u"A/B/c.txt copyLeftToRight"_s,
                         u"from-server.txt copyRightToLeft"_s, u"top.txt copyLeftToRight"_s}));
  ASSERT_TRUE(runToEnd(engine));
  for (const QString& status : statusesOf(engine))
    EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  EXPECT_EQ(readBytes(folder + u"/A/B/c.txt"_s), "ccc");
  EXPECT_EQ(readFile(local(u"from-server.txt"_s)), "server");
  EXPECT_TRUE(leftovers().isEmpty());

  // The times travelled with the files both ways: a new scan finds nothing to do.
  FolderSyncEngine again(profile);
  ASSERT_TRUE(scanToPreview(again));
  QStringList notSkipped;
  for (const SyncEntry& entry : again.entries())
    if (entry.action != SyncAction::skip) notSkipped << entry.relativePath + u' ' + rawValue(entry.action);
  EXPECT_TRUE(notSkipped.isEmpty()) << notSkipped.join(u", "_s).toStdString();
}

TEST_F(SyncServerTest, AMirrorToAnFtpFolderLandsTheTreeAndDeletesWhatTheSourceLacks) {
  const TestServer& server = testServer(u"ftp"_s);
  const QUuid id = connect(u"ftp"_s);
  const QString folder = freshServerFolder(server, u"mirror"_s);
  writeFile(folder + u"/old/gone.txt"_s, "x");
  giveToTestUser(folder);
  writeFile(local(u"A/B/c.txt"_s), "ccc");
  const FolderSyncProfile profile =
      syncProfile(SyncEndpoint::local(dir.path() + u"/local"_s), SyncEndpoint::remote(id, serverPath(server, folder)),
                  SyncMode::mirrorLeftToRight);
  FolderSyncEngine engine(profile);
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  for (const QString& status : statusesOf(engine))
    EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  EXPECT_EQ(treeOf(folder), (QStringList{u"A/"_s, u"A/B/"_s, u"A/B/c.txt"_s}));
  FolderSyncEngine again(profile);
  ASSERT_TRUE(scanToPreview(again));
  // The server took the files' times (MFMT or vsftpd's MDTM with a time): nothing more to do.
  EXPECT_EQ(actionsOf(again), (QStringList{u"A skip"_s, u"A/B skip"_s, u"A/B/c.txt skip"_s}));
}

// A run acts only on what its scan saw of the server: before it replaces a file or deletes an item
// there, it lists the item's folder afresh. A file edited or renamed after the scan, and a folder
// that has gained a file, make their entry fail and stay as they are; the other entries go on.
TEST_F(SyncServerTest, ARunActsOnlyOnTheServersItemsItsScanSaw) {
  const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
  struct Case {
    const char* name;
    SyncMode mode;
    std::function<void(const QString&server)> before, after;  // the scan lies between
    QString entry;                                            // the entry that fails
    std::function<void(const QString& server)> check;
  };
  const Case cases[] = {
      {"two-way: the server's file that the newer one replaces edited since", SyncMode::synchronize,
       [&](const QString& folder) {
         writeFile(folder + u"/notes.txt"_s, "notes");
         ASSERT_TRUE(setModified(folder + u"/notes.txt"_s, anHourAgo));
       },
       [](const QString& folder) { writeFile(folder + u"/notes.txt"_s, "edited on the server after the scan"); },
       u"notes.txt"_s,
       [](const QString& folder) {
         EXPECT_EQ(readBytes(folder + u"/notes.txt"_s), "edited on the server after the scan");
       }},
      {"mirror: the file to delete renamed since", SyncMode::mirrorLeftToRight,
       [](const QString& folder) { writeFile(folder + u"/old.txt"_s, "keep me"); },
       [](const QString& folder) { ASSERT_TRUE(QFile::rename(folder + u"/old.txt"_s, folder + u"/keep-this.txt"_s)); },
       u"old.txt"_s, [](const QString& folder) { EXPECT_EQ(readBytes(folder + u"/keep-this.txt"_s), "keep me"); }},
      {"mirror: a file put into the folder to delete", SyncMode::mirrorLeftToRight,
       [](const QString& folder) { writeFile(folder + u"/old/a.txt"_s, "a"); },
       [](const QString& folder) { writeFile(folder + u"/old/new.txt"_s, "new since the scan"); }, u"old"_s,
       [](const QString& folder) {
         EXPECT_EQ(readBytes(folder + u"/old/new.txt"_s), "new since the scan");
         EXPECT_FALSE(QFile::exists(folder + u"/old/a.txt"_s));
       }},
      // The upload's rename onto its name would replace a file made there since the scan.
      {"two-way: a file made on the server at the name the scan found free", SyncMode::synchronize,
       [](const QString&) {}, [](const QString& folder) { writeFile(folder + u"/notes.txt"_s, "made on the server"); },
       u"notes.txt"_s,
       [](const QString& folder) { EXPECT_EQ(readBytes(folder + u"/notes.txt"_s), "made on the server"); }},
      {"mirror: a file made on the server at the name the scan found free", SyncMode::mirrorLeftToRight,
       [](const QString&) {}, [](const QString& folder) { writeFile(folder + u"/notes.txt"_s, "made on the server"); },
       u"notes.txt"_s,
       [](const QString& folder) { EXPECT_EQ(readBytes(folder + u"/notes.txt"_s), "made on the server"); }},
  };
  for (const QString& name : {u"sftp"_s, u"ftp"_s}) {
    const TestServer& server = testServer(name);
    const QUuid id = connect(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(name.toStdString() + ": " + c.name);
      const QString folder = freshServerFolder(server, u"seen"_s);
      c.before(folder);
      giveToTestUser(folder);
      const QString here = local(name + u'-' + QUuid::createUuid().toString(QUuid::Id128));
      writeFile(here + u"/other.txt"_s, "goes across");
      if (c.mode == SyncMode::synchronize || c.entry == u"notes.txt"_s)
        writeFile(here + u"/notes.txt"_s, "newer notes");
      FolderSyncEngine engine(
          syncProfile(SyncEndpoint::local(here), SyncEndpoint::remote(id, serverPath(server, folder)), c.mode));
      ASSERT_TRUE(scanToPreview(engine));
      c.after(folder);
      giveToTestUser(folder);
      ASSERT_TRUE(runToEnd(engine));
      for (const QString& status : statusesOf(engine)) {
        const bool failing = status.startsWith(c.entry + u' ');
        EXPECT_EQ(status, failing ? c.entry + u" failed: changed since the scan: scan again"_s
                                  : status.section(u' ', 0, 0) + u" completed"_s);
      }
      EXPECT_EQ(readBytes(folder + u"/other.txt"_s), "goes across");
      c.check(folder);
    }
  }
}

// The provider of a test: once armed, it puts an item into a folder right after a walk's look
// into that folder, as another client may between a run's check and its removal.
template <class Provider>
class PutsAnItemAfterALook : public Provider {
 public:
  using Provider::Provider;
  RemoteResult<RemoteListing> listDirectoryForWalk(const QString& path) override {
    RemoteResult<RemoteListing> listed = Provider::listDirectoryForWalk(path);
    if (put && path == watched) std::exchange(put, {})();
    return listed;
  }
  QString watched;
  std::function<void()> put;
};

// A mirror deletes a server folder the source lacks only while it holds nothing: a file put into
// it after the run looked inside it empty stays, and the folder's row fails as changed.
TEST_F(SyncServerTest, AFolderThatGainsAFileJustBeforeItsDeletionKeepsIt) {
  for (const QString& name : {u"sftp"_s, u"ftp"_s}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const bool isFtp = name == u"ftp"_s;
    RemoteConnection connection = connectionTo(server, isFtp ? NetworkProtocol::ftp : NetworkProtocol::sftp);
    connection.id = QUuid::createUuid();
    QDir().mkpath(privateHome() + u"/korvale"_s);
    std::shared_ptr<PutsAnItemAfterALook<FTPFileProvider>> ftp;
    std::shared_ptr<PutsAnItemAfterALook<SFTPFileProvider>> sftp;
    RemoteFileProviderPtr provider;
    if (isFtp)
      provider = ftp = std::make_shared<PutsAnItemAfterALook<FTPFileProvider>>(connection);
    else
      provider = sftp = std::make_shared<PutsAnItemAfterALook<SFTPFileProvider>>(
          connection, privateHome() + u"/korvale/known_hosts"_s);
    ASSERT_FALSE(provider->connect(kTestPassword));
    services.providers.insert(connection.id, provider);

    const QString folder = freshServerFolder(server, u"gains"_s);
    QDir().mkpath(folder + u"/old"_s);
    giveToTestUser(folder);
    const QString here = local(name);
    writeFile(here + u"/other.txt"_s, "goes across");
    FolderSyncEngine engine(syncProfile(SyncEndpoint::local(here),
                                        SyncEndpoint::remote(connection.id, serverPath(server, folder)),
                                        SyncMode::mirrorLeftToRight));
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_EQ(actionsOf(engine), (QStringList{u"old deleteOnRight"_s, u"other.txt copyLeftToRight"_s}));
    const auto put = [&] {
      writeFile(folder + u"/old/new.txt"_s, "put there after the look");
      giveToTestUser(folder);
    };
    if (ftp) ftp->watched = serverPath(server, folder + u"/old"_s), ftp->put = put;
    if (sftp) sftp->watched = serverPath(server, folder + u"/old"_s), sftp->put = put;
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_FALSE(ftp ? bool(ftp->put) : bool(sftp->put)) << "the run never looked into the folder";
    EXPECT_EQ(statusesOf(engine),
              (QStringList{u"old failed: changed since the scan: scan again"_s, u"other.txt completed"_s}));
    EXPECT_EQ(readBytes(folder + u"/old/new.txt"_s), "put there after the look");
    EXPECT_EQ(readBytes(folder + u"/other.txt"_s), "goes across");
  }
}

// Names that begin with a dot sync with an FTP folder as any other name does (the rules decide,
// not the listing): each side gets the other's, and a second scan finds nothing to do.
TEST_F(SyncServerTest, NamesThatBeginWithADotSyncWithAnFtpFolderLikeAnyOther) {
  const TestServer& server = testServer(u"ftp"_s);
  const QUuid id = connect(u"ftp"_s);
  const QString folder = freshServerFolder(server, u"dotted"_s);
  writeFile(folder + u"/.htaccess"_s, "deny from all");
  writeFile(folder + u"/.well-known/security.txt"_s, "contact");
  giveToTestUser(folder);
  writeFile(local(u".env"_s), "KEY=1");
  const FolderSyncProfile profile =
      syncProfile(SyncEndpoint::local(dir.path() + u"/local"_s), SyncEndpoint::remote(id, serverPath(server, folder)));
  FolderSyncEngine engine(profile);
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(actionsOf(engine),
            (QStringList{u".env copyLeftToRight"_s, u".htaccess copyRightToLeft"_s, u".well-known copyRightToLeft"_s,
                         u".well-known/security.txt copyRightToLeft"_s}));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(readBytes(folder + u"/.env"_s), "KEY=1");
  EXPECT_EQ(readFile(local(u".htaccess"_s)), "deny from all");
  EXPECT_EQ(readFile(local(u".well-known/security.txt"_s)), "contact");
  FolderSyncEngine again(profile);
  ASSERT_TRUE(scanToPreview(again));
  QStringList notSkipped;
  for (const SyncEntry& entry : again.entries())
    if (entry.action != SyncAction::skip) notSkipped << entry.relativePath + u' ' + rawValue(entry.action);
  EXPECT_TRUE(notSkipped.isEmpty()) << notSkipped.join(u", "_s).toStdString();
}

// Server names that cannot be sent back (a carriage return at the end, a line break) cannot be
// synchronised: each folder that holds some says how many, in the preview and as a failure of the
// run, and none is taken for another name ("report\r" is not "report").
TEST_F(SyncServerTest, ServerNamesThatCannotBeSentAreReportedAsNotSynchronised) {
  for (const QString& name : {u"sftp"_s, u"ftp"_s}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    const QUuid id = connect(name);
    const QString folder = freshServerFolder(server, u"unsendable"_s);
    writeFile(folder + u"/report"_s, "the report");
    writeFile(folder + u"/report\r"_s, "another file");
    writeFile(folder + u"/sub/two\nlines"_s, "two lines");
    writeFile(folder + u"/sub/three\nline\nname"_s, "three lines");
    giveToTestUser(folder);
    const QString to = local(name);
    QDir().mkpath(to);
    FolderSyncEngine engine(syncProfile(SyncEndpoint::local(to), SyncEndpoint::remote(id, serverPath(server, folder))));
    ASSERT_TRUE(scanToPreview(engine));
    const QString top = serverPath(server, folder);
    const QStringList told = {
        u". failed: 1 item in \u201c%1\u201d on the server is not synchronised: its name holds a line break or other "
        "characters that cannot be sent to this server."_s.arg(top),
        u"sub failed: 2 items in \u201c%1/sub\u201d on the server are not synchronised: their names hold line breaks "
        "or other characters that cannot be sent to this server."_s.arg(top)};
    ASSERT_TRUE(runToEnd(engine));
    const QStringList statuses = statusesOf(engine);
    for (const QString& line : told) EXPECT_TRUE(statuses.contains(line)) << statuses.join(u'\n').toStdString();
    EXPECT_EQ(readFile(to + u"/report"_s), "the report");
    EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{u"report"_s, u"sub"_s}));
  }
}

TEST_F(SyncServerTest, AServerThatDropsMidScanFailsTheScanAndAMirrorDeletesNothing) {
  const TestServer& server = testServer(u"sftp-cutting"_s);
  const QUuid id = connect(u"sftp-cutting"_s);
  const QString folder = freshServerFolder(server, u"cut"_s);
  // A listing longer than what the server sends before it goes away.
  for (int i = 0; i < 1500; ++i) writeFile(folder + u"/file-with-a-rather-long-name-%1.txt"_s.arg(i), "x");
  giveToTestUser(folder);
  writeFile(local(u"precious.txt"_s), "keep me");
  FolderSyncEngine engine(syncProfile(SyncEndpoint::remote(id, serverPath(server, folder)),
                                      SyncEndpoint::local(dir.path() + u"/local"_s), SyncMode::mirrorLeftToRight));
  engine.scan();
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed, 120000));
  EXPECT_TRUE(engine.phase().message.startsWith(u"Cannot read source: "_s)) << engine.phase().message.toStdString();
  EXPECT_EQ(readFile(local(u"precious.txt"_s)), "keep me");
}

TEST_F(SyncServerTest, AnUploadThatFailsBetweenTwoServersLeavesNoTransferFile) {
  const TestServer& source = testServer(u"sftp"_s);
  const TestServer& cutting = testServer(u"sftp-cutting"_s);
  const QUuid from = connect(u"sftp"_s);
  const QUuid to = connect(u"sftp-cutting"_s);
  const QString sourceFolder = freshServerFolder(source, u"from"_s);
  const QString targetFolder = freshServerFolder(cutting, u"to"_s);
  writeFile(sourceFolder + u"/big.bin"_s, patternBytes(512 * 1024));
  writeFile(sourceFolder + u"/small.txt"_s, "small");
  giveToTestUser(sourceFolder);
  FolderSyncEngine engine(syncProfile(SyncEndpoint::remote(from, serverPath(source, sourceFolder)),
                                      SyncEndpoint::remote(to, serverPath(cutting, targetFolder))));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  ASSERT_EQ(statuses.size(), 2);
  EXPECT_TRUE(statuses[0].startsWith(u"big.bin failed: "_s)) << statuses[0].toStdString();
  EXPECT_EQ(statuses[1], u"small.txt completed"_s);
  EXPECT_EQ(readBytes(targetFolder + u"/small.txt"_s), "small");
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

// A server end without a path of its own is the folder the login lands in, as the pane opens such
// a connection, never the server's top (a two-way sync would walk the whole server, and a mirror
// would delete it); "~/..." lies below that folder. Where the login lands is known only once the
// connection is connected: before, such an end is refused as not connected.
TEST_F(SyncServerTest, AServerEndWithoutAPathIsTheLoginsOwnFolder) {
  for (const QString& name : {u"sftp"_s, u"ftp"_s}) {
    SCOPED_TRACE(name.toStdString());
    const QUuid id = connect(name);
    const QString login = services.providers.value(id)->loginFolder();
    ASSERT_NE(login, u"/"_s);
    const auto made = SyncPlanner::makeFileSystem(SyncEndpoint::remote(id, QString()));
    ASSERT_TRUE(std::holds_alternative<SyncFileSystemPtr>(made));
    const auto* remote = dynamic_cast<const RemoteSyncFileSystem*>(std::get<SyncFileSystemPtr>(made).get());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->remoteRoot(), login);

    // A folder of the login's own, made and removed through the connection.
    const RemoteFileProviderPtr provider = services.providers.value(id);
    const QString below = u"sync-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_FALSE(provider->createDirectory(login + u'/' + below));
    const auto removed = qScopeGuard([&] { provider->remove(login + u'/' + below); });
    ASSERT_FALSE(
        provider->upload(writeFile(local(u"up/on-server.txt"_s), "s"), login + u'/' + below + u"/on-server.txt"_s));
    const QString to = local(name);
    QDir().mkpath(to);
    FolderSyncEngine engine(syncProfile(SyncEndpoint::local(to), SyncEndpoint::remote(id, u"~/"_s + below)));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(actionsOf(engine), QStringList{u"on-server.txt copyRightToLeft"_s});
  }
  RemoteConnection unconnected = connectionTo(testServer(u"ftp"_s), NetworkProtocol::ftp);
  unconnected.id = QUuid::createUuid();
  services.providers.insert(unconnected.id, std::make_shared<FTPFileProvider>(unconnected));
  const auto refused = SyncPlanner::makeFileSystem(SyncEndpoint::remote(unconnected.id, QString()));
  ASSERT_TRUE(std::holds_alternative<Error>(refused));
  EXPECT_EQ(std::get<Error>(refused).message, SyncError::remoteNotConnected(unconnected.id).message);
}

namespace {

QAction* menuEntry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

}  // namespace

// "Browse Folders…" of a server walks its folders from the login's own folder, up as far as the
// server's top and down into any folder; the folder chosen becomes the endpoint, which the row
// shows with the connection's name. A connection that cannot be connected says why.
TEST_F(SyncServerTest, TheEndpointRowBrowsesAServersFoldersFromTheLoginsFolder) {
  const TestServer& server = testServer(u"ftp"_s);
  const QUuid id = connect(u"ftp"_s);
  RemoteServerInfo info;
  info.id = id;
  info.displayName = u"Office FTP"_s;
  info.hasProvider = true;
  RemoteServerInfo offline = info;
  offline.id = QUuid::createUuid();
  offline.displayName = u"Offline FTP"_s;
  RemoteConnection unconnected = connectionTo(server, NetworkProtocol::ftp);
  unconnected.id = offline.id;
  services.providers.insert(offline.id, std::make_shared<FTPFileProvider>(unconnected));
  services.servers = {info, offline};
  const QString folder = freshServerFolder(server, u"pick"_s);
  QDir().mkpath(folder + u"/inner"_s);
  giveToTestUser(folder);
  const QString login = services.providers.value(id)->loginFolder();

  FolderSyncEngine engine(syncProfile(SyncEndpoint::local(local(u"a"_s)), SyncEndpoint::local(local(u"b"_s))));
  FolderSyncView view(&engine);
  view.show();
  view.rightPicker()->rebuildMenu();
  QMenu* servers = menuEntry(view.rightPicker()->menu(), u"Remote Server"_s)->menu();
  menuEntry(menuEntry(servers, u"Office FTP"_s)->menu(), u"Browse Folders\u2026"_s)->trigger();
  ServerFolderPickerSheet* sheet = view.serverPicker();
  ASSERT_TRUE(sheet && sheet->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, 30000));
  ASSERT_FALSE(sheet->errorMessage()) << sheet->errorMessage()->toStdString();
  EXPECT_EQ(sheet->pathText(), login);
  const QString name = QFileInfo(folder).fileName();
  int row = -1;
  for (size_t i = 0; i < sheet->folders().size(); ++i)
    if (sheet->folders()[i].name == name) row = int(i);
  ASSERT_GE(row, 0);
  sheet->openFolder(row);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, 30000));
  EXPECT_EQ(sheet->pathText(), serverPath(server, folder));
  ASSERT_EQ(sheet->folderList()->count(), 1);
  EXPECT_EQ(sheet->folderList()->item(0)->text(), u"inner"_s);
  // Up past the login's folder, toward the server's top.
  sheet->goBack();
  sheet->goBack();
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, 30000));
  EXPECT_EQ(sheet->pathText(), remoteParentPath(login));
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::local(local(u"b"_s)));  // nothing chosen yet
  QTest::mouseClick(sheet->selectButton(), Qt::LeftButton);
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::remote(id, remoteParentPath(login)));
  EXPECT_EQ(view.rightPicker()->accessibleName(), u"Right: Office FTP: "_s + remoteParentPath(login));

  // The test services cannot connect anything: the sheet says so.
  menuEntry(menuEntry(servers, u"Offline FTP"_s)->menu(), u"Browse Folders\u2026"_s)->trigger();
  ASSERT_TRUE(view.serverPicker() && view.serverPicker() != sheet);
  ASSERT_TRUE(waitUntil([&] { return view.serverPicker()->errorMessage().has_value(); }, 30000));
  EXPECT_EQ(*view.serverPicker()->errorMessage(), u"Not connected to server."_s);
  QTest::mouseClick(view.serverPicker()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(engine.profile().rightEndpoint, SyncEndpoint::remote(id, remoteParentPath(login)));
}
