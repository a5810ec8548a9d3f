// Uploads and downloads are whole or not at all, on every kind of server the tier runs: an upload
// that stops leaves the file it was replacing as it was, one that ends well leaves all of it on the
// server, and servers that are not OpenSSH's own take and give files both ways.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/RemotePartialsLedger.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/TestServers.h"
#include "support/DelayedWrites.h"
#include "support/SmallDisk.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class WholeTransfersTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(privateHome() + QStringLiteral("/korvale")); }

  static RemoteFileProviderPtr connectedTo(const TestServer& server, const RemoteConnection& c) {
    EXPECT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    RemoteFileProviderPtr provider;
    if (c.protocol == NetworkProtocol::sftp)
      provider = std::make_shared<SFTPFileProvider>(c, privateHome() + QStringLiteral("/korvale/known_hosts"));
    else
      provider = std::make_shared<FTPFileProvider>(c);
    const RemoteOutcome failed = provider->connect(kTestPassword);
    EXPECT_FALSE(failed) << failed->description().toStdString();
    return provider;
  }
  // Whether two local files hold the same bytes, by cmp.
  static bool sameBytes(const QString& a, const QString& b) {
    return QProcess::execute(QStringLiteral("/usr/bin/cmp"), {QStringLiteral("-s"), a, b}) == 0;
  }
  // The names of a local folder's entries, hidden ones included.
  static QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
};

}  // namespace

// Korvale killed in the middle of an upload over an existing file (its tools end with it): the
// file on the server is the old one, byte for byte, and the upload's hidden piece is gone.
TEST_F(WholeTransfersTest, AnUploadKilledWhileReplacingAFileKeepsTheOldFileByteForByte) {
  struct Case {
    QString server;
    NetworkProtocol protocol;
    int bandwidthKBps;  // slow enough to be killed in the middle
  };
  for (const Case& c : {Case{QStringLiteral("ftp-slow"), NetworkProtocol::ftp, 0},
                        Case{QStringLiteral("sftp"), NetworkProtocol::sftp, 2000}}) {
    SCOPED_TRACE(c.server.toStdString());
    const TestServer& server = testServer(c.server);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    RemoteConnection connection = connectionTo(server, c.protocol);
    connection.bandwidthLimitKBps = c.bandwidthKBps;
    RemoteFileProviderPtr provider = connectedTo(server, connection);
    ASSERT_TRUE(provider);
    const QString local = freshServerFolder(server, QStringLiteral("killed"));
    const QByteArray old = patternBytes(3 * 1024 * 1024 + 17).right(2 * 1024 * 1024 + 5);
    writeFile(local + QStringLiteral("/report.bin"), old);
    giveToTestUser(local);
    const QString source = writeFile(privateHome() + QStringLiteral("/report.bin"), patternBytes(8 * 1024 * 1024));

    int killed = 0;
    const RemoteOutcome outcome =
        provider->upload(source, serverPath(server, local) + QStringLiteral("/report.bin"), [&](double fraction) {
          // What is sent may wait in the socket's buffers for the slow server: the tool is still at
          // work even when it has handed over every byte.
          if (fraction >= 0.15 && killed == 0)
            killed = killToolsBelow(
                {QStringLiteral("curl"), QStringLiteral("sftp"), QStringLiteral("scp"), QStringLiteral("ssh")});
        });
    ASSERT_GT(killed, 0) << "the upload ended before it could be killed";
    ASSERT_TRUE(outcome) << "a killed upload counted as done";
    EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
    EXPECT_EQ(readBytes(local + QStringLiteral("/report.bin")), old) << "the old file was not kept whole";
    EXPECT_EQ(namesIn(local), QStringList{QStringLiteral("report.bin")}) << "a piece was left beside it";

    // The same upload again: it replaces the file, and only then.
    ASSERT_FALSE(provider->upload(source, serverPath(server, local) + QStringLiteral("/report.bin")));
    EXPECT_TRUE(sameBytes(source, local + QStringLiteral("/report.bin")));
    EXPECT_EQ(namesIn(local), QStringList{QStringLiteral("report.bin")});
  }
}

// The server's disk fills up during an upload: the failure says that the server's disk is full,
// not that the connection was lost, and nothing of the file is left there. On every kind of server.
TEST_F(WholeTransfersTest, AnUploadOntoAFullServerDiskSaysSo) {
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  giveToTestUser(disk.path());
  const QString source = writeFile(privateHome() + QStringLiteral("/large.bin"), patternBytes(1024 * 1024));
  struct Case {
    QString server;
    NetworkProtocol protocol;
  };
  for (const Case& c :
       {Case{QStringLiteral("ftp"), NetworkProtocol::ftp}, Case{QStringLiteral("pureftp"), NetworkProtocol::ftp},
        Case{QStringLiteral("sftp"), NetworkProtocol::sftp},
        Case{QStringLiteral("sftp-gesftpserver"), NetworkProtocol::sftp}}) {
    SCOPED_TRACE(c.server.toStdString());
    const TestServer& server = testServer(c.server);
    RemoteFileProviderPtr provider = connectedTo(server, connectionTo(server, c.protocol));
    ASSERT_TRUE(provider);
    const RemoteOutcome outcome = provider->upload(source, disk.path() + QStringLiteral("/large.bin"));
    ASSERT_TRUE(outcome) << "an upload onto a full disk counted as done";
    EXPECT_EQ(outcome->kind(), RemoteFileProviderError::Kind::transferFailed);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("disk")) &&
                outcome->description().contains(QStringLiteral("full")))
        << outcome->description().toStdString();
    EXPECT_FALSE(outcome->description().contains(QStringLiteral("lost"))) << outcome->description().toStdString();
    EXPECT_EQ(namesIn(disk.path()), QStringList());
  }
}

// A download into a local folder nothing may be written to fails at once with that reason, never
// as a full disk, and fetches nothing. (Tests run as root, whom permissions do not stop: a
// read-only disk stands for a folder without write permission.)
TEST_F(WholeTransfersTest, ADownloadIntoAFolderThatCannotBeWrittenSaysSo) {
  SmallDisk readOnly(64 * 1024, true);
  ASSERT_TRUE(readOnly.error().isEmpty()) << readOnly.error().toStdString();
  for (const auto& [name, protocol] :
       {std::pair{QStringLiteral("ftp"), NetworkProtocol::ftp}, {QStringLiteral("sftp"), NetworkProtocol::sftp}}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    RemoteFileProviderPtr provider = connectedTo(server, connectionTo(server, protocol));
    ASSERT_TRUE(provider);
    const QString local = freshServerFolder(server, QStringLiteral("into-read-only"));
    writeFile(local + QStringLiteral("/notes.txt"), "n");
    giveToTestUser(local);
    const RemoteOutcome outcome = provider->download(serverPath(server, local) + QStringLiteral("/notes.txt"),
                                                     readOnly.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("read-only"))) << outcome->description().toStdString();
    EXPECT_FALSE(outcome->description().contains(QStringLiteral("full"))) << outcome->description().toStdString();
  }
}

// The server stops in the middle of an upload (its machine goes down): the failure says that the
// connection to the server was lost, never that Korvale's own tool was ended.
TEST_F(WholeTransfersTest, AServerThatStopsDuringAnUploadIsALostConnection) {
  struct Case {
    QString server;
    NetworkProtocol protocol;
    int bandwidthKBps;  // slow enough to be stopped in the middle
  };
  // (Stopping the test FTP server ends only its listener: the session it serves goes on.)
  for (const Case& c : {Case{QStringLiteral("sftp-restarted"), NetworkProtocol::sftp, 2000}}) {
    SCOPED_TRACE(c.server.toStdString());
    const TestServer& server = testServer(c.server);
    RemoteConnection connection = connectionTo(server, c.protocol);
    connection.bandwidthLimitKBps = c.bandwidthKBps;
    RemoteFileProviderPtr provider = connectedTo(server, connection);
    ASSERT_TRUE(provider);
    const QString local = freshServerFolder(server, QStringLiteral("stopped"));
    giveToTestUser(local);
    const QString source = writeFile(privateHome() + QStringLiteral("/going.bin"), patternBytes(8 * 1024 * 1024));
    bool stopped = false;
    const RemoteOutcome outcome =
        provider->upload(source, serverPath(server, local) + QStringLiteral("/going.bin"), [&](double fraction) {
          if (fraction >= 0.15 && !stopped) {
            stopped = true;
            stopTestServer(server.name);
          }
        });
    EXPECT_EQ(restartTestServer(server.name), QString());
    ASSERT_TRUE(stopped) << "the upload ended before the server could be stopped";
    ASSERT_TRUE(outcome) << "an upload cut short counted as done";
    EXPECT_TRUE(outcome->description().contains(QStringLiteral("connection to the server was lost")))
        << outcome->description().toStdString();
    EXPECT_FALSE(outcome->description().contains(QStringLiteral("program"))) << outcome->description().toStdString();
  }
}

// What a run that was killed before it could clean up left (recorded in the ledger by that run) is
// removed at the next connection to that server, also when that run reached it by a quick
// connection of its own (a new id each time); a file of the user's that only looks alike, and
// pieces recorded for another server, are not touched.
TEST_F(WholeTransfersTest, TheNextConnectionRemovesThePiecesAKilledRunLeftAndNothingElse) {
  for (const QString& name : {QStringLiteral("ftp"), QStringLiteral("sftp")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const NetworkProtocol protocol = name == QLatin1String("ftp") ? NetworkProtocol::ftp : NetworkProtocol::sftp;
    const RemoteConnection connection = connectionTo(server, protocol);
    const QString local = freshServerFolder(server, QStringLiteral("leftovers"));
    const QString piece = QStringLiteral(".report.bin.korvale-0123456789abcdef0123456789abcdef.part");
    const QString othersPiece = QStringLiteral(".notes.txt.korvale-fedcba9876543210fedcba9876543210.part");
    const QString quickPiece = QStringLiteral(".notes.txt.korvale-00112233445566778899aabbccddeeff.part");
    const QString usersOwn = QStringLiteral(".report.bin.korvale-mine.part");
    for (const QString& file : {piece, othersPiece, quickPiece, usersOwn, QStringLiteral("report.bin")})
      writeFile(local + u'/' + file, "data");
    giveToTestUser(local);
    // The earlier run's ledger, on the same file, never released: that run was killed.
    auto* earlier = new RemotePartialsLedger(RemotePartialsLedger::shared().filePath());
    RemoteConnection quick = connection;
    quick.id = QUuid::createUuid();
    RemoteConnection elsewhere = connection;
    elsewhere.port = connection.port + 1;
    new RemotePartialsLedger::Registration(earlier->record(connection, serverPath(server, local) + u'/' + piece));
    new RemotePartialsLedger::Registration(earlier->record(quick, serverPath(server, local) + u'/' + quickPiece));
    new RemotePartialsLedger::Registration(earlier->record(connection, serverPath(server, local) + u'/' + usersOwn));
    new RemotePartialsLedger::Registration(earlier->record(elsewhere, serverPath(server, local) + u'/' + othersPiece));

    RemoteFileProviderPtr provider = connectedTo(server, connection);
    ASSERT_TRUE(provider);
    EXPECT_EQ(namesIn(local), (QStringList{othersPiece, usersOwn, QStringLiteral("report.bin")}));
    EXPECT_TRUE(RemotePartialsLedger::shared().leftovers(connection).isEmpty());
  }
}

// The ledger of pieces is replaced as an upload records its piece and again as it forgets it, and
// neither replace asks the disk for anything: after a large upload the disk is busy writing it out
// for seconds, and an upload's end would wait behind that. Its bytes wait for the system's writeback.
TEST_F(WholeTransfersTest, AnUploadLeavesTheLedgerOfPiecesToTheSystemsWriteback) {
  const QString ledger = RemotePartialsLedger::shared().filePath();
  QDir().mkpath(QFileInfo(ledger).absolutePath());
  if (!DelayedWrites::supported(QFileInfo(ledger).absolutePath()))
    GTEST_SKIP() << "this file system writes new bytes out at once";
  for (const QString& name : {QStringLiteral("ftp"), QStringLiteral("sftp")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    const RemoteConnection connection =
        connectionTo(server, name == QLatin1String("ftp") ? NetworkProtocol::ftp : NetworkProtocol::sftp);
    // Another run's piece on another server stays recorded throughout: the ledger is never empty.
    RemoteConnection elsewhere = connection;
    elsewhere.port = connection.port + 1;
    RemotePartialsLedger earlier(ledger);
    const RemotePartialsLedger::Registration held = earlier.record(
        elsewhere, QStringLiteral("/elsewhere/.notes.txt.korvale-fedcba9876543210fedcba9876543210.part"));
    RemoteFileProviderPtr provider = connectedTo(server, connection);
    ASSERT_TRUE(provider);
    const QString local = freshServerFolder(server, QStringLiteral("ledger"));
    giveToTestUser(local);
    const QString source = writeFile(privateHome() + QStringLiteral("/up.bin"), patternBytes(256 * 1024));
    for (int upload = 1; upload <= 2; ++upload) {
      SCOPED_TRACE(upload);
      // Written before: tells a ledger pushed out by the upload from the system's own writeback.
      const DelayedWrites::Witness witness(QFileInfo(ledger).path());
      ASSERT_FALSE(provider->upload(source, serverPath(server, local) + QStringLiteral("/up.bin")));
      EXPECT_TRUE(DelayedWrites::allPending(ledger) || !witness.stillPending());
    }
    EXPECT_TRUE(sameBytes(source, local + QStringLiteral("/up.bin")));
  }
}

// 10 MiB up and down again, compared with cmp, over a file already there: sshd with Green End's
// SFTP server (where scp stores uploads cut short and calls them done) and rclone's own SFTP server
// (where scp fails every download with no reason and calls arrived uploads failed).
TEST_F(WholeTransfersTest, TenMiBGoUpAndComeBackWholeOnSftpServersThatAreNotOpenSSHsOwn) {
  for (const QString& name : {QStringLiteral("sftp-gesftpserver"), QStringLiteral("sftp-rclone")}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& server = testServer(name);
    ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
    RemoteFileProviderPtr provider = connectedTo(server, connectionTo(server, NetworkProtocol::sftp));
    ASSERT_TRUE(provider);
    const QString local = freshServerFolder(server, QStringLiteral("whole"));
    writeFile(local + QStringLiteral("/ten.bin"), "an older file of that name");
    giveToTestUser(local);
    const QString remote = serverPath(server, local) + QStringLiteral("/ten.bin");
    const QString source =
        writeFile(privateHome() + u'/' + name + QStringLiteral("-up.bin"), patternBytes(10 * 1024 * 1024 + 3));
    QList<double> sent;
    const RemoteOutcome up = provider->upload(source, remote, [&](double f) { sent << f; });
    ASSERT_FALSE(up) << up->description().toStdString();
    EXPECT_TRUE(sameBytes(source, local + QStringLiteral("/ten.bin"))) << "the server holds part of the upload";
    EXPECT_EQ(sent.value(sent.size() - 1), 1.0);
    EXPECT_EQ(namesIn(local), QStringList{QStringLiteral("ten.bin")});

    const QString target = privateHome() + u'/' + name + QStringLiteral("-down.bin");
    writeFile(target, "an older local file");
    QList<double> received;
    const RemoteOutcome down = provider->download(remote, target, [&](double f) { received << f; });
    ASSERT_FALSE(down) << down->description().toStdString();
    EXPECT_TRUE(sameBytes(source, target)) << "the download is not the file";
    EXPECT_EQ(received.value(received.size() - 1), 1.0);

    // A file that is not there: the true reason, not an empty one.
    const RemoteOutcome missing =
        provider->download(serverPath(server, local) + QStringLiteral("/absent.bin"), target + QStringLiteral("2"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->detail().trimmed().isEmpty());
    EXPECT_TRUE(missing->description().contains(QStringLiteral("absent.bin")) ||
                missing->description().contains(QStringLiteral("not found"), Qt::CaseInsensitive) ||
                missing->description().contains(QStringLiteral("does not exist")))
        << missing->description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("2")));
  }
}

// The network goes away in the middle of an upload: its hidden piece stays on the server, out of
// Korvale's reach, and on record. Once the server can be reached again it is removed by the next
// upload that goes through (a Retry on the same connection), or else by the next connection.
TEST_F(WholeTransfersTest, APieceAnUploadLeftWhenTheConnectionWasLostIsRemovedOnceTheServerIsBack) {
  const TestServer& server = testServer(QStringLiteral("sftp"));
  ASSERT_TRUE(server.startError.isEmpty()) << server.startError.toStdString();
  TcpRelay relay(server.port);
  ASSERT_GT(relay.port(), 0);
  RemoteConnection connection = connectionTo(server, NetworkProtocol::sftp);
  connection.port = relay.port();
  connection.bandwidthLimitKBps = 2000;  // a few seconds for the file: the network can go in the middle
  const QString source = writeFile(privateHome() + QStringLiteral("/big30.bin"), patternBytes(8 * 1024 * 1024));
  const QString small = writeFile(privateHome() + QStringLiteral("/small.txt"), "small");
  for (const bool sameConnection : {true, false}) {
    SCOPED_TRACE(sameConnection ? "a retry on the same connection" : "a new connection");
    const QString local = freshServerFolder(server, QStringLiteral("lost"));
    giveToTestUser(local);
    const QString folder = serverPath(server, local);
    RemoteFileProviderPtr provider = connectedTo(server, connection);
    ASSERT_TRUE(provider);
    const auto pieces = [&] {
      QStringList found = namesIn(local);
      found.removeIf([](const QString& name) { return !name.startsWith(QLatin1String(".big30.bin.korvale-")); });
      return found;
    };
    bool cut = false;
    const RemoteOutcome outcome = provider->upload(source, folder + QStringLiteral("/big30.bin"), [&](double fraction) {
      if (fraction >= 0.15 && !cut) {
        cut = true;
        relay.vanish();
      }
    });
    ASSERT_TRUE(cut) << "the upload ended before the network could go";
    ASSERT_TRUE(outcome) << "an upload cut short counted as done";
    const QStringList left = pieces();
    ASSERT_EQ(left.size(), 1) << namesIn(local).join(u' ').toStdString();
    EXPECT_EQ(RemotePartialsLedger::shared().leftovers(connection), QStringList{folder + u'/' + left.first()});

    ASSERT_TRUE(relay.comeBack());
    if (sameConnection) {
      ASSERT_FALSE(provider->upload(small, folder + QStringLiteral("/small.txt")));
    } else {
      provider.reset();
      ASSERT_TRUE(connectedTo(server, connection));
    }
    EXPECT_EQ(pieces(), QStringList());
    EXPECT_TRUE(RemotePartialsLedger::shared().leftovers(connection).isEmpty());
  }
}
