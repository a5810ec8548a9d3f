// The transfer engine against the fake cloud APIs: each upload route, each kind of answer, pause,
// resume, cancel and retry in the middle of a transfer, and what the queue keeps on disk.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include "../cloud/FakeCloudServer.h"
#include "cloud/CloudRetry.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/CloudTransferRequests.h"
#include "cloud/CloudUploadBody.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/TransferSessionUploadJob.h"
#include "files/seams/NotificationNames.h"
#include "platform/SetAsideFiles.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "support/ChildScenario.h"
#include "support/FrozenDisk.h"
#include "support/NotificationServiceMock.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferSpeedMeter.h"
#include "transfers/TransferTaskStore.h"

using namespace korvale;
using namespace korvale::test;

namespace {

constexpr qint64 MiB = 1024 * 1024;

QString sparseFile(const QString& name, qint64 size) {
  const QString path = privateHome() + "/" + name;
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.resize(size);
  return path;
}

// A large file that is not all zeros: a part a drive took twice or in the wrong place changes its digest.
QString markedFile(const QString& name, qint64 size) {
  const QString path = sparseFile(name, size);
  QFile file(path);
  file.open(QIODevice::ReadWrite);
  for (qint64 at = 0; at < size; at += 3 * MiB + 17) {
    file.seek(at);
    file.write(QByteArray::number(at));
  }
  return path;
}

QString digestOfRange(const QString& path, qint64 offset, qint64 length) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  file.seek(offset);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  qint64 left = length;
  while (left > 0) {
    const QByteArray piece = file.read(std::min<qint64>(left, 1 << 20));
    if (piece.isEmpty()) break;
    hash.addData(piece);
    left -= piece.size();
  }
  return QString::fromLatin1(hash.result().toHex());
}

QJsonObject with(QJsonObject rule, const QString& key, const QJsonValue& value) {
  rule.insert(key, value);
  return rule;
}

// The rules of a service that accepts every route's requests.
QJsonArray acceptingRules(int oneDriveChunks = 50) {
  return {
      with(rule("POST", "/upload/drive/v3/files", 200, QJsonObject{{"id", "g-new"}, {"name", "x"}}), "query_contains",
           "uploadType=multipart"),
      with(with(rule("POST", "/upload/drive/v3/files", 200, QJsonObject{}), "query_contains", "uploadType=resumable"),
           "headers", QJsonObject{{"Location", "{base}/upload/session/g1"}}),
      rule("PUT", "/upload/session/g1", 200, QJsonObject{{"id", "g-new"}}),
      rule("PUT", "/v1.0/me/drive/root:/small.bin:/content", 201, QJsonObject{{"id", "o-new"}}),
      rule("POST", "/v1.0/me/drive/root:/big.bin:/createUploadSession", 200,
           QJsonObject{{"uploadUrl", "{base}/upload/od1"}}),
      once(rule("PUT", "/upload/od1", 202, QJsonObject{}), oneDriveChunks - 1),
      // Asked on a resume: the session holds the first chunk.
      rule("GET", "/upload/od1", 200, QJsonObject{{"nextExpectedRanges", QJsonArray{"10485760-"}}}),
      rule("PUT", "/upload/od1", 201, QJsonObject{{"id", "o-new"}}),
      rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:d-new"}}),
      rule("POST", "/2/files/upload_session/start", 200, QJsonObject{{"session_id", "S1"}}),
      rawRule("POST", "/2/files/upload_session/append_v2", 200, "null"),
      rule("POST", "/2/files/upload_session/finish", 200, QJsonObject{{"id", "id:d-new"}}),
  };
}

// The rules with the requests to one path read slowly, so that a test can act in the middle.
QJsonArray paced(QJsonArray rules, const QString& path, qint64 bytesPerSecond) {
  for (auto&& value : rules) {
    QJsonObject r = value.toObject();
    if (r["path"] == path) r["read_rate"] = bytesPerSecond;
    value = r;
  }
  return rules;
}

class TransferEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    QFile::remove(TransferManager::tasksFilePath());
    TransferManager::resetSharedForTesting();
    completions = 0;
    Notifications::observeCloudTransferDidComplete(&receiver, [this](const Url& folder) {
      ++completions;
      lastFolder = folder.toString();
    });
  }
  void TearDown() override { TransferTaskStore::waitForSaves(); }  // none lands in the next test's home
  TransferManager& queue() { return TransferManager::shared(); }
  const TransferTask& last() { return queue().tasks().back(); }
  QUuid upload(CloudProvider provider, const QString& account, const QString& path, const QString& remoteID = "root") {
    EXPECT_TRUE(queue().enqueue(Url::fromLocalFile(path), TransferType::upload, folderURL(provider, account, remoteID),
                                remoteID, provider, account, QFileInfo(path).size()));
    return last().id;
  }
  static Url folderURL(CloudProvider provider, const QString& account, const QString& remoteID) {
    return cloudItemURL(provider, account, remoteID);
  }
  TransferStatus waitForEnd(const QUuid& id, int timeoutMs = 60000) {
    waitUntil(
        [&] {
          const TransferTask* task = queue().task(id);
          return task && (task->status == TransferStatus::completed || task->status == TransferStatus::failed);
        },
        timeoutMs);
    const TransferTask* task = queue().task(id);
    return task ? task->status : TransferStatus::pending;
  }
  bool waitForBytes(const QUuid& id, qint64 atLeast) {
    return waitUntil(
        [&] {
          const TransferTask* task = queue().task(id);
          return task && task->bytesTransferred >= atLeast;
        },
        30000);
  }
  // The bytes the server took in so far (all requests).
  qint64 receivedBytes() {
    qint64 total = 0;
    for (const auto& entry : server.log()) total += entry.toObject()["body_size"].toInteger();
    return total;
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  QObject receiver;
  int completions = 0;
  QString lastFolder;
};

}  // namespace

TEST(TransferSpeedMeterTest, SpeedsFollowTheSamplesOnTheGivenClock) {
  qint64 now = 0;
  TransferSpeedMeter meter;
  meter.setClock([&] { return now; });
  const QUuid task = QUuid::createUuid();
  struct Step {
    qint64 atMs, bytes;
    std::optional<double> speed;
  } steps[] = {
      {0, 0, std::nullopt},        // the first report only samples
      {200, 50000, std::nullopt},  // too soon: nothing measured, the sample stays
      {500, 100000, 200000.0},     // 100,000 bytes over 0.5 s
      {1500, 200000, 165000.0},    // 0.35 x 100,000 + 0.65 x 200,000
      {2500, 100000, 107250.0},    // fewer bytes (a restart): measures 0, keeps 0.65 of the speed
  };
  for (const Step& step : steps) {
    now = step.atMs;
    meter.report(task, step.bytes);
    EXPECT_EQ(meter.speed(task), step.speed) << step.atMs;
  }
  meter.forget(task);
  EXPECT_FALSE(meter.speed(task));
}

TEST_F(TransferEngineTest, EachServiceTakesItsRouteForEachSize) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  struct Case {
    CloudProvider provider;
    const char* account;
    QString name;
    qint64 size;
    QStringList requests;  // method and path of each request, in order
  };
  const QString gd = "POST /upload/drive/v3/files";
  const std::vector<Case> cases = {
      {CloudProvider::googleDrive, "g", "small.bin", 5 * MiB, {gd}},
      {CloudProvider::googleDrive, "g", "small.bin", 5 * MiB + 1, {gd, "PUT /upload/session/g1"}},
      {CloudProvider::oneDrive, "o", "small.bin", 4 * MiB, {"PUT /v1.0/me/drive/root:/small.bin:/content"}},
      {CloudProvider::oneDrive,
       "o",
       "big.bin",
       4 * MiB + 1,
       {"POST /v1.0/me/drive/root:/big.bin:/createUploadSession", "PUT /upload/od1"}},
      {CloudProvider::oneDrive,
       "o",
       "big.bin",
       20 * MiB,
       {"POST /v1.0/me/drive/root:/big.bin:/createUploadSession", "PUT /upload/od1", "PUT /upload/od1"}},
      {CloudProvider::dropbox, "d", "small.bin", 150 * MiB, {"POST /2/files/upload"}},
      {CloudProvider::dropbox,
       "d",
       "big.bin",
       150 * MiB + 1,
       {"POST /2/files/upload_session/start", "POST /2/files/upload_session/finish"}},
      {CloudProvider::dropbox,
       "d",
       "big.bin",
       250 * MiB,
       {"POST /2/files/upload_session/start", "POST /2/files/upload_session/append_v2",
        "POST /2/files/upload_session/finish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.name + " " + QString::number(c.size)).toStdString());
    server.reset();
    server.script(acceptingRules(static_cast<int>(std::max<qint64>(1, (c.size + 10 * MiB - 1) / (10 * MiB)))));
    const QString account = c.provider == CloudProvider::googleDrive ? google.id
                            : c.provider == CloudProvider::oneDrive  ? onedrive.id
                                                                     : dropbox.id;
    const QString path = sparseFile(c.name, c.size);
    const int before = completions;
    const QUuid id = upload(c.provider, account, path);
    ASSERT_EQ(waitForEnd(id), TransferStatus::completed)
        << queue().task(id)->errorDescription.value_or("").toStdString();
    EXPECT_EQ(queue().task(id)->bytesTransferred, c.size);
    EXPECT_EQ(completions, before + 1);
    EXPECT_EQ(lastFolder, folderURL(c.provider, account, "root").toString());

    QStringList requests;
    qint64 fileBytes = 0;
    for (const auto& value : server.log()) {
      const QJsonObject entry = value.toObject();
      requests << entry["method"].toString() + " " + entry["path"].toString();
      const QJsonObject headers = entry["headers"].toObject();
      const bool isFileBytes = entry["path"].toString().startsWith("/upload/") ||
                               entry["path"].toString().contains("/content") ||
                               entry["path"].toString().startsWith("/2/files/upload");
      if (isFileBytes && !entry["query"].toString().contains("uploadType")) fileBytes += entry["body_size"].toInteger();
      // An address the service handed out gets no token.
      if (entry["path"].toString().startsWith("/upload/session") || entry["path"].toString().startsWith("/upload/od"))
        EXPECT_FALSE(headers.contains("Authorization"));
      else
        EXPECT_TRUE(headers["Authorization"].toString().startsWith("Bearer "));
    }
    EXPECT_EQ(requests, c.requests);
    if (c.requests.size() > 1 || c.provider != CloudProvider::googleDrive) {
      EXPECT_EQ(fileBytes, c.size);
    }
    if (c.size == 20 * MiB) {
      const QJsonArray chunks = server.requestsTo("/upload/od1");
      EXPECT_EQ(chunks[0].toObject()["headers"].toObject()["Content-Range"].toString(), "bytes 0-10485759/20971520");
      EXPECT_EQ(chunks[1].toObject()["headers"].toObject()["Content-Range"].toString(),
                "bytes 10485760-20971519/20971520");
    }
    if (c.size == 250 * MiB) {
      const QJsonObject append = QJsonDocument::fromJson(server.requestsTo("/2/files/upload_session/append_v2")[0]
                                                             .toObject()["headers"]
                                                             .toObject()["Dropbox-API-Arg"]
                                                             .toString()
                                                             .toUtf8())
                                     .object();
      EXPECT_EQ(append["cursor"].toObject()["offset"].toInteger(), 100 * MiB);
      const QJsonObject finish = QJsonDocument::fromJson(server.requestsTo("/2/files/upload_session/finish")[0]
                                                             .toObject()["headers"]
                                                             .toObject()["Dropbox-API-Arg"]
                                                             .toString()
                                                             .toUtf8())
                                     .object();
      EXPECT_EQ(finish["cursor"].toObject()["offset"].toInteger(), 200 * MiB);
      EXPECT_EQ(finish["commit"].toObject()["path"].toString(), "/big.bin");
    }
    QFile::remove(path);
  }
}

// The destination folder already holds a file of the upload's name. Left to its default, the
// service replaces it (Graph's PUT and upload sessions do): the upload must say so, and the new
// item, never the old one, is what the queue then knows.
// An upload's bytes leave only once the list that says it began is on the disk (a run that ends
// without the drive's answer is then known at the next start), and that wait holds no window: with
// the list's disk taking no writes, the queue answers at once and nothing reaches the drive; once
// the disk takes writes again, the upload goes and completes.
TEST_F(TransferEngineTest, AnUploadLeavesOnlyOnceTheListSaysItBegan) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  FrozenDisk disk(QFileInfo(TransferManager::tasksFilePath()).absolutePath());
  if (!disk.error().isEmpty()) GTEST_SKIP() << disk.error().toStdString();
  TransferManager::resetSharedForTesting();
  server.script(QJsonArray{
      rule("PUT", "/v1.0/me/drive/root:/small.bin:/content", 201, QJsonObject{{"id", "new"}, {"name", "small.bin"}})});
  const QString path = sparseFile("small.bin", 1000);
  disk.freeze(4000);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  QElapsedTimer took;
  took.start();
  const QUuid id = upload(CloudProvider::oneDrive, onedrive.id, path);
  EXPECT_LT(took.elapsed(), 1000) << "the queue waited for the disk";
  QTest::qWait(300);
  EXPECT_TRUE(server.log().isEmpty()) << "bytes left before the list said the upload began";
  disk.thaw();
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed) << queue().task(id)->errorDescription.value_or("").toStdString();
  EXPECT_EQ(server.log().size(), 1);
  QFile::remove(path);
}

// The desktop draws a notice as plain text: the file's name goes isolated, its bidirectional
// controls shown, so that it turns none of Korvale's words around and disguises no extension.
TEST_F(TransferEngineTest, TheNoticeOfADoneUploadKeepsItsNameApartFromItsWords) {
  NotificationServiceMock notifications;
  ASSERT_TRUE(notifications.isReady()) << notifications.failure().toStdString();
  UserNotifications::setSharedBusForTesting(notifications.bus());
  SignedInAccount dropbox(CloudProvider::dropbox);
  server.script(acceptingRules());
  const QString path = writeFile(privateHome() + "/invoice\u202Egpj.exe", "x");
  const QUuid id = upload(CloudProvider::dropbox, dropbox.id, path);
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed) << queue().task(id)->errorDescription.value_or("").toStdString();
  ASSERT_TRUE(notifications.waitForNotices(1));
  EXPECT_EQ(notifications.notices()[0].title, "Upload Complete");
  EXPECT_EQ(notifications.notices()[0].body,
            "\u2068invoice\u2039RLO\u203Agpj.exe\u2069 was successfully uploaded to cloud.");
}

TEST_F(TransferEngineTest, AnUploadBesideAFileOfTheSameNameNeverReplacesIt) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  struct Case {
    const char* name;
    CloudProvider provider;
    QString account;
    QString file;
    qint64 size;
    QJsonArray rules;  // the answer to a request that keeps the old file first, then the replacing one
  };
  const Case cases[] = {
      {"onedrive simple",
       CloudProvider::oneDrive,
       onedrive.id,
       "small.bin",
       1000,
       {with(rule("PUT", "/v1.0/me/drive/root:/small.bin:/content", 201,
                  QJsonObject{{"id", "new"}, {"name", "small 1.bin"}}),
             "query_contains", "@microsoft.graph.conflictBehavior=rename"),
        rule("PUT", "/v1.0/me/drive/root:/small.bin:/content", 200,
             QJsonObject{{"id", "old"}, {"name", "small.bin"}})}},
      {"onedrive session",
       CloudProvider::oneDrive,
       onedrive.id,
       "big.bin",
       5 * MiB,
       {with(rule("POST", "/v1.0/me/drive/root:/big.bin:/createUploadSession", 200,
                  QJsonObject{{"uploadUrl", "{base}/upload/keep"}}),
             "body_contains", R"("@microsoft.graph.conflictBehavior":"rename")"),
        rule("POST", "/v1.0/me/drive/root:/big.bin:/createUploadSession", 200,
             QJsonObject{{"uploadUrl", "{base}/upload/replace"}}),
        rule("PUT", "/upload/keep", 201, QJsonObject{{"id", "new"}}),
        rule("PUT", "/upload/replace", 200, QJsonObject{{"id", "old"}})}},
      {"dropbox simple",
       CloudProvider::dropbox,
       dropbox.id,
       "small.bin",
       1000,
       {with(rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "new"}}), "header_contains",
             QJsonArray{"Dropbox-API-Arg", R"("autorename":true,"mode":"add")"}),
        rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "old"}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.rules);
    const QString path = sparseFile(c.file, c.size);
    const QUuid id = upload(c.provider, c.account, path);
    ASSERT_EQ(waitForEnd(id), TransferStatus::completed)
        << queue().task(id)->errorDescription.value_or("").toStdString();
    CloudTempFileManager::shared().waitForCacheQueue();
    for (const QString& itemID : {QString("new"), QString("old")}) {
      const auto item = FileItem::make(cloudItemURL(c.provider, c.account, itemID), c.file, false, std::nullopt,
                                       "Document", c.size, std::nullopt, std::nullopt);
      EXPECT_EQ(QFile::exists(CloudTempFileManager::shared().cachePath(*item).value_or("")), itemID == "new")
          << itemID.toStdString();
    }
    QFile::remove(path);
  }
}

// A Google Workspace file has no bytes of its own: copied to another drive it travels as its
// export, and the queue's row, the carrier and the file the other drive gets bear that format's
// name, so that the row shows its kind and the copy opens.
TEST_F(TransferEngineTest, AWorkspaceFileIsCopiedToAnotherDriveAsItsExport) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  struct Case {
    const char* mimeType;
    QString name;
    QString copiedName;
  } cases[] = {
      {"application/vnd.google-apps.document", "Budget", "Budget.docx"},
      {"application/vnd.google-apps.spreadsheet", "Budget", "Budget.xlsx"},
      {"application/vnd.google-apps.presentation", "Budget", "Budget.pptx"},
      {"application/vnd.google-apps.drawing", "Plan.png", "Plan.png"},
      {"application/pdf", "Budget", "Budget"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mimeType);
    server.reset();
    const QString id = QString("DOC%1").arg(++number);
    // Listed as the service lists it: a Workspace file has no size.
    const FileItemPtr listed =
        GoogleDriveProvider::toFileItem(QJsonObject{{"id", id}, {"name", c.name}, {"mimeType", c.mimeType}}, google.id);
    ASSERT_TRUE(listed);
    const bool workspace = QString(c.mimeType).contains("google-apps");
    server.script({rawRule("GET", "/drive/v3/files/" + id + (workspace ? "/export" : ""), 200, "the bytes"),
                   rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:new"}, {"name", c.copiedName}})});
    ASSERT_TRUE(queue().enqueueCrossCloudCopy(listed->name, id, CloudProvider::googleDrive, google.id,
                                              folderURL(CloudProvider::dropbox, dropbox.id, "root"), "root",
                                              CloudProvider::dropbox, dropbox.id, listed->size.value_or(0)));
    const QUuid task = last().id;
    EXPECT_EQ(last().fileName, c.copiedName);
    EXPECT_TRUE(last().localURL.lastPathComponent().endsWith("_" + c.copiedName));
    ASSERT_EQ(waitForEnd(task), TransferStatus::completed)
        << queue().task(task)->errorDescription.value_or("").toStdString();
    const QJsonArray uploads = server.requestsTo("/2/files/upload");
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject request = uploads[0].toObject();
    const QJsonObject argument =
        QJsonDocument::fromJson(request["headers"].toObject()["Dropbox-API-Arg"].toString().toUtf8()).object();
    EXPECT_EQ(argument["path"].toString(), "/" + c.copiedName);
    EXPECT_EQ(request["body"].toString(), "the bytes");
  }
}

// A copy queued before a restart knows its Workspace file by id alone, with no listing of this run
// behind it: the service's "fileNotDownloadable" refusal has the queue ask the item's type once and
// copy its export. Any other refusal, or a type with bytes of its own, fails with the service's words.
TEST_F(TransferEngineTest, AWorkspaceFileNotListedInThisRunIsStillCopiedAsItsExport) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  const QString notDownloadable =
      R"({"error":{"code":403,"message":"Only files with binary content can be downloaded. Use Export with Docs )"
      R"(Editors files.","errors":[{"reason":"fileNotDownloadable","message":"Only files with binary content )"
      R"(can be downloaded."}]}})";
  const QString noRights =
      R"({"error":{"code":403,"message":"The user does not have sufficient permissions for this file.",)"
      R"("errors":[{"reason":"insufficientFilePermissions"}]}})";
  struct Case {
    const char* name;
    QString refusal;
    QString type;  // the type the item's record gives; empty: never asked
    TransferStatus status;
    QString error;
  } cases[] = {
      {"a Workspace document", notDownloadable, "application/vnd.google-apps.document", TransferStatus::completed, ""},
      {"a refusal of another reason", noRights, "", TransferStatus::failed,
       "The user does not have sufficient permissions for this file."},
      {"a stored file after all", notDownloadable, "application/pdf", TransferStatus::failed,
       "Only files with binary content can be downloaded. Use Export with Docs Editors files."},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    const QString id = QString("RESTORED%1").arg(++number);
    server.script({rawRule("GET", "/drive/v3/files/" + id + "/export", 200, "the bytes"),
                   [&] {
                     QJsonObject media = rawRule("GET", "/drive/v3/files/" + id, 403, c.refusal);
                     media["query_contains"] = "alt=media";
                     return media;
                   }(),
                   [&] {
                     QJsonObject type = rule("GET", "/drive/v3/files/" + id, 200, QJsonObject{{"mimeType", c.type}});
                     type["query_contains"] = "fields=mimeType";
                     return type;
                   }(),
                   rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:new"}, {"name", "Budget.docx"}})});
    ASSERT_TRUE(queue().enqueueCrossCloudCopy("Budget.docx", id, CloudProvider::googleDrive, google.id,
                                              folderURL(CloudProvider::dropbox, dropbox.id, "root"), "root",
                                              CloudProvider::dropbox, dropbox.id, 0));
    const QUuid task = last().id;
    ASSERT_EQ(waitForEnd(task), c.status) << queue().task(task)->errorDescription.value_or("").toStdString();
    const QString error = queue().task(task)->errorDescription.value_or("");
    EXPECT_EQ(error.isEmpty(), c.error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    int typeAsked = 0;
    for (const QJsonValue& request : server.requestsTo("/drive/v3/files/" + id))
      typeAsked += request.toObject()["query"].toString().contains("fields=mimeType") ? 1 : 0;
    EXPECT_EQ(typeAsked, c.type.isEmpty() ? 0 : 1);
    const QJsonArray uploads = server.requestsTo("/2/files/upload");
    ASSERT_EQ(uploads.size(), c.status == TransferStatus::completed ? 1 : 0);
    if (!uploads.isEmpty()) {
      EXPECT_EQ(uploads[0].toObject()["body"].toString(), "the bytes");
    }
  }
}

// A Workspace file has no size of its own: each export is as long as its answer makes it. A copy
// whose upload failed, retried after the document got shorter, takes the new export whole, though
// the queue measured the first export's carrier (an export is sent without a length).
TEST_F(TransferEngineTest, ARetriedCopyOfAWorkspaceFileTakesItsNewExportWhole) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  const FileItemPtr listed = GoogleDriveProvider::toFileItem(
      QJsonObject{{"id", "SHRUNK1"}, {"name", "Minutes"}, {"mimeType", "application/vnd.google-apps.document"}},
      google.id);
  ASSERT_TRUE(listed);
  const auto exportOf = [](qint64 size) {
    return QJsonObject{
        {"method", "GET"}, {"path", "/drive/v3/files/SHRUNK1/export"}, {"body_size", size}, {"no_length", true}};
  };
  server.script({exportOf(70000),
                 rule("POST", "/2/files/upload", 409, QJsonObject{{"error_summary", "path/insufficient_space/."}})});
  ASSERT_TRUE(queue().enqueueCrossCloudCopy(listed->name, "SHRUNK1", CloudProvider::googleDrive, google.id,
                                            folderURL(CloudProvider::dropbox, dropbox.id, "root"), "root",
                                            CloudProvider::dropbox, dropbox.id, listed->size.value_or(0)));
  const QUuid task = last().id;
  ASSERT_EQ(waitForEnd(task), TransferStatus::failed);

  server.reset();
  server.script(
      {exportOf(50000), rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:new"}, {"name", "Minutes.docx"}})});
  queue().resumeTask(task);
  ASSERT_EQ(waitForEnd(task), TransferStatus::completed)
      << queue().task(task)->errorDescription.value_or("").toStdString();
  const QJsonArray uploads = server.requestsTo("/2/files/upload");
  ASSERT_EQ(uploads.size(), 1);
  EXPECT_EQ(uploads[0].toObject()["body_size"].toInteger(), 50000);
}

// What each answer does to each route: the final status, the reason, and whether the new item
// enters the download cache.
TEST_F(TransferEngineTest, AnswersDecideTheOutcomeOfEveryRoute) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  enum Answer { ok, refreshThenOk, unauthorizedTwice, forbiddenJson, serverError, dropped };
  struct Route {
    const char* name;
    CloudProvider provider;
    QString account;
    QString file;
    qint64 size;
    QString method, path, query;  // the first request, the one each answer is given to
    QString tokenPath;
  };
  const std::vector<Route> routes = {
      {"google simple", CloudProvider::googleDrive, google.id, "small.bin", 1000, "POST", "/upload/drive/v3/files",
       "uploadType=multipart", "/token"},
      {"onedrive session", CloudProvider::oneDrive, onedrive.id, "big.bin", 5 * MiB, "POST",
       "/v1.0/me/drive/root:/big.bin:/createUploadSession", "", "/common/oauth2/v2.0/token"},
      {"dropbox simple", CloudProvider::dropbox, dropbox.id, "small.bin", 1000, "POST", "/2/files/upload", "",
       "/oauth2/token"},
  };
  for (const Route& route : routes) {
    for (Answer answer : {ok, refreshThenOk, unauthorizedTwice, forbiddenJson, serverError, dropped}) {
      SCOPED_TRACE(std::string(route.name) + " answer " + std::to_string(answer));
      server.reset();
      KeychainManager::shared().save("access-1", "access_token", route.provider, route.account);
      QJsonObject first =
          rule(route.method, route.path, 401, QJsonObject{{"error", QJsonObject{{"message", "expired"}}}});
      if (!route.query.isEmpty()) first["query_contains"] = route.query;
      QJsonArray rules;
      switch (answer) {
        case ok:
          break;
        case refreshThenOk:
          rules = {once(first), rule("POST", route.tokenPath, 200, QJsonObject{{"access_token", "access-2"}})};
          break;
        case unauthorizedTwice:
          rules = {first, rule("POST", route.tokenPath, 200, QJsonObject{{"access_token", "access-2"}})};
          break;
        case forbiddenJson:
          first["status"] = 403;
          first["json"] = QJsonObject{{"error", QJsonObject{{"message", "The user has not granted access."}}}};
          rules = {first};
          break;
        case serverError:
          first["status"] = 500;
          rules = {first};
          break;
        case dropped:
          first["status"] = 200;
          first["drop_mid_body"] = true;
          rules = {first};
          break;
      }
      for (const auto& r : acceptingRules(1)) rules.append(r);
      server.script(rules);
      const QString path = sparseFile(route.file, route.size);
      const int before = completions;
      const QUuid id = upload(route.provider, route.account, path);
      const TransferStatus status = waitForEnd(id);
      const TransferTask* task = queue().task(id);
      const bool succeeds = answer == ok || answer == refreshThenOk;
      EXPECT_EQ(status, succeeds ? TransferStatus::completed : TransferStatus::failed);
      EXPECT_EQ(completions, before + (succeeds ? 1 : 0));
      if (!succeeds) {
        ASSERT_TRUE(task->errorDescription);
        EXPECT_FALSE(task->errorDescription->isEmpty());
      }
      if (answer == forbiddenJson) {
        EXPECT_TRUE(task->errorDescription->contains("The user has not granted access."));
      }
      if (answer == serverError) {
        EXPECT_TRUE(task->errorDescription->contains("HTTP 500"));
      }
      EXPECT_EQ(server.requestsTo(route.tokenPath).size(),
                answer == refreshThenOk || answer == unauthorizedTwice ? 1 : 0);
      QFile::remove(path);
    }
  }
}

TEST_F(TransferEngineTest, ADownloadIsPlacedInTheCacheOnlyWhenItSucceeds) {
  SignedInAccount google(CloudProvider::googleDrive);
  const qint64 size = 300000;
  struct Case {
    const char* name;
    QJsonObject answer;
    TransferStatus status;
    qint64 listedSize = 0;  // 0: the queue was given none
  };
  const Case cases[] = {
      {"whole", QJsonObject{{"body_size", size}}, TransferStatus::completed},
      {"nolength", QJsonObject{{"body_size", size}, {"no_length", true}}, TransferStatus::completed},
      {"nolength-listed", QJsonObject{{"body_size", size}, {"no_length", true}}, TransferStatus::completed, size},
      {"refused", QJsonObject{{"status", 403}, {"json", QJsonObject{{"error", QJsonObject{{"message", "no"}}}}}},
       TransferStatus::failed},
      {"dropped", QJsonObject{{"body_size", size}, {"drop_after", 1000}}, TransferStatus::failed},
      // Without a length the close of the connection ends the answer: only the listed size tells
      // that the file is not whole.
      {"nolength-dropped", QJsonObject{{"body_size", size}, {"no_length", true}, {"drop_after", 100000}},
       TransferStatus::failed, size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    QJsonObject answer = c.answer;
    answer["method"] = "GET";
    answer["path"] = QString("/drive/v3/files/item-") + c.name;
    server.script(answer);
    int downloaded = 0;
    QObject watcher;
    Notifications::observeCloudDownloadDidComplete(&watcher, [&](const QString& remoteID) {
      if (remoteID == QString("item-") + c.name) ++downloaded;
    });
    ASSERT_TRUE(queue().enqueue(Url::fromLocalFile(privateHome() + "/" + c.name + ".bin"), TransferType::download,
                                std::nullopt, QString("item-") + c.name, CloudProvider::googleDrive, google.id,
                                c.listedSize));
    const QUuid id = last().id;
    EXPECT_EQ(waitForEnd(id), c.status);
    const auto item =
        FileItem::make(cloudItemURL(CloudProvider::googleDrive, google.id, QString("item-") + c.name),
                       QString(c.name) + ".bin", false, std::nullopt, "Document", size, std::nullopt, std::nullopt);
    CloudTempFileManager::shared().waitForCacheQueue();
    const auto cached = CloudTempFileManager::shared().cachePath(*item);
    ASSERT_TRUE(cached);
    EXPECT_EQ(QFile::exists(*cached), c.status == TransferStatus::completed);
    if (c.status == TransferStatus::completed) {
      EXPECT_EQ(QFileInfo(*cached).size(), size);
    }
    EXPECT_EQ(downloaded, c.status == TransferStatus::completed ? 1 : 0);
    // The preserved copy never stays behind.
    EXPECT_FALSE(
        QFile::exists(*TempFolder::path() + "/korvale_dl_safe_" + id.toString(QUuid::WithoutBraces).toUpper()));
  }
}

// A download whose disk fills up (the private folders of the user's cache, where a download is
// written before the cache takes it) fails with the system's reason and leaves no partial file.
TEST_F(TransferEngineTest, ADownloadOntoAFullDiskFailsWithItsReasonAndLeavesNothing) {
  test::SmallDisk disk(64 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  qputenv("XDG_CACHE_HOME", disk.path().toUtf8());  // the next test's private home sets it again
  SignedInAccount google(CloudProvider::googleDrive);
  server.script(QJsonObject{{"method", "GET"}, {"path", "/drive/v3/files/item-big"}, {"body_size", 1000000}});
  ASSERT_TRUE(queue().enqueue(Url::fromLocalFile(privateHome() + "/big.bin"), TransferType::download, std::nullopt,
                              "item-big", CloudProvider::googleDrive, google.id, 0));
  const QUuid id = last().id;
  EXPECT_EQ(waitForEnd(id), TransferStatus::failed);
  const TransferTask* task = queue().task(id);
  ASSERT_TRUE(task && task->errorDescription);
  EXPECT_TRUE(task->errorDescription->contains(QString::fromLocal8Bit(strerror(ENOSPC))))
      << task->errorDescription->toStdString();
  CloudTempFileManager::shared().waitForCacheQueue();
  QStringList left;
  for (QDirIterator it(disk.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
       it.hasNext();)
    left << it.next();
  EXPECT_EQ(left, QStringList());
}

// Pause stops the bytes at once; Resume goes on from the bytes the service confirmed; the file
// arrives whole.
TEST_F(TransferEngineTest, PauseStopsTheBytesAndResumeGoesOnFromTheSession) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  // Slow chunks, so that the test acts in the middle of the second one.
  server.script(paced(acceptingRules(3), "/upload/od1", 8 * MiB));
  const QString path = writeFile(privateHome() + "/big.bin", QByteArray(25 * MiB, 'k'));
  const QUuid id = upload(CloudProvider::oneDrive, onedrive.id, path);
  ASSERT_TRUE(waitForBytes(id, 12 * MiB));
  queue().pauseTask(id);
  EXPECT_EQ(queue().task(id)->status, TransferStatus::paused);
  // The server records the broken chunk once it has read what was already on its way.
  ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/upload/od1").size() == 2; }, 20000));
  const qint64 atPause = receivedBytes();
  waitUntil([] { return false; }, 700);
  EXPECT_EQ(receivedBytes(), atPause);  // no byte after the pause

  queue().resumeTask(id);
  EXPECT_EQ(queue().task(id)->status, TransferStatus::transferring);
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed);
  EXPECT_EQ(completions, 1);
  // The first chunk was accepted before the pause: it is not sent again.
  QStringList ranges;
  for (const auto& chunk : server.requestsTo("/upload/od1"))
    ranges << chunk.toObject()["headers"].toObject()["Content-Range"].toString();
  EXPECT_EQ(ranges.count("bytes 0-10485759/26214400"), 1);
  EXPECT_EQ(ranges.last(), "bytes 20971520-26214399/26214400");
  // Every accepted range holds the file's bytes.
  const QJsonArray chunks = server.requestsTo("/upload/od1");
  const QJsonObject lastChunk = chunks.last().toObject();
  EXPECT_EQ(lastChunk["body_sha256"].toString(), digestOfRange(path, 20 * MiB, 5 * MiB));
}

// A large upload paused in the middle of a part resumes from what the service holds, which may be
// more than this run saw confirmed (a part can arrive although its answer does not): Google Drive
// answers a status query with 308 and the Range it holds, a OneDrive session with the ranges it
// still expects, Dropbox names its offset when a part is sent from another one. Bytes it holds
// already are refused when sent again.
TEST_F(TransferEngineTest, AResumedUploadGoesOnFromWhatTheServiceHolds) {
  struct Case {
    CloudProvider provider;
    qint64 size;
    QString pacedPath;
    qint64 pauseAt;
    int loggedAtPause;  // requests to the paced path, the broken one included
    QJsonArray afterPause;
    QString lastRequest;
  } cases[] = {
      {CloudProvider::googleDrive, 20 * MiB, "/upload/session/g1", 6 * MiB, 1,
       QJsonArray{with(with(rawRule("PUT", "/upload/session/g1", 308, ""), "header_contains",
                            QJsonArray{"Content-Range", "bytes */"}),
                       "headers", QJsonObject{{"Range", "bytes=0-8388607"}}),
                  with(rule("PUT", "/upload/session/g1", 200, QJsonObject{{"id", "g-new"}}), "header_contains",
                       QJsonArray{"Content-Range", "bytes 8388608-20971519/20971520"}),
                  rule("PUT", "/upload/session/g1", 400, QJsonObject{{"error", "bytes sent twice"}})},
       "PUT /upload/session/g1 bytes 8388608-20971519/20971520"},
      {CloudProvider::oneDrive, 25 * MiB, "/upload/od1", 12 * MiB, 2,
       QJsonArray{rule("GET", "/upload/od1", 200, QJsonObject{{"nextExpectedRanges", QJsonArray{"20971520-"}}}),
                  with(rule("PUT", "/upload/od1", 201, QJsonObject{{"id", "o-new"}}), "header_contains",
                       QJsonArray{"Content-Range", "bytes 20971520-26214399/26214400"}),
                  rule("PUT", "/upload/od1", 416, QJsonObject{{"error", QJsonObject{{"code", "invalidRange"}}}})},
       "PUT /upload/od1 bytes 20971520-26214399/26214400"},
      {CloudProvider::dropbox, 250 * MiB, "/2/files/upload_session/append_v2", 110 * MiB, 1,
       QJsonArray{
           with(rule("POST", "/2/files/upload_session/append_v2", 409,
                     QJsonObject{{"error_summary", "incorrect_offset/.."},
                                 {"error", QJsonObject{{".tag", "incorrect_offset"}, {"correct_offset", 200 * MiB}}}}),
                "header_contains", QJsonArray{"Dropbox-API-Arg", "\"offset\":104857600"}),
           with(rule("POST", "/2/files/upload_session/finish", 200, QJsonObject{{"id", "id:d-new"}}), "header_contains",
                QJsonArray{"Dropbox-API-Arg", "\"offset\":209715200"}),
           rule("POST", "/2/files/upload_session/finish", 409,
                QJsonObject{{"error_summary", "lookup_failed/incorrect_offset/.."}})},
       "POST /2/files/upload_session/finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.provider).toStdString());
    server.reset();
    SignedInAccount account(c.provider);
    server.script(paced(acceptingRules(3), c.pacedPath, 8 * MiB));
    const QUuid id = upload(c.provider, account.id, sparseFile("big.bin", c.size));
    ASSERT_TRUE(waitForBytes(id, c.pauseAt));
    queue().pauseTask(id);
    // What the service holds now is its own to say: the rules after the pause answer as it would.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(c.pacedPath).size() == c.loggedAtPause; }, 20000));
    server.reset();
    server.script(c.afterPause);
    queue().resumeTask(id);
    ASSERT_EQ(waitForEnd(id), TransferStatus::completed)
        << queue().task(id)->errorDescription.value_or("").toStdString();
    const QJsonObject last = server.log().last().toObject();
    QString lastRequest = last["method"].toString() + " " + last["path"].toString();
    const QString range = last["headers"].toObject()["Content-Range"].toString();
    if (!range.isEmpty()) lastRequest += " " + range;
    EXPECT_EQ(lastRequest, c.lastRequest);
  }
}

// Against drives that keep what their sessions are sent: a part arrives whole but its answer never
// does (the user pauses while the drive is still answering). The resumed upload goes on from what
// the drive holds, told as each service tells it (Google Drive's 308 and Range, a OneDrive
// session's next expected ranges, Dropbox's incorrect_offset with the correct offset when the part
// is sent again), and the drive ends up with the file byte for byte, once.
TEST_F(TransferEngineTest, AnUploadResumedAfterAPartWhoseAnswerWasLostLandsWhole) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  struct Case {
    CloudProvider provider;
    qint64 size;
    QString heldPath;  // the part whose answer is held back
    QJsonArray heldHeader;
  } cases[] = {
      {CloudProvider::googleDrive, 12 * MiB, "/upload/drive/v3/files", {"Content-Type", "application/octet-stream"}},
      {CloudProvider::oneDrive, 25 * MiB, "/upload/graph/1", {"Content-Range", "bytes 10485760-"}},
      {CloudProvider::dropbox, 250 * MiB, "/2/files/upload_session/append_v2", {"Dropbox-API-Arg", "session"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.provider).toStdString());
    server.reset();
    SignedInAccount account(c.provider);
    QJsonObject held{{"method", c.provider == CloudProvider::dropbox ? "POST" : "PUT"},
                     {"path", c.heldPath},
                     {"pace_only", true},
                     {"answer_delay", 30},
                     {"header_contains", c.heldHeader},
                     {"times", 1}};
    server.script(held);
    const QString path = markedFile("big.bin", c.size);
    const QUuid id = upload(c.provider, account.id, path);
    // The held part was read whole: the drive holds it, its answer waits.
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const auto& request : server.requestsTo(c.heldPath))
            if (request.toObject()["method"] == held["method"] &&
                request.toObject()["headers"].toObject()[c.heldHeader[0].toString()].toString().contains(
                    c.heldHeader[1].toString()))
              return true;
          return false;
        },
        60000));
    queue().pauseTask(id);
    const int before = server.log().size();
    queue().resumeTask(id);
    ASSERT_EQ(waitForEnd(id), TransferStatus::completed)
        << queue().task(id)->errorDescription.value_or("").toStdString();
    const QJsonObject landed = server.tree(rawValue(c.provider)).value("big.bin").toObject();
    EXPECT_EQ(landed["size"].toInteger(), c.size);
    EXPECT_EQ(landed["sha256"].toString(), digestOfRange(path, 0, c.size));
    EXPECT_EQ(server.tree(rawValue(c.provider)).size(), 1);
    // The resumed run did not start over (Dropbox learns its offset only by sending a part again).
    qint64 resent = 0;
    const QJsonArray all = server.log();
    for (int i = before; i < all.size(); ++i) resent += all[i].toObject()["body_size"].toInteger();
    EXPECT_LT(resent, c.size);
  }
}

// A large upload that failed partway (the drive refused a part) keeps its session: Retry asks the
// drive where it stands, as Resume does after a pause, and sends only what it lacks; the drive ends
// up with the file byte for byte, from the one session.
TEST_F(TransferEngineTest, ARetriedLargeUploadGoesOnInItsSessionFromWhatTheDriveHolds) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  struct Case {
    CloudProvider provider;
    qint64 size;
    QJsonObject refusal;    // the part the drive refuses once
    QString sessionOpened;  // the request that opens a session
    bool holdsBytes;        // the drive held bytes of the session when it failed
  } cases[] = {
      {CloudProvider::googleDrive, 12 * MiB,
       once(rule("PUT", "/upload/drive/v3/files", 400, QJsonObject{{"error", QJsonObject{{"message", "Bad part"}}}})),
       "uploadType=resumable", false},
      {CloudProvider::oneDrive, 25 * MiB,
       once(with(rule("PUT", "/upload/graph/1", 400, QJsonObject{{"error", QJsonObject{{"message", "Bad part"}}}}),
                 "header_contains", QJsonArray{"Content-Range", "bytes 20971520-"})),
       "createUploadSession", true},
      {CloudProvider::dropbox, 250 * MiB,
       once(rule("POST", "/2/files/upload_session/finish", 409, QJsonObject{{"error_summary", "other/.."}})),
       "upload_session/start", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.provider).toStdString());
    server.reset();
    SignedInAccount account(c.provider);
    server.script(c.refusal);
    const QString path = markedFile("big.bin", c.size);
    const QUuid id = upload(c.provider, account.id, path);
    ASSERT_EQ(waitForEnd(id), TransferStatus::failed);
    EXPECT_TRUE(queue().task(id)->errorDescription.value_or("").startsWith("The server refused the transfer"))
        << queue().task(id)->errorDescription.value_or("").toStdString();

    const int before = server.log().size();
    queue().resumeTask(id);
    ASSERT_EQ(waitForEnd(id), TransferStatus::completed)
        << queue().task(id)->errorDescription.value_or("").toStdString();
    const QJsonObject landed = server.tree(rawValue(c.provider)).value("big.bin").toObject();
    EXPECT_EQ(landed["size"].toInteger(), c.size);
    EXPECT_EQ(landed["sha256"].toString(), digestOfRange(path, 0, c.size));
    int sessions = 0;
    qint64 resent = 0;
    const QJsonArray all = server.log();
    for (int i = 0; i < all.size(); ++i) {
      const QJsonObject request = all[i].toObject();
      if (request["method"] == "POST" &&
          (request["path"].toString() + "?" + request["query"].toString()).contains(c.sessionOpened))
        ++sessions;
      if (i >= before) resent += request["body_size"].toInteger();
    }
    EXPECT_EQ(sessions, 1) << "the retry went on in the session of the failed run";
    if (c.holdsBytes) {
      EXPECT_LT(resent, c.size);
    }
  }
}

// A part of a Google Drive or OneDrive session answered with a server error is not the end of the
// upload: after the pause any refused call takes, the session is asked where it stands and the
// upload goes on from there. A server that keeps failing ends it after as many tries as any call.
TEST_F(TransferEngineTest, ASessionPartAnsweredWithAServerErrorGoesOnAfterAPause) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  const QJsonObject backendError{{"error", QJsonObject{{"code", 503}, {"message", "Backend Error"}}}};
  struct Case {
    const char* name;
    CloudProvider provider;
    qint64 size;
    QJsonObject failing;  // the part answered with a server error
    QString query;        // how the session is asked where it stands: method and path
    TransferStatus ends;
  } cases[] = {
      {"Google Drive, once", CloudProvider::googleDrive, 12 * MiB,
       once(rule("PUT", "/upload/drive/v3/files", 503, backendError)), "PUT /upload/drive/v3/files",
       TransferStatus::completed},
      {"OneDrive, once", CloudProvider::oneDrive, 25 * MiB,
       once(with(rule("PUT", "/upload/graph/1", 503, backendError), "header_contains",
                 QJsonArray{"Content-Range", "bytes 10485760-"})),
       "GET /upload/graph/1", TransferStatus::completed},
      {"OneDrive, every time", CloudProvider::oneDrive, 25 * MiB,
       once(with(rule("PUT", "/upload/graph/1", 503, backendError), "header_contains",
                 QJsonArray{"Content-Range", "bytes 10485760-"}),
            100),
       "GET /upload/graph/1", TransferStatus::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    SignedInAccount account(c.provider);
    server.script(c.failing);
    const QString path = sparseFile("big.bin", c.size);
    const QUuid id = upload(c.provider, account.id, path);
    ASSERT_EQ(waitForEnd(id), c.ends) << queue().task(id)->errorDescription.value_or("").toStdString();
    int queries = 0;
    int failedParts = 0;
    for (const auto& entry : server.log()) {
      const QJsonObject request = entry.toObject();
      const QString range = request["headers"].toObject()["Content-Range"].toString();
      if (request["method"].toString() + " " + request["path"].toString() == c.query &&
          (request["method"] == "GET" || range.startsWith("bytes */")))
        ++queries;
      if (request["method"] == "PUT" && request["body_size"].toInteger() > 0 &&
          (c.provider == CloudProvider::googleDrive || range.startsWith("bytes 10485760-")))
        ++failedParts;
    }
    if (c.ends == TransferStatus::completed) {
      EXPECT_EQ(queries, 1);
      EXPECT_EQ(server.tree(rawValue(c.provider)).value("big.bin").toObject()["size"].toInteger(), c.size);
    } else {
      EXPECT_EQ(failedParts, CloudRetry::kMaxTries);
      EXPECT_EQ(queue().task(id)->errorDescription, "The server refused the transfer (HTTP 503): Backend Error");
    }
  }
}

// Against a drive that keeps what it is sent: a file too large for one request goes through a
// resumable session and lands, while the same file sent in one request is refused by the service.
TEST_F(TransferEngineTest, AFileTooLargeForOneRequestLandsThroughItsSession) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  SignedInAccount google(CloudProvider::googleDrive);
  const QString path = sparseFile("big.bin", 6 * MiB);
  const QUuid id = upload(CloudProvider::googleDrive, google.id, path);
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed) << queue().task(id)->errorDescription.value_or("").toStdString();
  EXPECT_TRUE(server.tree("gdrive").contains("big.bin"));

  Answer<CloudTransferRequests::CloudUploadPreparation> prepared;
  CloudTransferRequests::prepareUpload({"gdrive", google.id, "root", "again.bin", path},
                                       [&](auto r) { prepared.set(r); });
  CloudTransferRequests::CloudUploadPreparation preparation = prepared.get();
  auto* single = std::get_if<CloudTransferRequests::CloudUploadRequest>(&preparation);
  ASSERT_TRUE(single);
  CloudBodyFile body;
  body.path = single->bodyPath;
  single->request.bodyFile = body;
  Answer<CloudResponse> answer;
  CloudHttp::shared().send(single->request, [&](CloudResponse r) { answer.set(std::move(r)); });
  EXPECT_EQ(answer.get().status, 413);
  QFile::remove(single->bodyPath);
  EXPECT_FALSE(server.tree("gdrive").contains("again.bin"));
}

TEST_F(TransferEngineTest, CancelStopsAnUploadAndLeavesNoTraceOrNotice) {
  SignedInAccount dropbox(CloudProvider::dropbox);
  server.script(paced(acceptingRules(), "/2/files/upload", 4 * MiB));
  const QString path = writeFile(privateHome() + "/small.bin", QByteArray(20 * MiB, 'c'));
  const QUuid id = upload(CloudProvider::dropbox, dropbox.id, path);
  ASSERT_TRUE(waitForBytes(id, 1));
  queue().cancelTask(id);
  EXPECT_FALSE(queue().task(id));
  ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/2/files/upload").size() == 1; }, 20000));
  const qint64 atCancel = receivedBytes();
  waitUntil([] { return false; }, 700);
  EXPECT_EQ(receivedBytes(), atCancel);
  EXPECT_LT(atCancel, 20 * MiB);
  EXPECT_EQ(completions, 0);
}

// A Google Drive upload cancelled while its session is being opened never sends the file.
TEST_F(TransferEngineTest, AGoogleUploadCancelledDuringItsMetadataRequestSendsNoFile) {
  SignedInAccount google(CloudProvider::googleDrive);
  QJsonArray rules = acceptingRules();
  QJsonObject slow = rules[1].toObject();
  slow["read_rate"] = 30;  // the small JSON body takes about a second to read
  rules[1] = slow;
  server.script(rules);
  const QString path = sparseFile("small.bin", 6 * MiB);
  const QUuid id = upload(CloudProvider::googleDrive, google.id, path);
  waitUntil([] { return false; }, 500);  // the session request is on its way
  queue().cancelTask(id);
  waitUntil([] { return false; }, 4000);  // long enough for the answer to have come
  EXPECT_TRUE(server.requestsTo("/upload/session/g1").isEmpty());
  EXPECT_EQ(completions, 0);
}

TEST_F(TransferEngineTest, AFileThatGrowsDuringItsUploadFailsAndRetryStartsOver) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  server.script(paced(acceptingRules(3), "/upload/od1", 8 * MiB));
  const QString path = writeFile(privateHome() + "/big.bin", QByteArray(25 * MiB, 'g'));
  const QUuid id = upload(CloudProvider::oneDrive, onedrive.id, path);
  ASSERT_TRUE(waitForBytes(id, 1 * MiB));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("grown");
  file.close();
  ASSERT_EQ(waitForEnd(id), TransferStatus::failed);
  EXPECT_EQ(queue().task(id)->errorDescription, "The file changed while it was being uploaded.");
  EXPECT_EQ(completions, 0);

  // Retry measures the file anew and sends it whole.
  server.reset();
  server.script(acceptingRules(3));
  queue().resumeTask(id);
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed);
  EXPECT_EQ(queue().task(id)->totalSize, 25 * MiB + 5);
  EXPECT_EQ(completions, 1);
}

TEST_F(TransferEngineTest, BadInputFailsItsTaskWithAReasonAndTheQueueGoesOn) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  server.script(acceptingRules());
  const QString good = sparseFile("small.bin", 1000);
  struct Case {
    const char* name;
    QString path;
    QString account;
    QString reasonStart;
  } cases[] = {
      {"missing file", privateHome() + "/gone.bin", onedrive.id, "The file \"gone.bin\" is no longer there."},
      {"no token", good, "nobody@example.com", "Not authenticated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(queue().enqueue(Url::fromLocalFile(c.path), TransferType::upload, std::nullopt, "root",
                                CloudProvider::oneDrive, c.account, 1000));
    const QUuid id = last().id;
    ASSERT_EQ(waitForEnd(id), TransferStatus::failed);
    EXPECT_TRUE(queue().task(id)->errorDescription->startsWith(c.reasonStart))
        << queue().task(id)->errorDescription->toStdString();
  }
  // Tasks queued behind failures still run.
  const QUuid after = upload(CloudProvider::oneDrive, onedrive.id, good);
  EXPECT_EQ(waitForEnd(after), TransferStatus::completed);
}

TEST_F(TransferEngineTest, ATaskThatWasRunningAtTheLastEndIsPausedWithItsReasonAndResumesOnce) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  const QString path = sparseFile("small.bin", 1000);
  TransferTask running;
  running.id = QUuid::createUuid();
  running.type = TransferType::upload;
  running.fileName = "small.bin";
  running.localURL = Url::fromLocalFile(path);
  running.remoteID = "root";
  running.accountID = onedrive.id;
  running.providerRawValue = "onedrive";
  running.totalSize = 1000;
  running.status = TransferStatus::transferring;
  ASSERT_TRUE(TransferTaskStore::save({running}));
  TransferManager::resetSharedForTesting();
  ASSERT_EQ(queue().tasks().size(), 1u);
  EXPECT_EQ(queue().tasks()[0].status, TransferStatus::paused);
  EXPECT_EQ(queue().tasks()[0].errorDescription, "Paused by system interruption");

  server.script(acceptingRules());
  queue().resumeTask(running.id);
  ASSERT_EQ(waitForEnd(running.id), TransferStatus::completed);
  EXPECT_EQ(server.requestsTo("/v1.0/me/drive/root:/small.bin:/content").size(), 1);
}

TEST_F(TransferEngineTest, AListThatCannotBeReadWholeIsKeptAsideAndTheReadableRecordsGoOn) {
  TransferTask good;
  good.id = QUuid::createUuid();
  good.fileName = "a.txt";
  good.localURL = Url::fromLocalFile("/nowhere/a.txt");
  good.providerRawValue = "onedrive";
  good.status = TransferStatus::completed;
  struct Case {
    const char* name;
    QByteArray contents;
    int readable;
  } cases[] = {
      {"not json", "{{{", 0},
      {"a bad record", "[" + QJsonDocument(good.toJson()).toJson(QJsonDocument::Compact) + R"(,{"id":"x"}])", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& old :
         QDir(QFileInfo(TransferManager::tasksFilePath()).absolutePath()).entryList({"*.corrupt-*"}))
      QFile::remove(QFileInfo(TransferManager::tasksFilePath()).absolutePath() + "/" + old);
    SetAsideFiles::takeAll();  // what earlier tests set aside was theirs to tell
    // What an earlier run left: its saves were all written before it ended.
    TransferTaskStore::waitForSaves();
    writeFile(TransferManager::tasksFilePath(), c.contents);
    TransferManager::resetSharedForTesting();
    EXPECT_EQ(static_cast<int>(queue().tasks().size()), c.readable);
    ASSERT_FALSE(queue().keptAsidePath().isEmpty());
    QFile aside(queue().keptAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), c.contents);  // nothing of it is lost
    // ... and the first main window says where it went.
    const QList<SetAsideFiles::Entry> told = SetAsideFiles::takeAll();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(SetAsideFiles::sentence(told.front()),
              "The transfer list could not be read and was set aside as \u201C" + queue().keptAsidePath() + "\u201D.");
  }
}

TEST_F(TransferEngineTest, AListThatCannotBeReadIsLeftAsItIsAndNeverSavedOver) {
  TransferTask kept;
  kept.id = QUuid::createUuid();
  kept.fileName = "kept.txt";
  kept.localURL = Url::fromLocalFile("/nowhere/kept.txt");
  kept.providerRawValue = "dropbox";
  kept.status = TransferStatus::failed;
  const QByteArray contents = QJsonDocument(QJsonArray{kept.toJson()}).toJson(QJsonDocument::Compact);
  const QString path = TransferTaskStore::filePath();
  writeFile(path, contents);
  SetAsideFiles::takeAll();  // what earlier tests set aside was theirs to tell

  // Nobody may not even look into the private home: the list is there, but unreadable.
  TransferTaskStore::Loaded loaded;
  runAsNobody([&] { loaded = TransferTaskStore::load(); });
  EXPECT_TRUE(loaded.leftUnreadable);
  EXPECT_TRUE(loaded.tasks.empty());
  EXPECT_TRUE(loaded.keptAsidePath.isEmpty());
  const QList<SetAsideFiles::Entry> told = SetAsideFiles::takeAll();
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(SetAsideFiles::sentence(told.front()),
            "The transfer list could not be read (Permission denied) and was left as it is in \u201C" + path +
                "\u201D. Nothing is saved over it until the file can be read: make it readable, then open Korvale "
                "again.");

  // The empty list of this run never replaces it.
  EXPECT_FALSE(TransferTaskStore::save({}));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), contents);
  file.close();
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"transfer_tasks.json*"}, QDir::Files),
            QStringList{"transfer_tasks.json"});

  // Readable again at the next start: the list is back, and saves go on.
  ASSERT_EQ(TransferTaskStore::load().tasks.size(), 1u);
  EXPECT_TRUE(TransferTaskStore::save({}));
}

TEST_F(TransferEngineTest, TheListOfAnOlderVersionMovesFromTheSettingsIntoTheFile) {
  TransferTask old;
  old.id = QUuid::createUuid();
  old.fileName = "old.txt";
  old.localURL = Url::fromLocalFile("/nowhere/old.txt");
  old.providerRawValue = "dropbox";
  old.status = TransferStatus::failed;
  const QByteArray data = QJsonDocument(QJsonArray{old.toJson()}).toJson(QJsonDocument::Compact);
  UserDefaults::standard().setData("com.korvale.transfer_tasks", data);
  TransferManager::resetSharedForTesting();
  ASSERT_EQ(queue().tasks().size(), 1u);
  EXPECT_EQ(queue().tasks()[0].id, old.id);
  EXPECT_FALSE(UserDefaults::standard().contains("com.korvale.transfer_tasks"));
  TransferManager::resetSharedForTesting();
  EXPECT_EQ(queue().tasks().size(), 1u);
}

// Which task an item in a pane shows: downloads on their local file, anything on a cloud item by
// its id, uploads by name in their destination folder; the first queued wins.
TEST_F(TransferEngineTest, AnItemFindsTheTaskThatConcernsIt) {
  std::vector<TransferTask> tasks;
  const auto make = [&](TransferType type, const QString& name, const QString& local, const QString& remoteID,
                        std::optional<Url> folder) {
    TransferTask task;
    task.id = QUuid::createUuid();
    task.type = type;
    task.fileName = name;
    task.localURL = Url::fromLocalFile(local);
    task.remoteID = remoteID;
    task.accountID = "A";
    task.providerRawValue = "gdrive";
    task.destinationFolderURL = folder;
    task.totalSize = 100;
    task.bytesTransferred = 25;
    task.status = TransferStatus::paused;
    tasks.push_back(task);
    return task.id;
  };
  const Url folder = cloudItemURL(CloudProvider::googleDrive, "A", "F1");
  const QUuid up = make(TransferType::upload, "up.txt", "/home/u/up.txt", "F1", folder);
  const QUuid down = make(TransferType::download, "down.txt", "/home/u/down.txt", "D1", std::nullopt);
  ASSERT_TRUE(TransferTaskStore::save(tasks));
  TransferManager::resetSharedForTesting();
  const auto item = [](const Url& url, const QString& name) {
    return FileItem::make(url, name, false, std::nullopt, "Document", 1, std::nullopt, std::nullopt);
  };
  struct Case {
    const char* name;
    FileItemPtr item;
    std::optional<QUuid> task;
  } cases[] = {
      {"local file being uploaded", item(Url::fromLocalFile("/home/u/up.txt"), "up.txt"), std::nullopt},
      {"local file being downloaded", item(Url::fromLocalFile("/home/u/down.txt"), "down.txt"), down},
      {"cloud item by id", item(cloudItemURL(CloudProvider::googleDrive, "A", "D1"), "down.txt"), down},
      {"upload by name in its folder", item(folder.appendingPathComponent("up.txt"), "up.txt"), up},
      {"the destination folder itself", item(cloudItemURL(CloudProvider::googleDrive, "A", "F1"), "F1"), up},
      {"same name elsewhere",
       item(cloudItemURL(CloudProvider::googleDrive, "A", "F2").appendingPathComponent("up.txt"), "up.txt"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransferTask* found = queue().transferTask(*c.item);
    EXPECT_EQ(found ? std::optional<QUuid>(found->id) : std::nullopt, c.task);
    const auto state = queue().transferState(*c.item);
    EXPECT_EQ(state.has_value(), c.task.has_value());
    if (state) {
      EXPECT_EQ(state->status, TransferStatus::paused);
      EXPECT_DOUBLE_EQ(state->progress, 0.25);
    }
  }
}

// The child of the next test: starts a slow upload and waits to be killed.
TEST(TransferKillChild, DISABLED_UploadsUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP() << "run by TransferEngineTest";
  // The parent's server (KORVALE_CLOUD_TEST_ENDPOINT) and signed-in account serve this process too.
  TransferManager::resetSharedForTesting();
  const QString path = qEnvironmentVariable("KORVALE_UPLOAD_FILE");
  const QString account = qEnvironmentVariable("KORVALE_UPLOAD_ACCOUNT");
  ASSERT_TRUE(TransferManager::shared().enqueue(Url::fromLocalFile(path), TransferType::upload,
                                                cloudItemURL(CloudProvider::oneDrive, account, "root"), "root",
                                                CloudProvider::oneDrive, account, QFileInfo(path).size()));
  const QUuid id = TransferManager::shared().tasks().back().id;
  ASSERT_TRUE(waitUntil([&] { return TransferManager::shared().task(id)->bytesTransferred > 0; }, 30000));
  tellParent("UPLOADING " + id.toString(QUuid::WithoutBraces));
  waitUntil([] { return false; }, 60000);
}

TEST_F(TransferEngineTest, AnUploadKilledHalfWayIsPausedAtTheNextStartAndResumesOnce) {
  SignedInAccount onedrive(CloudProvider::oneDrive);
  server.script(paced(acceptingRules(3), "/upload/od1", 2 * MiB));
  const QString path = writeFile(privateHome() + "/big.bin", QByteArray(25 * MiB, 'k'));
  std::optional<QString> started;
  {
    ChildScenario child("TransferKillChild.DISABLED_UploadsUntilKilled",
                        {{"KORVALE_UPLOAD_FILE", path},
                         {"KORVALE_UPLOAD_ACCOUNT", onedrive.id},
                         {"KORVALE_CLOUD_TEST_ENDPOINT", server.base()}});
    started = child.waitForLine("UPLOADING ");
    ASSERT_TRUE(started) << child.output().toStdString();
    child.killHard();
  }
  const QUuid id(*started);
  TransferManager::resetSharedForTesting();  // the next start
  ASSERT_TRUE(queue().task(id));
  EXPECT_EQ(queue().task(id)->status, TransferStatus::paused);
  EXPECT_EQ(queue().task(id)->errorDescription, "Paused by system interruption");

  server.reset();
  server.script(acceptingRules(3));
  queue().resumeTask(id);
  ASSERT_EQ(waitForEnd(id), TransferStatus::completed);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(server.requestsTo("/v1.0/me/drive/root:/big.bin:/createUploadSession").size(), 1);
  // The killed child's last chunk reaches the server's log whenever its connection is seen to close,
  // which may be after the reset: only whole chunks are the resumed upload's.
  int wholeChunks = 0;
  for (const auto& entry : server.requestsTo("/upload/od1")) {
    const QJsonObject request = entry.toObject();
    const QJsonObject headers = request["headers"].toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
      if (it.key().compare("Content-Length", Qt::CaseInsensitive) == 0 &&
          it.value().toString().toLongLong() == request["body_size"].toInteger())
        ++wholeChunks;
  }
  EXPECT_EQ(wholeChunks, 3);
}

// A Replace restored at the next start knows the file it replaces by its id alone, before any
// listing of the folder has told what that file is. The upload asks the drive first: onto a drive
// document (a Sheet, a Form, a OneNote notebook, a Paper document), a Drive shortcut or a folder no
// byte is sent, by either route; an ordinary file of each drive still takes its new content.
TEST_F(TransferEngineTest, ARestoredReplaceAsksTheDriveWhatItReplacesBeforeAByteIsSent) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  const QString small = markedFile("replacing.bin", 1000);
  const QString large = markedFile("replacing-large.bin", 6 * MiB);
  const auto placed = [&](const QJsonObject& request) { return server.put(request); };
  struct Case {
    const char* name;
    CloudProvider provider;
    QString account;
    QString service;
    QString path;  // of the replaced item, in the drive's top folder
    QString id;
    QString localPath;
    QString refusal;  // empty: the Replace goes through
  };
  server.put("gdrive", "Colleague/report.txt", "the colleague's report");
  const Case cases[] = {
      {"a Google Sheet", CloudProvider::googleDrive, google.id, "gdrive", "Budget",
       placed({{"service", "gdrive"}, {"path", "Budget"}, {"workspace", "spreadsheet"}, {"content", "sheet"}}), small,
       "\"Budget\" is a Google Drive document without file content: an upload never replaces it."},
      {"a Google Form, through a resumable upload", CloudProvider::googleDrive, google.id, "gdrive", "Survey",
       placed({{"service", "gdrive"}, {"path", "Survey"}, {"workspace", "form"}}), large,
       "\"Survey\" is a Google Drive document without file content: an upload never replaces it."},
      {"a Drive shortcut", CloudProvider::googleDrive, google.id, "gdrive", "report.txt",
       placed({{"service", "gdrive"}, {"path", "report.txt"}, {"shortcut_to", "Colleague/report.txt"}}), small,
       "\"report.txt\" is a Drive shortcut: an upload never replaces the file it leads to."},
      {"a OneNote notebook", CloudProvider::oneDrive, onedrive.id, "onedrive", "Class Notes",
       placed({{"service", "onedrive"}, {"path", "Class Notes"}, {"package", "oneNote"}}), small,
       "\"Class Notes\" is a OneDrive document without file content: an upload never replaces it."},
      {"a Paper document", CloudProvider::dropbox, dropbox.id, "dropbox", "Plan.paper",
       placed({{"service", "dropbox"}, {"path", "Plan.paper"}, {"paper", true}, {"content", "paper"}}), small,
       "\"Plan.paper\" is a Dropbox document without file content: an upload never replaces it."},
      {"an ordinary file", CloudProvider::googleDrive, google.id, "gdrive", "notes.txt",
       server.put("gdrive", "notes.txt", "old notes"), small, ""},
      {"an ordinary OneDrive file, whose answer names its absent facets", CloudProvider::oneDrive, onedrive.id,
       "onedrive", "notes.txt", server.put("onedrive", "notes.txt", "old notes"), small, ""},
      {"an ordinary Dropbox file", CloudProvider::dropbox, dropbox.id, "dropbox", "notes.txt",
       server.put("dropbox", "notes.txt", "old notes"), small, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject before = server.tree(c.service).value(c.path).toObject();
    // As the queue's file holds it after a restart: an upload that was running, over that item.
    TransferTask restored;
    restored.id = QUuid::createUuid();
    restored.type = TransferType::upload;
    restored.fileName = c.path;
    restored.localURL = Url::fromLocalFile(c.localPath);
    restored.destinationFolderURL = folderURL(c.provider, c.account, "root");
    restored.remoteID = "root";
    restored.accountID = c.account;
    restored.providerRawValue = c.service;
    restored.totalSize = QFileInfo(c.localPath).size();
    restored.replacingRemoteID = c.id;
    restored.status = TransferStatus::transferring;
    ASSERT_TRUE(TransferTaskStore::save({restored}));
    TransferManager::resetSharedForTesting();
    server.reset();
    queue().resumeTask(restored.id);
    const TransferStatus ended = waitForEnd(restored.id);
    const QJsonObject after = server.tree(c.service).value(c.path).toObject();
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(ended, TransferStatus::completed)
          << queue().task(restored.id)->errorDescription.value_or("").toStdString();
      EXPECT_EQ(after["id"], before["id"]);
      EXPECT_EQ(after["size"].toInteger(), 1000);
      continue;
    }
    EXPECT_EQ(ended, TransferStatus::failed);
    EXPECT_EQ(queue().task(restored.id)->errorDescription, c.refusal);
    EXPECT_EQ(after, before);
    for (const QJsonValue& request : server.log()) {
      const QString path = request.toObject()["path"].toString();
      EXPECT_TRUE(path.startsWith("/_control") || request.toObject()["method"] == "GET" ||
                  path == "/2/files/get_metadata")
          << request.toObject()["method"].toString().toStdString() << " " << path.toStdString();
    }
  }
}

// A drive that asks the account for a long pause gets it from the whole queue: the uploads queued
// after the refusal end at once with the reason, none of them sent; another drive's go on.
TEST_F(TransferEngineTest, ALongPauseAskedOfAnAccountStopsItsQueuedUploadsUnsent) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  QJsonArray rules = acceptingRules();
  rules.prepend(once(
      with(rawRule("POST", "/upload/drive/v3/files", 429, R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})"),
           "headers", QJsonObject{{"Retry-After", "120"}})));
  server.script(rules);
  const QString first = sparseFile("first.bin", 1000);
  const QUuid refused = upload(CloudProvider::googleDrive, google.id, first);
  ASSERT_EQ(waitForEnd(refused), TransferStatus::failed);
  EXPECT_EQ(queue().task(refused)->errorDescription,
            "Google Drive is receiving too many requests and refused this one (HTTP 429): Rate Limit Exceeded. Try "
            "again in 120 seconds.");
  std::vector<QUuid> later;
  for (int i = 0; i < 5; ++i)
    later.push_back(upload(CloudProvider::googleDrive, google.id, sparseFile(QString("later-%1.bin").arg(i), 1000)));
  for (const QUuid& id : later) {
    ASSERT_EQ(waitForEnd(id), TransferStatus::failed);
    EXPECT_TRUE(queue().task(id)->errorDescription.value_or("").startsWith(
        "Google Drive asked for a pause after too many requests: nothing more is sent to it for this account until "))
        << queue().task(id)->errorDescription.value_or("").toStdString();
  }
  EXPECT_EQ(server.requestsTo("/upload/drive/v3/files").size(), 1);
  const QUuid elsewhere = upload(CloudProvider::dropbox, dropbox.id, first);
  EXPECT_EQ(waitForEnd(elsewhere), TransferStatus::completed);
}

// A Dropbox upload session the service no longer keeps (past its seven days) is never asked for
// again: a Retry after the failure it caused opens a new session, and so does a Resume that finds
// it gone; either way the file lands whole, never committed from a session that is not there.
TEST_F(TransferEngineTest, ADropboxSessionTheServiceNoLongerKeepsIsNeverAskedForAgain) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  SignedInAccount dropbox(CloudProvider::dropbox);
  const qint64 size = 151 * MiB;
  const QString path = markedFile("big.bin", size);
  const auto sessionsOpened = [this] { return server.requestsTo("/2/files/upload_session/start").size(); };
  // The last part is read slowly, so that the session can age while it is on its way.
  const QJsonObject slowFinish{{"method", "POST"},
                               {"path", "/2/files/upload_session/finish"},
                               {"pace_only", true},
                               {"read_rate", 40 * MiB},
                               {"times", 1}};
  const auto whenTheLastPartIsOnItsWay = [&](const QUuid& id) {
    return waitForBytes(id, TransferSessionUploadJob::kDropboxChunk + MiB);
  };

  // The session is gone when the last part arrives: the upload fails, saying so; its Retry opens a
  // new session.
  server.script(slowFinish);
  const QUuid failed = upload(CloudProvider::dropbox, dropbox.id, path);
  ASSERT_TRUE(whenTheLastPartIsOnItsWay(failed));
  server.expireDropboxSessions();
  ASSERT_EQ(waitForEnd(failed), TransferStatus::failed);
  EXPECT_EQ(queue().task(failed)->errorDescription,
            "Dropbox no longer holds the upload of this file: it is sent anew at the next try.");
  EXPECT_EQ(sessionsOpened(), 1);
  queue().resumeTask(failed);
  ASSERT_EQ(waitForEnd(failed), TransferStatus::completed)
      << queue().task(failed)->errorDescription.value_or("").toStdString();
  EXPECT_EQ(sessionsOpened(), 2);
  EXPECT_EQ(server.tree("dropbox").value("big.bin").toObject()["sha256"].toString(), digestOfRange(path, 0, size));

  // Paused on the way and resumed once the session is gone: a new session at once.
  server.reset();
  server.script(slowFinish);
  const QString again = markedFile("again.bin", size);
  const QUuid paused = upload(CloudProvider::dropbox, dropbox.id, again);
  ASSERT_TRUE(whenTheLastPartIsOnItsWay(paused));
  queue().pauseTask(paused);
  server.expireDropboxSessions();
  queue().resumeTask(paused);
  ASSERT_EQ(waitForEnd(paused), TransferStatus::completed)
      << queue().task(paused)->errorDescription.value_or("").toStdString();
  EXPECT_EQ(sessionsOpened(), 2);
  const QJsonObject landed = server.tree("dropbox").value("again.bin").toObject();
  EXPECT_EQ(landed["size"].toInteger(), size);
  EXPECT_EQ(landed["sha256"].toString(), digestOfRange(again, 0, size));
}

// A Dropbox session is gone once its last part has committed the file, too. When that part's answer
// never came (the upload was paused while Dropbox stored the file), the session the resumed upload
// finds gone may be the stored file's: the upload is not sent a second time beside it, and the user
// is told where it may be.
TEST_F(TransferEngineTest, ADropboxUploadWhoseLastPartMayHaveLandedIsNotSentAgainBesideIt) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  SignedInAccount dropbox(CloudProvider::dropbox);
  const qint64 size = 151 * MiB;
  const QString path = markedFile("big.bin", size);
  server.script(QJsonObject{{"method", "POST"},
                            {"path", "/2/files/upload_session/finish"},
                            {"pace_only", true},
                            {"answer_delay", 30},
                            {"times", 1}});
  const QUuid id = upload(CloudProvider::dropbox, dropbox.id, path);
  // The last part arrived and the file is stored; its answer is held back.
  ASSERT_TRUE(waitUntil([&] { return server.tree("dropbox").contains("big.bin"); }, 60000));
  queue().pauseTask(id);
  queue().resumeTask(id);
  ASSERT_EQ(waitForEnd(id), TransferStatus::failed);
  EXPECT_EQ(queue().task(id)->errorDescription,
            "Dropbox may already hold this file: its last part arrived, but Dropbox's answer did not. Look in the "
            "folder before you try again: a Retry sends the whole file anew.");
  const QJsonObject tree = server.tree("dropbox");
  EXPECT_EQ(tree.keys(), QStringList{"big.bin"});
  EXPECT_EQ(tree.value("big.bin").toObject()["sha256"].toString(), digestOfRange(path, 0, size));
  EXPECT_EQ(server.requestsTo("/2/files/upload_session/start").size(), 1);
}
