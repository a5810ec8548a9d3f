#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "SyncTestSupport.h"
#include "cloud/CloudRetry.h"
#include "cloud/FakeCloudServer.h"
#include "cloud/KeychainManager.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudServices.h"
#include "platform/TempFolder.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/SyncPaths.h"
#include "sync/SyncScheduler.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// A local folder against a folder of a drive of the fake server, kept in its stateful mode.
class CloudSyncTest : public ::testing::TestWithParam<CloudProvider> {
 protected:
  void SetUp() override {
    server.reset();
    server.enableDrives();
    StorageRouter::installAsCloudServices();
    account = std::make_unique<SignedInAccount>(GetParam());
    folderID = server.put(service(), u"Sync"_s, {}, /*folder=*/true);
    QDir().mkpath(local());
  }
  void TearDown() override { account.reset(); }

  QString service() const { return rawValue(GetParam()); }
  QString local(const QString& relative = {}) const { return dir.path() + u"/local/"_s + relative; }
  FolderSyncProfile profile(SyncMode mode = SyncMode::synchronize) const {
    return syncProfile(SyncEndpoint::local(dir.path() + u"/local"_s),
                       SyncEndpoint::cloud(GetParam(), account->id, folderID), mode);
  }
  // The drive's paths below the synced folder.
  QStringList cloudTree() {
    QStringList paths;
    for (const QString& path : server.tree(service()).keys())
      if (path.startsWith(u"Sync/"_s)) paths << path.mid(5);
    paths.sort();
    return paths;
  }
  static QStringList temporaryLeftovers() {
    QStringList left;
    for (const QString& name : QDir(*TempFolder::path()).entryList(QDir::Files | QDir::Hidden))
      if (name.startsWith(u"korvale-sync-"_s) || name.startsWith(u"korvale_upload_"_s)) left << name;
    return left;
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  std::unique_ptr<SignedInAccount> account;
  QString folderID;
  QTemporaryDir dir;
};

}  // namespace

TEST_P(CloudSyncTest, NestedFilesLandInTheirOwnFoldersAndASecondRunAddsNothing) {
  writeFile(local(u"A/B/c.txt"_s), "ccc");
  writeFile(local(u"top.txt"_s), "t");
  const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
  ASSERT_TRUE(setModified(local(u"A/B/c.txt"_s), anHourAgo) && setModified(local(u"top.txt"_s), anHourAgo));
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine),
            (QStringList{u"A completed"_s, u"A/B completed"_s, u"A/B/c.txt completed"_s, u"top.txt completed"_s}));
  const QStringList landed{u"A"_s, u"A/B"_s, u"A/B/c.txt"_s, u"top.txt"_s};
  EXPECT_EQ(cloudTree(), landed);
  EXPECT_EQ(server.tree(service()).value(u"Sync/A/B/c.txt"_s).toObject().value(u"content"_s).toString(), u"ccc"_s);
  EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(u' ').toStdString();

  // Again: nothing new on the drive, whatever the drive did with the files' times.
  FolderSyncEngine again(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(again));
  const QStringList proposed = actionsOf(again);
  ASSERT_TRUE(runToEnd(again));
  EXPECT_EQ(cloudTree(), landed);
  // Google Drive takes the file's own time; the others stamp the upload's, so a mirror sends the
  // files once more (over the same items).
  if (GetParam() == CloudProvider::googleDrive)
    EXPECT_EQ(proposed, (QStringList{u"A skip"_s, u"A/B skip"_s, u"A/B/c.txt skip"_s, u"top.txt skip"_s}));
  else
    EXPECT_EQ(proposed,
              (QStringList{u"A skip"_s, u"A/B skip"_s, u"A/B/c.txt copyLeftToRight"_s, u"top.txt copyLeftToRight"_s}));
}

TEST_P(CloudSyncTest, ACopyOntoAnExistingFileReplacesItAndDownloadsKeepTheCloudTime) {
  const QString oldID = server.put(service(), u"Sync/report.txt"_s, "old report", false, u"2024-01-01T00:00:00Z"_s);
  writeFile(local(u"report.txt"_s), "new report, longer");
  server.put(service(), u"Sync/from-cloud.txt"_s, "cloud bytes");
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(actionsOf(engine), (QStringList{u"from-cloud.txt copyRightToLeft"_s, u"report.txt copyLeftToRight"_s}));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(cloudTree(), (QStringList{u"from-cloud.txt"_s, u"report.txt"_s}));  // no "report (1).txt"
  const QJsonObject report = server.tree(service()).value(u"Sync/report.txt"_s).toObject();
  EXPECT_EQ(report.value(u"content"_s).toString(), u"new report, longer"_s);
  EXPECT_EQ(report.value(u"id"_s).toString(), oldID);
  EXPECT_EQ(readFile(local(u"from-cloud.txt"_s)), "cloud bytes");

  // The downloaded file has the drive's time: the next scan finds it in step.
  FolderSyncEngine again(profile());
  ASSERT_TRUE(scanToPreview(again));
  EXPECT_EQ(again.entries()[0].action, SyncAction::skip);
}

TEST_P(CloudSyncTest, ARefusedDownloadKeepsTheLocalBytes) {
  writeFile(local(u"x.txt"_s), "local bytes");
  ASSERT_TRUE(setModified(local(u"x.txt"_s), QDateTime::currentDateTimeUtc().addSecs(-3600)));
  const QString id = server.put(service(), u"Sync/x.txt"_s, "newer cloud bytes");
  const QString path = GetParam() == CloudProvider::googleDrive ? u"/drive/v3/files/"_s + id
                       : GetParam() == CloudProvider::oneDrive  ? u"/v1.0/me/drive/items/"_s + id + u"/content"_s
                                                                : u"/2/files/download"_s;
  server.script(
      rawRule(GetParam() == CloudProvider::dropbox ? u"POST"_s : u"GET"_s, path, 403, u"{\"error\": \"forbidden\"}"_s));
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_EQ(actionsOf(engine), QStringList{u"x.txt copyRightToLeft"_s});
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine), QStringList{u"x.txt failed: Cannot read source: Download failed with HTTP 403"_s});
  EXPECT_EQ(readFile(local(u"x.txt"_s)), "local bytes");
  EXPECT_EQ(treeOf(local()), QStringList{u"x.txt"_s});
  EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

TEST_P(CloudSyncTest, AMirrorDeletesOnTheDriveWhatTheSourceLacks) {
  writeFile(local(u"keep.txt"_s), "k");
  server.put(service(), u"Sync/old/1.txt"_s, "1");
  server.put(service(), u"Sync/old/2.txt"_s, "2");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  for (const QString& status : statusesOf(engine))
    EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  EXPECT_EQ(cloudTree(), QStringList{u"keep.txt"_s});
}

TEST_P(CloudSyncTest, ARefusedListingFailsTheScanAndAMirrorFromTheDriveDeletesNothing) {
  writeFile(local(u"precious.txt"_s), "keep me");
  server.put(service(), u"Sync/sub/a.txt"_s, "a");
  // The listing of the synced folder is refused, also each time the client asks again.
  const QString path = GetParam() == CloudProvider::googleDrive ? u"/drive/v3/files"_s
                       : GetParam() == CloudProvider::oneDrive  ? u"/v1.0/me/drive/items/"_s + folderID + u"/children"_s
                                                                : u"/2/files/list_folder"_s;
  server.script(once(rule(GetParam() == CloudProvider::dropbox ? u"POST"_s : u"GET"_s, path, 503,
                          QJsonObject{{u"error"_s, u"unavailable"_s}}),
                     CloudRetry::kMaxTries));
  FolderSyncProfile mirror = profile(SyncMode::mirrorRightToLeft);
  FolderSyncEngine engine(mirror);
  engine.scan();
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
  EXPECT_TRUE(engine.phase().message.startsWith(u"Cannot read source: "_s)) << engine.phase().message.toStdString();
  EXPECT_EQ(readFile(local(u"precious.txt"_s)), "keep me");
}

TEST_P(CloudSyncTest, AnAccountSignedOutBeforeTheRunFailsItClearly) {
  writeFile(local(u"a.txt"_s), "a");
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  KeychainManager::shared().remove(u"access_token"_s, GetParam(), account->id);
  engine.startSync();
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
  EXPECT_EQ(engine.phase().message,
            cloudServiceName(GetParam()) + u" is not signed in. Sign in under Settings > Cloud Accounts."_s);
  EXPECT_EQ(cloudTree(), QStringList());
}

// Dropbox and OneDrive take "Report.txt" for the name "report.txt" they hold: the two are one
// entry, and the drive's file gets the new bytes under its own spelling. Google Drive holds both
// names side by side, so a mirror there makes the drive's folder match the disk's names exactly.
TEST_P(CloudSyncTest, NamesThatDifferOnlyInLetterCaseAreOneItemWhereTheDriveIgnoresCase) {
  server.put(service(), u"Sync/report.txt"_s, "old", false, u"2024-01-01T00:00:00Z"_s);
  writeFile(local(u"Report.txt"_s), "new");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  const bool ignoresCase = GetParam() != CloudProvider::googleDrive;
  if (ignoresCase) {
    EXPECT_EQ(actionsOf(engine), QStringList{u"Report.txt copyLeftToRight"_s});
  }
  ASSERT_TRUE(runToEnd(engine));
  for (const QString& status : statusesOf(engine))
    EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  const QString kept = ignoresCase ? u"report.txt"_s : u"Report.txt"_s;
  EXPECT_EQ(cloudTree(), QStringList{kept});
  EXPECT_EQ(server.tree(service()).value(u"Sync/"_s + kept).toObject().value(u"content"_s).toString(), u"new"_s);
}

// Two files of the disk whose names differ only in letter case cannot both live on a drive that
// takes them for one name: the user is told, and neither is copied over the other.
TEST_P(CloudSyncTest, TwoNamesOfTheDiskThatTheDriveTakesForOneAreToldNotCopied) {
  writeFile(local(u"Notes.txt"_s), "upper");
  writeFile(local(u"notes.txt"_s), "lower");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  if (GetParam() == CloudProvider::googleDrive) {
    EXPECT_EQ(actionsOf(engine), (QStringList{u"Notes.txt copyLeftToRight"_s, u"notes.txt copyLeftToRight"_s}));
    return;
  }
  ASSERT_EQ(actionsOf(engine), QStringList{u"Notes.txt conflict"_s});
  EXPECT_EQ(engine.entries()[0].problem(),
            u"“Notes.txt” and “notes.txt” differ only in letter case, which the drive takes for one name: rename one "
            u"of them."_s);
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(cloudTree(), QStringList());
}

// Folder sync's transfers go through the same REST core as every other call: an access token that
// expired during the run is renewed once and the transfer sent again, and a transfer the drive
// refused as too many for now waits and goes again, in both directions.
TEST_P(CloudSyncTest, TransfersRenewAnExpiredTokenAndWaitOutThrottling) {
  const QString uploadMethod = GetParam() == CloudProvider::oneDrive ? u"PUT"_s : u"POST"_s;
  const QString tokenPath = GetParam() == CloudProvider::googleDrive ? u"/token"_s
                            : GetParam() == CloudProvider::oneDrive  ? u"/common/oauth2/v2.0/token"_s
                                                                     : u"/oauth2/token"_s;
  struct Case {
    const char* name;
    bool expire;     // the access token dies between the scan and the run
    bool throttled;  // the first upload is refused with 429
  } cases[] = {{"an expired token", true, false}, {"a throttled upload", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.enableDrives();
    folderID = server.put(service(), u"Sync"_s, {}, /*folder=*/true);
    const QString uploadPath = GetParam() == CloudProvider::googleDrive ? u"/upload/drive/v3/files"_s
                               : GetParam() == CloudProvider::oneDrive
                                   ? u"/v1.0/me/drive/items/"_s + folderID + u":/up.txt:/content"_s
                                   : u"/2/files/upload"_s;
    QDir(local()).removeRecursively();
    QDir().mkpath(local());
    writeFile(local(u"up.txt"_s), "going up");
    server.put(service(), u"Sync/down.txt"_s, "coming down");
    FolderSyncEngine engine(profile());
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_EQ(actionsOf(engine), (QStringList{u"down.txt copyRightToLeft"_s, u"up.txt copyLeftToRight"_s}));
    if (c.expire) server.expireTokens({u"access-1"_s});
    if (c.throttled)
      server.script(once(rule(uploadMethod, uploadPath, 429, QJsonObject{{u"error"_s, u"too_many_requests"_s}})));
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(statusesOf(engine), (QStringList{u"down.txt completed"_s, u"up.txt completed"_s}));
    EXPECT_EQ(readFile(local(u"down.txt"_s)), "coming down");
    EXPECT_EQ(server.tree(service()).value(u"Sync/up.txt"_s).toObject().value(u"content"_s).toString(), u"going up"_s);
    // Whichever transfer met the dead token first renewed it; the other may have found the new one.
    EXPECT_EQ(server.requestsTo(tokenPath).isEmpty(), !c.expire);
    if (c.throttled) {
      EXPECT_EQ(server.requestsTo(uploadPath).size(), 2);
    }
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(u' ').toStdString();
  }
}

// A file larger than the drive takes in one request goes up through the drive's upload session, as
// a new file and over the file it replaces (which keeps its id): Google Drive above 5 MiB, OneDrive
// above 4 MiB (its one-request limit lowered to that here, to keep the test small), Dropbox above
// 150 MiB. The drive ends up with the local bytes, digest for digest.
TEST_P(CloudSyncTest, FilesTooLargeForOneRequestGoUpThroughTheDrivesUploadSession) {
  constexpr qint64 MiB = 1024 * 1024;
  const qint64 size = GetParam() == CloudProvider::googleDrive ? 6 * MiB
                      : GetParam() == CloudProvider::oneDrive  ? 5 * MiB
                                                               : 151 * MiB;
  if (GetParam() == CloudProvider::oneDrive) server.setSingleRequestLimit(service(), 4 * MiB);
  const QString oldID = server.put(service(), u"Sync/replaced.bin"_s, "old", false, u"2024-01-01T00:00:00Z"_s);
  const auto largeFile = [&](const QString& name, char mark) {
    QFile file(local(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(size);
    for (qint64 at = 0; at < size; at += MiB + 7) {
      file.seek(at);
      file.write(QByteArray(1, mark) + QByteArray::number(at));
    }
    file.close();
    QFile read(local(name));
    read.open(QIODevice::ReadOnly);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(&read);
    return QString::fromLatin1(digest.result().toHex());
  };
  const QString newDigest = largeFile(u"new.bin"_s, 'n');
  const QString replacedDigest = largeFile(u"replaced.bin"_s, 'r');
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(actionsOf(engine), (QStringList{u"new.bin copyLeftToRight"_s, u"replaced.bin copyLeftToRight"_s}));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine), (QStringList{u"new.bin completed"_s, u"replaced.bin completed"_s}));
  EXPECT_EQ(cloudTree(), (QStringList{u"new.bin"_s, u"replaced.bin"_s}));
  const QJsonObject tree = server.tree(service());
  EXPECT_EQ(tree.value(u"Sync/new.bin"_s).toObject().value(u"size"_s).toInteger(), size);
  EXPECT_EQ(tree.value(u"Sync/new.bin"_s).toObject().value(u"sha256"_s).toString(), newDigest);
  const QJsonObject replaced = tree.value(u"Sync/replaced.bin"_s).toObject();
  EXPECT_EQ(replaced.value(u"id"_s).toString(), oldID);
  EXPECT_EQ(replaced.value(u"size"_s).toInteger(), size);
  EXPECT_EQ(replaced.value(u"sha256"_s).toString(), replacedDigest);
  EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(u' ').toStdString();
}

// A file a sync brings down from the drive reads like the user's other files (0666 less the
// umask), not like the private temporary copy it passed through on its way.
TEST_P(CloudSyncTest, FilesBroughtDownTakeTheUsersUsualMode) {
  const mode_t previous = ::umask(022);
  const auto restore = qScopeGuard([previous] { ::umask(previous); });
  server.put(service(), u"Sync/down.txt"_s, "from the drive");
  FolderSyncEngine engine(profile(SyncMode::mirrorRightToLeft));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  ASSERT_EQ(statusesOf(engine), QStringList{u"down.txt completed"_s});
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(local(u"down.txt"_s)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A run acts only on what its scan saw of the drive: a file of the drive that a mirror would delete
// or a newer file would replace, renamed or edited since the scan (on the service's website, say),
// and a folder to delete that has gained a file, make their entry fail and stay as they are: no
// delete by the id of a renamed file, no upload into it. So does a file of the disk edited since,
// which the drive's newer copy would replace. The other entries go on.
TEST_P(CloudSyncTest, ARunActsOnlyOnTheDrivesItemsItsScanSaw) {
  const QString old = u"2024-01-01T00:00:00Z"_s;
  struct Case {
    const char* name;
    SyncMode mode;
    std::function<void()> before, after;  // the scan lies between
    QString entry;                        // the entry that fails
    std::function<void()> check;
  };
  const auto content = [this](const QString& path) {
    return server.tree(service()).value(u"Sync/"_s + path).toObject().value(u"content"_s).toString();
  };
  std::vector<Case> cases = {
      {"mirror: the drive's file renamed since", SyncMode::mirrorLeftToRight,
       [&] { server.put(service(), u"Sync/old.txt"_s, "keep me"); },
       [&] { server.move(service(), u"Sync/old.txt"_s, u"Sync/keep-this.txt"_s); }, u"old.txt"_s,
       [&] { EXPECT_EQ(content(u"keep-this.txt"_s), u"keep me"_s); }},
      {"mirror: the drive's file edited since", SyncMode::mirrorLeftToRight,
       [&] { server.put(service(), u"Sync/old.txt"_s, "old", false, old); },
       [&] { server.put(service(), u"Sync/old.txt"_s, "worked on since the scan"); }, u"old.txt"_s,
       [&] { EXPECT_EQ(content(u"old.txt"_s), u"worked on since the scan"_s); }},
      {"mirror: a file put into the drive's folder to delete", SyncMode::mirrorLeftToRight,
       [&] { server.put(service(), u"Sync/old/a.txt"_s, "a"); },
       [&] { server.put(service(), u"Sync/old/new.txt"_s, "new since the scan"); }, u"old"_s,
       [&] {
         EXPECT_EQ(content(u"old/new.txt"_s), u"new since the scan"_s);
         EXPECT_FALSE(cloudTree().contains(u"old/a.txt"_s));  // what the scan saw in it went
       }},
      {"two-way: the drive's file the newer one replaces renamed since", SyncMode::synchronize,
       [&] {
         server.put(service(), u"Sync/report.txt"_s, "old report", false, old);
         writeFile(local(u"report.txt"_s), "new report");
       },
       [&] { server.move(service(), u"Sync/report.txt"_s, u"Sync/renamed.txt"_s); }, u"report.txt"_s,
       [&] {
         EXPECT_EQ(content(u"renamed.txt"_s), u"old report"_s);
         EXPECT_FALSE(cloudTree().contains(u"report.txt"_s));
       }},
      {"two-way: the drive's file the newer one replaces edited since", SyncMode::synchronize,
       [&] {
         server.put(service(), u"Sync/report.txt"_s, "old report", false, old);
         writeFile(local(u"report.txt"_s), "new report");
       },
       [&] { server.put(service(), u"Sync/report.txt"_s, "edited on the drive since the scan"); }, u"report.txt"_s,
       [&] { EXPECT_EQ(content(u"report.txt"_s), u"edited on the drive since the scan"_s); }},
      {"two-way: the disk's file the drive's newer one replaces edited since", SyncMode::synchronize,
       [&] {
         writeFile(local(u"notes.txt"_s), "notes");
         ASSERT_TRUE(setModified(local(u"notes.txt"_s), QDateTime::currentDateTimeUtc().addSecs(-3600)));
         server.put(service(), u"Sync/notes.txt"_s, "the drive's newer notes");
       },
       [&] { writeFile(local(u"notes.txt"_s), "my edit, made after the scan"); }, u"notes.txt"_s,
       [&] { EXPECT_EQ(readFile(local(u"notes.txt"_s)), "my edit, made after the scan"); }},
  };
  if (GetParam() == CloudProvider::oneDrive)
    // Above 4 MiB the new content goes through an upload session, whose opening names the eTag.
    cases.push_back({"two-way: the drive's file edited since, replaced through an upload session",
                     SyncMode::synchronize,
                     [&] {
                       server.put(service(), u"Sync/big.bin"_s, "old", false, old);
                       writeFile(local(u"big.bin"_s), QByteArray(5 * 1024 * 1024, 'b'));
                     },
                     [&] { server.put(service(), u"Sync/big.bin"_s, "edited on the drive since the scan"); },
                     u"big.bin"_s, [&] { EXPECT_EQ(content(u"big.bin"_s), u"edited on the drive since the scan"_s); }});
  if (GetParam() == CloudProvider::googleDrive)
    // Drive's delete skips the trash: it would have taken the file out of the trash for good.
    cases.push_back({"mirror: the drive's file put into the trash since", SyncMode::mirrorLeftToRight,
                     [&] { server.put(service(), u"Sync/old.txt"_s, "in the trash"); },
                     [&] { server.trash(u"Sync/old.txt"_s); }, u"old.txt"_s,
                     [&] { EXPECT_EQ(content(u"old.txt"_s), u"in the trash"_s); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.enableDrives();
    folderID = server.put(service(), u"Sync"_s, {}, /*folder=*/true);
    QDir(local()).removeRecursively();
    QDir().mkpath(local());
    writeFile(local(u"other.txt"_s), "goes across");  // an entry of its own, which goes on
    c.before();
    FolderSyncEngine engine(profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    c.after();
    ASSERT_TRUE(runToEnd(engine));
    for (const QString& status : statusesOf(engine)) {
      const bool failing = status.startsWith(c.entry + u' ');
      EXPECT_EQ(status, failing ? c.entry + u" failed: changed since the scan: scan again"_s
                                : status.section(u' ', 0, 0) + u" completed"_s);
    }
    EXPECT_EQ(content(u"other.txt"_s), u"goes across"_s);
    c.check();
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, CloudSyncTest,
                         ::testing::Values(CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox),
                         [](const ::testing::TestParamInfo<CloudProvider>& drive) {
                           return rawValue(drive.param).toStdString();
                         });

TEST(CloudSyncNames, AHostileNameFromTheDriveFailsItsEntryAndLandsNowhere) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  StorageRouter::installAsCloudServices();
  SignedInAccount account(CloudProvider::googleDrive);
  const auto record = [](const QString& id, const QString& name) {
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, name},
                       {u"mimeType"_s, u"text/plain"_s},
                       {u"size"_s, u"2"_s},
                       {u"modifiedTime"_s, u"2024-05-01T10:20:30.000Z"_s}};
  };
  server.script(QJsonArray{
      rule(u"GET"_s, u"/drive/v3/files"_s, 200,
           QJsonObject{{u"files"_s, QJsonArray{record(u"f1"_s, u"../../escaped.txt"_s), record(u"f2"_s, u"a/b"_s),
                                               record(u"f3"_s, u"line\nbreak"_s), record(u"f4"_s, u"ok.txt"_s)}}}),
      rawRule(u"GET"_s, u"/drive/v3/files/f4"_s, 200, u"ok"_s)});
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + u"/in/local"_s);
  FolderSyncEngine engine(syncProfile(SyncEndpoint::local(dir.path() + u"/in/local"_s),
                                      SyncEndpoint::cloud(CloudProvider::googleDrive, account.id, u"root"_s)));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  int failed = 0;
  for (const SyncEntry& entry : engine.entries())
    if (entry.statusKind() == SyncEntryStatus::Kind::failed) ++failed;
  EXPECT_EQ(failed, 3) << statusesOf(engine).join(u'\n').toStdString();
  EXPECT_EQ(treeOf(dir.path()), (QStringList{u"in/"_s, u"in/local/"_s, u"in/local/ok.txt"_s}));
}

// A Drive shortcut leads anywhere on the drive, even above the synced folder: folder sync never
// walks through it, and a mirror that removes it removes the shortcut, not what it leads to.
TEST(CloudSyncShortcuts, AShortcutIsAnItemOfItsOwnThatASyncNeverEnters) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.enableDrives();
  const auto rulesAlone = qScopeGuard([&server] { server.disableDrives(); });
  StorageRouter::installAsCloudServices();
  SignedInAccount account(CloudProvider::googleDrive);
  const QString folderID = server.put(u"gdrive"_s, u"Sync"_s, {}, true);
  server.put(u"gdrive"_s, u"Elsewhere/keep.txt"_s, "keep me");
  server.put(QJsonObject{
      {u"service"_s, u"gdrive"_s}, {u"path"_s, u"Sync/To elsewhere"_s}, {u"shortcut_to"_s, u"Elsewhere/"_s}});
  server.put(QJsonObject{{u"service"_s, u"gdrive"_s}, {u"path"_s, u"Sync/Up"_s}, {u"shortcut_to"_s, u"Sync/"_s}});
  QTemporaryDir dir;
  writeFile(dir.path() + u"/local/mine.txt"_s, "mine");
  FolderSyncEngine engine(syncProfile(SyncEndpoint::local(dir.path() + u"/local"_s),
                                      SyncEndpoint::cloud(CloudProvider::googleDrive, account.id, folderID),
                                      SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  QStringList paths;
  for (const SyncEntry& entry : engine.entries()) paths << entry.relativePath;
  EXPECT_EQ(paths, (QStringList{u"To elsewhere"_s, u"Up"_s, u"mine.txt"_s}));
  ASSERT_TRUE(runToEnd(engine));
  const QJsonObject tree = server.tree(u"gdrive"_s);
  EXPECT_EQ(tree.value(u"Elsewhere/keep.txt"_s).toObject().value(u"content"_s).toString(), u"keep me"_s);
  EXPECT_TRUE(tree.contains(u"Sync/mine.txt"_s));
  EXPECT_FALSE(tree.contains(u"Sync/To elsewhere"_s)) << "the mirror removed the shortcut itself";
}

namespace {

// A drive of the fake server in its stateful mode with one signed-in account, and a local folder,
// made afresh for each case of a table.
struct LinkedDrive {
  explicit LinkedDrive(CloudProvider drive) : server(FakeCloudServer::shared()), provider(drive) {
    server.reset();
    server.enableDrives();
    StorageRouter::installAsCloudServices();
    account = std::make_unique<SignedInAccount>(provider);
    folderID = server.put(rawValue(provider), u"Sync"_s, {}, true);
    QDir().mkpath(local());
  }
  ~LinkedDrive() { server.disableDrives(); }
  QString local(const QString& relative = {}) const { return dir.path() + u"/local/"_s + relative; }
  FolderSyncProfile profile(SyncMode mode) const {
    return syncProfile(SyncEndpoint::local(local()), SyncEndpoint::cloud(provider, account->id, folderID), mode);
  }
  // "path action: note" of each entry.
  static QStringList planOf(const FolderSyncEngine& engine) {
    QStringList plan;
    for (const SyncEntry& entry : engine.entries())
      plan << entry.relativePath + u' ' + rawValue(entry.action) + (entry.note().isEmpty() ? QString() : u": "_s) +
                  entry.note();
    return plan;
  }
  // The requests that wrote to the drive: uploads, new folders, deletions, copies.
  QStringList writes() {
    QStringList sent;
    for (const QJsonValue& value : server.log()) {
      const QJsonObject request = value.toObject();
      const QString method = request.value(u"method"_s).toString();
      const QString path = request.value(u"path"_s).toString();
      const bool reads = method == u"GET"_s || path.startsWith(u"/_control"_s) || path.endsWith(u"/list_folder"_s) ||
                         path.endsWith(u"/get_metadata"_s) || path.endsWith(u"/download"_s);
      if (!reads) sent << method + u' ' + path;
    }
    return sent;
  }

  FakeCloudServer& server;
  CloudProvider provider;
  std::unique_ptr<SignedInAccount> account;
  QString folderID;
  QTemporaryDir dir;
};

}  // namespace

// A Drive shortcut in the synced folder leads to a colleague's file: a sync never copies onto it
// (that upload would replace the colleague's file) nor from it, in either direction, and the row
// says why. A copy the user asks for in the preview is refused when it runs.
TEST(CloudSyncLinks, ADriveShortcutIsNeverWrittenThroughNorCopiedInEitherDirection) {
  const struct Case {
    const char* name;
    SyncMode mode;
  } cases[] = {{"mirror disk to drive", SyncMode::mirrorLeftToRight},
               {"mirror drive to disk", SyncMode::mirrorRightToLeft},
               {"two-way, the local file newer", SyncMode::synchronize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDrive drive(CloudProvider::googleDrive);
    drive.server.put(u"gdrive"_s, u"Colleague/report.txt"_s, "the colleague's report", false,
                     u"2024-01-01T00:00:00Z"_s);
    drive.server.put(QJsonObject{
        {u"service"_s, u"gdrive"_s}, {u"path"_s, u"Sync/report.txt"_s}, {u"shortcut_to"_s, u"Colleague/report.txt"_s}});
    writeFile(drive.local(u"report.txt"_s), "my own notes");
    FolderSyncEngine engine(drive.profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(LinkedDrive::planOf(engine), QStringList{u"report.txt skip: a Drive shortcut: not synced"_s});
    ASSERT_TRUE(engine.setEntryAction(
        0, c.mode == SyncMode::mirrorRightToLeft ? SyncAction::copyRightToLeft : SyncAction::copyLeftToRight));
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(statusesOf(engine), QStringList{u"report.txt failed: “report.txt” is a Drive shortcut, which a sync "
                                              u"never copies onto or from."_s});
    const QJsonObject tree = drive.server.tree(u"gdrive"_s);
    EXPECT_EQ(tree.value(u"Colleague/report.txt"_s).toObject().value(u"content"_s).toString(),
              u"the colleague's report"_s);
    EXPECT_TRUE(tree.contains(u"Sync/report.txt"_s));
    EXPECT_EQ(drive.writes(), QStringList());
    EXPECT_EQ(readFile(drive.local(u"report.txt"_s)), "my own notes");
  }
}

// A folder another OneDrive user shares, added to the user's files, is a link into its owner's
// drive: a sync never enters it, never writes into it and never deletes inside it; a mirror whose
// source lacks it removes at most the user's own link. What the disk holds at its path stays.
TEST(CloudSyncLinks, AOneDriveSharedFolderIsNeverEnteredAndAMirrorRemovesOnlyTheLink) {
  const struct Case {
    const char* name;
    SyncMode mode;
    bool localFolder;  // the disk holds a folder "Shared" with a file of its own
    QStringList plan;
    bool linkRemoved;
  } cases[] = {
      {"mirror disk to drive, no such folder on the disk",
       SyncMode::mirrorLeftToRight,
       false,
       {u"Shared deleteOnRight: a shared folder: only the link is removed, not what it leads to"_s},
       true},
      {"mirror drive to disk, no such folder on the disk",
       SyncMode::mirrorRightToLeft,
       false,
       {u"Shared skip: a shared folder: not synced"_s},
       false},
      {"two-way, no such folder on the disk",
       SyncMode::synchronize,
       false,
       {u"Shared skip: a shared folder: not synced"_s},
       false},
      {"mirror disk to drive, a folder of that name on the disk",
       SyncMode::mirrorLeftToRight,
       true,
       {u"Shared skip: a shared folder: not synced"_s, u"Shared/mine.txt skip: inside a shared folder: not synced"_s},
       false},
      {"mirror drive to disk, a folder of that name on the disk",
       SyncMode::mirrorRightToLeft,
       true,
       {u"Shared skip: a shared folder: not synced"_s, u"Shared/mine.txt skip: inside a shared folder: not synced"_s},
       false},
      {"two-way, a folder of that name on the disk",
       SyncMode::synchronize,
       true,
       {u"Shared skip: a shared folder: not synced"_s, u"Shared/mine.txt skip: inside a shared folder: not synced"_s},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDrive drive(CloudProvider::oneDrive);
    // The owner's folder, added to the user's files inside the synced folder.
    for (const auto& [path, content] :
         {std::pair{u"Shared/a.txt"_s, u"owner's a"_s}, std::pair{u"Shared/sub/b.txt"_s, u"owner's b"_s}})
      drive.server.put(QJsonObject{{u"service"_s, u"onedrive"_s},
                                   {u"path"_s, path},
                                   {u"content"_s, content},
                                   {u"shared"_s, true},
                                   {u"link_in"_s, u"Sync"_s}});
    // A file both sides hold alike: a mirror's source is never empty here.
    drive.server.put(u"onedrive"_s, u"Sync/same.txt"_s, "same", false, u"2024-01-01T00:00:00Z"_s);
    writeFile(drive.local(u"same.txt"_s), "same");
    ASSERT_TRUE(setModified(drive.local(u"same.txt"_s), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)));
    if (c.localFolder) writeFile(drive.local(u"Shared/mine.txt"_s), "mine");
    FolderSyncEngine engine(drive.profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(LinkedDrive::planOf(engine), QStringList{u"same.txt skip"_s} + c.plan);  // names without case
    ASSERT_TRUE(runToEnd(engine));
    const QJsonObject owners = drive.server.tree(u"onedrive-shared"_s);
    EXPECT_EQ(owners.value(u"Shared/a.txt"_s).toObject().value(u"content"_s), u"owner's a"_s);
    EXPECT_EQ(owners.value(u"Shared/sub/b.txt"_s).toObject().value(u"content"_s), u"owner's b"_s);
    EXPECT_EQ(owners.size(), 4);
    EXPECT_EQ(drive.server.tree(u"onedrive"_s).contains(u"Sync/Shared"_s), !c.linkRemoved);
    for (const QString& write : drive.writes()) EXPECT_FALSE(write.contains(u"/drives/drvB/"_s)) << write.toStdString();
    EXPECT_EQ(treeOf(drive.local()), c.localFolder ? (QStringList{u"Shared/"_s, u"Shared/mine.txt"_s, u"same.txt"_s})
                                                   : QStringList{u"same.txt"_s});
  }
}

// A profile whose drive folder is one another OneDrive user shares (stored before the folder picker
// refused such folders) syncs nothing: the scan says why, in every mode, and the owner's files stay.
TEST(CloudSyncLinks, AProfileOfAnotherPersonsFolderSyncsNothing) {
  for (const SyncMode mode : {SyncMode::mirrorLeftToRight, SyncMode::synchronize, SyncMode::mirrorRightToLeft}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    LinkedDrive drive(CloudProvider::oneDrive);
    for (const auto& [path, content] :
         {std::pair{u"Team/plan.txt"_s, u"owner's plan"_s}, std::pair{u"Team/budget.txt"_s, u"owner's budget"_s}})
      drive.server.put(
          QJsonObject{{u"service"_s, u"onedrive"_s}, {u"path"_s, path}, {u"content"_s, content}, {u"shared"_s, true}});
    writeFile(drive.local(u"mine.txt"_s), "mine");
    // The folder as the picker named it: the owner's drive and the folder's id there.
    const QString team = drive.server.tree(u"onedrive-shared"_s).value(u"Team"_s).toObject().value(u"id"_s).toString();
    ASSERT_FALSE(team.isEmpty());
    FolderSyncEngine engine(
        syncProfile(SyncEndpoint::local(drive.local()),
                    SyncEndpoint::cloud(CloudProvider::oneDrive, drive.account->id, u"drvB:"_s + team), mode));
    engine.scan();
    ASSERT_TRUE(waitUntil([&] { return !engine.phase().is(SyncPhase::Kind::scanning) && !engine.isBusy(); }, 30000));
    ASSERT_TRUE(engine.phase().is(SyncPhase::Kind::failed)) << engine.phase().statusText().toStdString();
    EXPECT_EQ(engine.phase().message,
              u"The drive's folder of this sync is one that another person shares with you: a sync never writes into "
              u"another person's files. Choose a folder of your own."_s);
    const QJsonObject owners = drive.server.tree(u"onedrive-shared"_s);
    EXPECT_EQ(owners.value(u"Team/plan.txt"_s).toObject().value(u"content"_s), u"owner's plan"_s);
    EXPECT_EQ(owners.value(u"Team/budget.txt"_s).toObject().value(u"content"_s), u"owner's budget"_s);
    EXPECT_EQ(drive.writes(), QStringList());
    EXPECT_EQ(treeOf(drive.local()), QStringList{u"mine.txt"_s});
  }
}

// The same for a Google Drive folder of another person's (stored before the folder picker greyed
// shortcuts, reached through a shortcut to a colleague's folder), whether the profile names the
// folder itself or the shortcut that leads to it: the scan says why, for the panel and for the
// scheduler, and the colleague's files stay as they are.
TEST(CloudSyncLinks, AProfileOfAnotherPersonsDriveFolderSyncsNothing) {
  const QString refusal =
      u"The drive's folder of this sync is one that another person shares with you: a sync never writes into "
      u"another person's files. Choose a folder of your own."_s;
  for (const bool throughTheShortcut : {false, true}) {
    for (const SyncMode mode : {SyncMode::mirrorLeftToRight, SyncMode::synchronize, SyncMode::mirrorRightToLeft}) {
      SCOPED_TRACE(rawValue(mode).toStdString() + (throughTheShortcut ? " through the shortcut" : " by the folder"));
      LinkedDrive drive(CloudProvider::googleDrive);
      drive.server.put(u"gdrive"_s, u"Team/plan.txt"_s, "the colleague's plan", false, u"2024-01-01T00:00:00Z"_s);
      drive.server.put(u"gdrive"_s, u"Team/a.txt"_s, "the colleague's a");
      const QString team = drive.server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                                                        {u"path"_s, u"Team"_s},
                                                        {u"folder"_s, true},
                                                        {u"owner"_s, u"colleague@example.com"_s}});
      const QString shortcut = drive.server.put(
          QJsonObject{{u"service"_s, u"gdrive"_s}, {u"path"_s, u"Sync/Team"_s}, {u"shortcut_to"_s, u"Team/"_s}});
      writeFile(drive.local(u"plan.txt"_s), "my plan");
      const QJsonObject before = drive.server.tree(u"gdrive"_s);
      FolderSyncProfile profile =
          syncProfile(SyncEndpoint::local(drive.local()),
                      SyncEndpoint::cloud(CloudProvider::googleDrive, drive.account->id,
                                          throughTheShortcut ? cloudLinkItemText(team, shortcut) : team),
                      mode);
      FolderSyncEngine engine(profile);
      engine.scan();
      ASSERT_TRUE(waitUntil([&] { return !engine.phase().is(SyncPhase::Kind::scanning) && !engine.isBusy(); }, 30000));
      ASSERT_TRUE(engine.phase().is(SyncPhase::Kind::failed)) << engine.phase().statusText().toStdString();
      EXPECT_EQ(engine.phase().message, refusal);
      // The scheduler's run of the profile ends the same way.
      profile.name = u"Team plans"_s;
      profile.schedule = SyncSchedule{true, SyncSchedule::Frequency::everyHour, std::nullopt,
                                      QDateTime::currentDateTimeUtc().addSecs(-60)};
      FolderSyncProfileStore::shared().upsert(profile);
      const auto forget = qScopeGuard([&] { FolderSyncProfileStore::shared().remove(profile.id); });
      SyncScheduler scheduler;
      QSignalSpy ran(&scheduler, &SyncScheduler::runFinished);
      QSignalSpy checked(&scheduler, &SyncScheduler::checkFinished);
      scheduler.checkDueProfiles();
      ASSERT_TRUE(waitUntil([&] { return checked.count() == 1; }, 30000));
      ASSERT_EQ(ran.count(), 1);
      EXPECT_FALSE(ran.at(0).at(1).toBool());
      EXPECT_EQ(drive.server.tree(u"gdrive"_s), before);
      EXPECT_EQ(drive.writes(), QStringList());
      EXPECT_EQ(treeOf(drive.local()), QStringList{u"plan.txt"_s});
      EXPECT_EQ(readFile(drive.local(u"plan.txt"_s)), "my plan");
    }
  }
}

// A drive document holds no file: any of Google's own types (a Docs, Sheets or Slides file, and a
// Form, a Site, a third-party app's file, which have no export either). A sync leaves them out on
// both sides, with a file of the same name on the disk (an export made earlier, or a file of its
// own), in every mode, and the preview says how many it left out. Nothing is uploaded onto one, none
// is downloaded or deleted, and a folder that holds one (even only one) is not deleted by a mirror.
TEST(CloudSyncDocuments, GoogleDriveDocumentsAreLeftOutOnBothSides) {
  const struct Case {
    const char* name;
    SyncMode mode;
    QStringList plan;
    QStringList local;  // the disk's tree after the run
  } cases[] = {
      {"mirror disk to drive",
       SyncMode::mirrorLeftToRight,
       {u"Forms skip"_s, u"Plans skip"_s},
       {u"Budget"_s, u"Survey"_s}},
      {"mirror drive to disk",
       SyncMode::mirrorRightToLeft,
       {u"Forms copyRightToLeft"_s, u"Plans copyRightToLeft"_s},
       {u"Budget"_s, u"Forms/"_s, u"Plans/"_s, u"Survey"_s}},
      {"two-way",
       SyncMode::synchronize,
       {u"Forms copyRightToLeft"_s, u"Plans copyRightToLeft"_s},
       {u"Budget"_s, u"Forms/"_s, u"Plans/"_s, u"Survey"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDrive drive(CloudProvider::googleDrive);
    const QString modified = u"2024-03-01T09:00:00.000Z"_s;
    const auto document = [&](const QString& path, const QString& type, const QString& content = {}) {
      drive.server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                                   {u"path"_s, path},
                                   {u"workspace"_s, type},
                                   {u"content"_s, content},
                                   {u"modified"_s, modified}});
    };
    document(u"Sync/Budget"_s, u"spreadsheet"_s, u"the sheet, as xlsx"_s);
    document(u"Sync/Plans/Roadmap"_s, u"document"_s, u"the doc, as docx"_s);
    // A Form and a Site have no export: nothing of them can be copied, and a mirror that deleted
    // one would take its answers or its pages with it (Drive's delete skips the trash).
    document(u"Sync/Survey"_s, u"form"_s);
    document(u"Sync/Forms/Team site"_s, u"site"_s);
    document(u"Sync/Forms/Planner"_s, u"drive-sdk.1234"_s);
    // The Sheet's export, as an earlier sync brought it down under the Sheet's own name, and a
    // file of the disk that happens to bear the Form's name.
    writeFile(drive.local(u"Budget"_s), "the sheet, as xlsx");
    writeFile(drive.local(u"Survey"_s), "my own survey notes");
    for (const char* name : {"Budget", "Survey"})
      ASSERT_TRUE(setModified(drive.local(QString::fromLatin1(name)),
                              QDateTime::fromString(modified, Qt::ISODateWithMs).addDays(1)));
    FolderSyncEngine engine(drive.profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(LinkedDrive::planOf(engine), c.plan);
    EXPECT_EQ(engine.planNote(),
              u"5 drive documents without file content are not synced: such documents live only on their drive, "
              u"which opens them."_s);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(drive.writes(), QStringList());
    const QJsonObject tree = drive.server.tree(u"gdrive"_s);
    EXPECT_EQ(tree.value(u"Sync/Budget"_s).toObject().value(u"content"_s).toString(), u"the sheet, as xlsx"_s);
    EXPECT_EQ(tree.value(u"Sync/Plans/Roadmap"_s).toObject().value(u"workspace"_s).toString(), u"document"_s);
    EXPECT_EQ(tree.value(u"Sync/Survey"_s).toObject().value(u"workspace"_s).toString(), u"form"_s);
    EXPECT_EQ(tree.value(u"Sync/Survey"_s).toObject().value(u"content"_s).toString(), QString());
    EXPECT_EQ(tree.value(u"Sync/Forms/Team site"_s).toObject().value(u"workspace"_s).toString(), u"site"_s);
    EXPECT_TRUE(tree.contains(u"Sync/Forms/Planner"_s));
    EXPECT_EQ(treeOf(drive.local()), c.local);
    EXPECT_EQ(readFile(drive.local(u"Budget"_s)), "the sheet, as xlsx");
    EXPECT_EQ(readFile(drive.local(u"Survey"_s)), "my own survey notes");
  }
}

// OneDrive's packages (a OneNote notebook) and Dropbox's Paper documents are drive documents too:
// left out on both sides, never uploaded onto, never deleted, nor the folder that holds one.
TEST(CloudSyncDocuments, OneNoteNotebooksAndPaperDocumentsAreLeftOutOnBothSides) {
  const struct Drive {
    CloudProvider provider;
    QString service;
    QString document;  // the key of /_control/put that makes one
    QJsonValue kind;
    QString top;     // a document at the top of the synced folder, a file of that name on the disk
    QString inside;  // a folder holding only a document
  } drives[] = {
      {CloudProvider::oneDrive, u"onedrive"_s, u"package"_s, u"oneNote"_s, u"Class Notes"_s, u"Notebooks/Biology"_s},
      {CloudProvider::dropbox, u"dropbox"_s, u"paper"_s, true, u"Plan.paper"_s, u"Docs/Minutes.paper"_s},
  };
  for (const Drive& d : drives) {
    for (const SyncMode mode : {SyncMode::mirrorLeftToRight, SyncMode::mirrorRightToLeft, SyncMode::synchronize}) {
      SCOPED_TRACE(d.service.toStdString() + " " + rawValue(mode).toStdString());
      LinkedDrive drive(d.provider);
      for (const QString& path : {d.top, d.inside})
        drive.server.put(QJsonObject{
            {u"service"_s, d.service}, {u"path"_s, u"Sync/"_s + path}, {d.document, d.kind}, {u"content"_s, u"doc"_s}});
      writeFile(drive.local(d.top), "my own file of that name");
      FolderSyncEngine engine(drive.profile(mode));
      ASSERT_TRUE(scanToPreview(engine));
      const QString folder = SyncPaths::parent(d.inside);
      EXPECT_EQ(LinkedDrive::planOf(engine),
                QStringList{folder + (mode == SyncMode::mirrorLeftToRight ? u" skip"_s : u" copyRightToLeft"_s)});
      EXPECT_EQ(engine.planNote(),
                u"2 drive documents without file content are not synced: such documents live only on their drive, "
                u"which opens them."_s);
      ASSERT_TRUE(runToEnd(engine));
      EXPECT_EQ(drive.writes(), QStringList());
      const QJsonObject tree = drive.server.tree(d.service);
      EXPECT_TRUE(tree.contains(u"Sync/"_s + d.top) && tree.contains(u"Sync/"_s + d.inside));
      EXPECT_EQ(tree.value(u"Sync/"_s + d.top).toObject().value(u"content"_s).toString(),
                d.provider == CloudProvider::dropbox ? u"doc"_s : QString());
      EXPECT_EQ(readFile(drive.local(d.top)), "my own file of that name");
      QStringList local = mode == SyncMode::mirrorLeftToRight ? QStringList{d.top} : QStringList{folder + u'/', d.top};
      local.sort();
      EXPECT_EQ(treeOf(drive.local()), local);
    }
  }
}

// A drive that asks the account for a long pause during a sync gets it from the rest of the run: the
// transfers after the refused one end at once with the reason, none of them sent.
TEST(CloudSyncPause, ALongPauseAskedDuringARunEndsItsLaterTransfersUnsent) {
  LinkedDrive drive(CloudProvider::googleDrive);
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
    writeFile(drive.local(QString::fromLatin1(name)), name);
  FolderSyncEngine engine(drive.profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  QJsonObject refusal = once(rawRule(u"POST"_s, u"/upload/drive/v3/files"_s, 429,
                                     uR"({"error":{"code":429,"message":"Rate Limit Exceeded"}})"_s));
  refusal[u"headers"_s] = QJsonObject{{u"Retry-After"_s, u"300"_s}};
  drive.server.script(refusal);
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  ASSERT_EQ(statuses.size(), 6);
  EXPECT_EQ(statuses[0],
            u"a.txt failed: Cannot write to destination: Google Drive is receiving too many requests and refused this "
            u"one (HTTP 429): Rate Limit Exceeded. Try again in 300 seconds."_s);
  for (int i = 1; i < 6; ++i)
    EXPECT_TRUE(
        statuses[i].contains(u" failed: Cannot write to destination: Google Drive asked for a pause after too "
                             u"many requests: nothing more is sent to it for this account until "_s))
        << statuses[i].toStdString();
  EXPECT_EQ(drive.server.requestsTo(u"/upload/drive/v3/files"_s).size(), 1);
  EXPECT_TRUE(drive.server.tree(u"gdrive"_s).value(u"Sync"_s).toObject().value(u"folder"_s).toBool());
  EXPECT_EQ(drive.server.tree(u"gdrive"_s).size(), 1);
}

// What the user reads when a sync meets a drive's refusal: the drive and the folder by the names
// the panel shows (never an address), and Dropbox's code words as sentences.
TEST(CloudSyncTexts, RefusalsNameTheFolderAndReadAsSentences) {
  {
    SCOPED_TRACE("a revoked sign-in");
    LinkedDrive drive(CloudProvider::googleDrive);
    FolderSyncProfile profile = drive.profile(SyncMode::synchronize);
    profile.rightEndpoint.shownPath = u"Sync"_s;
    drive.server.expireTokens({u"access-1"_s}, {u"refresh-1"_s});
    FolderSyncEngine engine(profile);
    engine.scan();
    ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
    EXPECT_EQ(engine.phase().message,
              u"Cannot read source: “Google Drive › Sync” could not be read: Signed out — sign in again"_s);
  }
  {
    SCOPED_TRACE("Dropbox's refusals");
    LinkedDrive drive(CloudProvider::dropbox);
    writeFile(drive.local(u"up.txt"_s), "up");
    drive.server.put(u"dropbox"_s, u"Sync/down.txt"_s, "down");
    FolderSyncEngine engine(drive.profile(SyncMode::synchronize));
    ASSERT_TRUE(scanToPreview(engine));
    drive.server.script(QJsonArray{
        rule(u"POST"_s, u"/2/files/upload"_s, 409,
             QJsonObject{{u"error_summary"_s, u"path/insufficient_space/.."_s},
                         {u"error"_s, QJsonObject{{u".tag"_s, u"path"_s},
                                                  {u"reason"_s, QJsonObject{{u".tag"_s, u"insufficient_space"_s}}}}}}),
        rule(u"POST"_s, u"/2/files/download"_s, 409,
             QJsonObject{{u"error_summary"_s, u"unsupported_file/."_s},
                         {u"error"_s, QJsonObject{{u".tag"_s, u"unsupported_file"_s}}}})});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(statusesOf(engine),
              (QStringList{u"down.txt failed: Cannot read source: Dropbox gives no copy of this file: it is a Dropbox "
                           u"Paper document, or another kind of file that only dropbox.com opens. Open it there."_s,
                           u"up.txt failed: Cannot write to destination: Your Dropbox is full: there is no room for "
                           u"this file. Free some space, then try again."_s}));
  }
}

// Google Drive keeps two files of one name in a folder. A path names neither, so a sync takes
// neither for the other: the row says so, in every mode, and nothing is uploaded onto, replaced
// or deleted, on the drive or on the disk; nor is anything below two folders of one name.
TEST(CloudSyncDuplicates, TwoDriveItemsOfOneNameAreToldAndNeitherIsTouched) {
  const struct Case {
    const char* name;
    SyncMode mode;
    bool folders;    // two folders "Photos" instead of two files "x.txt"
    bool onTheDisk;  // the disk holds the name too (newer, for the files)
    QStringList plan;
  } cases[] = {
      {"mirror disk to drive, the disk without the name",
       SyncMode::mirrorLeftToRight,
       false,
       false,
       {u"same.txt skip"_s, u"x.txt skip: two files named “x.txt” on the drive: not synced"_s}},
      {"mirror disk to drive, the disk with a newer file of the name",
       SyncMode::mirrorLeftToRight,
       false,
       true,
       {u"same.txt skip"_s, u"x.txt skip: two files named “x.txt” on the drive: not synced"_s}},
      {"two-way, the disk with a newer file of the name",
       SyncMode::synchronize,
       false,
       true,
       {u"same.txt skip"_s, u"x.txt skip: two files named “x.txt” on the drive: not synced"_s}},
      {"mirror drive to disk, the disk with a file of the name",
       SyncMode::mirrorRightToLeft,
       false,
       true,
       {u"same.txt skip"_s, u"x.txt skip: two files named “x.txt” on the drive: not synced"_s}},
      {"mirror drive to disk, two folders of one name and the disk's folder of it",
       SyncMode::mirrorRightToLeft,
       true,
       true,
       {u"Photos skip: two folders named “Photos” on the drive: not synced"_s,
        u"Photos/mine.jpg skip: inside “Photos”, a name the drive holds more than once: not synced"_s,
        u"same.txt skip"_s}},
      {"two-way, two folders of one name and the disk's folder of it",
       SyncMode::synchronize,
       true,
       true,
       {u"Photos skip: two folders named “Photos” on the drive: not synced"_s,
        u"Photos/mine.jpg skip: inside “Photos”, a name the drive holds more than once: not synced"_s,
        u"same.txt skip"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDrive drive(CloudProvider::googleDrive);
    // A file both sides hold alike: a mirror's source is never empty here.
    drive.server.put(u"gdrive"_s, u"Sync/same.txt"_s, "same", false, u"2024-01-01T00:00:00Z"_s);
    writeFile(drive.local(u"same.txt"_s), "same");
    ASSERT_TRUE(setModified(drive.local(u"same.txt"_s), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)));
    const QString name = c.folders ? u"Photos"_s : u"x.txt"_s;
    for (const char* content : {"one", "two"}) {
      const QString id = drive.server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                                                      {u"path"_s, u"Sync/"_s + name},
                                                      {u"content"_s, QString::fromLatin1(content)},
                                                      {u"folder"_s, c.folders},
                                                      {u"modified"_s, u"2024-01-01T00:00:00Z"_s},
                                                      {u"another"_s, true}});
      ASSERT_FALSE(id.isEmpty());
    }
    if (c.onTheDisk) writeFile(drive.local(c.folders ? u"Photos/mine.jpg"_s : u"x.txt"_s), "the disk's own");
    FolderSyncEngine engine(drive.profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(LinkedDrive::planOf(engine), c.plan);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(drive.writes(), QStringList());
    if (c.onTheDisk)
      EXPECT_EQ(readFile(drive.local(c.folders ? u"Photos/mine.jpg"_s : u"x.txt"_s)), "the disk's own");
    else
      EXPECT_EQ(treeOf(drive.local()), QStringList{u"same.txt"_s});
  }
}

// A Dropbox folder a mirror deleted is forgotten, as one deleted in a pane is: an upload still
// addressed to it (a pane or a queue that listed it before) fails, and never lands in a folder
// made at its old path since.
TEST(CloudSyncDropbox, AnUploadIntoAFolderTheSyncDeletedNeverLandsInANewFolderOfItsPath) {
  LinkedDrive drive(CloudProvider::dropbox);
  writeFile(drive.local(u"stays.txt"_s), "s");  // a mirror's source is never empty here
  const QString old = drive.server.put(u"dropbox"_s, u"Sync/old"_s, {}, /*folder=*/true);
  drive.server.put(u"dropbox"_s, u"Sync/old/a.txt"_s, "a");
  FolderSyncEngine engine(drive.profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  for (const QString& status : statusesOf(engine))
    EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  ASSERT_FALSE(drive.server.tree(u"dropbox"_s).contains(u"Sync/old"_s));
  drive.server.put(u"dropbox"_s, u"Sync/old"_s, {}, /*folder=*/true);  // another folder, made since

  writeFile(drive.local(u"late.txt"_s), "late");
  auto answer = std::make_shared<std::optional<CloudServices::UploadResult>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CloudServices::installed()->uploadFile(drive.local(u"late.txt"_s),
                                         cloudItemURL(CloudProvider::dropbox, drive.account->id, old), u"late.txt"_s,
                                         std::nullopt, {}, [answer, answered](CloudServices::UploadResult result) {
                                           *answer = std::move(result);
                                           *answered = true;
                                         });
  ASSERT_TRUE(waitUntil([&] { return answered->load(); }, 20000));
  EXPECT_TRUE(std::holds_alternative<Error>(**answer));
  EXPECT_FALSE(drive.server.tree(u"dropbox"_s).contains(u"Sync/old/late.txt"_s));
}
