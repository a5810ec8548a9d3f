#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class RemoteSyncServerTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(privateHome() + QStringLiteral("/korvale")); }

  RemoteFileProviderPtr connectedTo(const TestServer& server) {
    EXPECT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const bool sftp = server.name.startsWith(QLatin1String("sftp"));
    RemoteFileProviderPtr provider;
    if (sftp)
      provider = std::make_shared<SFTPFileProvider>(connectionTo(server, NetworkProtocol::sftp),
                                                    privateHome() + QStringLiteral("/korvale/known_hosts"));
    else
      provider = std::make_shared<FTPFileProvider>(connectionTo(server, NetworkProtocol::ftp));
    const RemoteOutcome failed = provider->connect(kTestPassword);
    EXPECT_FALSE(failed) << failed->description().toStdString();
    return provider;
  }
  RemoteSyncSessionPtr session(const TestServer& server, const QString& local, const QString& remote) {
    return RemoteSyncSession::create(connectionTo(server, NetworkProtocol::sftp), connectedTo(server), local, remote);
  }
  static bool scan(RemoteSyncSession& s) {
    if (!s.scan()) return false;
    return waitUntil([&] { return !s.isBusy(); }, 60000);
  }
  static bool run(RemoteSyncSession& s) {
    if (!s.sync()) return false;
    return waitUntil([&] { return !s.isBusy(); }, 120000);
  }
  // "path: Action" for each entry, in order.
  static QStringList plan(const RemoteSyncSession& s) {
    QStringList out;
    for (const RemoteSyncEntry& e : s.entries()) out << e.relativePath + QStringLiteral(": ") + rawValue(e.action);
    return out;
  }
  static const RemoteSyncEntry* entry(const RemoteSyncSession& s, const QString& path) {
    for (const RemoteSyncEntry& e : s.entries())
      if (e.relativePath == path) return &e;
    return nullptr;
  }
  // A file with its modification time, whole seconds since the epoch.
  static void put(const QString& path, const QByteArray& contents, qint64 time) {
    writeFile(path, contents);
    ASSERT_TRUE(setModificationTime(path, time));
  }
};

}  // namespace

// Both sides of a real server, each way, then a second scan: everything carried over keeps its
// time, so nothing is proposed again.
TEST_F(RemoteSyncServerTest, LocalAndServerMeetAndASecondScanShowsOnlySkip) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 2 * 86400 + 37;  // 37 s into some minute
  for (const QString& name : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const QString remote = freshServerFolder(server, QStringLiteral("sync"));
    const QString local = privateHome() + u'/' + name + QStringLiteral("-local");
    put(local + QStringLiteral("/only-here.txt"), "here", t);
    put(local + QStringLiteral("/docs/local-doc.txt"), "local doc", t);
    put(local + QStringLiteral("/.hidden-local"), "never sent", t);
    put(local + QStringLiteral("/same.txt"), "same", t);
    put(local + QStringLiteral("/newer-here.txt"), "local, newer", t + 3600);
    put(local + QStringLiteral("/newer-there.txt"), "local, older", t);
    put(remote + QStringLiteral("/only-there.txt"), "there", t);
    put(remote + QStringLiteral("/docs/server-doc.txt"), "server doc", t);
    put(remote + QStringLiteral("/.htaccess"), "Deny from all", t + 7200);
    put(remote + QStringLiteral("/same.txt"), "same", t);
    put(remote + QStringLiteral("/newer-here.txt"), "server, older", t);
    put(remote + QStringLiteral("/newer-there.txt"), "server, newer", t + 3600);
    giveToTestUser(remote);

    RemoteSyncSessionPtr s = session(server, local, remote);
    ASSERT_TRUE(scan(*s));
    ASSERT_EQ(s->phase().kind, RemoteSyncPhase::Kind::preview) << s->phase().displayText().toStdString();
    // Hidden names are left out on both sides alike; a folder on both sides has nothing to carry.
    EXPECT_EQ(plan(*s), (QStringList{"docs: Skip", "docs/local-doc.txt: Upload", "docs/server-doc.txt: Download",
                                     "newer-here.txt: Upload", "newer-there.txt: Download", "only-here.txt: Upload",
                                     "only-there.txt: Download", "same.txt: Skip"}));
    ASSERT_TRUE(run(*s));
    EXPECT_EQ(s->phase().kind, RemoteSyncPhase::Kind::completed);
    for (const RemoteSyncEntry& e : s->entries()) {
      if (e.action != RemoteSyncAction::skip) {
        EXPECT_EQ(e.status.kind, RemoteSyncEntryStatus::Kind::completed)
            << e.relativePath.toStdString() << ": " << e.status.message.toStdString();
      }
    }
    EXPECT_EQ(readBytes(remote + QStringLiteral("/newer-here.txt")), QByteArray("local, newer"));
    EXPECT_EQ(readBytes(local + QStringLiteral("/newer-there.txt")), QByteArray("server, newer"));
    EXPECT_EQ(readBytes(local + QStringLiteral("/docs/server-doc.txt")), QByteArray("server doc"));
    EXPECT_EQ(readBytes(remote + QStringLiteral("/docs/local-doc.txt")), QByteArray("local doc"));
    EXPECT_FALSE(QFileInfo::exists(remote + QStringLiteral("/.hidden-local")));
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/.htaccess")));
    EXPECT_EQ(readBytes(remote + QStringLiteral("/.htaccess")), QByteArray("Deny from all"));
    EXPECT_EQ(s->notice(), QString());

    ASSERT_TRUE(scan(*s));
    for (const QString& line : plan(*s)) EXPECT_TRUE(line.endsWith(QStringLiteral(": Skip"))) << line.toStdString();
    EXPECT_EQ(s->entries().size(), 8);
  }
}

// Server names that the tools cannot send back (a line break, a carriage return, not UTF-8, and on
// FTP a tab) cannot be synced: the scan says how many it left out, before the run and after it,
// and none is taken for another name. Through the whole-tree find of a server with a shell, through
// the sftp session of an account without one, and through FTP listings.
TEST_F(RemoteSyncServerTest, ServerNamesThatCannotBeSentAreCountedNeverLeftOutInSilence) {
  struct Case {
    const char* server;
    QStringList downloaded;
    int leftOut;
  };
  const QString tab = QStringLiteral("tab\there.txt");
  for (const Case& c :
       {Case{"sftp", {"report", tab}, 4}, Case{"sftp-jail", {"report", tab}, 4}, Case{"ftp", {"report"}, 5}}) {
    SCOPED_TRACE(c.server);
    const TestServer& server = testServer(QString::fromLatin1(c.server));
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const QString remote = freshServerFolder(server, QStringLiteral("unsendable"));
    writeFile(remote + QStringLiteral("/report"), "the report");
    writeFile(remote + QStringLiteral("/report\r"), "another file");
    writeFile(remote + QStringLiteral("/two\nlines"), "two lines");
    writeFile(remote + QStringLiteral("/folder\nname/inside.txt"), "inside");
    writeFile(remote + u'/' + tab, "tab");
    const FileNamedInBytes latin1(remote, "caf\xe9.txt");
    giveToTestUser(remote);
    const QString local = privateHome() + QStringLiteral("/unsendable-") + QString::fromLatin1(c.server);
    QDir().mkpath(local);

    RemoteSyncSessionPtr s = session(server, local, serverPath(server, remote));
    ASSERT_TRUE(scan(*s));
    ASSERT_EQ(s->phase().kind, RemoteSyncPhase::Kind::preview) << s->phase().displayText().toStdString();
    QStringList expected;
    for (const QString& name : c.downloaded) expected << name + QStringLiteral(": Download");
    expected.sort();
    EXPECT_EQ(plan(*s), expected);
    const QString told = QStringLiteral(
                             "%1 items on the server were left out and will not be synced: their names hold line "
                             "breaks or other characters that cannot be sent to this server.")
                             .arg(c.leftOut);
    EXPECT_EQ(s->notice(), told);
    ASSERT_TRUE(run(*s));
    EXPECT_EQ(s->notice(), told);
    QStringList got = c.downloaded;
    got.sort();
    EXPECT_EQ(filesIn(local), got);
    EXPECT_EQ(readBytes(local + QStringLiteral("/report")), QByteArray("the report"));
  }
}

TEST_F(RemoteSyncServerTest, AServerThatDropsTheConnectionFailsThatItemAndKeepsTheOldFile) {
  const TestServer& py = testServer(QStringLiteral("pyftp"));
  ASSERT_TRUE(py.startError.isEmpty()) << py.startError.toStdString();
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 86400;
  const QString served = freshServerFolder(py, QStringLiteral("dropping"));
  put(served + QStringLiteral("/cut-data.bin"), patternBytes(400 * 1024), t + 3600);
  put(served + QStringLiteral("/fine.txt"), "fine", t);
  const QString local = privateHome() + QStringLiteral("/dropping");
  put(local + QStringLiteral("/cut-data.bin"), "the older copy", t);

  RemoteSyncSessionPtr s = session(py, local, serverPath(py, served));
  ASSERT_TRUE(scan(*s));
  EXPECT_EQ(plan(*s), (QStringList{"cut-data.bin: Download", "fine.txt: Download"}));
  ASSERT_TRUE(run(*s));
  EXPECT_EQ(s->phase().kind, RemoteSyncPhase::Kind::completed);
  const RemoteSyncEntry* cut = entry(*s, QStringLiteral("cut-data.bin"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status.kind, RemoteSyncEntryStatus::Kind::failed);
  EXPECT_TRUE(cut->status.message.startsWith(QStringLiteral("Transfer failed: "))) << cut->status.message.toStdString();
  EXPECT_EQ(entry(*s, QStringLiteral("fine.txt"))->status.kind, RemoteSyncEntryStatus::Kind::completed);
  EXPECT_EQ(readBytes(local + QStringLiteral("/cut-data.bin")), QByteArray("the older copy"));
  EXPECT_EQ(filesIn(local), (QStringList{"cut-data.bin", "fine.txt"}));

  // A listing cut short fails the scan with the reason: a shorter list would propose uploads.
  for (int i = 0; i < 400; ++i) writeFile(served + QStringLiteral("/cut-many/entry %1.txt").arg(i), "x");
  RemoteSyncSessionPtr cutScan = session(py, local, serverPath(py, served));
  ASSERT_TRUE(scan(*cutScan));
  EXPECT_EQ(cutScan->phase().kind, RemoteSyncPhase::Kind::failed);
  EXPECT_TRUE(cutScan->phase().displayText().startsWith(QStringLiteral("Error: Connection failed: ")))
      << cutScan->phase().displayText().toStdString();
  EXPECT_TRUE(cutScan->entries().isEmpty());
}

TEST_F(RemoteSyncServerTest, AServerFolderDeletedDuringARunFailsItsEntriesOnly) {
  const TestServer& server = testServer(QStringLiteral("sftp"));
  const QString remote = freshServerFolder(server, QStringLiteral("deleted"));
  writeFile(remote + QStringLiteral("/gone/x.txt"), "x");
  writeFile(remote + QStringLiteral("/gone/y.txt"), "y");
  writeFile(remote + QStringLiteral("/keep.txt"), "keep");
  giveToTestUser(remote);
  const QString local = privateHome() + QStringLiteral("/deleted");
  QDir().mkpath(local);
  RemoteSyncSessionPtr s = session(server, local, remote);
  ASSERT_TRUE(scan(*s));
  ASSERT_EQ(plan(*s),
            (QStringList{"gone: Download", "gone/x.txt: Download", "gone/y.txt: Download", "keep.txt: Download"}));
  ASSERT_TRUE(QDir(remote + QStringLiteral("/gone")).removeRecursively());
  ASSERT_TRUE(run(*s));
  EXPECT_EQ(s->phase().kind, RemoteSyncPhase::Kind::completed);
  for (const QString& path : {QStringLiteral("gone/x.txt"), QStringLiteral("gone/y.txt")}) {
    const RemoteSyncEntry* e = entry(*s, path);
    EXPECT_EQ(e->status.kind, RemoteSyncEntryStatus::Kind::failed) << path.toStdString();
    EXPECT_TRUE(e->status.message.contains(QStringLiteral("does not exist on the server")) ||
                e->status.message.startsWith(QStringLiteral("Path not found")))
        << e->status.message.toStdString();
  }
  EXPECT_EQ(entry(*s, QStringLiteral("keep.txt"))->status.kind, RemoteSyncEntryStatus::Kind::completed);
  EXPECT_EQ(filesIn(local), QStringList{"keep.txt"});
  EXPECT_EQ(filesIn(local + QStringLiteral("/gone")), QStringList());
}

TEST_F(RemoteSyncServerTest, AFullLocalDiskFailsTheDownloadAndKeepsTheOldFile) {
  const TestServer& server = testServer(QStringLiteral("sftp"));
  const qint64 t = QDateTime::currentSecsSinceEpoch() - 86400;
  const QString remote = freshServerFolder(server, QStringLiteral("full"));
  put(remote + QStringLiteral("/big.bin"), patternBytes(1024 * 1024), t + 3600);
  put(remote + QStringLiteral("/empty"), {}, t);
  giveToTestUser(remote);
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  put(disk.path() + QStringLiteral("/big.bin"), "older", t);
  RemoteSyncSessionPtr s = session(server, disk.path(), remote);
  ASSERT_TRUE(scan(*s));
  ASSERT_EQ(plan(*s), (QStringList{"big.bin: Download", "empty: Download"}));
  ASSERT_TRUE(run(*s));
  const RemoteSyncEntry* big = entry(*s, QStringLiteral("big.bin"));
  EXPECT_EQ(big->status.kind, RemoteSyncEntryStatus::Kind::failed);
  EXPECT_TRUE(big->status.message.contains(QStringLiteral("disk is full"))) << big->status.message.toStdString();
  EXPECT_EQ(entry(*s, QStringLiteral("empty"))->status.kind, RemoteSyncEntryStatus::Kind::completed);
  EXPECT_EQ(readBytes(disk.path() + QStringLiteral("/big.bin")), QByteArray("older"));
  EXPECT_EQ(filesIn(disk.path()), (QStringList{"big.bin", "empty"}));
}
