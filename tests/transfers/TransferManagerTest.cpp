// The transfer queue's task records and the least of its queue: the limit, the file, the notice.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/TempFolder.h"
#include "support/FrozenDisk.h"
#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferTaskStore.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class TransferManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { TransferManager::resetSharedForTesting(); }
  void TearDown() override {
    TransferQueueService::install(nullptr);
    TransferTaskStore::waitForSaves();  // none is left to land in the next test's home
  }
};

// The list as the file holds it once the saves handed over so far are written.
QJsonArray savedTasks() {
  TransferTaskStore::waitForSaves();
  QFile file(TransferManager::tasksFilePath());
  return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

TEST_F(TransferManagerTest, ATaskRoundTripsThroughJsonKeyedByItsFieldNames) {
  TransferTask full;
  full.id = QUuid::createUuid();
  full.type = TransferType::cloudCopy;
  full.fileName = "Report 2024.pdf";
  full.localURL = Url::fromLocalFile("/tmp/a b/Report 2024.pdf");
  full.destinationFolderURL = Url::parse("gdrive://MixedCaseAccount/Folder/id1|Work");
  full.remoteID = "id1";
  full.accountID = "MixedCaseAccount";
  full.providerRawValue = "gdrive";
  full.sourceRemoteID = "src9";
  full.sourceProviderRawValue = "dropbox";
  full.sourceAccountID = "B";
  full.totalSize = 5000000000LL;
  full.bytesTransferred = 1234;
  full.status = TransferStatus::paused;
  full.cloudCopyPhase = "uploading";
  full.errorDescription = "Session expired.";
  full.uploadSessionURL = Url::parse("https://upload.example/session?id=1");

  const QJsonObject json = full.toJson();
  EXPECT_EQ(json.keys(), QStringList({"accountID", "bytesTransferred", "cloudCopyPhase", "destinationFolderURL",
                                      "errorDescription", "fileName", "id", "localURL", "providerRawValue", "remoteID",
                                      "sourceAccountID", "sourceProviderRawValue", "sourceRemoteID", "status",
                                      "totalSize", "type", "uploadSessionURL"}));
  EXPECT_EQ(json.value("id").toString(), full.id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(json.value("type").toString(), "cloudCopy");
  EXPECT_EQ(json.value("status").toString(), "paused");
  EXPECT_EQ(json.value("destinationFolderURL").toString(), "gdrive://MixedCaseAccount/Folder/id1%7CWork");
  EXPECT_EQ(TransferTask::fromJson(json), full);

  TransferTask bare;
  bare.id = QUuid::createUuid();
  bare.localURL = Url::fromLocalFile("/x");
  const QJsonObject bareJson = bare.toJson();
  for (const char* absent : {"destinationFolderURL", "sourceRemoteID", "sourceProviderRawValue", "sourceAccountID",
                             "cloudCopyPhase", "errorDescription", "uploadSessionURL"})
    EXPECT_FALSE(bareJson.contains(absent)) << absent;
  EXPECT_EQ(TransferTask::fromJson(bareJson), bare);

  QJsonObject broken = json;
  broken.insert("status", "exploded");
  EXPECT_FALSE(TransferTask::fromJson(broken).has_value());
}

TEST_F(TransferManagerTest, EnqueueSavesAtOnceAnnouncesAndStopsAtTheLimit) {
  int changes = 0;
  QObject receiver;
  Notifications::observeTransferTasksChanged(&receiver, [&] { ++changes; });
  auto& queue = TransferManager::shared();
  const Url folder = Url::parse("onedrive://acc/root");
  const QString local = writeFile(privateHome() + "/first file.txt", QByteArray(42, 'x'));
  EXPECT_TRUE(queue.enqueue(Url::fromLocalFile(local), TransferType::upload, folder, "root", CloudProvider::oneDrive,
                            "acc", 42));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(savedTasks().size(), 1);
  const auto first = TransferTask::fromJson(savedTasks().at(0).toObject());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->fileName, "first file.txt");
  EXPECT_EQ(first->providerRawValue, "onedrive");
  // It starts at once, and the file says so straight away.
  EXPECT_EQ(first->status, TransferStatus::transferring);
  EXPECT_EQ(first->totalSize, 42);
  EXPECT_EQ(first->bytesTransferred, 0);
  EXPECT_FALSE(first->sourceRemoteID.has_value());
  // The file lives in Korvale's application data folder.
  EXPECT_EQ(TransferManager::tasksFilePath(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/transfer_tasks.json");
  EXPECT_TRUE(TransferManager::tasksFilePath().startsWith(privateHome()));

  for (int i = 1; i < TransferManager::maximumTaskCount; ++i)
    ASSERT_TRUE(queue.enqueueCrossCloudCopy(QString("c%1").arg(i), "s", CloudProvider::dropbox, "B", folder, "root",
                                            CloudProvider::oneDrive, "acc", 0));
  EXPECT_FALSE(queue.enqueue(Url::fromLocalFile("/late.txt"), TransferType::upload, folder, "root",
                             CloudProvider::oneDrive, "acc", 1));
  EXPECT_FALSE(queue.enqueueCrossCloudCopy("late", "s", CloudProvider::dropbox, "B", folder, "root",
                                           CloudProvider::oneDrive, "acc", 0));
  EXPECT_EQ(changes, TransferManager::maximumTaskCount);
  EXPECT_EQ(savedTasks().size(), TransferManager::maximumTaskCount);

  // A new queue (the next start) reads the list back.
  TransferManager::resetSharedForTesting();
  EXPECT_EQ(static_cast<int>(TransferManager::shared().tasks().size()), TransferManager::maximumTaskCount);
  EXPECT_EQ(TransferManager::shared().tasks().front().id, first->id);
  EXPECT_EQ(TransferManager::shared().tasks().front().localURL, first->localURL);
}

// Each change of the list is saved at once, but never by the window's thread: a save waits for the
// disk (behind a large download's writeback, hundreds of ms), and here the disk takes no writes at
// all for a while. The changes return at once; the list reaches the file once the disk takes writes
// again, the last change in it.
TEST_F(TransferManagerTest, AChangeOfTheListNeverWaitsForTheDisk) {
  FrozenDisk disk(QFileInfo(TransferManager::tasksFilePath()).absolutePath());
  if (!disk.error().isEmpty()) GTEST_SKIP() << disk.error().toStdString();
  TransferManager::resetSharedForTesting();
  auto& queue = TransferManager::shared();
  const QString local = writeFile(privateHome() + "/frozen.txt", QByteArray(42, 'x'));
  disk.freeze(4000);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  QElapsedTimer took;
  took.start();
  ASSERT_TRUE(queue.enqueue(Url::fromLocalFile(local), TransferType::upload, Url::parse("onedrive://acc/root"), "root",
                            CloudProvider::oneDrive, "acc", 42));
  const QUuid id = queue.tasks().back().id;
  queue.pauseTask(id);
  queue.resumeTask(id);
  queue.pauseTask(id);
  EXPECT_LT(took.elapsed(), 1000) << "a change waited for the disk";
  disk.thaw();
  const QJsonArray saved = savedTasks();
  ASSERT_EQ(saved.size(), 1);
  const auto task = TransferTask::fromJson(saved.at(0).toObject());
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->id, id);
  EXPECT_EQ(task->status, TransferStatus::paused);
}

TEST_F(TransferManagerTest, ACloudCopyWaitsInThePrivateTemporaryFolderAndCallsFromWorkersRunOnMain) {
  TransferManager::installAsTransferQueueService();
  ASSERT_EQ(TransferQueueService::installed(), &TransferManager::shared());
  bool taken = false;
  bool done = false;
  runInBackground([&] {
    taken = TransferQueueService::installed()->enqueueCrossCloudCopy("photo.jpg", "src1", CloudProvider::googleDrive,
                                                                     "G", Url::parse("dropbox://D/Photos/id2|Photos"),
                                                                     "id2", CloudProvider::dropbox, "D", 1234);
    runOnMain([&] { done = true; });
  });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_TRUE(taken);
  const auto& tasks = TransferManager::shared().tasks();
  ASSERT_EQ(tasks.size(), 1u);
  const TransferTask& task = tasks[0];
  EXPECT_EQ(task.type, TransferType::cloudCopy);
  EXPECT_EQ(task.localURL, Url::fromLocalFile(*TempFolder::path() + "/korvale_crosscopy_" +
                                              task.id.toString(QUuid::WithoutBraces).toUpper() + "_photo.jpg"));
  EXPECT_EQ(task.providerRawValue, "dropbox");
  EXPECT_EQ(task.remoteID, "id2");
  EXPECT_EQ(task.accountID, "D");
  EXPECT_EQ(task.sourceProviderRawValue, "gdrive");
  EXPECT_EQ(task.sourceRemoteID, "src1");
  EXPECT_EQ(task.sourceAccountID, "G");
  EXPECT_EQ(task.totalSize, 1234);
  // It starts at once with its download; that account has no token, so it fails with the reason.
  ASSERT_TRUE(waitUntil([&] { return TransferManager::shared().tasks()[0].status == TransferStatus::failed; }));
  EXPECT_EQ(TransferManager::shared().tasks()[0].cloudCopyPhase, "downloading");
  EXPECT_TRUE(TransferManager::shared().tasks()[0].errorDescription->startsWith("Not authenticated"));
}

// Two copies of equally named files each get a carrier file of their own, named by the task.
TEST_F(TransferManagerTest, ACloudCopyDownloadsOnlyIntoThePrivateTemporaryFolderUnderAPlainName) {
  const Url folder = Url::parse("dropbox://D/Photos/id2|Photos");
  const QString temporary = *TempFolder::path();
  // Names as the engine takes them from cloud URLs: a drive's root, "..", odd characters.
  const struct {
    QString name;
    QString local;
  } cases[] = {
      {"id9|report.pdf", "id9|report.pdf"},
      {"..", ".."},
      {".", "."},
      {"", "file"},
      {"/", "_"},
      {"a/../b", "a_.._b"},
      {"same.txt", "same.txt"},
      {"same.txt", "same.txt"},
  };
  QSet<QString> carriers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ASSERT_TRUE(TransferManager::shared().enqueueCrossCloudCopy(c.name, "s", CloudProvider::googleDrive, "G", folder,
                                                                "id2", CloudProvider::dropbox, "D", 0));
    const TransferTask& task = TransferManager::shared().tasks().back();
    EXPECT_EQ(task.fileName, c.name);
    EXPECT_EQ(task.localURL, Url::fromLocalFile(temporary + "/korvale_crosscopy_" +
                                                task.id.toString(QUuid::WithoutBraces).toUpper() + "_" + c.local));
    carriers.insert(task.localURL.path());
  }
  EXPECT_EQ(carriers.size(), static_cast<qsizetype>(std::size(cases)));

  // A private folder that cannot be trusted is never swapped for the shared /tmp.
  const size_t before = TransferManager::shared().tasks().size();
  ASSERT_TRUE(QDir(temporary).removeRecursively());
  ASSERT_TRUE(QFile::link(QDir::tempPath(), temporary));
  EXPECT_FALSE(TransferManager::shared().enqueueCrossCloudCopy("photo.jpg", "s", CloudProvider::googleDrive, "G",
                                                               folder, "id2", CloudProvider::dropbox, "D", 0));
  EXPECT_EQ(TransferManager::shared().tasks().size(), before);
}

}  // namespace
