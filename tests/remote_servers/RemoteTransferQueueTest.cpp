#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <future>

#include "platform/TempFolder.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/UnfinishedServerTransfers.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

using Status = RemoteTransferEntry::Status;
using Direction = RemoteTransferEntry::Direction;

class RemoteTransferQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const QString& name : {QStringLiteral("sftp"), QStringLiteral("ftp")}) {
      const TestServer& s = testServer(name);
      ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    }
    sftp = &testServer(QStringLiteral("sftp"));
    ftp = &testServer(QStringLiteral("ftp"));
    QDir().mkpath(privateHome() + QStringLiteral("/korvale"));
  }
  std::shared_ptr<RemoteFileProvider> connectedSftp() {
    auto p = std::make_shared<SFTPFileProvider>(connectionTo(*sftp, NetworkProtocol::sftp),
                                                privateHome() + QStringLiteral("/korvale/known_hosts"));
    EXPECT_FALSE(p->connect(kTestPassword));
    return p;
  }
  std::shared_ptr<RemoteFileProvider> connected(const TestServer& server) {
    auto p = std::make_shared<FTPFileProvider>(connectionTo(server, NetworkProtocol::ftp));
    EXPECT_FALSE(p->connect(kTestPassword));
    return p;
  }
  // Waits until every entry has ended.
  static bool allFinished(const RemoteTransferQueue& queue) {
    return waitUntil(
        [&] {
          for (const RemoteTransferEntry& e : queue.entries())
            if (!e.isFinished()) return false;
          return !queue.entries().isEmpty();
        },
        60000);
  }
  static QStringList temporaryCopies() {
    return QDir(*TempFolder::path()).entryList({QStringLiteral("*KorvaleR2R_*")}, QDir::Files | QDir::Hidden);
  }
  const TestServer* sftp = nullptr;
  const TestServer* ftp = nullptr;
};

RemoteTransferEntry download(const RemoteFileProviderPtr& from, const QString& remote, const QString& local) {
  RemoteTransferEntry e;
  e.direction = Direction::remoteToLocal;
  e.fileName = remote.section(u'/', -1);
  e.sourceProvider = from;
  e.sourceRemotePath = remote;
  e.destLocalPath = local;
  return e;
}

}  // namespace

TEST_F(RemoteTransferQueueTest, ServerToServerCopiesRunOneAtATimeInOrderAndLeaveNoTemporaryFile) {
  const QString source = freshServerFolder(*sftp, QStringLiteral("r2r-source"));
  const QString target = freshServerFolder(*ftp, QStringLiteral("r2r-target"));
  const QByteArray big = patternBytes(3 * 1024 * 1024);
  writeFile(source + QStringLiteral("/a.txt"), "first");
  writeFile(source + QStringLiteral("/b.bin"), big);
  writeFile(source + QStringLiteral("/c d.txt"), "third");
  writeFile(source + QStringLiteral("/zero"), {});
  giveToTestUser(source);
  RemoteConnection slow = connectionTo(*sftp, NetworkProtocol::sftp);
  slow.bandwidthLimitKBps = 3000;  // a second or so for b.bin: its progress can be watched
  auto from = std::make_shared<SFTPFileProvider>(slow, privateHome() + QStringLiteral("/korvale/known_hosts"));
  ASSERT_FALSE(from->connect(kTestPassword));
  auto to = connected(*ftp);

  RemoteTransferQueue queue;
  int mostAtOnce = 0;
  QStringList completed;
  QList<double> progressWhileUploadingB;
  QObject::connect(&queue, &RemoteTransferQueue::queueChanged, [&] {
    int running = 0;
    for (const RemoteTransferEntry& e : queue.entries()) {
      if (e.status == Status::downloading || e.status == Status::uploading) ++running;
      if (e.status == Status::completed && !completed.contains(e.fileName)) completed << e.fileName;
    }
    mostAtOnce = std::max(mostAtOnce, running);
  });
  QObject::connect(&queue, &RemoteTransferQueue::progressUpdated, [&] {
    for (const RemoteTransferEntry& e : queue.entries())
      if (e.fileName == QLatin1String("b.bin") && e.status == Status::uploading) progressWhileUploadingB << e.progress;
  });
  for (const QString& name :
       {QStringLiteral("a.txt"), QStringLiteral("b.bin"), QStringLiteral("c d.txt"), QStringLiteral("zero")}) {
    RemoteTransferEntry e;
    e.direction = Direction::remoteToRemote;
    e.fileName = name;
    e.sourceProvider = from;
    e.sourceRemotePath = source + u'/' + name;
    e.destProvider = to;
    e.destRemotePath = target + u'/' + name;
    queue.enqueue(e);
  }
  // Only the first runs; the others wait their turn.
  EXPECT_EQ(queue.entries()[0].status, Status::downloading);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(queue.entries()[i].status, Status::pending);
  ASSERT_TRUE(allFinished(queue));

  for (const RemoteTransferEntry& e : queue.entries())
    EXPECT_EQ(e.status, Status::completed) << e.fileName.toStdString() << ": " << e.failureMessage.toStdString();
  EXPECT_EQ(completed, (QStringList{"a.txt", "b.bin", "c d.txt", "zero"}));
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_EQ(readBytes(target + QStringLiteral("/a.txt")), QByteArray("first"));
  EXPECT_EQ(readBytes(target + QStringLiteral("/b.bin")), big);
  EXPECT_EQ(readBytes(target + QStringLiteral("/c d.txt")), QByteArray("third"));
  EXPECT_TRUE(QFileInfo(target + QStringLiteral("/zero")).isFile());
  // The download half counts to one half, the upload half from there to the whole.
  ASSERT_FALSE(progressWhileUploadingB.isEmpty());
  for (double p : progressWhileUploadingB) EXPECT_GE(p, 0.5);
  EXPECT_EQ(progressWhileUploadingB.last(), 1.0);
  EXPECT_EQ(temporaryCopies(), QStringList());
}

TEST_F(RemoteTransferQueueTest, ANameTakenAtTheDestinationIsKeptUnlessTheCallerSaidReplace) {
  const QString served = freshServerFolder(*ftp, QStringLiteral("names"));
  writeFile(served + QStringLiteral("/report.txt"), "theirs");
  giveToTestUser(served);
  auto server = connected(*ftp);
  const QString downloads = privateHome() + QStringLiteral("/Downloads");
  writeFile(downloads + QStringLiteral("/report.txt"), "mine");

  RemoteTransferQueue queue;
  queue.enqueue(download(server, served + QStringLiteral("/report.txt"), downloads + QStringLiteral("/report.txt")));
  ASSERT_TRUE(allFinished(queue));
  EXPECT_EQ(queue.entries()[0].status, Status::completed) << queue.entries()[0].failureMessage.toStdString();
  EXPECT_EQ(readBytes(downloads + QStringLiteral("/report.txt")), QByteArray("mine"));
  EXPECT_EQ(readBytes(downloads + QStringLiteral("/report 2.txt")), QByteArray("theirs"));

  RemoteTransferEntry replace =
      download(server, served + QStringLiteral("/report.txt"), downloads + QStringLiteral("/report.txt"));
  replace.replaceExisting = true;
  queue.enqueue(replace);
  ASSERT_TRUE(allFinished(queue));
  EXPECT_EQ(readBytes(downloads + QStringLiteral("/report.txt")), QByteArray("theirs"));
  EXPECT_EQ(filesIn(downloads), (QStringList{"report 2.txt", "report.txt"}));

  // An upload onto a server name that is taken goes beside it, too.
  RemoteTransferEntry up;
  up.direction = Direction::localToRemote;
  up.fileName = QStringLiteral("report.txt");
  up.destProvider = server;
  up.sourceLocalPath = writeFile(privateHome() + QStringLiteral("/report.txt"), "uploaded");
  up.destRemotePath = served + QStringLiteral("/report.txt");
  queue.enqueue(up);
  ASSERT_TRUE(allFinished(queue));
  EXPECT_EQ(queue.entries().last().status, Status::completed) << queue.entries().last().failureMessage.toStdString();
  EXPECT_EQ(readBytes(served + QStringLiteral("/report.txt")), QByteArray("theirs"));
  EXPECT_EQ(readBytes(served + QStringLiteral("/report 2.txt")), QByteArray("uploaded"));
}

TEST_F(RemoteTransferQueueTest, EachBadItemFailsAloneWithAClearError) {
  const TestServer& py = testServer(QStringLiteral("pyftp"));
  ASSERT_TRUE(py.startError.isEmpty()) << py.startError.toStdString();
  const QString cutFolder = freshServerFolder(py, QStringLiteral("cut"));
  writeFile(cutFolder + QStringLiteral("/cut-half.bin"), patternBytes(512 * 1024));
  const QString served = freshServerFolder(*sftp, QStringLiteral("bad"));
  writeFile(served + QStringLiteral("/big.bin"), patternBytes(1024 * 1024));
  writeFile(served + QStringLiteral("/zero"), {});
  writeFile(served + QStringLiteral("/fine.txt"), "fine");
  giveToTestUser(served);
  auto cutting = connected(py);
  auto server = connectedSftp();
  SmallDisk disk(256 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  const QString full = writeFile(disk.path() + QStringLiteral("/big.bin"), "older copy");
  const QString local = privateHome() + QStringLiteral("/in");
  const QString kept = writeFile(local + QStringLiteral("/cut-half.bin"), "older copy");

  RemoteTransferQueue queue;
  auto replacing = [](RemoteTransferEntry e) {
    e.replaceExisting = true;
    return e;
  };
  // The server drops the connection half-way; the local disk fills up; the source is gone; a
  // server-to-server copy whose source is gone; an empty file; then a good one.
  queue.enqueue(replacing(download(cutting, serverPath(py, cutFolder) + QStringLiteral("/cut-half.bin"), kept)));
  queue.enqueue(replacing(download(server, served + QStringLiteral("/big.bin"), full)));
  queue.enqueue(download(server, served + QStringLiteral("/missing.txt"), local + QStringLiteral("/missing.txt")));
  RemoteTransferEntry r2r;
  r2r.direction = Direction::remoteToRemote;
  r2r.fileName = QStringLiteral("../../missing.txt");  // a hostile name: the temporary copy stays private
  r2r.sourceProvider = server;
  r2r.sourceRemotePath = served + QStringLiteral("/missing.txt");
  r2r.destProvider = server;
  r2r.destRemotePath = served + QStringLiteral("/copy.txt");
  queue.enqueue(r2r);
  queue.enqueue(download(server, served + QStringLiteral("/zero"), local + QStringLiteral("/zero")));
  queue.enqueue(download(server, served + QStringLiteral("/fine.txt"), local + QStringLiteral("/fine.txt")));
  ASSERT_TRUE(allFinished(queue));

  const QList<RemoteTransferEntry>& e = queue.entries();
  ASSERT_EQ(e.size(), 6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e[i].status, Status::failed) << i;
    EXPECT_FALSE(e[i].failureMessage.isEmpty()) << i;
  }
  EXPECT_TRUE(e[0].failureMessage.startsWith(QStringLiteral("Transfer failed: "))) << e[0].failureMessage.toStdString();
  EXPECT_TRUE(e[1].failureMessage.contains(QStringLiteral("disk is full"))) << e[1].failureMessage.toStdString();
  EXPECT_TRUE(e[2].failureMessage.startsWith(QStringLiteral("Path not found: "))) << e[2].failureMessage.toStdString();
  EXPECT_EQ(e[4].status, Status::completed) << e[4].failureMessage.toStdString();
  EXPECT_EQ(e[5].status, Status::completed) << e[5].failureMessage.toStdString();
  // Nothing of the user's was lost, nothing half-written was left, nothing landed outside its folder.
  EXPECT_EQ(readBytes(kept), QByteArray("older copy"));
  EXPECT_EQ(readBytes(full), QByteArray("older copy"));
  EXPECT_EQ(filesIn(local), (QStringList{"cut-half.bin", "fine.txt", "zero"}));
  EXPECT_EQ(filesIn(disk.path()), QStringList{"big.bin"});
  EXPECT_EQ(temporaryCopies(), QStringList());
  EXPECT_FALSE(QFileInfo::exists(served + QStringLiteral("/copy.txt")));
}

// The queue lives in memory only: what was queued and has not ended is on record, as a start after
// a kill reads it, and named to the user; what ended is not, and an empty queue leaves no record.
TEST_F(RemoteTransferQueueTest, TransfersThatHaveNotEndedAreOnRecordForTheNextStart) {
  const QString target = freshServerFolder(*sftp, QStringLiteral("unfinished"));
  giveToTestUser(target);
  const QString local = privateHome() + QStringLiteral("/unfinished");
  writeFile(local + QStringLiteral("/done.txt"), "quick");
  writeFile(local + QStringLiteral("/slow.bin"), patternBytes(256 * 1024));
  RemoteConnection slow = connectionTo(*sftp, NetworkProtocol::sftp);
  slow.bandwidthLimitKBps = 1000;  // a quarter of a second for slow.bin: it is seen running
  auto to = std::make_shared<SFTPFileProvider>(slow, privateHome() + QStringLiteral("/korvale/known_hosts"));
  ASSERT_FALSE(to->connect(kTestPassword));
  ASSERT_EQ(UnfinishedServerTransfers::takeNotice(), QString());

  RemoteTransferQueue queue;
  for (const QString& name : {QStringLiteral("done.txt"), QStringLiteral("slow.bin")}) {
    RemoteTransferEntry e;
    e.direction = Direction::localToRemote;
    e.fileName = name;
    e.sourceLocalPath = local + u'/' + name;
    e.destProvider = to;
    e.destRemotePath = target + u'/' + name;
    queue.enqueue(e);
  }
  ASSERT_TRUE(waitUntil([&] { return queue.entries()[1].status == Status::uploading; }, 60000));
  EXPECT_EQ(queue.entries()[0].status, Status::completed);
  EXPECT_EQ(
      UnfinishedServerTransfers::takeNotice(),
      QStringLiteral("A server transfer had not finished when Korvale last ended: \u201Cslow.bin\u201D (upload to "
                     "127.0.0.1). Nothing it was to replace was touched; start it again to finish it."));
  ASSERT_TRUE(allFinished(queue));
  EXPECT_EQ(queue.entries()[1].status, Status::completed);
  EXPECT_EQ(UnfinishedServerTransfers::takeNotice(), QString());
}

// A folder goes up to a server that hangs when two of its channels are busy at once (a stand-in,
// tests/servers/sftp-parallel-hang), while the pane lists the folder beside the first upload:
// another server's transfer queued behind them starts at once and ends, the hung upload ends with
// the reason after the stall limit, and the folder's next file goes up, the server's runs now
// taking turns.
TEST_F(RemoteTransferQueueTest, AServerThatHangsHoldsUpOnlyItsOwnTransfers) {
  const TestServer& hanging = testServer(QStringLiteral("sftp-hangs-in-parallel"));
  ASSERT_TRUE(hanging.startError.isEmpty()) << hanging.startError.toStdString();
  const QString target = freshServerFolder(hanging, QStringLiteral("hangs"));
  giveToTestUser(target);
  const QString elsewhere = freshServerFolder(*ftp, QStringLiteral("meanwhile"));
  giveToTestUser(elsewhere);
  RemoteConnection slow = connectionTo(hanging, NetworkProtocol::sftp);
  slow.bandwidthLimitKBps = 1000;  // eight seconds for big.bin, were it not hung
  auto hangs = std::make_shared<SFTPFileProvider>(slow, privateHome() + QStringLiteral("/korvale/known_hosts"));
  hangs->setStallLimit(std::chrono::seconds(2));
  ASSERT_FALSE(hangs->connect(kTestPassword));
  auto other = connected(*ftp);
  const QString local = privateHome() + QStringLiteral("/folder");
  writeFile(local + QStringLiteral("/big.bin"), patternBytes(8 * 1024 * 1024));
  writeFile(local + QStringLiteral("/small.txt"), "small");
  const auto upload = [&](const RemoteFileProviderPtr& to, const QString& name, const QString& folder) {
    RemoteTransferEntry e;
    e.direction = Direction::localToRemote;
    e.fileName = name;
    e.sourceLocalPath = local + u'/' + name;
    e.destProvider = to;
    e.destRemotePath = serverPath(to == other ? *ftp : hanging, folder) + u'/' + name;
    return e;
  };
  const auto pieceOnServer = [&] {
    for (const QString& name : filesIn(target))
      if (name.startsWith(QLatin1String(".big.bin.korvale-")) && QFileInfo(target + u'/' + name).size() > 0)
        return true;
    return false;
  };

  RemoteTransferQueue queue;
  queue.enqueue(upload(hangs, QStringLiteral("big.bin"), target));
  queue.enqueue(upload(hangs, QStringLiteral("small.txt"), target));
  queue.enqueue(upload(other, QStringLiteral("small.txt"), elsewhere));
  // Each server takes its own in turn; the other server's does not wait for this one's.
  EXPECT_EQ(queue.entries()[0].status, Status::uploading);
  EXPECT_EQ(queue.entries()[1].status, Status::pending);
  EXPECT_EQ(queue.entries()[2].status, Status::uploading);
  ASSERT_TRUE(waitUntil([&] { return queue.entries()[2].isFinished(); }, 60000));
  EXPECT_EQ(queue.entries()[2].status, Status::completed) << queue.entries()[2].failureMessage.toStdString();
  EXPECT_EQ(readBytes(elsewhere + QStringLiteral("/small.txt")), QByteArray("small"));

  ASSERT_TRUE(waitUntil(pieceOnServer, 60000)) << "the upload never started";
  EXPECT_FALSE(queue.entries()[0].isFinished());
  std::future<RemoteResult<QList<RemoteEntry>>> listing =
      std::async(std::launch::async, [&] { return hangs->listDirectory(serverPath(hanging, target)); });
  const bool listed = listing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!listed) stopTestServer(hanging.name);  // lets the hung runs go; the test fails
  ASSERT_TRUE(listed) << "the hung listing went on waiting";
  EXPECT_TRUE(std::holds_alternative<RemoteFileProviderError>(listing.get()));
  ASSERT_TRUE(allFinished(queue));
  EXPECT_EQ(queue.entries()[0].status, Status::failed);
  EXPECT_EQ(queue.entries()[0].failureMessage,
            QStringLiteral("Transfer failed: The server stopped taking data: nothing was sent for 2 seconds, so the "
                           "upload was stopped."));
  EXPECT_EQ(queue.entries()[1].status, Status::completed) << queue.entries()[1].failureMessage.toStdString();
  EXPECT_EQ(readBytes(target + QStringLiteral("/small.txt")), QByteArray("small"));
  EXPECT_TRUE(hangs->runGate().takesTurns());
}
