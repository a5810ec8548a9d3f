#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QUrlQuery>
#include <thread>
#include <vector>

#include "FakeCloudServer.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudServicesBridge.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/CloudTransferRequests.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "platform/Dispatch.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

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
            "nextPageToken,files(id,name,mimeType,size,modifiedTime,shortcutDetails)");
  EXPECT_EQ(first.queryItemValue("pageSize"), "1000");
  EXPECT_FALSE(first.hasQueryItem("pageToken"));
  const QUrlQuery second(requests[1].toObject()["query"].toString());
  EXPECT_EQ(second.queryItems(QUrl::FullyDecoded).at(3), qMakePair(QString("pageToken"), QString("p+2/x")));
  EXPECT_EQ(requests[0].toObject()["headers"].toObject()["Authorization"].toString(), "Bearer access-1");
}

// Each page is put in order as it arrives; the listing is still one order over all pages: names of
// one page fall between those of another, a name the order cannot tell from another keeps the page
// order, and an item named twice on one page or on two is shown once, as first listed.
TEST_F(GoogleDriveProviderTest, PagesInterleaveIntoOneOrderEachItemOnce) {
  server.script({
      once(rule("GET", "/drive/v3/files", 200,
                QJsonObject{{"files", QJsonArray{record("a", "File 3.txt"), record("b", "same"),
                                                 record("a", "File 3 again"), record("c", "File 30.txt")}},
                            {"nextPageToken", "2"}})),
      once(rule("GET", "/drive/v3/files", 200,
                QJsonObject{{"files", QJsonArray{record("d", "File 20.txt"), record("e", "Same"),
                                                 record("f", "Later", true), record("b", "renamed")}},
                            {"nextPageToken", "3"}})),
      once(rule("GET", "/drive/v3/files", 200,
                QJsonObject{{"files",
                             QJsonArray{record("g", "File 1.txt"), record("h", "SAME"), record("i", "Early", true)}}})),
  });
  auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "folder1"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
  EXPECT_EQ(names(std::get<FileItemList>(result)), (QStringList{"Early", "Later", "File 1.txt", "File 3.txt",
                                                                "File 20.txt", "File 30.txt", "same", "Same", "SAME"}));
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
          // "invalid_grant": the sign-in itself is gone, and only signing in again helps.
          ASSERT_FALSE(succeeded);
          EXPECT_EQ(error->message, "Signed out — sign in again");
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
            "fields=id,name,mimeType,size,modifiedTime&supportsAllDrives=true");
  const auto createBody =
      QJsonDocument::fromJson(server.requestsTo("/drive/v3/files")[0].toObject()["body"].toString().toUtf8()).object();
  EXPECT_EQ(createBody["mimeType"].toString(), "application/vnd.google-apps.folder");
  EXPECT_EQ(createBody["parents"].toArray(), QJsonArray{"parent"});
  EXPECT_EQ(server.requestsTo("/drive/v3/files")[0].toObject()["headers"].toObject()["Content-Type"].toString(),
            "application/json");
}

// An item of a shared drive, or of a folder shared with the user, is found only when each request
// says that it supports shared drives (and a listing, that it wants their items): otherwise the
// service answers "File not found".
TEST_F(GoogleDriveProviderTest, ItemsOfSharedDrivesAreReachedLikeTheUsersOwn) {
  const QString notFound =
      R"({"error":{"code":404,"message":"File not found: sd1.","errors":[{"reason":"notFound","message":"File not found: sd1."}]}})";
  struct Op {
    const char* name;
    QString method;
    QString path;
    QString needed;  // what the query must hold
    QJsonObject ok;
  };
  const std::vector<Op> ops = {
      {"list", "GET", "/drive/v3/files", "includeItemsFromAllDrives=true&supportsAllDrives=true",
       rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "A")}}})},
      {"rename", "PATCH", "/drive/v3/files/sd1", "supportsAllDrives=true",
       rule("PATCH", "/drive/v3/files/sd1", 200, QJsonObject{{"id", "sd1"}, {"name", "B"}})},
      {"delete", "DELETE", "/drive/v3/files/sd1", "supportsAllDrives=true",
       rawRule("DELETE", "/drive/v3/files/sd1", 204, "")},
      {"create", "POST", "/drive/v3/files", "supportsAllDrives=true",
       rule("POST", "/drive/v3/files", 200, QJsonObject{{"id", "n1"}, {"name", "New"}})},
      {"copy", "POST", "/drive/v3/files/sd1/copy", "supportsAllDrives=true",
       rule("POST", "/drive/v3/files/sd1/copy", 200, QJsonObject{{"id", "c1"}, {"name", "Report.pdf"}})},
      {"download", "GET", "/drive/v3/files/sd1", "supportsAllDrives=true",
       rawRule("GET", "/drive/v3/files/sd1", 200, "bytes")},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    server.reset();
    QJsonObject ok = op.ok;
    ok["query_contains"] = op.needed;
    server.script({ok, rawRule(op.method, op.path, 404, notFound)});
    Answer<std::optional<Error>> answer;
    const auto item = file("sd1");
    const auto folder = cloudItemURL(CloudProvider::googleDrive, account.id, "sdfolder");
    const auto onItem = [&](StorageProvider::ItemResult r) {
      answer.set(std::holds_alternative<Error>(r) ? std::optional<Error>(std::get<Error>(r)) : std::nullopt);
    };
    const QString name = op.name;
    if (name == "list")
      drive->listFolder(folder, [&](StorageProvider::ListResult r) {
        answer.set(std::holds_alternative<Error>(r) ? std::optional<Error>(std::get<Error>(r)) : std::nullopt);
      });
    if (name == "rename") drive->rename(item, "B", onItem);
    if (name == "delete") drive->deleteItem(item, [&](std::optional<Error> e) { answer.set(e); });
    if (name == "create") drive->createFolder("New", folder, onItem);
    if (name == "copy") drive->copy(item, folder, onItem);
    if (name == "download")
      CloudTempFileManager::shared().downloadCloudItem(item, false, {}, [&](CloudTempFileManager::Result r) {
        answer.set(std::holds_alternative<Error>(r) ? std::optional<Error>(std::get<Error>(r)) : std::nullopt);
      });
    const auto error = answer.get();
    EXPECT_FALSE(error) << error->message.toStdString();
  }
}

// The shared drives the user belongs to are listed by the service's drives collection, page by
// page, apart from any folder; each is a folder whose id is its top folder's, entered as any other.
TEST_F(GoogleDriveProviderTest, TheSharedDrivesFolderListsTheDrivesTheUserBelongsTo) {
  const Url sharedDrives =
      cloudItemURL(CloudProvider::googleDrive, account.id, QString(kGoogleSharedDrivesID) + "|Shared Drives");
  QJsonObject second =
      rule("GET", "/drive/v3/drives", 200,
           QJsonObject{{"drives", QJsonArray{QJsonObject{{"kind", "drive#drive"},
                                                         {"id", "0AB2"},
                                                         {"name", "Archive"},
                                                         {"createdTime", "2023-01-02T03:04:05.000Z"}}}}});
  second["query_contains"] = "pageToken=next+1";
  QJsonObject first =
      rule("GET", "/drive/v3/drives", 200,
           QJsonObject{{"nextPageToken", "next+1"},
                       {"drives", QJsonArray{QJsonObject{{"kind", "drive#drive"}, {"id", "0AB1"}, {"name", "Team"}}}}});
  first["query_contains"] = "pageSize=100";
  QJsonObject inside =
      rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("p1", "plan.txt")}}});
  inside["query_contains"] = "'0AB1' in parents";
  server.script({second, once(first), inside});

  const auto drives = list(sharedDrives);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(drives)) << std::get<Error>(drives).message.toStdString();
  const FileItemList& items = std::get<FileItemList>(drives);
  EXPECT_EQ(names(items), (QStringList{"Archive", "Team"}));
  for (const FileItemPtr& item : items) EXPECT_TRUE(item->isDirectory);
  EXPECT_EQ(items[0]->dateModified, QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC));
  EXPECT_EQ(server.requestsTo("/drive/v3/drives").size(), 2);
  EXPECT_TRUE(server.requestsTo("/drive/v3/files").isEmpty()) << "the folder is no folder of the drive";

  const auto team = list(items[1]->url);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(team)) << std::get<Error>(team).message.toStdString();
  EXPECT_EQ(names(std::get<FileItemList>(team)), QStringList{"plan.txt"});

  // Nothing can be put into the folder itself (it is no folder of the drive): said so, nothing sent.
  server.reset();
  Answer<StorageProvider::ItemResult> created, copied;
  drive->createFolder("New", sharedDrives, [&](auto r) { created.set(r); });
  drive->copy(file("f1"), sharedDrives, [&](auto r) { copied.set(r); });
  for (auto* answer : {&created, &copied}) {
    const auto result = answer->get();
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_TRUE(std::get<Error>(result).message.startsWith("Shared drives are added on the Google Drive website"));
  }
  // Nor is a file uploaded there (the transfer queue and folder sync prepare their uploads so).
  Answer<CloudTransferRequests::CloudUploadPreparation> upload;
  CloudTransferRequests::prepareUpload(
      {"gdrive", account.id, kGoogleSharedDrivesID, "plan.txt", writeFile(privateHome() + "/plan.txt", "p")},
      [&](auto r) { upload.set(r); });
  ASSERT_TRUE(std::holds_alternative<Error>(upload.get()));
  EXPECT_TRUE(std::get<Error>(upload.get()).message.startsWith("Shared drives are added on the Google Drive website"));
  EXPECT_TRUE(server.log().isEmpty());

  // A refusal is told in the service's words, never as an empty folder.
  server.reset();
  server.script(rawRule(
      "GET", "/drive/v3/drives", 403,
      R"({"error":{"code":403,"message":"Insufficient Permission","errors":[{"reason":"insufficientPermissions"}]}})"));
  const auto refused = list(sharedDrives);
  ASSERT_TRUE(std::holds_alternative<Error>(refused));
  EXPECT_TRUE(std::get<Error>(refused).message.contains("Insufficient Permission"))
      << std::get<Error>(refused).message.toStdString();
}

// Docs, Sheets, Slides and drawings hold no bytes the service hands out (it refuses "alt=media"
// for them): they open as their office export, under that format's extension, and list without a
// size. A shortcut lists with the kind of what it points to and the link emblem: a shortcut to a
// folder is entered, one to a document opens as the document.
TEST_F(GoogleDriveProviderTest, WorkspaceFilesOpenAsTheirExportAndShortcutsAsTheirTargets) {
  const QString notDownloadable =
      R"({"error":{"code":403,"message":"Only files with binary content can be downloaded. Use Export with Docs Editors files.","errors":[{"reason":"fileNotDownloadable"}]}})";
  const auto workspace = [](const QString& id, const QString& name, const QString& type) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"mimeType", "application/vnd.google-apps." + type},
                       {"modifiedTime", "2024-05-01T10:20:30Z"}};
  };
  const auto shortcut = [](const QString& id, const QString& name, const QString& target, const QString& type) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"mimeType", "application/vnd.google-apps.shortcut"},
                       {"shortcutDetails", QJsonObject{{"targetId", target}, {"targetMimeType", type}}}};
  };
  server.script(rule(
      "GET", "/drive/v3/files", 200,
      QJsonObject{
          {"files", QJsonArray{workspace("doc1", "Plan", "document"), workspace("sheet1", "Budget", "spreadsheet"),
                               workspace("slides1", "Pitch", "presentation"), workspace("draw1", "Sketch", "drawing"),
                               shortcut("sc1", "Photos", "folder9", "application/vnd.google-apps.folder"),
                               shortcut("sc2", "Plan link", "doc2", "application/vnd.google-apps.document")}}}));
  const auto listed = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(listed)) << std::get<Error>(listed).message.toStdString();
  const FileItemList& items = std::get<FileItemList>(listed);
  ASSERT_EQ(names(items), (QStringList{"Photos", "Budget", "Pitch", "Plan", "Plan link", "Sketch"}));
  EXPECT_TRUE(items[0]->isDirectory);
  EXPECT_EQ(StorageType::fromUrl(items[0]->url).remoteID, "folder9");
  EXPECT_EQ(StorageType::fromUrl(items[0]->url).linkID, "sc1");
  EXPECT_EQ(items[0]->link, FileItem::Link::toTarget);
  EXPECT_EQ(StorageType::fromUrl(items[4]->url).remoteID, "doc2");
  EXPECT_EQ(items[4]->link, FileItem::Link::toTarget);
  EXPECT_FALSE(items[4]->isDirectory);
  EXPECT_EQ(items[3]->link, FileItem::Link::none);
  for (int i = 1; i < 6; ++i) EXPECT_FALSE(items[i]->size) << items[i]->name.toStdString();

  struct Case {
    int row;
    QString id;
    QString format;
    QString localName;
  } cases[] = {
      {3, "doc1", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Plan.docx"},
      {1, "sheet1", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Budget.xlsx"},
      {2, "slides1", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "Pitch.pptx"},
      {5, "draw1", "image/png", "Sketch.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localName.toStdString());
    server.reset();
    server.script({rawRule("GET", "/drive/v3/files/" + c.id, 403, notDownloadable),
                   QJsonObject{{"method", "GET"},
                               {"path", "/drive/v3/files/" + c.id + "/export"},
                               {"query_contains", "mimeType=" + c.format},
                               {"status", 200},
                               {"body", "exported " + c.id}}});
    Answer<CloudTempFileManager::Result> opened;
    CloudTempFileManager::shared().downloadCloudItem(items[c.row], false, {}, [&](auto r) { opened.set(r); });
    const auto copy = opened.get();
    ASSERT_TRUE(std::holds_alternative<Url>(copy)) << std::get<Error>(copy).message.toStdString();
    EXPECT_EQ(QFileInfo(std::get<Url>(copy).toLocalFile()).fileName(), c.localName);
    QFile local(std::get<Url>(copy).toLocalFile());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "exported " + c.id.toUtf8());
  }

  // The shortcut to a folder is entered as that folder.
  server.reset();
  server.script(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("p1", "beach.jpg")}}}));
  const auto inside = list(items[0]->url);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(inside));
  EXPECT_EQ(names(std::get<FileItemList>(inside)), QStringList{"beach.jpg"});
  EXPECT_EQ(QUrlQuery(server.requestsTo("/drive/v3/files")[0].toObject()["query"].toString())
                .queryItemValue("q", QUrl::FullyDecoded),
            "'folder9' in parents and trashed = false");
}

// A shortcut is an item of its own: deleting or renaming it acts on the shortcut, never on the
// folder it leads to (the user's folder with everything in it); opening it lists that folder.
TEST_F(GoogleDriveProviderTest, AShortcutIsDeletedAndRenamedAsItselfAndOpenedAsItsTarget) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  server.put("gdrive", "Photos/beach.jpg", "sand");
  server.put(QJsonObject{{"service", "gdrive"}, {"path", "Links/Photos link"}, {"shortcut_to", "Photos/"}});
  const QString links = server.tree("gdrive").value("Links").toObject().value("id").toString();
  const auto listed = list(cloudItemURL(CloudProvider::googleDrive, account.id, links));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(listed)) << std::get<Error>(listed).message.toStdString();
  ASSERT_EQ(names(std::get<FileItemList>(listed)), QStringList{"Photos link"});
  const FileItemPtr shortcut = std::get<FileItemList>(listed)[0];
  EXPECT_TRUE(shortcut->isDirectory);

  const auto inside = list(shortcut->url);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(inside)) << std::get<Error>(inside).message.toStdString();
  EXPECT_EQ(names(std::get<FileItemList>(inside)), QStringList{"beach.jpg"});

  Answer<StorageProvider::ItemResult> renamed;
  drive->rename(shortcut, "Holiday", [&](auto r) { renamed.set(r); });
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(renamed.get()))
      << std::get<Error>(renamed.get()).message.toStdString();
  EXPECT_TRUE(server.tree("gdrive").contains("Photos")) << "the target keeps its name";
  EXPECT_TRUE(server.tree("gdrive").contains("Links/Holiday"));

  Answer<std::optional<Error>> deleted;
  drive->deleteItem(shortcut, [&](auto e) { deleted.set(e); });
  ASSERT_FALSE(deleted.get().has_value()) << deleted.get()->message.toStdString();
  const QJsonObject left = server.tree("gdrive");
  EXPECT_FALSE(left.contains("Links/Holiday"));
  EXPECT_TRUE(left.contains("Photos/beach.jpg")) << "the folder the shortcut led to is untouched";
}

// The service copies files only; a folder is refused before anything is sent, in words.
TEST_F(GoogleDriveProviderTest, AFolderCopyIsRefusedWithAClearMessage) {
  server.script(rawRule(
      "POST", "/drive/v3/files/dir1/copy", 403,
      R"({"error":{"code":403,"message":"This file cannot be copied by the user.","errors":[{"reason":"cannotCopyFile"}]}})"));
  const auto folder = FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "dir1"), "Photos", true,
                                     std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt);
  Answer<StorageProvider::ItemResult> copied;
  drive->copy(folder, cloudItemURL(CloudProvider::googleDrive, account.id, "dest"), [&](auto r) { copied.set(r); });
  const auto result = copied.get();
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_EQ(std::get<Error>(result).message,
            "Google Drive cannot copy a folder in one step: create a new folder and copy the files of \"Photos\" "
            "into it.");
  EXPECT_TRUE(server.requestsTo("/drive/v3/files/dir1/copy").isEmpty());
}

// The access token is read from the keyring once, then held: later listings ask the keyring
// nothing. What this process stores or removes replaces or drops the held token; a token that went
// stale behind it (another process refreshed it) is answered with 401, refreshed once, and the new
// token is the one sent from then on.
TEST_F(GoogleDriveProviderTest, TheAccessTokenIsReadOnceAndFollowsRefreshesAndSignOut) {
  auto& keychain = KeychainManager::shared();
  const QString service = KeychainManager::kKeychainService;
  const QString item = "gdrive_" + account.id + "_access_token";
  // As an earlier session left it: in the keyring, not yet in this process.
  keychain.remove("access_token", CloudProvider::googleDrive, account.id);
  ASSERT_EQ(Keychain::setPassword(service, item, "access-1"), std::nullopt);
  const QJsonObject page = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "A")}}});
  const Url folder = cloudItemURL(CloudProvider::googleDrive, account.id, "root");
  const auto bearers = [&] {
    QStringList sent;
    for (const QJsonValue& request : server.requestsTo("/drive/v3/files"))
      sent << request.toObject()["headers"].toObject()["Authorization"].toString();
    return sent;
  };
  const auto listsOk = [&] {
    const auto result = list(folder);
    if (const auto* error = std::get_if<Error>(&result)) ADD_FAILURE() << error->message.toStdString();
  };

  server.script(page);
  const int readsBefore = keychain.keyringReadsForTesting();
  listsOk();
  EXPECT_EQ(keychain.keyringReadsForTesting(), readsBefore + 1);
  listsOk();
  listsOk();
  EXPECT_EQ(keychain.keyringReadsForTesting(), readsBefore + 1);
  EXPECT_EQ(bearers(), QStringList(3, "Bearer access-1"));

  // Another process refreshed the token, and the service no longer takes the held one.
  ASSERT_EQ(Keychain::setPassword(service, item, "access-other"), std::nullopt);
  server.reset();
  server.script({once(rawRule("GET", "/drive/v3/files", 401, R"({"error":{"message":"Invalid Credentials"}})")), page,
                 rule("POST", "/token", 200, QJsonObject{{"access_token", "access-2"}})});
  listsOk();
  EXPECT_EQ(server.requestsTo("/token").size(), 1);
  listsOk();
  EXPECT_EQ(bearers(), (QStringList{"Bearer access-1", "Bearer access-2", "Bearer access-2"}));
  EXPECT_EQ(Keychain::readPassword(service, item).value(), "access-2");
  EXPECT_EQ(keychain.keyringReadsForTesting(), readsBefore + 2);  // the refresh token's, once

  // Signed out, the held token is gone with the stored one; a later sign-in's token is read afresh.
  ASSERT_EQ(CloudServicesBridge().signOut(CloudProvider::googleDrive), std::nullopt);
  server.reset();
  server.script(page);
  const auto signedOut = list(folder);
  ASSERT_TRUE(std::holds_alternative<Error>(signedOut));
  EXPECT_EQ(std::get<Error>(signedOut).message, "Not authenticated. Please connect Google Drive in Settings.");
  ASSERT_EQ(Keychain::setPassword(service, item, "access-3"), std::nullopt);
  listsOk();
  EXPECT_EQ(bearers(), QStringList{"Bearer access-3"});
}

// The start reads a signed-in drive's token aside, once: the first listing finds it held and asks
// the keyring nothing. Readers of one token at the same time (a listing asked for while the start's
// read is under way, the sidebar) wait for one read rather than each asking the keyring. A drive
// with no account recorded is not asked for.
TEST_F(GoogleDriveProviderTest, TheStartReadsTheSignedInDrivesTokenAheadAndOnce) {
  auto& keychain = KeychainManager::shared();
  const QString service = KeychainManager::kKeychainService;
  const QString item = "gdrive_" + account.id + "_access_token";
  for (const CloudProvider other : {CloudProvider::oneDrive, CloudProvider::dropbox})
    UserDefaults::standard().remove(KeychainManager::accountDefaultsKey(other));
  // As an earlier session left it: in the keyring, not yet in this process.
  const auto storedOnly = [&] {
    keychain.remove("access_token", CloudProvider::googleDrive, account.id);
    ASSERT_EQ(Keychain::setPassword(service, item, "access-1"), std::nullopt);
  };
  server.script(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "A")}}}));
  const Url folder = cloudItemURL(CloudProvider::googleDrive, account.id, "root");

  storedOnly();
  int readsBefore = keychain.keyringReadsForTesting();
  keychain.readAheadSignedInTokens();
  ASSERT_TRUE(waitUntil([&] { return keychain.keyringReadsForTesting() > readsBefore; }, 5000));
  ASSERT_TRUE(waitForBackgroundWork(5000));
  const auto listed = list(folder);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(listed));
  EXPECT_EQ(keychain.keyringReadsForTesting(), readsBefore + 1);
  ASSERT_EQ(server.requestsTo("/drive/v3/files").size(), 1);
  EXPECT_EQ(server.requestsTo("/drive/v3/files")[0].toObject()["headers"].toObject()["Authorization"].toString(),
            "Bearer access-1");

  // Eight readers at once, and a listing beside them.
  storedOnly();
  readsBefore = keychain.keyringReadsForTesting();
  std::vector<std::optional<QString>> read(8);
  std::vector<std::thread> readers;
  for (auto& token : read)
    readers.emplace_back(
        [&token, &keychain, this] { token = keychain.load("access_token", CloudProvider::googleDrive, account.id); });
  EXPECT_TRUE(std::holds_alternative<FileItemList>(list(folder)));
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(keychain.keyringReadsForTesting(), readsBefore + 1);
  for (const auto& token : read) EXPECT_EQ(token, "access-1");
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

// However a page's JSON is written, its listing is what Qt's JSON reader makes of it (the fast
// reader takes the pages it reads the same way, and leaves the rest to Qt's): texts with escapes,
// surrogate pairs and lone surrogates, sizes as texts of every form, absent and null fields, a key
// written twice (the last counts) or escaped; and a page that does not read fails with the words it
// failed with before.
TEST_F(GoogleDriveProviderTest, EveryFormOfAPageListsAsQtReadsIt) {
  struct Item {
    QString id;
    QString name;
    std::optional<qint64> size;
    bool folder = false;
  };
  struct Case {
    const char* name;
    QByteArray body;
    std::vector<Item> items;
    QString error = {};  // the end of the message; empty when the page lists
  };
  const QString unreadable = "The server's answer could not be read: ";
  const Case cases[] = {
      {"escapes",
       R"({"files":[{"id":"e","name":"a\"b\\c\/d\n\u00e9\u4e2d","mimeType":"text/plain","size":"5"}]})",
       {{"e", QString::fromUtf8("a\"b\\c/d\n\xc3\xa9\xe4\xb8\xad"), 5}}},
      {"a surrogate pair",
       R"({"files":[{"id":"p","name":"\ud83d\ude00 smile","mimeType":"text/plain"}]})",
       {{"p", QString::fromUtf8("\xf0\x9f\x98\x80 smile"), 0}}},
      {"a lone surrogate",
       R"({"files":[{"id":"l","name":"\ud800x","mimeType":"text/plain"}]})",
       {{"l", QString(QChar(0xD800)) + "x", 0}}},
      {"raw UTF-8 and an escaped NUL",
       "{\"files\":[{\"id\":\"u\",\"name\":\"Gr\xc3\xbc\xc3\x9f\\u0000e\",\"mimeType\":\"text/plain\"}]}",
       {{"u", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\0e", 8), 0}}},
      {"an unescaped control character",
       "{\"files\":[{\"id\":\"c\",\"name\":\"a\x01z\",\"mimeType\":\"text/plain\"}]}",
       {{"c", QString::fromUtf8("a\x01z"), 0}}},
      {"keys escaped or written twice",
       R"({"files":[{"id":"k","n\u0061me":"keyed","mimeType":"text/plain"},)"
       R"({"id":"d","name":"first","mimeType":"text/plain","name":"second","size":"1","size":"2"}],)"
       R"("files":[{"id":"w","name":"winner","mimeType":"text/plain"}]})",
       {{"w", "winner", 0}}},
      {"sizes",
       R"({"files":[{"id":"s1","name":"a","mimeType":"text/plain","size":"0012"},)"
       R"({"id":"s2","name":"b","mimeType":"text/plain","size":"+42"},)"
       R"({"id":"s3","name":"c","mimeType":"text/plain","size":"-7"},)"
       R"({"id":"s4","name":"d","mimeType":"text/plain","size":"12a"},)"
       R"({"id":"s5","name":"e","mimeType":"text/plain","size":"99999999999999999999"},)"
       R"({"id":"s6","name":"f","mimeType":"text/plain","size":"123456789012345678"},)"
       R"({"id":"s7","name":"g","mimeType":"text/plain","size":"9223372036854775807"},)"
       R"({"id":"s8","name":"h","mimeType":"text/plain","size":null,"modifiedTime":null},)"
       R"({"id":"s9","name":"i","mimeType":"application/vnd.google-apps.folder","size":"9"},)"
       R"({"id":"s10","name":"j","mimeType":"text/plain","size":""}]})",
       {{"s1", "a", 12},
        {"s2", "b", 42},
        {"s3", "c", -7},
        {"s4", "d", std::nullopt},
        {"s5", "e", std::nullopt},
        {"s6", "f", 123456789012345678},
        {"s7", "g", 9223372036854775807},
        {"s8", "h", 0},
        {"s9", "i", std::nullopt, true},
        {"s10", "j", std::nullopt}}},
      {"types repeated, and more of them than a page's reader keeps",
       [] {
         QByteArray page = R"({"files":[)";
         for (int i = 0; i < 24; ++i) {
           const QByteArray type = i % 3 == 0 ? "application/vnd.google-apps.folder" : "type/x" + QByteArray::number(i);
           page += R"({"id":"t)" + QByteArray::number(i) + R"(","name":"n","mimeType":")" + type + R"(","size":"1"},)";
         }
         return page + R"({"id":"last","name":"n","mimeType":"application/vnd.google-apps.folder"}]})";
       }(),
       [] {
         std::vector<Item> items;
         for (int i = 0; i < 24; ++i)
           items.push_back(
               {"t" + QString::number(i), "n", i % 3 == 0 ? std::nullopt : std::optional<qint64>(1), i % 3 == 0});
         items.push_back({"last", "n", std::nullopt, true});
         return items;
       }()},
      {"no files, no token", R"({"files":null,"nextPageToken":null})", {}},
      {"a number beyond 64 bits beside the records",
       R"({"files":[{"id":"b","name":"big","mimeType":"text/plain","n":123456789012345678901234567890}]})",
       {{"b", "big", 0}}},
      {"a shortcut",
       R"({"files":[{"id":"sc","name":"Link","mimeType":"application/vnd.google-apps.shortcut",)"
       R"("shortcutDetails":{"targetId":"target","targetMimeType":"application/vnd.google-apps.folder"}}]})",
       {{"target", "Link", std::nullopt, true}}},
      {"truncated", R"({"files":[{"id":"a","name":"x","mimeType":"text/plain"})", {}, "unterminated array"},
      {"garbled", R"({"files":[}])", {}, "object is missing after a comma"},
      {"invalid UTF-8", "{\"files\":[{\"id\":\"a\",\"name\":\"\xff\",\"mimeType\":\"t\"}]}", {}, "invalid UTF8 string"},
      {"empty", "", {}, "illegal value"},
      {"garbage after the page", R"({"files":[]} x)", {}, "garbage at the end of the document"},
      {"a number out of range", R"({"files":[{"id":"a","name":"x","mimeType":"t","n":1e999}]})", {}, "illegal number"},
      {"not an object", "[1]", {}, "not an object"},
      {"files not a list", R"({"files":{}})", {}, "unexpected page fields"},
      {"a token not a text", R"({"files":[],"nextPageToken":5})", {}, "unexpected page fields"},
      {"a numeric size",
       R"({"files":[{"id":"a","name":"x","mimeType":"t","size":5}]})",
       {},
       "a file record is malformed"},
      {"a null name", R"({"files":[{"id":"a","name":null,"mimeType":"t"}]})", {}, "a file record is malformed"},
      {"a record that is no object", R"({"files":["x"]})", {}, "a file record is malformed"},
      {"a bad record on a page only Qt reads",
       R"({"files":[{"id":"\udc00","name":5,"mimeType":"t"}]})",
       {},
       "a file record is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(QJsonObject{{"method", "GET"},
                              {"path", "/drive/v3/files"},
                              {"status", 200},
                              {"body_hex", QString::fromLatin1(c.body.toHex())}});
    const auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
    if (!c.error.isEmpty()) {
      ASSERT_TRUE(std::holds_alternative<Error>(result));
      EXPECT_EQ(std::get<Error>(result).message, unreadable + c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
    QHash<QString, FileItemPtr> byID;
    for (const auto& item : std::get<FileItemList>(result)) byID[CloudItemSupport::itemID(item->url)] = item;
    ASSERT_EQ(byID.size(), qsizetype(c.items.size()));
    for (const Item& want : c.items) {
      SCOPED_TRACE(want.id.toStdString());
      ASSERT_TRUE(byID.contains(want.id));
      EXPECT_EQ(byID[want.id]->name, want.name);
      EXPECT_EQ(byID[want.id]->size, want.size);
      EXPECT_EQ(byID[want.id]->isDirectory, want.folder);
    }
  }
}

// The next page's token is read with its escapes undone, and asked for as it reads.
TEST_F(GoogleDriveProviderTest, ANextPageTokenWithEscapesIsAskedForAsItReads) {
  server.script({
      once(QJsonObject{{"method", "GET"},
                       {"path", "/drive/v3/files"},
                       {"status", 200},
                       {"body", R"({"files":[],"nextPageToken":"t\u00e9+\/\"x"})"}}),
      once(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "last")}}})),
  });
  const auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
  EXPECT_EQ(names(std::get<FileItemList>(result)), QStringList{"last"});
  const QJsonArray requests = server.requestsTo("/drive/v3/files");
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(QUrlQuery(requests[1].toObject()["query"].toString()).queryItemValue("pageToken", QUrl::FullyDecoded),
            QString::fromUtf8("t\xc3\xa9+/\"x"));
}

// A listing of many items, where a later page names again many items of an earlier one (a folder
// that changed while it was read): each item once, as first listed, the others all there.
TEST_F(GoogleDriveProviderTest, ManyItemsNamedAgainOnLaterPagesAreShownOnceAsFirstListed) {
  // The later pages' names all plain ASCII, or each with a letter beyond it (the listing then
  // compares ICU's keys from the second page on).
  for (const QString second : {"second %1", "s\u00e9cond %1"}) {
    SCOPED_TRACE(second.toStdString());
    server.reset();
    QJsonArray pages[3];
    for (int i = 0; i < 300; ++i) pages[0].append(record(QString("id%1").arg(i), QString("first %1").arg(i)));
    // An item named again sorts ahead of the new ones on its page: the new ones' keys move up.
    const auto name = [&](int i, int from) { return i < from ? QString("again %1").arg(i) : second.arg(i); };
    for (int i = 150; i < 450; ++i) pages[1].append(record(QString("id%1").arg(i), name(i, 300)));
    for (int i = 400; i < 500; ++i) pages[2].append(record(QString("id%1").arg(i), name(i, 450)));
    server.script({
        once(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", pages[0]}, {"nextPageToken", "2"}})),
        once(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", pages[1]}, {"nextPageToken", "3"}})),
        once(rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", pages[2]}})),
    });
    const auto result = list(cloudItemURL(CloudProvider::googleDrive, account.id, "root"));
    ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
    // Each id once, under the name of the page that listed it first, in natural order.
    QStringList expected;
    for (int i = 0; i < 500; ++i) expected << (i < 300 ? QString("first %1").arg(i) : second.arg(i));
    EXPECT_EQ(names(std::get<FileItemList>(result)), expected);
  }
}
