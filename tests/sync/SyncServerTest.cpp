#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include "SyncTestSupport.h"
#include "files/seams/RemoteServices.h"
#include "platform/TempFolder.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/TestServers.h"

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
