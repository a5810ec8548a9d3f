/*
 * Drives the OneDrive and Dropbox providers against one shared fake cloud server and checks both
 * what they answer and what they sent. A test scripts HTTP answers, or switches on simulated
 * drives that hold real trees, then starts an operation whose callback lands in an Answer that the
 * test reads back. The request log, the drive trees and the Dropbox path cache are then compared
 * with what the operation should have left behind. The server outlives each test, so the fixtures
 * reset it first, and loops over independent cases reset it again, since rules and log entries
 * would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QScopeGuard>
#include <atomic>

#include "FakeCloudServer.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/CloudTransferRequests.h"
#include "cloud/DropboxProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// Turns the callback of listFolder into a return value, for either provider. The callback writes
// into a local by reference, so this function must not return before it has run; get() is what
// waits for it.
template <class Provider>
StorageProvider::ListResult list(Provider& provider, const Url& folder) {
  Answer<StorageProvider::ListResult> answer;
  provider.listFolder(folder, [&](StorageProvider::ListResult r) { answer.set(std::move(r)); });
  return answer.get();
}

// Keeps the order of the listing and marks folders with a trailing slash, so one comparison checks
// sorting, names and the folder flag together: a folder Docs reads "Docs/". std::get throws when
// the result holds an Error, so callers assert the variant first.
QStringList names(const StorageProvider::ListResult& result) {
  QStringList out;
  for (const auto& item : std::get<FileItemList>(result)) out << item->name + (item->isDirectory ? "/" : "");
  return out;
}

// Takes one record of the server's log, whose body is stored as text. A body that is missing or is
// no JSON object yields an empty object, so a comparison with expected fields fails rather than
// crashes.
QJsonObject bodyOf(const QJsonValue& request) {
  return QJsonDocument::fromJson(request.toObject()["body"].toString().toUtf8()).object();
}

// The members are built before SetUp runs, so the reset also clears whatever signing in the
// account or making the provider left on the server.
class OneDriveTest : public ::testing::Test {
 protected:
  void SetUp() override { server.reset(); }
  // The size of 42 is fixed on purpose: a copy whose monitor reports only a new id must still come
  // back with 42, which shows that the details were taken from the source item.
  FileItemPtr item(const QString& id, const QString& name = "Report.pdf") {
    return FileItem::make(cloudItemURL(CloudProvider::oneDrive, account.id, id), name, false, std::nullopt,
                          "PDF document", 42, std::nullopt, std::nullopt);
  }
  // Copies into the folder DEST and waits for the answer. The rule for the destination lookup is
  // added on each call, because tests reset the server between copies and would lose it; the rules
  // a test scripted earlier stay in force beside it.
  StorageProvider::ItemResult copy(const FileItemPtr& source) {
    // The destination folder as the service describes it: its drive and id.
    server.script(rule("GET", "/v1.0/me/drive/items/DEST", 200,
                       QJsonObject{{"id", "DEST"}, {"parentReference", QJsonObject{{"driveId", "drv1"}}}}));
    Answer<StorageProvider::ItemResult> answer;
    drive->copy(source, cloudItemURL(CloudProvider::oneDrive, account.id, "DEST"), [&](auto r) { answer.set(r); });
    return answer.get();
  }
  // A reference to the one server that all tests share, not a server of this fixture's own.
  FakeCloudServer& server = FakeCloudServer::shared();
  SignedInAccount account{CloudProvider::oneDrive};
  std::shared_ptr<OneDriveProvider> drive = OneDriveProvider::makeDefault();
};

// Same arrangement as the OneDrive fixture, with the account and the provider tied to Dropbox.
class DropboxTest : public ::testing::Test {
 protected:
  void SetUp() override { server.reset(); }
  // Folders carry no size at all, files always 5, so the two kinds differ in the same way as the
  // records that entry() builds.
  FileItemPtr item(const QString& id, const QString& name, bool folder = false) {
    return FileItem::make(cloudItemURL(CloudProvider::dropbox, account.id, id), name, folder, std::nullopt,
                          folder ? "Cloud Folder" : "Document", folder ? std::nullopt : std::optional<qint64>(5),
                          std::nullopt, std::nullopt);
  }
  FakeCloudServer& server = FakeCloudServer::shared();
  SignedInAccount account{CloudProvider::dropbox};
  std::shared_ptr<DropboxProvider> drive = DropboxProvider::makeDefault();
};

// Builds one record of a Dropbox listing. An empty path leaves path_lower out altogether, which is
// how a test gets an item whose path the provider cannot learn from the listing. The fixed time is
// the one the date checks expect, 10:20:30 UTC on 1 May 2024.
QJsonObject entry(const QString& tag, const QString& id, const QString& name, const QString& path) {
  QJsonObject e{{".tag", tag}, {"id", id}, {"name", name}, {"server_modified", "2024-05-01T10:20:30Z"}};
  if (tag == "file") e["size"] = 5;
  if (!path.isEmpty()) e["path_lower"] = path;
  return e;
}

}  // namespace

// Two pages are joined into one listing. The file A1 stands on both and must appear twice: the
// OneDrive listing drops no repeated id, unlike the Dropbox one further down.
TEST_F(OneDriveTest, ListsByFollowingNextLinksAndKeepsEveryRecord) {
  // The size given for this folder must not reach the listing.
  QJsonObject folderRecord{{"id", "F1"}, {"name", "Docs"}, {"folder", QJsonObject{}}, {"size", 10}};
  // The folder key is present but null, which must not make the item a folder. The record has no
  // size either, which is read as 0.
  QJsonObject nullFolder{{"id", "N1"}, {"name", "notes"}, {"folder", QJsonValue()}};
  QJsonObject file{{"id", "A1"},
                   {"name", "a.txt"},
                   {"size", 3},
                   {"file", QJsonObject{{"mimeType", "text/plain"}}},
                   {"lastModifiedDateTime", "2024-05-01T10:20:30Z"}};
  // The first rule is used up by the first request. The second answers only a query containing
  // skiptoken=2, so a provider that dropped the query of the next link would find no rule. {base}
  // stands for the server's own address, as a next link has to stay on the same host.
  server.script({
      once(rule("GET", "/v1.0/me/drive/items/FOLDER/children", 200,
                QJsonObject{{"value", QJsonArray{file}},
                            {"@odata.nextLink", "{base}/v1.0/me/drive/items/FOLDER/children?$skiptoken=2"}})),
      QJsonObject{{"method", "GET"},
                  {"path", "/v1.0/me/drive/items/FOLDER/children"},
                  {"query_contains", "skiptoken=2"},
                  {"status", 200},
                  {"json", QJsonObject{{"value", QJsonArray{file, folderRecord, nullFolder}}}}},
  });
  const auto result = list(*drive, cloudItemURL(CloudProvider::oneDrive, account.id, "FOLDER"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
  // The server sent a.txt, a.txt, Docs, notes; the listing puts folders first and then sorts by
  // name.
  EXPECT_EQ(names(result), (QStringList{"Docs/", "a.txt", "a.txt", "notes"}));
  const auto& items = std::get<FileItemList>(result);
  // A folder has no size, although the service said 10; the item without a size, at index 3, holds
  // 0 and not an empty optional.
  EXPECT_FALSE(items[0]->size);
  EXPECT_EQ(items[3]->size, 0);
  EXPECT_EQ(items[1]->dateModified, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
  // One request for each page: the listing stops at the page that has no next link.
  EXPECT_EQ(server.requestsTo("/v1.0/me/drive/items/FOLDER/children").size(), 2);

  // The top folder, and the sidebar's entry for it.
  server.reset();
  // The id "root|OneDrive" must lead to the root address; the part after the bar is not sent to
  // the service as part of an id.
  server.script(rule("GET", "/v1.0/me/drive/root/children", 200, QJsonObject{{"value", QJsonArray{}}}));
  EXPECT_TRUE(std::holds_alternative<FileItemList>(
      list(*drive, cloudItemURL(CloudProvider::oneDrive, account.id, "root|OneDrive"))));
}

// A listing that cannot be read to its end must give an Error, not the items gathered so far,
// because a short list would look like a folder with files missing.
TEST_F(OneDriveTest, ListingsThatCannotCompleteFail) {
  // Each case is one scripted answer to the first page and the exact message that the user gets
  // for it. A next link that is present but empty counts as broken, not as the end of the list,
  // and a single malformed record fails the whole listing.
  struct Case {
    const char* name;
    QJsonObject rule;
    QString message;
  } cases[] = {
      {"a next link to another host",
       rule("GET", "/v1.0/me/drive/root/children", 200,
            QJsonObject{{"value", QJsonArray{}}, {"@odata.nextLink", "http://192.0.2.1/steal"}}),
       "Invalid page URL."},
      {"an empty next link",
       rule("GET", "/v1.0/me/drive/root/children", 200, QJsonObject{{"value", QJsonArray{}}, {"@odata.nextLink", ""}}),
       "Invalid page URL."},
      {"an error object",
       rule("GET", "/v1.0/me/drive/root/children", 404,
            QJsonObject{{"error", QJsonObject{{"message", "Item not found"}}}}),
       "The server refused the listing (HTTP 404): Item not found"},
      {"a quoted size",
       rule("GET", "/v1.0/me/drive/root/children", 200,
            QJsonObject{{"value", QJsonArray{QJsonObject{{"id", "x"}, {"name", "x"}, {"size", "5"}}}}}),
       "The server's answer could not be read: an item record is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.rule);
    // A URL that names no cloud item lists the top folder, so the rules for root/children answer
    // here.
    const auto result = list(*drive, Url::fromLocalFile("/"));
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).message, c.message);
    // Exactly one request reached the server: the failure is neither retried nor followed by
    // another page.
    EXPECT_EQ(server.log().size(), 1);
  }
}

// The service answers a copy with 202 and the address of a monitor in the Location header; the
// provider polls that address until it says completed or failed. The first part walks through one
// whole copy, the second through the ways a monitor can end.
TEST_F(OneDriveTest, ACopyInTheBackgroundIsFollowedThroughItsMonitor) {
  drive->setMonitorIntervalForTesting(5);
  const auto source = item("SRC");
  // The three monitor rules are used in turn: still running, then a 404 that is not JSON, then
  // completed. The middle answer must not end the copy, since one unreadable poll says nothing
  // about how the copy went.
  server.script({
      QJsonObject{{"method", "POST"},
                  {"path", "/v1.0/me/drive/items/SRC/copy"},
                  {"status", 202},
                  {"headers", QJsonObject{{"Location", "{base}/monitor/1"}}},
                  {"body", ""}},
      once(rule("GET", "/monitor/1", 200, QJsonObject{{"status", "inProgress"}})),
      once(rawRule("GET", "/monitor/1", 404, "not json")),
      rule("GET", "/monitor/1", 200, QJsonObject{{"status", "completed"}, {"resourceId", "NEW"}}),
  });
  auto result = copy(source);
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result)) << std::get<Error>(result).message.toStdString();
  EXPECT_EQ(std::get<FileItemPtr>(result)->url, cloudItemURL(CloudProvider::oneDrive, account.id, "NEW"));
  // The monitor gave only the id NEW, so the rest of the new item comes from the source.
  EXPECT_EQ(std::get<FileItemPtr>(result)->size, 42);
  const QJsonArray polls = server.requestsTo("/monitor/1");
  EXPECT_EQ(polls.size(), 3);
  // The monitor address comes out of an answer, so the account's access token is not sent along
  // with the poll.
  EXPECT_FALSE(polls[0].toObject()["headers"].toObject().contains("Authorization"));
  // The drive id in the body can only come from the lookup of DEST, because the destination URL
  // does not contain it.
  EXPECT_EQ(bodyOf(server.requestsTo("/v1.0/me/drive/items/SRC/copy")[0])["parentReference"].toObject(),
            (QJsonObject{{"driveId", "drv1"}, {"id", "DEST"}}));

  // Each case scripts the monitor's final answer. The message does double duty: empty means
  // success without a known URL, "LATE" means success with that id, and other text is the expected
  // error.
  struct Case {
    const char* name;
    QJsonObject monitorAnswer;
    QString message;  // empty: success with an unknown URL
  } cases[] = {
      {"completed without an id", QJsonObject{{"status", "completed"}}, ""},
      {"failed", QJsonObject{{"status", "failed"}, {"error", QJsonObject{{"message", "Quota exceeded"}}}},
       "Quota exceeded"},
      {"failed silently", QJsonObject{{"status", "failed"}}, "Copy failed on server."},
      {"never done", QJsonObject{{"status", "inProgress"}},
       "Copy is taking longer than expected. Please refresh the folder."},
      // A big folder keeps the service busy far longer than a few polls.
      {"done after many polls", QJsonObject{{"status", "completed"}, {"resourceId", "LATE"}}, "LATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // script() adds to the rules already there and earlier rules win, so these 40 running answers
    // must go in before the final one below. The provider then sees 40 times inProgress and
    // completed on poll 41.
    if (QString(c.name) == "done after many polls")
      server.script(once(rule("GET", "/monitor/2", 200, QJsonObject{{"status", "inProgress"}}), 40));
    server.script({QJsonObject{{"method", "POST"},
                               {"path", "/v1.0/me/drive/items/SRC/copy"},
                               {"status", 202},
                               {"headers", QJsonObject{{"Location", "{base}/monitor/2"}}},
                               {"body", ""}},
                   rule("GET", "/monitor/2", 200, c.monitorAnswer)});
    // The pauses grow; the shortest first pause keeps the test quick.
    drive->setMonitorIntervalForTesting(1);
    result = copy(source);
    // Here "LATE" is the id of the new item, not an error text. The 41 requests are the 40 running
    // answers plus the one that ends the copy.
    if (c.message == "LATE") {
      ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result)) << std::get<Error>(result).message.toStdString();
      EXPECT_EQ(std::get<FileItemPtr>(result)->url, cloudItemURL(CloudProvider::oneDrive, account.id, "LATE"));
      EXPECT_EQ(server.requestsTo("/monitor/2").size(), 41);
    } else if (c.message.isEmpty()) {
      // Never the source's URL: a later delete of "the copy" would remove the original.
      ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result));
      EXPECT_TRUE(std::get<FileItemPtr>(result)->url.isEmpty());
    } else {
      ASSERT_TRUE(std::holds_alternative<Error>(result));
      EXPECT_EQ(std::get<Error>(result).message, c.message);
    }
    // The provider gives up in the end, but not before it has polled more than 40 times; a smaller
    // limit would report slow copies as failed.
    if (QString(c.name) == "never done") {
      EXPECT_GT(server.requestsTo("/monitor/2").size(), 40);
    }
  }
  // A 202 without a monitor address, and a refusal with the service's status.
  server.reset();
  // Without a Location header there is nothing to follow, so the accepted copy is reported as an
  // Error that carries the status 202.
  server.script(rawRule("POST", "/v1.0/me/drive/items/SRC/copy", 202, ""));
  EXPECT_EQ(std::get<Error>(copy(source)).code, 202);
  server.reset();
  // This error object has a code but no message, so the code becomes the text for the user. The
  // rule is not limited to one use, as the two checks below each start a copy of their own.
  server.script(rawRule("POST", "/v1.0/me/drive/items/SRC/copy", 409, R"({"error":{"code":"nameAlreadyExists"}})"));
  EXPECT_EQ(std::get<Error>(copy(source)).code, 409);
  EXPECT_EQ(std::get<Error>(copy(source)).message, "nameAlreadyExists");
}

// Graph copies in the background and says how far it is; it cannot stop a copy once begun, so a
// cancelled one ends at once for the user and is removed when the service has made it.
TEST_F(OneDriveTest, ACopyInTheBackgroundShowsItsProgressAndCanBeCancelled) {
  // From here the server acts on simulated drives with real contents instead of scripted answers,
  // so that a copy has an outcome that can be inspected in the tree.
  server.enableDrives();
  // A failed ASSERT leaves the test at once. The guard switches the drives off on that path too,
  // otherwise the later tests, which rely on scripted rules alone, would run against them.
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  const QString sourceID = server.put("onedrive", "report.txt", "report");
  drive->setMonitorIntervalForTesting(1);

  // The cases share one tree with no reset between them, and their order matters: the second one
  // checks that the copy made by the first is still there. A million steps keeps its own copy
  // running until the cancel arrives.
  struct Case {
    const char* name;
    int steps;
    bool cancel;
    QString folder;
  } cases[] = {{"followed to its end", 3, false, "Dest"},
               {"cancelled while the service copies", 1000000, true, "Later"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Url dest = cloudItemURL(CloudProvider::oneDrive, account.id, server.put("onedrive", c.folder, {}, true));
    server.setGraphCopySteps(c.steps);
    // The watch callbacks may run on another thread than the test, hence the atomic flag and the
    // mutex around the list of shares.
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    std::vector<double> shares;
    StorageProvider::CopyWatch watch;
    // In the cancel case the first report of progress raises the flag, so the copy is known to
    // have begun on the service when the provider next asks isCancelled.
    watch.progress = [&](double share) {
      QMutexLocker lock(&mutex);
      shares.push_back(share);
      if (c.cancel) cancelled = true;
    };
    watch.isCancelled = [&] { return cancelled.load(); };
    Answer<StorageProvider::ItemResult> answer;
    drive->copy(
        item(sourceID, "report.txt"), dest, [&](auto r) { answer.set(r); }, watch);
    const auto result = answer.get();
    QMutexLocker lock(&mutex);
    if (!c.cancel) {
      ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result)) << std::get<Error>(result).message.toStdString();
      // Three steps are reported as 1/4, 2/4 and 3/4. The full share is never reported, as the end
      // of the copy is told by the answer itself. These fractions are exact in binary, so
      // comparing doubles for equality works.
      EXPECT_EQ(shares, (std::vector<double>{0.25, 0.5, 0.75}));
      const QJsonObject copied = server.tree("onedrive").value("Dest/report.txt").toObject();
      EXPECT_EQ(copied.value("content").toString(), "report");
      // The returned URL must carry the id that the service gave to the copy, not the id of the
      // source.
      EXPECT_EQ(std::get<FileItemPtr>(result)->url,
                cloudItemURL(CloudProvider::oneDrive, account.id, copied.value("id").toString()));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    // A cancel has its own code, so callers can tell it from a copy that failed.
    EXPECT_EQ(std::get<Error>(result).code, StorageProvider::kCopyCancelled);
    EXPECT_EQ(shares.size(), 1u) << "no progress after the cancel";
    // The progress callback takes the same mutex. Holding it through the waits below would block a
    // late report, and with it the work being waited for.
    lock.unlock();
    // The service finishes the copy it could not stop; the copy is then removed, and only it.
    server.setGraphCopySteps(0);
    QString removed;
    // The caller has had its answer already, and the removal follows in the background, so the log
    // has to be watched until a DELETE appears.
    ASSERT_TRUE(waitUntil([&] {
      for (const QJsonValue& request : server.log())
        if (request.toObject()["method"] == "DELETE") removed = request.toObject()["path"].toString();
      return !removed.isEmpty();
    }));
    EXPECT_TRUE(removed.startsWith("/v1.0/drives/drive1/items/")) << removed.toStdString();
    // The last part of the path is the id that was deleted; deleting the source in place of the
    // copy would lose the user's file.
    EXPECT_NE(removed.section('/', -1), sourceID);
    // Folders count as entries, so the four are report.txt, Dest, Dest/report.txt and Later. The
    // cancelled copy inside Later would be the fifth.
    ASSERT_TRUE(waitUntil([&] { return server.tree("onedrive").size() == 4; }));
    const QJsonObject kept = server.tree("onedrive");
    EXPECT_TRUE(kept.contains("report.txt")) << "the source stays";
    EXPECT_TRUE(kept.contains("Dest/report.txt")) << "the earlier copy stays";
    // The late end of the copy and its removal must not call the completion a second time.
    EXPECT_EQ(answer.count(), 1) << "answered once";
  }
}

// The service refuses a copy whose parentReference lacks the drive id (the top folder's "root"
// alone is no id it accepts there), and by default fails a copy onto a name the destination holds.
TEST_F(OneDriveTest, ACopyNamesItsDestinationsDriveAndTakesTheNextFreeName) {
  // Each case pairs a destination with the address where its record is looked up and the id
  // expected in the copy request. In "drvB:S1" the part before the colon is the drive and the part
  // after it the item, so the lookup goes to that drive and not to the user's own.
  struct Case {
    const char* name;
    Url destination;
    QString lookupPath;
    QString folderID;
  } cases[] = {
      {"into the top folder", cloudItemURL(CloudProvider::oneDrive, account.id, "root|OneDrive"), "/v1.0/me/drive/root",
       "ROOT-ID"},
      {"into a folder", cloudItemURL(CloudProvider::oneDrive, account.id, "F1"), "/v1.0/me/drive/items/F1", "F1"},
      {"into a folder shared with the user", cloudItemURL(CloudProvider::oneDrive, account.id, "drvB:S1"),
       "/v1.0/drives/drvB/items/S1", "S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // The drive is chosen by the word "shared" in the case's name, so rewording that name changes
    // what the case tests.
    const QString driveID = QString(c.name).contains("shared") ? "drvB" : "drv1";
    // The body is matched as text. The order driveId before id holds because QJsonObject writes
    // its keys sorted.
    const QString parent = QString(R"("parentReference":{"driveId":"%1","id":"%2"})").arg(driveID, c.folderID);
    // The rules go from strict to loose. Only a copy with both the rename query and the right
    // parentReference gets its 202; without the query it falls to the 409, and with another parent
    // to the 400. The error in a failing test therefore tells which half was missing.
    server.script({
        rule("GET", c.lookupPath, 200,
             QJsonObject{{"id", c.folderID}, {"parentReference", QJsonObject{{"driveId", driveID}}}}),
        QJsonObject{{"method", "POST"},
                    {"path", "/v1.0/me/drive/items/SRC/copy"},
                    {"query_contains", "@microsoft.graph.conflictBehavior=rename"},
                    {"body_contains", parent},
                    {"status", 202},
                    {"headers", QJsonObject{{"Location", "{base}/monitor/3"}}},
                    {"body", ""}},
        QJsonObject{{"method", "POST"},
                    {"path", "/v1.0/me/drive/items/SRC/copy"},
                    {"body_contains", parent},
                    {"status", 409},
                    {"json", QJsonObject{{"error", QJsonObject{{"code", "nameAlreadyExists"},
                                                               {"message", "Name already exists"}}}}}},
        rule("POST", "/v1.0/me/drive/items/SRC/copy", 400,
             QJsonObject{{"error", QJsonObject{{"code", "invalidRequest"}, {"message", "Invalid request"}}}}),
        rule("GET", "/monitor/3", 200, QJsonObject{{"status", "completed"}, {"resourceId", "NEW"}}),
    });
    Answer<StorageProvider::ItemResult> answer;
    drive->copy(item("SRC"), c.destination, [&](auto r) { answer.set(r); });
    const auto result = answer.get();
    ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result)) << std::get<Error>(result).message.toStdString();
    // A copy into a shared folder is made in its owner's drive, and is found there.
    EXPECT_EQ(std::get<FileItemPtr>(result)->url,
              cloudItemURL(CloudProvider::oneDrive, account.id, driveID == "drvB" ? "drvB:NEW" : "NEW"));
  }
}

// A folder another user shares, added to the user's files, is a link in the user's drive to an item
// of the owner's drive: it is entered and opened in the owner's drive, with everything inside, and
// deleting it removes the user's link, never the owner's folder.
TEST_F(OneDriveTest, ASharedFolderIsEnteredInItsOwnersDriveAndDeletedAsTheUsersLink) {
  // The shared flag puts two things on the server: a link in the user's tree "onedrive" and the
  // real folder in the owner's tree "onedrive-shared". The checks at the end read both trees.
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  server.put(QJsonObject{
      {"service", "onedrive"}, {"path", "Team Docs/plan.txt"}, {"content_base64", "cGxhbiE="}, {"shared", true}});
  const auto top = list(*drive, cloudItemURL(CloudProvider::oneDrive, account.id, "root|OneDrive"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(top)) << std::get<Error>(top).message.toStdString();
  // The link shows up as an ordinary folder, trailing slash included.
  ASSERT_EQ(names(top), QStringList{"Team Docs/"});
  const FileItemPtr shared = std::get<FileItemList>(top)[0];
  // Listing uses the URL just as the top listing returned it, so that URL must already lead to the
  // owner's drive.
  const auto inside = list(*drive, shared->url);
  ASSERT_TRUE(std::holds_alternative<FileItemList>(inside)) << std::get<Error>(inside).message.toStdString();
  ASSERT_EQ(names(inside), QStringList{"plan.txt"});

  // The items inside belong to the owner's drive too: opened, renamed and made there.
  const FileItemPtr plan = std::get<FileItemList>(inside)[0];
  Answer<CloudTempFileManager::Result> opened;
  // The download goes through the file manager, not the provider, and has to find the owner's
  // drive from the item alone.
  CloudTempFileManager::shared().downloadCloudItem(plan, false, {}, [&](auto r) { opened.set(r); });
  const auto copy = opened.get();
  ASSERT_TRUE(std::holds_alternative<Url>(copy)) << std::get<Error>(copy).message.toStdString();
  QFile local(std::get<Url>(copy).toLocalFile());
  ASSERT_TRUE(local.open(QIODevice::ReadOnly));
  EXPECT_EQ(local.readAll(), "plan!");
  // Reading an Answer does not empty it; the checks below call get() several times on the same
  // one.
  Answer<StorageProvider::ItemResult> renamed, made;
  drive->rename(plan, "plan v2.txt", [&](auto r) { renamed.set(r); });
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(renamed.get()))
      << std::get<Error>(renamed.get()).message.toStdString();
  drive->createFolder("Minutes", shared->url, [&](auto r) { made.set(r); });
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(made.get())) << std::get<Error>(made.get()).message.toStdString();
  // Enters the new folder by the URL that createFolder returned. Had that URL named the user's own
  // drive, this listing would find nothing.
  const auto minutes = list(*drive, std::get<FileItemPtr>(made.get())->url);
  EXPECT_TRUE(std::holds_alternative<FileItemList>(minutes)) << "the new folder is found where it was made";
  // QJsonObject returns its keys sorted, so the expected list is in that order and not in the
  // order of the operations.
  EXPECT_EQ(server.tree("onedrive-shared").keys(),
            (QStringList{"Team Docs", "Team Docs/Minutes", "Team Docs/plan v2.txt"}));

  Answer<std::optional<Error>> deleted;
  // The same item that was entered in the owner's drive is now deleted in the user's, so
  // deleteItem cannot simply use the address that listing uses.
  drive->deleteItem(shared, [&](auto e) { deleted.set(e); });
  ASSERT_FALSE(deleted.get().has_value()) << deleted.get()->message.toStdString();
  EXPECT_TRUE(server.tree("onedrive").isEmpty()) << "the user's link is gone";
  EXPECT_TRUE(server.tree("onedrive-shared").contains("Team Docs/plan v2.txt")) << "the owner's folder stays";
}

// A personal drive takes no conflict behaviour for a copy: onto a name the destination holds, in any
// letter case, the service would fail the copy after the user was told it runs. It is refused
// before the copy is sent; a free name is copied.
TEST_F(OneDriveTest, ACopyOntoATakenNameOfAPersonalDriveIsRefusedBeforeItIsSent) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  const QString sourceID = server.put("onedrive", "report.txt", "report");
  const QString taken = server.put("onedrive", "Taken", {}, true);
  // The taken name differs from the source's only in letter case, so an exact comparison of names
  // would miss the clash.
  server.put("onedrive", "Taken/REPORT.TXT", "older");
  const QString free = server.put("onedrive", "Free", {}, true);
  drive->setMonitorIntervalForTesting(1);
  // Both halves of the test copy the same source and differ only in the folder, so the differing
  // outcomes come down to the name that Taken holds.
  const auto copyInto = [&](const QString& folderID) {
    Answer<StorageProvider::ItemResult> answer;
    drive->copy(item(sourceID, "report.txt"), cloudItemURL(CloudProvider::oneDrive, account.id, folderID),
                [&](auto r) { answer.set(r); });
    return answer.get();
  };
  const auto refused = copyInto(taken);
  ASSERT_TRUE(std::holds_alternative<Error>(refused));
  EXPECT_EQ(std::get<Error>(refused).message,
            "\"report.txt\" is already in the destination folder, and OneDrive does not give a copy another name on "
            "a personal account: rename one of the two first.");
  // The refusal must come from the provider's own check; the copy request itself never reached the
  // service.
  EXPECT_TRUE(server.requestsTo("/v1.0/me/drive/items/" + sourceID + "/copy").isEmpty()) << "nothing was copied";
  EXPECT_EQ(server.tree("onedrive").value("Taken/REPORT.TXT").toObject().value("content").toString(), "older");

  const auto copied = copyInto(free);
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(copied)) << std::get<Error>(copied).message.toStdString();
  // The free folder shows that the check looks at the names in the destination and does not refuse
  // copies on a personal drive as such.
  EXPECT_EQ(server.tree("onedrive").value("Free/report.txt").toObject().value("content").toString(), "report");
}

// OneDrive refuses some characters and names: the refusal comes before anything is sent, and says
// what to change.
TEST_F(OneDriveTest, NamesOneDriveRefusesAreRefusedBeforeAnythingIsSent) {
  // The names cover three kinds of refusal: a forbidden character, a blank at either end, and
  // reserved names. CON and lpt1 show that letter case does not matter for reserved names, and
  // my_vti_cnf that a forbidden piece inside a longer name is enough. The message quotes the name
  // as it was typed.
  struct Case {
    QString name;
    QString message;
  } cases[] = {
      {"a:b.txt", "OneDrive does not allow the character : in a name: rename \"a:b.txt\" first."},
      {"why?", "OneDrive does not allow the character ? in a name: rename \"why?\" first."},
      {"back\\slash", "OneDrive does not allow the character \\ in a name: rename \"back\\slash\" first."},
      {" padded", "OneDrive does not allow a name that begins or ends with a blank: rename \" padded\" first."},
      {"CON", "OneDrive keeps the name \"CON\" for itself: rename it first."},
      {"lpt1", "OneDrive keeps the name \"lpt1\" for itself: rename it first."},
      {"desktop.ini", "OneDrive keeps the name \"desktop.ini\" for itself: rename it first."},
      {"~$draft.docx", "OneDrive keeps the name \"~$draft.docx\" for itself: rename it first."},
      {"my_vti_cnf", "OneDrive keeps the name \"my_vti_cnf\" for itself: rename it first."},
  };
  // The file to upload really exists, so a failed preparation is due to the name and not to a
  // missing source.
  const QString file = writeFile(privateHome() + "/upload-me.txt", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    server.reset();
    // Each name goes through the three ways a name can reach OneDrive here, a rename, a new folder
    // and an upload, and must give the same words in all of them.
    Answer<StorageProvider::ItemResult> renamed, made;
    drive->rename(item("A1"), c.name, [&](auto r) { renamed.set(r); });
    ASSERT_TRUE(std::holds_alternative<Error>(renamed.get()));
    EXPECT_EQ(std::get<Error>(renamed.get()).message, c.message);
    drive->createFolder(c.name, cloudItemURL(CloudProvider::oneDrive, account.id, "root"),
                        [&](auto r) { made.set(r); });
    ASSERT_TRUE(std::holds_alternative<Error>(made.get()));
    EXPECT_EQ(std::get<Error>(made.get()).message, c.message);
    Answer<CloudTransferRequests::CloudUploadPreparation> upload;
    CloudTransferRequests::prepareUpload({"onedrive", account.id, "root", c.name, file},
                                         [&](auto r) { upload.set(r); });
    ASSERT_TRUE(std::holds_alternative<Error>(upload.get()));
    EXPECT_EQ(std::get<Error>(upload.get()).message, c.message);
    // After all three attempts the log is still empty, so not even a lookup went out ahead of the
    // check.
    EXPECT_TRUE(server.log().isEmpty());
  }
  // Names the other drives take are OneDrive's business alone.
  Answer<CloudTransferRequests::CloudUploadPreparation> dropbox;
  // The account id belongs to a OneDrive account, so this preparation may fail for reasons of its
  // own. The check therefore accepts any outcome except a message that begins with "OneDrive".
  CloudTransferRequests::prepareUpload({"dropbox", account.id, "root", "a:b.txt", file},
                                       [&](auto r) { dropbox.set(r); });
  EXPECT_FALSE(std::holds_alternative<Error>(dropbox.get()) &&
               std::get<Error>(dropbox.get()).message.startsWith("OneDrive"));
}

// A OneNote notebook is a package: neither a folder to enter nor a file of its listed size.
TEST_F(OneDriveTest, AOneNoteNotebookIsListedAsANotebook) {
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([this] { server.disableDrives(); });
  // The package field in place of contents makes the simulated item a notebook.
  server.put(QJsonObject{{"service", "onedrive"}, {"path", "Class Notes"}, {"package", "oneNote"}});
  server.put("onedrive", "notes.txt", "n");
  const auto top = list(*drive, cloudItemURL(CloudProvider::oneDrive, account.id, "root"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(top)) << std::get<Error>(top).message.toStdString();
  // No trailing slash after Class Notes: it is not a directory, so it is sorted among the files.
  ASSERT_EQ(names(top), (QStringList{"Class Notes", "notes.txt"}));
  const FileItemPtr notebook = std::get<FileItemList>(top)[0];
  EXPECT_EQ(notebook->kind, "OneNote Notebook");
  // The size is left empty rather than 0, while the plain file beside it keeps its size of one
  // byte.
  EXPECT_FALSE(notebook->size.has_value());
  EXPECT_EQ(std::get<FileItemList>(top)[1]->size, 1);
}

// Runs a rename, a new folder and a delete through one script, with an expired token in front of
// the first request.
TEST_F(OneDriveTest, ItemOperationsRefreshOnceAndSendTheirShapes) {
  // The first PATCH gets a 401, which must lead to a token refresh and the same request again,
  // answered by the later PATCH rule. The id "A?B" has to arrive as A%3FB, since a bare question
  // mark would begin the query and cut the id short.
  server.script({once(rawRule("PATCH", "/v1.0/me/drive/items/A%3FB", 401, "")),
                 rule("POST", "/common/oauth2/v2.0/token", 200,
                      QJsonObject{{"access_token", "access-2"}, {"refresh_token", "refresh-2"}}),
                 rawRule("PATCH", "/v1.0/me/drive/items/A%3FB", 200, "{}"),
                 rule("POST", "/v1.0/me/drive/root/children", 201, QJsonObject{{"id", "D1"}, {"name", "New 1"}}),
                 rawRule("DELETE", "/v1.0/me/drive/items/A%3FB", 200, "")});
  Answer<StorageProvider::ItemResult> renamed, created;
  Answer<std::optional<Error>> deleted;
  drive->rename(item("A?B"), "b.pdf", [&](auto r) { renamed.set(r); });
  // The answer to the rename is an empty object, so the new name comes from the request.
  EXPECT_EQ(std::get<FileItemPtr>(renamed.get())->name, "b.pdf");
  // The refresh returned a new refresh token as well. It must replace the stored one, or the next
  // refresh would go out with the old token.
  EXPECT_EQ(KeychainManager::shared().load("refresh_token", CloudProvider::oneDrive, account.id), "refresh-2");
  // A URL without a cloud item makes the folder at the top of the drive, as it does for listings.
  // The service answers with "New 1", and that name is kept over the "New" that was asked for.
  drive->createFolder("New", Url::fromLocalFile("/x"), [&](auto r) { created.set(r); });
  EXPECT_EQ(std::get<FileItemPtr>(created.get())->name, "New 1");
  EXPECT_EQ(
      bodyOf(server.requestsTo("/v1.0/me/drive/root/children")[0])["@microsoft.graph.conflictBehavior"].toString(),
      "rename");
  drive->deleteItem(item("A?B"), [&](auto e) { deleted.set(e); });
  ASSERT_TRUE(deleted.get().has_value());  // only 204 deletes
  EXPECT_EQ(deleted.get()->message, "");
}

// Follows the cursor over two pages, keeps the first record of an id that comes back, and fills
// the path cache along the way.
TEST_F(DropboxTest, ListsAllCursorPagesEachIdOnceAndLearnsThePaths) {
  // The second page repeats id:1 under the name "dup"; if repeats replaced earlier records, that
  // name would appear in the listing. Only the first page carries paths.
  server.script(
      {rule("POST", "/2/files/list_folder", 200,
            QJsonObject{{"entries", QJsonArray{entry("file", "id:1", "b 10.txt", "/docs/b 10.txt"),
                                               entry("folder", "id:2", "Sub", "/docs/sub")}},
                        {"cursor", "C1"},
                        {"has_more", true}}),
       rule("POST", "/2/files/list_folder/continue", 200,
            QJsonObject{{"entries", QJsonArray{entry("file", "id:1", "dup", ""), entry("file", "id:3", "b 9.txt", "")}},
                        {"cursor", "C2"},
                        {"has_more", false}})});
  const auto result = list(*drive, cloudItemURL(CloudProvider::dropbox, account.id, "root|Dropbox"));
  ASSERT_TRUE(std::holds_alternative<FileItemList>(result)) << std::get<Error>(result).message.toStdString();
  // Folders come first, and numbers inside names compare by value, which puts "b 9.txt" before "b
  // 10.txt".
  EXPECT_EQ(names(result), (QStringList{"Sub/", "b 9.txt", "b 10.txt"}));
  // The top folder is sent as an empty path, which is how the Dropbox API names the root.
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/list_folder")[0]), (QJsonObject{{"path", ""}}));
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/list_folder/continue")[0]), (QJsonObject{{"cursor", "C1"}}));
  // The path of id:2 was learned from its record; id:3 came without one, so nothing is cached for
  // it.
  EXPECT_EQ(drive->cachedPath("id:2"), "/docs/sub");
  EXPECT_FALSE(drive->cachedPath("id:3"));
  // Dates with and without fractions are read.
  EXPECT_EQ(std::get<FileItemList>(result)[2]->dateModified, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));

  server.reset();
  server.script(rule("POST", "/2/files/list_folder", 409, QJsonObject{{"error_summary", "path/not_found/"}}));
  const auto refused = list(*drive, cloudItemURL(CloudProvider::dropbox, account.id, "id:gone"));
  // The trailing slash of the service's error summary is trimmed before it is shown.
  EXPECT_EQ(std::get<Error>(refused).message, "The server refused the listing (HTTP 409): path/not_found");
}

// A rename needs the item's present path for the folder it lies in, while the item itself is named
// by its id. The cache must then follow both the rename and the delete.
TEST_F(DropboxTest, RenameAndDeleteKeepThePathCacheTrue) {
  server.script({rule("POST", "/2/files/get_metadata", 200, QJsonObject{{"path_lower", "/docs/a.txt"}}),
                 rule("POST", "/2/files/move_v2", 200, QJsonObject{}),
                 rule("POST", "/2/files/delete_v2", 200, QJsonObject{})});
  Answer<StorageProvider::ItemResult> first;
  drive->rename(item("id:A", "a.txt"), "B.TXT", [&](auto r) { first.set(r); });
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(first.get()));
  // The lookup gave /docs/a.txt; its folder /docs plus the new name makes /docs/B.TXT. The typed
  // letter case is sent, and autorename is off so that a taken name is not quietly replaced by
  // another.
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/move_v2")[0]),
            (QJsonObject{{"from_path", "id:A"}, {"to_path", "/docs/B.TXT"}, {"autorename", false}}));
  // The cache follows the rename: a copy or a new folder inside starts from the new path.
  EXPECT_EQ(drive->cachedPath("id:A"), "/docs/b.txt");

  Answer<std::optional<Error>> deleted;
  drive->deleteItem(item("id:A", "c.txt"), [&](auto e) { deleted.set(e); });
  EXPECT_FALSE(deleted.get().has_value());
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/delete_v2")[0]), (QJsonObject{{"path", "id:A"}}));
  // A path kept after the delete could later send an operation to whatever item takes its place.
  EXPECT_FALSE(drive->cachedPath("id:A"));
}

TEST_F(DropboxTest, CopyAndCreateFolderResolvePathsAndRefreshOnce) {
  // The metadata rule answers with a path that no expected request contains, so a needless lookup
  // would show. The first copy gets a 401 and must be sent again after one refresh.
  server.script({
      rule("POST", "/2/files/get_metadata", 200, QJsonObject{{"path_lower", "/src/report.pdf"}}),
      once(rawRule("POST", "/2/files/copy_v2", 401, "")),
      rule("POST", "/oauth2/token", 200, QJsonObject{{"access_token", "access-2"}}),
      rule("POST", "/2/files/copy_v2", 200,
           QJsonObject{{"metadata",
                        QJsonObject{{"id", "id:C"}, {"name", "Report (1).pdf"}, {"path_lower", "/report (1).pdf"}}}}),
      rule("POST", "/2/files/create_folder_v2", 409,
           QJsonObject{
               {"metadata", QJsonObject{{"id", "id:F"}, {"name", "New"}, {"path_lower", "/report (1).pdf/new"}}}}),
  });
  Answer<StorageProvider::ItemResult> copied, created;
  drive->copy(item("id:S", "Report.pdf"), Url::fromLocalFile("/"), [&](auto r) { copied.set(r); });
  const auto copy = copied.get();
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(copy)) << std::get<Error>(copy).message.toStdString();
  EXPECT_EQ(std::get<FileItemPtr>(copy)->name, "Report (1).pdf");
  EXPECT_EQ(std::get<FileItemPtr>(copy)->url, cloudItemURL(CloudProvider::dropbox, account.id, "id:C"));
  // No lookup (the source goes by its id), two copy requests, one refresh.
  EXPECT_TRUE(server.requestsTo("/2/files/get_metadata").isEmpty());
  EXPECT_EQ(server.requestsTo("/2/files/copy_v2").size(), 2);
  EXPECT_EQ(server.requestsTo("/oauth2/token").size(), 1);
  // Index 1 is the repeated request: it has the same body as intended at first and carries the new
  // token. The target is the top folder plus the source's name.
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/copy_v2")[1]),
            (QJsonObject{{"from_path", "id:S"}, {"to_path", "/Report.pdf"}, {"autorename", true}}));
  EXPECT_EQ(server.requestsTo("/2/files/copy_v2")[1].toObject()["headers"].toObject()["Authorization"].toString(),
            "Bearer access-2");

  // The folder id:C was never listed. Its path /report (1).pdf is known from the copy's answer, so
  // the new folder's path can be built without a lookup. The answer carries the folder's metadata
  // and counts as success even with status 409.
  drive->createFolder("New", cloudItemURL(CloudProvider::dropbox, account.id, "id:C"), [&](auto r) { created.set(r); });
  ASSERT_TRUE(std::holds_alternative<FileItemPtr>(created.get()));
  EXPECT_EQ(bodyOf(server.requestsTo("/2/files/create_folder_v2")[0])["path"].toString(), "/report (1).pdf/New");
  EXPECT_EQ(drive->cachedPath("id:F"), "/report (1).pdf/new");

  // A lookup that finds nothing ends the operation with its own words.
  server.reset();
  // This 409 says that the path is unknown, not that the token has expired, so no refresh may
  // follow; the last check of the test confirms that.
  server.script(rule("POST", "/2/files/get_metadata", 409,
                     QJsonObject{{"error_summary", "path/not_found/.."}, {"error", QJsonObject{{".tag", "path"}}}}));
  Answer<StorageProvider::ItemResult> unresolved;
  drive->copy(item("id:S", "x"), cloudItemURL(CloudProvider::dropbox, account.id, "id:unknown"),
              [&](auto r) { unresolved.set(r); });
  EXPECT_EQ(std::get<Error>(unresolved.get()).message, "Could not resolve destination path.");
  EXPECT_TRUE(server.requestsTo("/oauth2/token").isEmpty());
}

// The argument travels as JSON inside an HTTP header, so the text has to be plain ASCII.
TEST(DropboxApiArgTest, NonAsciiIsEscapedForTheHeader) {
  EXPECT_EQ(DropboxProvider::apiArgHeader(QJsonObject{{"path", QString::fromUtf8("/Zürich/\"q\"/\xF0\x9F\x93\x84")}}),
            R"({"path":"/Z\u00fcrich/\"q\"/\ud83d\udcc4"})");
  // DEL is no character a header value may carry either.
  EXPECT_EQ(DropboxProvider::apiArgHeader(QJsonObject{{"path", QString("/a\x7f\x01"
                                                                       "b")}}),
            R"({"path":"/a\u007f\u0001b"})");
}

// The panes know Dropbox items by the ids of their last listing; the items may have moved since,
// and another item may have taken an old path. Renames and copies act on the item that was shown,
// wherever it is now, and nothing else.
TEST_F(DropboxTest, RenamesAndCopiesActOnTheItemShownWhereverItIsNow) {
  // The expected map goes from item id to path after the operation, so it shows which item was
  // touched as well as where it ended up. The item id:Z, the newcomer at the old path, must stay
  // where it is in every case.
  struct Case {
    const char* name;
    QString operation;  // "rename" or "copy" (into the top folder)
    QString id;
    QString itemName;
    QString newName;
    QJsonObject expected;  // the items afterwards ("*-copy" a new copy of that item)
  } cases[] = {
      {"a rename of a file moved since the listing", "rename", "id:A", "a.txt", "b.txt",
       QJsonObject{{"id:A", "/Archive/b.txt"}, {"id:Z", "/Docs/a.txt"}, {"id:R", "/Docs/report.pdf"}}},
      {"a copy of a file moved since the listing", "copy", "id:A", "a.txt", "",
       QJsonObject{
           {"id:A", "/Archive/a.txt"}, {"id:Z", "/Docs/a.txt"}, {"id:R", "/Docs/report.pdf"}, {"id:A-copy", "/a.txt"}}},
      // The service refuses a move onto the item's own path in other letters.
      {"a rename that changes only letter case", "rename", "id:R", "report.pdf", "Report.pdf",
       QJsonObject{{"id:A", "/Archive/a.txt"}, {"id:Z", "/Docs/a.txt"}, {"id:R", "/Docs/Report.pdf"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // The listing the pane saw: a.txt and report.pdf in /docs.
    server.script(
        once(rule("POST", "/2/files/list_folder", 200,
                  QJsonObject{{"entries", QJsonArray{entry("file", "id:A", "a.txt", "/docs/a.txt"),
                                                     entry("file", "id:R", "report.pdf", "/docs/report.pdf")}},
                              {"cursor", "C"},
                              {"has_more", false}})));
    ASSERT_TRUE(
        std::holds_alternative<FileItemList>(list(*drive, cloudItemURL(CloudProvider::dropbox, account.id, "id:D"))));
    // Since then a.txt went to /Archive and another a.txt took its place.
    server.setDropboxItems(QJsonObject{{"id:D", "/Docs/"},
                                       {"id:X", "/Archive/"},
                                       {"id:A", "/Archive/a.txt"},
                                       {"id:Z", "/Docs/a.txt"},
                                       {"id:R", "/Docs/report.pdf"}});
    Answer<StorageProvider::ItemResult> done;
    if (c.operation == "rename")
      drive->rename(item(c.id, c.itemName), c.newName, [&](auto r) { done.set(r); });
    else
      drive->copy(item(c.id, c.itemName), cloudItemURL(CloudProvider::dropbox, account.id, "root"),
                  [&](auto r) { done.set(r); });
    const auto result = done.get();
    ASSERT_TRUE(std::holds_alternative<FileItemPtr>(result)) << std::get<Error>(result).message.toStdString();
    QJsonObject files = server.dropboxItems();
    // The two folders do not change in these cases and are left out of the comparison.
    files.remove("id:D");
    files.remove("id:X");
    // The id of a copy may have more text after "-copy", which the test cannot foresee, so it is
    // cut there: in "id:A-copy" the mark begins at 4, and 4 + 5 keeps nine characters. The loop
    // runs over a list of keys taken beforehand, so changing the object inside it does no harm.
    for (const QString& key : files.keys())
      if (key.contains("-copy")) files[key.left(key.indexOf("-copy") + 5)] = files.take(key);
    EXPECT_EQ(files, c.expected);
    if (c.operation == "rename") {
      EXPECT_EQ(std::get<FileItemPtr>(result)->name, c.newName);
    }
  }
}

// Looking up where an item is (a rename, an upload into a folder known by its id) goes through the
// REST core: an access token that expired since the listing is renewed, and the lookup answers the
// path rather than "not found".
TEST_F(DropboxTest, APathLookupRenewsAnExpiredToken) {
  // The first lookup is refused for an expired token, then come the refresh and a lookup that
  // succeeds. The rules match in this order because the 401 is good for one use only.
  server.script({once(rule("POST", "/2/files/get_metadata", 401,
                           QJsonObject{{"error_summary", "expired_access_token/.."},
                                       {"error", QJsonObject{{".tag", "expired_access_token"}}}})),
                 rule("POST", "/oauth2/token", 200, QJsonObject{{"access_token", "access-2"}}),
                 rule("POST", "/2/files/get_metadata", 200, entry("folder", "id:F", "Docs", "/work/docs"))});
  Answer<std::optional<QString>> answer;
  // The caller hands over the outdated token itself, so the renewal has to happen inside the
  // lookup and the caller sees only the path.
  drive->resolvePath("id:F", "access-1", [&](std::optional<QString> path) { answer.set(path); });
  EXPECT_EQ(answer.get(), "/work/docs");
  const QJsonArray lookups = server.requestsTo("/2/files/get_metadata");
  // An ASSERT and not an EXPECT, because the next check reads the second lookup, the one that must
  // carry the renewed token.
  ASSERT_EQ(lookups.size(), 2);
  EXPECT_EQ(lookups[1].toObject()["headers"].toObject()["Authorization"].toString(), "Bearer access-2");
  EXPECT_EQ(server.requestsTo("/oauth2/token").size(), 1);
}
