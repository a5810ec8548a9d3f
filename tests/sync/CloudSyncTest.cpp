#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "SyncTestSupport.h"
#include "cloud/CloudRetry.h"
#include "cloud/FakeCloudServer.h"
#include "cloud/KeychainManager.h"
#include "cloud/StorageRouter.h"
#include "platform/TempFolder.h"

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
  EXPECT_EQ(engine.entries()[0].problem,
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
    if (entry.status.kind == SyncEntryStatus::Kind::failed) ++failed;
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
      plan << entry.relativePath + u' ' + rawValue(entry.action) + (entry.note.isEmpty() ? QString() : u": "_s) +
                  entry.note;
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

// Google Docs, Sheets and Slides hold no file: a sync leaves them out on both sides, with a file
// of the same name on the disk (an export made earlier), in every mode, and the preview says how
// many it left out. Nothing is uploaded onto one, none is downloaded, and a folder that holds one
// is not deleted by a mirror.
TEST(CloudSyncDocuments, GoogleWorkspaceFilesAreLeftOutOnBothSides) {
  const struct Case {
    const char* name;
    SyncMode mode;
    QStringList plan;
    QStringList local;  // the disk's tree after the run
  } cases[] = {
      {"mirror disk to drive", SyncMode::mirrorLeftToRight, {u"Plans skip"_s}, {u"Budget"_s}},
      {"mirror drive to disk", SyncMode::mirrorRightToLeft, {u"Plans copyRightToLeft"_s}, {u"Budget"_s, u"Plans/"_s}},
      {"two-way", SyncMode::synchronize, {u"Plans copyRightToLeft"_s}, {u"Budget"_s, u"Plans/"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDrive drive(CloudProvider::googleDrive);
    const QString modified = u"2024-03-01T09:00:00.000Z"_s;
    drive.server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                                 {u"path"_s, u"Sync/Budget"_s},
                                 {u"workspace"_s, u"spreadsheet"_s},
                                 {u"content"_s, u"the sheet, as xlsx"_s},
                                 {u"modified"_s, modified}});
    drive.server.put(QJsonObject{{u"service"_s, u"gdrive"_s},
                                 {u"path"_s, u"Sync/Plans/Roadmap"_s},
                                 {u"workspace"_s, u"document"_s},
                                 {u"content"_s, u"the doc, as docx"_s}});
    // The Sheet's export, as an earlier sync brought it down under the Sheet's own name.
    writeFile(drive.local(u"Budget"_s), "the sheet, as xlsx");
    ASSERT_TRUE(setModified(drive.local(u"Budget"_s), QDateTime::fromString(modified, Qt::ISODateWithMs)));
    FolderSyncEngine engine(drive.profile(c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(LinkedDrive::planOf(engine), c.plan);
    EXPECT_EQ(engine.planNote(),
              u"2 Google Docs, Sheets or Slides files are not synced: such files live only in Google Drive, with no "
              u"file content to copy."_s);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(drive.writes(), QStringList());
    const QJsonObject tree = drive.server.tree(u"gdrive"_s);
    EXPECT_EQ(tree.value(u"Sync/Budget"_s).toObject().value(u"content"_s).toString(), u"the sheet, as xlsx"_s);
    EXPECT_EQ(tree.value(u"Sync/Plans/Roadmap"_s).toObject().value(u"workspace"_s).toString(), u"document"_s);
    EXPECT_EQ(treeOf(drive.local()), c.local);
    EXPECT_EQ(readFile(drive.local(u"Budget"_s)), "the sheet, as xlsx");
  }
}
