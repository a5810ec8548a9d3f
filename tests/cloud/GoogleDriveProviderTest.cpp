#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUrlQuery>

#include "FakeCloudServer.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "platform/Log.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class GoogleDriveProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    Log::setSinkForTesting([this](const QString& line) {
      QMutexLocker lock(&logMutex);
      logLines << line;
    });
  }
  void TearDown() override { Log::setSinkForTesting({}); }

  StorageProvider::ListResult list(const Url& folder) {
    Answer<StorageProvider::ListResult> answer;
    drive->listFolder(folder, [&](StorageProvider::ListResult r) { answer.set(std::move(r)); });
    return answer.get();
  }

  FileItemPtr file(const QString& id, const QString& name = QStringLiteral("Report.pdf")) {
    return FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, id), name, false, std::nullopt,
                          QStringLiteral("PDF document"), 42, std::nullopt, std::nullopt);
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  SignedInAccount account{CloudProvider::googleDrive};
  std::shared_ptr<GoogleDriveProvider> drive = GoogleDriveProvider::makeDefault();
  QMutex logMutex;
  QStringList logLines;
};

QJsonObject record(const QString& id, const QString& name, bool folder = false) {
  return {{"id", id},
          {"name", name},
          {"mimeType", folder ? "application/vnd.google-apps.folder" : "text/plain"},
          {"size", "7"},
          {"modifiedTime", "2024-05-01T10:20:30.123Z"}};
}

QStringList names(const FileItemList& items) {
  QStringList out;
  for (const auto& item : items) out << item->name;
  return out;
}

}  // namespace

TEST_F(GoogleDriveProviderTest, ListsAllPagesOnceEachFoldersFirstInNaturalOrder) {
  server.script({
      once(rule("GET", "/drive/v3/files", 200,
                QJsonObject{{"files", QJsonArray{record("a", "File 10.txt"), record("b", "File 2.txt")}},
                            {"nextPageToken", "p+2/x"}})),
      once(rule("GET", "/drive/v3/files", 200,
                QJsonObject{{"files", QJsonArray{record("a", "Duplicate"), record("c", "Zeta", true)}},
                            {"nextPageToken", ""}})),
      once(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("d", "alpha", true)}}})),
  });
  auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
  const auto& items = std::get<FileItemList>(result);
  EXPECT_EQ(names(items), (QStringList{"alpha", "Zeta", "File 2.txt", "File 10.txt"}));
  EXPECT_EQ(items[0]->url, cloudItemURL(CloudProvider::googleDrive, account.id, "d"));
  EXPECT_EQ(items[0]->kind, "Cloud Folder");
  EXPECT_FALSE(items[0]->size);
  EXPECT_EQ(items[2]->size, 7);
  EXPECT_EQ(items[2]->dateModified, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC));

  const QJsonArray requests = server.requestsTo("/drive/v3/files");
  ASSERT_EQ(requests.size(), 3);
  const QUrlQuery first(requests[0].toObject()["query"].toString());
  EXPECT_EQ(first.queryItemValue("q", QUrl::FullyDecoded), "'root' in parents and trashed = false");
  EXPECT_EQ(first.queryItemValue("fields", QUrl::FullyDecoded),
            "nextPageToken,files(id,name,mimeType,size,modifiedTime)");
  EXPECT_EQ(first.queryItemValue("pageSize"), "1000");
  EXPECT_FALSE(first.hasQueryItem("pageToken"));
  const QUrlQuery second(requests[1].toObject()["query"].toString());
  EXPECT_EQ(second.queryItems(QUrl::FullyDecoded).at(3), qMakePair(QString("pageToken"), QString("p+2/x")));
  EXPECT_EQ(requests[0].toObject()["headers"].toObject()["Authorization"].toString(), "Bearer access-1");
}

TEST_F(GoogleDriveProviderTest, RecordsReadTheirSizesDatesAndKinds) {
  QJsonObject noFraction = record("e", "README");
  noFraction["modifiedTime"] = "2024-05-01T10:20:30Z";
  QJsonObject oddSize = record("f", "x.qqq");
  oddSize["size"] = "12a";
  QJsonObject signedSize = record("g", "y.pdf");
  signedSize["size"] = "+42";
  QJsonObject noSize = record("h", "z.txt");
  noSize.remove("size");
  server.script(
      rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{noFraction, oddSize, signedSize, noSize}}}));
  auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "folder1"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result));
  QHash<QString, FileItemPtr> byName;
  for (const auto& item : std::get<FileItemList>(result)) byName[item->name] = item;
  EXPECT_EQ(byName["README"]->kind, "Document");
  // Both internet date-time forms are read; neither becomes "now".
  EXPECT_EQ(byName["README"]->dateModified, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
  EXPECT_EQ(byName["README"]->dateCreated, byName["README"]->dateModified);
  EXPECT_EQ(byName["x.qqq"]->kind, "QQQ File");
  EXPECT_FALSE(byName["x.qqq"]->size);
  EXPECT_EQ(byName["y.pdf"]->size, 42);
  EXPECT_EQ(byName["z.txt"]->size, 0);
  const QUrlQuery query(server.requestsTo("/drive/v3/files")[0].toObject()["query"].toString());
  EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), "'folder1' in parents and trashed = false");
}

// Every operation against every answer the service may give. "401 twice": the refresh succeeds and
// the repeat is refused again; "error JSON": a 403 with the service's error object.
TEST_F(GoogleDriveProviderTest, OperationsAndOutcomes) {
  enum Outcome { Ok, RefreshOk, RefreshRefused, Unauthorized401Twice, ErrorJson, EmptyBody };
  struct Op {
    const char* name;
    QString method;
    QString path;
    QJsonObject okRule;
  };
  const QString errorJson = R"({"error":{"code":403,"message":"The user has not granted the app access."}})";
  const std::vector<Op> ops = {
      {"list", "GET", "/drive/v3/files",
       rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "A")}}})},
      {"rename", "PATCH", "/drive/v3/files/id%3Fone", rawRule("PATCH", "/drive/v3/files/id%3Fone", 200, "not json")},
      {"delete", "DELETE", "/drive/v3/files/id%3Fone", rawRule("DELETE", "/drive/v3/files/id%3Fone", 204, "")},
      {"create", "POST", "/drive/v3/files",
       rule("POST", "/drive/v3/files", 200, QJsonObject{{"id", "n1"}, {"name", "New"}})},
      {"copy", "POST", "/drive/v3/files/id%3Fone/copy",
       rule("POST", "/drive/v3/files/id%3Fone/copy", 200, QJsonObject{{"id", "c1"}, {"name", "Report.pdf"}})},
  };
  for (const Op& op : ops) {
    for (Outcome outcome : {Ok, RefreshOk, RefreshRefused, Unauthorized401Twice, ErrorJson, EmptyBody}) {
      SCOPED_TRACE(std::string(op.name) + " outcome " + std::to_string(outcome));
      server.reset();
      KeychainManager::shared().save("access-1", "access_token", CloudProvider::googleDrive, account.id);
      QJsonArray rules;
      const QJsonObject unauthorized =
          rawRule(op.method, op.path, 401, R"({"error":{"message":"Invalid Credentials"}})");
      switch (outcome) {
        case Ok:
          rules = {op.okRule};
          break;
        case RefreshOk:
          rules = {once(unauthorized), op.okRule,
                   rule("POST", "/token", 200, QJsonObject{{"access_token", "access-2"}})};
          break;
        case RefreshRefused:
          rules = {unauthorized, rule("POST", "/token", 400, QJsonObject{{"error", "invalid_grant"}})};
          break;
        case Unauthorized401Twice:
          rules = {unauthorized, rule("POST", "/token", 200, QJsonObject{{"access_token", "access-2"}})};
          break;
        case ErrorJson:
          rules = {rawRule(op.method, op.path, 403, errorJson)};
          break;
        case EmptyBody:
          rules = {rawRule(op.method, op.path, 200, "")};
          break;
      }
      server.script(rules);

      Answer<std::variant<FileItemList, FileItemPtr, std::optional<Error>, Error>> answer;
      const auto item = file("id?one");
      const auto folder = cloudItemURL(CloudProvider::googleDrive, account.id, "dest");
      const auto onItem = [&](StorageProvider::ItemResult r) {
        if (auto* e = std::get_if<Error>(&r)) return answer.set(*e);
        answer.set(std::get<FileItemPtr>(r));
      };
      const QString name = op.name;
      if (name == "list")
        drive->listFolder(folder, [&](StorageProvider::ListResult r) {
          if (auto* e = std::get_if<Error>(&r)) return answer.set(*e);
          answer.set(std::get<FileItemList>(r));
        });
      if (name == "rename") drive->rename(item, "Renamed.pdf", onItem);
      if (name == "delete") drive->deleteItem(item, [&](std::optional<Error> e) { answer.set(e); });
      if (name == "create") drive->createFolder("New", folder, onItem);
      if (name == "copy") drive->copy(item, folder, onItem);
      auto result = answer.get();
      EXPECT_EQ(answer.count(), 1);

      const auto* error = std::get_if<Error>(&result);
      const auto* deleteOutcome = std::get_if<std::optional<Error>>(&result);
      if (deleteOutcome && *deleteOutcome) error = &**deleteOutcome;
      const bool succeeded = !error;
      const int opRequests = server.requestsTo(op.path).size();
      const int tokenRequests = server.requestsTo("/token").size();
      switch (outcome) {
        case Ok:
          EXPECT_TRUE(succeeded) << error->message.toStdString();
          EXPECT_EQ(opRequests, 1);
          EXPECT_EQ(tokenRequests, 0);
          break;
        case RefreshOk: {
          EXPECT_TRUE(succeeded) << error->message.toStdString();
          ASSERT_EQ(opRequests, 2);
          EXPECT_EQ(tokenRequests, 1);
          EXPECT_EQ(server.requestsTo(op.path)[1].toObject()["headers"].toObject()["Authorization"].toString(),
                    "Bearer access-2");
          EXPECT_EQ(KeychainManager::shared().load("access_token", CloudProvider::googleDrive, account.id), "access-2");
          const QString form = server.requestsTo("/token")[0].toObject()["body"].toString();
          EXPECT_TRUE(form.contains("refresh_token=refresh-1&grant_type=refresh_token")) << form.toStdString();
          break;
        }
        case RefreshRefused:
          ASSERT_FALSE(succeeded);
          EXPECT_EQ(error->message, "Session expired.");
          EXPECT_EQ(error->code, 401);
          EXPECT_EQ(opRequests, 1);
          break;
        case Unauthorized401Twice:
          ASSERT_FALSE(succeeded);
          EXPECT_EQ(opRequests, 2);
          EXPECT_EQ(tokenRequests, 1);
          // The service's own words, never its raw JSON.
          if (name == "list")
            EXPECT_EQ(error->message, "The server refused the listing (HTTP 401): Invalid Credentials");
          else
            EXPECT_EQ(error->message, "Invalid Credentials");
          break;
        case ErrorJson:
          ASSERT_FALSE(succeeded);
          if (name == "list") {
            EXPECT_EQ(error->message,
                      "The server refused the listing (HTTP 403): The user has not granted the app access.");
            EXPECT_EQ(error->code, 403);
          } else {
            EXPECT_EQ(error->message, "The user has not granted the app access.");
            EXPECT_EQ(error->code, -1);
          }
          break;
        case EmptyBody:
          // A rename is done on any 200; everything else needs its answer.
          EXPECT_EQ(succeeded, name == "rename");
          if (error && name != "list") {
            EXPECT_EQ(error->message, "");
          }
          if (error && name == "list") {
            EXPECT_TRUE(error->message.startsWith("The server's answer could not be read"));
          }
          break;
      }
    }
  }
  QMutexLocker lock(&logMutex);
  EXPECT_TRUE(logLines.contains("[Korvale] Google token refresh HTTP 400"));
  for (const QString& line : logLines) EXPECT_FALSE(line.contains("access-") || line.contains("refresh-1"));
}

TEST_F(GoogleDriveProviderTest, OperationResultsCarryTheRightItemsAndRequestShapes) {
  server.script({rule("POST", "/drive/v3/files/src/copy", 409, QJsonObject{{"id", "copy1"}, {"name", "Report.pdf"}}),
                 rule("POST", "/drive/v3/files", 200, QJsonObject{{"id", "dir1"}, {"name", "New (1)"}}),
                 rawRule("PATCH", "/drive/v3/files/src", 200, "")});
  const auto item = file("src");
  Answer<StorageProvider::ItemResult> copied, created, renamed;
  drive->copy(item, Url::fromLocalFile("/tmp"), [&](auto r) { copied.set(r); });
  drive->createFolder("New", cloudItemURL(CloudProvider::googleDrive, account.id, "parent"),
                      [&](auto r) { created.set(r); });
  drive->rename(item, "B.PDF", [&](auto r) { renamed.set(r); });

  const auto copy = std::get<FileItemPtr>(copied.get());
  EXPECT_EQ(copy->url, cloudItemURL(CloudProvider::googleDrive, account.id, "copy1"));
  EXPECT_EQ(copy->size, 42);
  EXPECT_EQ(copy->kind, "PDF document");
  const auto folder = std::get<FileItemPtr>(created.get());
  EXPECT_EQ(folder->name, "New (1)");
  EXPECT_TRUE(folder->isDirectory);
  const auto renamedItem = std::get<FileItemPtr>(renamed.get());
  EXPECT_EQ(renamedItem->url, item->url);
  EXPECT_EQ(renamedItem->name, "B.PDF");
  EXPECT_NE(renamedItem->id, item->id);

  const auto copyBody =
      QJsonDocument::fromJson(server.requestsTo("/drive/v3/files/src/copy")[0].toObject()["body"].toString().toUtf8())
          .object();
  EXPECT_EQ(copyBody["parents"].toArray(), QJsonArray{"root"});  // a folder URL that is no cloud item: the top folder
  EXPECT_EQ(server.requestsTo("/drive/v3/files/src/copy")[0].toObject()["query"].toString(),
            "fields=id,name,mimeType,size,modifiedTime");
  const auto createBody =
      QJsonDocument::fromJson(server.requestsTo("/drive/v3/files")[0].toObject()["body"].toString().toUtf8()).object();
  EXPECT_EQ(createBody["mimeType"].toString(), "application/vnd.google-apps.folder");
  EXPECT_EQ(createBody["parents"].toArray(), QJsonArray{"parent"});
  EXPECT_EQ(server.requestsTo("/drive/v3/files")[0].toObject()["headers"].toObject()["Content-Type"].toString(),
            "application/json");
}

TEST_F(GoogleDriveProviderTest, FailsBeforeSendingWithoutATokenOrACloudItem) {
  Answer<StorageProvider::ItemResult> renamed;
  const auto local =
      FileItem::make(Url::fromLocalFile("/tmp/x"), "x", false, std::nullopt, "Document", 1, std::nullopt, std::nullopt);
  drive->rename(local, "y", [&](auto r) { renamed.set(r); });
  EXPECT_EQ(renamed.count(), 1);  // answered before the call returned
  EXPECT_EQ(std::get<Error>(renamed.get()).message, "Invalid item ID.");

  KeychainManager::shared().remove("access_token", CloudProvider::googleDrive, account.id);
  const auto listed = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
  EXPECT_EQ(std::get<Error>(listed).message, "Not authenticated. Please connect Google Drive in Settings.");
  EXPECT_EQ(std::get<Error>(listed).code, 401);
  EXPECT_TRUE(server.log().isEmpty());
}

// What a broken or hostile server sends: the listing fails with a message and nothing else happens.
TEST_F(GoogleDriveProviderTest, BadAnswersFailTheListingWithAMessage) {
  struct Case {
    const char* name;
    QJsonObject rule;
    QString messageStart;
  } cases[] = {
      {"dropped mid-body", QJsonObject{{"method", "GET"}, {"path", "/drive/v3/files"}, {"drop_mid_body", true}},
       "The connection to the server failed"},
      {"not JSON", rawRule("GET", "/drive/v3/files", 200, "<html>oops</html>"),
       "The server's answer could not be read"},
      {"a record without a name",
       rule("GET", "/drive/v3/files", 200,
            QJsonObject{{"files", QJsonArray{QJsonObject{{"id", "x"}, {"mimeType", "a"}}}}}),
       "The server's answer could not be read"},
      {"a numeric size",
       rule(
           "GET", "/drive/v3/files", 200,
           QJsonObject{{"files", QJsonArray{QJsonObject{{"id", "x"}, {"name", "n"}, {"mimeType", "a"}, {"size", 5}}}}}),
       "The server's answer could not be read"},
      {"a server error page", rawRule("GET", "/drive/v3/files", 500, "<html>Internal</html>"),
       "The server refused the listing (HTTP 500)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.rule);
    const auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_TRUE(std::get<Error>(result).message.startsWith(c.messageStart))
        << std::get<Error>(result).message.toStdString();
  }
}

TEST_F(GoogleDriveProviderTest, NamesThatAreNoPlainFileNamesAreListedAsTheyAre) {
  const QString longName(300, QLatin1Char('n'));
  server.script(rule("GET", "/drive/v3/files", 200,
                     QJsonObject{{"files", QJsonArray{record("1", "a/b"), record("2", ".."), record("3", longName)}}}));
  const auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result));
  EXPECT_EQ(std::get<FileItemList>(result).size(), 3u);
}
