#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "FakeCloudServer.h"
#include "cloud/CloudFileTransfer.h"
#include "cloud/CloudRetry.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// The services' ways of saying "too many requests, slow down", as their documentation shows them.
QJsonObject throttleRule(const QString& method, const QString& path, int status, const QString& body,
                         const QString& retryAfter = {}) {
  QJsonObject r = rawRule(method, path, status, body);
  if (!retryAfter.isEmpty()) r["headers"] = QJsonObject{{"Retry-After", retryAfter}};
  return r;
}
const QString kGoogleRateLimit =
    R"({"error":{"code":403,"message":"User Rate Limit Exceeded","errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded"}]}})";
const QString kGraphThrottled =
    R"({"error":{"code":"activityLimitReached","message":"The request has been throttled"}})";
const QString kDropboxTooMany =
    R"({"error_summary":"too_many_requests/..","error":{"reason":{".tag":"too_many_requests"}}})";
// Dropbox's "too many writes in the account for now", alone and under the path it was for.
const QString kDropboxTooManyWrites =
    R"({"error_summary":"too_many_write_operations/..","error":{".tag":"too_many_write_operations"}})";
const QString kDropboxPathTooManyWrites =
    R"({"error_summary":"path/too_many_write_operations/...","error":{".tag":"path","reason":{".tag":"too_many_write_operations"}}})";
const QString kRetryUnavailable = R"({"error":{"code":503,"message":"The service is currently unavailable."}})";

struct RetryOutcome {
  bool succeeded = false;
  QString message;
};

class CloudRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    CloudRetry::setWaitObserver([this](CloudProvider, int seconds) {
      QMutexLocker lock(&mutex);
      waits << seconds;
    });
  }
  void TearDown() override { CloudRetry::setWaitObserver({}); }

  // Runs one operation of the drive against the scripted answers.
  RetryOutcome run(CloudProvider provider, const QString& operation) {
    SignedInAccount account(provider);
    std::shared_ptr<StorageProvider> drive;
    if (provider == CloudProvider::googleDrive) drive = GoogleDriveProvider::makeDefault();
    if (provider == CloudProvider::oneDrive) drive = OneDriveProvider::makeDefault();
    if (provider == CloudProvider::dropbox) drive = DropboxProvider::makeDefault();
    const Url folder = cloudItemURL(provider, account.id, provider == CloudProvider::dropbox ? "id:F" : "F");
    const auto item =
        FileItem::make(cloudItemURL(provider, account.id, provider == CloudProvider::dropbox ? "id:I" : "I"), "a.txt",
                       false, std::nullopt, "Document", 3, std::nullopt, std::nullopt);
    Answer<RetryOutcome> answer;
    const auto onError = [&answer](const Error& e) { answer.set({false, e.message}); };
    if (operation == "list")
      drive->listFolder(folder, [&](StorageProvider::ListResult r) {
        if (auto* e = std::get_if<Error>(&r)) return onError(*e);
        answer.set({true, {}});
      });
    if (operation == "rename")
      drive->rename(item, "b.txt", [&](StorageProvider::ItemResult r) {
        if (auto* e = std::get_if<Error>(&r)) return onError(*e);
        answer.set({true, {}});
      });
    if (operation == "copy")
      drive->copy(item, folder, [&](StorageProvider::ItemResult r) {
        if (auto* e = std::get_if<Error>(&r)) return onError(*e);
        answer.set({true, {}});
      });
    if (operation == "delete")
      drive->deleteItem(item, [&](std::optional<Error> e) {
        if (e) return onError(*e);
        answer.set({true, {}});
      });
    if (operation == "upload") {
      const QString local = writeFile(privateHome() + "/up.txt", "up");
      CloudFileTransfer::upload(local, folder, "up.txt", std::nullopt, {}, [&](CloudServices::UploadResult r) {
        if (auto* e = std::get_if<Error>(&r)) return onError(*e);
        answer.set({true, {}});
      });
    }
    if (operation == "download")
      CloudTempFileManager::shared().downloadCloudItem(item, false, {}, [&](CloudTempFileManager::Result r) {
        if (auto* e = std::get_if<Error>(&r)) return onError(*e);
        answer.set({true, {}});
      });
    return answer.get();
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  QMutex mutex;
  QList<int> waits;
};

}  // namespace

// A listing of thousands of items, a download or a rename that the service turns away for now is
// sent again after the pause it asks for, or after a back-off: the user's work goes on.
TEST_F(CloudRetryTest, ThrottledRequestsAreSentAgainUntilTheServiceAnswers) {
  struct Case {
    const char* name;
    CloudProvider provider;
    QString operation;
    QString method;
    QString path;
    QJsonObject refusal;
    QJsonObject answer;
    int waitSeconds;  // the pause told to the status line (0: a back-off of about a second)
  } cases[] = {
      {"Drive listing, rate-limit 403", CloudProvider::googleDrive, "list", "GET", "/drive/v3/files",
       throttleRule("GET", "/drive/v3/files", 403, kGoogleRateLimit),
       rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{}}}), 0},
      {"Drive rename, 429 with Retry-After", CloudProvider::googleDrive, "rename", "PATCH", "/drive/v3/files/I",
       throttleRule("PATCH", "/drive/v3/files/I", 429, kGoogleRateLimit, "3"),
       rawRule("PATCH", "/drive/v3/files/I", 200, "{}"), 3},
      {"Drive download, 503 without Retry-After", CloudProvider::googleDrive, "download", "GET", "/drive/v3/files/I",
       throttleRule("GET", "/drive/v3/files/I", 503, kRetryUnavailable),
       rawRule("GET", "/drive/v3/files/I", 200, "abc"), 0},
      {"Graph listing, 429 with Retry-After", CloudProvider::oneDrive, "list", "GET", "/v1.0/me/drive/items/F/children",
       throttleRule("GET", "/v1.0/me/drive/items/F/children", 429, kGraphThrottled, "7"),
       rule("GET", "/v1.0/me/drive/items/F/children", 200, QJsonObject{{"value", QJsonArray{}}}), 7},
      {"Graph rename, 429", CloudProvider::oneDrive, "rename", "PATCH", "/v1.0/me/drive/items/I",
       throttleRule("PATCH", "/v1.0/me/drive/items/I", 429, kGraphThrottled, "1"),
       rawRule("PATCH", "/v1.0/me/drive/items/I", 200, "{}"), 1},
      {"Graph download, 503", CloudProvider::oneDrive, "download", "GET", "/v1.0/me/drive/items/I/content",
       throttleRule("GET", "/v1.0/me/drive/items/I/content", 503, kRetryUnavailable, "2"),
       rawRule("GET", "/v1.0/me/drive/items/I/content", 200, "abc"), 2},
      {"Dropbox listing (a POST that only reads), 503", CloudProvider::dropbox, "list", "POST", "/2/files/list_folder",
       throttleRule("POST", "/2/files/list_folder", 503, "upstream unavailable"),
       rule("POST", "/2/files/list_folder", 200,
            QJsonObject{{"entries", QJsonArray{}}, {"cursor", "c"}, {"has_more", false}}),
       0},
      {"Dropbox download, 429 with Retry-After", CloudProvider::dropbox, "download", "POST", "/2/files/download",
       throttleRule("POST", "/2/files/download", 429, kDropboxTooMany, "4"),
       rawRule("POST", "/2/files/download", 200, "abc"), 4},
      // Dropbox asks for a write refused for the account's other writes to be sent again.
      {"Dropbox upload, 409 too_many_write_operations", CloudProvider::dropbox, "upload", "POST", "/2/files/upload",
       throttleRule("POST", "/2/files/upload", 409, kDropboxPathTooManyWrites),
       rule("POST", "/2/files/upload", 200, QJsonObject{{"id", "id:N"}, {"name", "up.txt"}}), 0},
      {"Dropbox copy, 409 too_many_write_operations", CloudProvider::dropbox, "copy", "POST", "/2/files/copy_v2",
       throttleRule("POST", "/2/files/copy_v2", 409, kDropboxTooManyWrites, "2"),
       rule("POST", "/2/files/copy_v2", 200,
            QJsonObject{{"metadata", QJsonObject{{".tag", "file"},
                                                 {"id", "id:C"},
                                                 {"name", "a.txt"},
                                                 {"path_display", "/a.txt/a.txt"},
                                                 {"size", 3}}}}),
       2},
      {"Dropbox delete, 409 too_many_write_operations", CloudProvider::dropbox, "delete", "POST", "/2/files/delete_v2",
       throttleRule("POST", "/2/files/delete_v2", 409, kDropboxTooManyWrites),
       rule("POST", "/2/files/delete_v2", 200, QJsonObject{{"metadata", QJsonObject{{".tag", "file"}}}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    {
      QMutexLocker lock(&mutex);
      waits.clear();
    }
    server.script({once(c.refusal, 2), c.answer,
                   rule("POST", "/2/files/get_metadata", 200, QJsonObject{{"path_lower", "/a.txt"}})});
    const RetryOutcome outcome = run(c.provider, c.operation);
    EXPECT_TRUE(outcome.succeeded) << outcome.message.toStdString();
    EXPECT_EQ(server.requestsTo(c.path).size(), 3);
    QMutexLocker lock(&mutex);
    ASSERT_EQ(waits.size(), 2);
    if (c.waitSeconds) {
      EXPECT_EQ(waits, (QList<int>{c.waitSeconds, c.waitSeconds}));
    } else {
      EXPECT_GE(waits[1], waits[0]);  // the back-off grows
    }
  }
}

// What is not sent again, and how a request that stays refused ends: with the service's reason.
TEST_F(CloudRetryTest, UnsafeRepeatsAndLongRefusalsEndWithTheServicesReason) {
  struct Case {
    const char* name;
    CloudProvider provider;
    QString operation;
    QString path;
    QJsonObject refusal;
    int requests;
    QString message;
  } cases[] = {
      // A server error may come after the rename was done: it is not repeated.
      {"a rename answered 503", CloudProvider::googleDrive, "rename", "/drive/v3/files/I",
       throttleRule("PATCH", "/drive/v3/files/I", 503, kRetryUnavailable), 1, "The service is currently unavailable."},
      {"a Dropbox rename answered 503", CloudProvider::dropbox, "rename", "/2/files/move_v2",
       throttleRule("POST", "/2/files/move_v2", 503, "upstream unavailable"), 1, "upstream unavailable"},
      {"throttled on every try", CloudProvider::oneDrive, "list", "/v1.0/me/drive/items/F/children",
       throttleRule("GET", "/v1.0/me/drive/items/F/children", 429, kGraphThrottled, "1"), CloudRetry::kMaxTries,
       "OneDrive is receiving too many requests and refused this one (HTTP 429): The request has been throttled. "
       "Try again in 1 seconds."},
      {"asked to wait an hour", CloudProvider::dropbox, "rename", "/2/files/move_v2",
       throttleRule("POST", "/2/files/move_v2", 429, kDropboxTooMany, "3600"), 1,
       "Dropbox is receiving too many requests and refused this one (HTTP 429): too_many_requests. Try again in "
       "3600 seconds."},
      {"Drive's rate limit on every try", CloudProvider::googleDrive, "list", "/drive/v3/files",
       throttleRule("GET", "/drive/v3/files", 403, kGoogleRateLimit), CloudRetry::kMaxTries,
       "Google Drive is receiving too many requests and refused this one (HTTP 403): User Rate Limit Exceeded. Try "
       "again in a moment."},
      // Any other 409 of Dropbox is an answer: the name is taken.
      {"a Dropbox copy onto a taken name", CloudProvider::dropbox, "copy", "/2/files/copy_v2",
       throttleRule("POST", "/2/files/copy_v2", 409,
                    R"({"error_summary":"to/conflict/file/..","error":{".tag":"to"}})"),
       1, "to/conflict/file"},
      // Any other 403 is an answer, not a pause.
      {"a refused permission", CloudProvider::googleDrive, "list", "/drive/v3/files",
       throttleRule(
           "GET", "/drive/v3/files", 403,
           R"({"error":{"code":403,"message":"The user does not have sufficient permissions for this file.","errors":[{"reason":"insufficientFilePermissions"}]}})"),
       1, "The server refused the listing (HTTP 403): The user does not have sufficient permissions for this file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script({c.refusal, rule("POST", "/2/files/get_metadata", 200, QJsonObject{{"path_lower", "/a.txt"}})});
    const RetryOutcome outcome = run(c.provider, c.operation);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(server.requestsTo(c.path).size(), c.requests);
  }
}

TEST(CloudRetryPolicyTest, BacksOffExponentiallyWithJitterAndHonoursRetryAfter) {
  CloudRequest get;
  CloudResponse unavailable;
  unavailable.status = 503;
  for (int tries = 1; tries < CloudRetry::kMaxTries; ++tries) {
    const auto delay = CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, get, unavailable, tries);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 1000 << (tries - 1));
    EXPECT_LT(*delay, (1000 << (tries - 1)) + 1000);
  }
  EXPECT_FALSE(CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, get, unavailable, CloudRetry::kMaxTries));
  CloudResponse dated = unavailable;
  dated.headers.append(
      {"Retry-After", QDateTime::currentDateTimeUtc().addSecs(20).toString(Qt::RFC2822Date).toLatin1()});
  const auto fromDate = CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, get, dated, 1);
  ASSERT_TRUE(fromDate);
  EXPECT_GE(*fromDate, 18000);
  EXPECT_LE(*fromDate, 21000);
  // An answer, a transport failure, or a write after a server error: no second send.
  CloudResponse ok;
  ok.status = 200;
  EXPECT_FALSE(CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, get, ok, 1));
  CloudResponse broken;
  broken.transportError = Error::make("Network", -1, "reset");
  EXPECT_FALSE(CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, get, broken, 1));
  CloudRequest post;
  post.method = "POST";
  EXPECT_FALSE(CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, post, unavailable, 1));
  CloudResponse tooMany = unavailable;
  tooMany.status = 429;
  EXPECT_TRUE(CloudRetry::delayBeforeRetry(CloudProvider::oneDrive, post, tooMany, 1));
}

// A pause the service asks of an account holds for every request of that account, not only the one
// it refused: while a short one lasts, a later request waits for its end before it is sent; a long
// one (beyond what a request waits) ends the later requests at once, unsent, with the reason.
TEST_F(CloudRetryTest, ThePauseAServiceAsksOfAnAccountHoldsForItsLaterRequests) {
  SignedInAccount account(CloudProvider::googleDrive);
  const auto drive = GoogleDriveProvider::makeDefault();
  const Url folder = cloudItemURL(CloudProvider::googleDrive, account.id, "F");
  const auto item = FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "I"), "a.txt", false,
                                   std::nullopt, "Document", 3, std::nullopt, std::nullopt);
  const QJsonObject listed = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{}}});
  const auto rename = [&](Answer<RetryOutcome>& answer) {
    drive->rename(item, "b.txt", [&answer](StorageProvider::ItemResult r) {
      const Error* e = std::get_if<Error>(&r);
      answer.set({!e, e ? e->message : QString()});
    });
  };
  const auto list = [&](Answer<RetryOutcome>& answer) {
    drive->listFolder(folder, [&answer](StorageProvider::ListResult r) {
      const Error* e = std::get_if<Error>(&r);
      answer.set({!e, e ? e->message : QString()});
    });
  };

  // Thirty seconds (a third of a second here): the listing asked for meanwhile waits, then goes.
  server.script({once(throttleRule("PATCH", "/drive/v3/files/I", 429, kGoogleRateLimit, "30")),
                 rawRule("PATCH", "/drive/v3/files/I", 200, R"({"id":"I","name":"b.txt"})"), listed});
  Answer<RetryOutcome> renamed;
  rename(renamed);
  ASSERT_TRUE(waitUntil([&] {
    QMutexLocker lock(&mutex);
    return waits.size() == 1;
  }));
  Answer<RetryOutcome> shortListing;
  list(shortListing);
  EXPECT_TRUE(renamed.get().succeeded) << renamed.get().message.toStdString();
  EXPECT_TRUE(shortListing.get().succeeded) << shortListing.get().message.toStdString();
  {
    QMutexLocker lock(&mutex);
    ASSERT_EQ(waits.size(), 2) << "the listing did not wait for the pause";
    EXPECT_EQ(waits[0], 30);
    EXPECT_GE(waits[1], 28);
  }
  EXPECT_EQ(server.requestsTo("/drive/v3/files").size(), 1);

  // Five minutes: the refused request says so, and the account's next ones end at once, unsent.
  server.reset();
  server.script({throttleRule("PATCH", "/drive/v3/files/I", 429, kGoogleRateLimit, "300"), listed});
  Answer<RetryOutcome> refused;
  rename(refused);
  EXPECT_EQ(refused.get().message,
            "Google Drive is receiving too many requests and refused this one (HTTP 429): User Rate Limit Exceeded. "
            "Try again in 300 seconds.");
  for (int i = 0; i < 3; ++i) {
    Answer<RetryOutcome> later;
    i == 1 ? list(later) : rename(later);
    EXPECT_FALSE(later.get().succeeded);
    EXPECT_TRUE(later.get().message.startsWith(
        "Google Drive asked for a pause after too many requests: nothing more is sent to it for this account until "))
        << later.get().message.toStdString();
    EXPECT_TRUE(later.get().message.endsWith("(in 5 minutes). Try again then.")) << later.get().message.toStdString();
  }
  EXPECT_EQ(server.requestsTo("/drive/v3/files/I").size(), 1);
  EXPECT_TRUE(server.requestsTo("/drive/v3/files").isEmpty());
}
