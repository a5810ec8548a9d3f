/*
 * Exercises the shared cloud download cache end to end against a fake HTTP server: a test scripts
 * the server's answers, builds a file item, downloads it and inspects both the result and the
 * requests that arrived. Results come back as either a local URL or an error, so the tests check
 * which one they hold before reading it or rely on the variant access to throw. The server and the
 * cache are shared objects that outlive a single test, and the fixture resets only the server.
 * Tests that care about what is already cached therefore build that state themselves, by
 * downloading, injecting files or replacing the cache folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

#include "FakeCloudServer.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "platform/TempFolder.h"
#include "support/DelayedWrites.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class DownloadCacheTest : public ::testing::Test {
 protected:
  // Clears the server's state before each test, so that the checks on the request log see only
  // what the test itself caused. The cache is not emptied here.
  void SetUp() override { server.reset(); }

  // The item's identity comes from provider, account and id through its URL, while name, size and
  // date describe its present state. Two calls with the same identity but another size and date
  // thus stand for one cloud file before and after a change. The same date fills both date
  // arguments of the file item.
  FileItemPtr item(CloudProvider provider, const QString& accountID, const QString& id, const QString& name,
                   qint64 size, QDateTime date = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)) {
    return FileItem::make(cloudItemURL(provider, accountID, id), name, false, date, "Document", size, std::nullopt,
                          date);
  }
  // Turns the asynchronous download into a blocking call: the completion stores its result in the
  // answer and get() hands it back. The lambda holds a reference to a local, so it relies on get()
  // waiting for the completion.
  CloudTempFileManager::Result download(const FileItemPtr& file) {
    Answer<CloudTempFileManager::Result> answer;
    cache.downloadCloudItem(file, false, {}, [&](CloudTempFileManager::Result r) { answer.set(std::move(r)); });
    return answer.get();
  }
  // Call it only with a successful result, since std::get throws when the variant holds an error.
  // The marker text keeps a file that can't be opened apart from one that is empty.
  static QByteArray contents(const CloudTempFileManager::Result& result) {
    QFile f(std::get<Url>(result).path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  CloudTempFileManager& cache = CloudTempFileManager::shared();
};

}  // namespace

TEST_F(DownloadCacheTest, EachServiceDownloadsItsWayAndTwoItemsOfOneNameKeepTheirOwnCopies) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  // The question mark in the Google id must arrive as %3F; sent as it is, it would end the path
  // and begin the query, and this rule's path would not match.
  server.script({rawRule("GET", "/drive/v3/files/g%3F1", 200, "google bytes"),
                 rawRule("GET", "/v1.0/me/drive/items/o1/content", 200, "onedrive bytes"),
                 rawRule("POST", "/2/files/download", 200, "dropbox bytes")});
  // Three items share one name, and each listed size equals the length of its scripted body: 12,
  // 14 and 13 bytes. The contents checks below would show if one download had overwritten another.
  const auto g = item(CloudProvider::googleDrive, google.id, "g?1", "Report.pdf", 12);
  const auto o = item(CloudProvider::oneDrive, onedrive.id, "o1", "Report.pdf", 14);
  const auto d = item(CloudProvider::dropbox, dropbox.id, QString::fromUtf8("id:Zürich\"x"), "Report.pdf", 13);
  const auto gr = download(g), orr = download(o), dr = download(d);
  ASSERT_TRUE(std::holds_alternative<Url>(gr))
      << std::get<Error>(gr).message.toStdString() << QJsonDocument(server.log()).toJson().toStdString();
  ASSERT_TRUE(std::holds_alternative<Url>(orr)) << std::get<Error>(orr).message.toStdString();
  ASSERT_TRUE(std::holds_alternative<Url>(dr)) << std::get<Error>(dr).message.toStdString();
  EXPECT_EQ(contents(gr), "google bytes");
  EXPECT_EQ(contents(orr), "onedrive bytes");
  EXPECT_EQ(contents(dr), "dropbox bytes");
  EXPECT_EQ(std::get<Url>(gr).lastPathComponent(), "Report.pdf");

  const QJsonObject dropboxRequest = server.requestsTo("/2/files/download")[0].toObject();
  EXPECT_EQ(dropboxRequest["headers"].toObject()["Dropbox-API-Arg"].toString(), R"({"path":"id:Z\u00fcrich\"x"})");
  EXPECT_EQ(server.requestsTo("/drive/v3/files/g%3F1")[0].toObject()["query"].toString(),
            "alt=media&supportsAllDrives=true");

  // Files 0600 in folders 0700 of the private temporary folder.
  struct stat st;
  // Masking with 0777 drops the file type bits from the mode and leaves only the permissions to
  // compare.
  ASSERT_EQ(::stat(QFile::encodeName(std::get<Url>(gr).path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(std::get<Url>(gr).path()).path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::get<Url>(gr).path().startsWith(*TempFolder::path() + "/KorvaleCloudTemp/"));

  // An up-to-date copy is answered without a request; a changed item is downloaded again.
  server.reset();
  // The new body differs from the cached one, so a needless second request would show up in the
  // contents as well as in the log.
  server.script(rawRule("GET", "/drive/v3/files/g%3F1", 200, "google bytes v2"));
  EXPECT_EQ(contents(download(g)), "google bytes");
  EXPECT_TRUE(server.log().isEmpty());
  // The same id with a later date and 15 bytes, the length of "google bytes v2". The copy on disk
  // still has 12 bytes and must not be offered for this item.
  const auto changed = item(CloudProvider::googleDrive, google.id, "g?1", "Report.pdf", 15,
                            QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
  EXPECT_FALSE(cache.cachedFileURL(*changed));
  EXPECT_EQ(contents(download(changed)), "google bytes v2");
}

TEST_F(DownloadCacheTest, RefusalsAndFailuresOfADownload) {
  SignedInAccount account(CloudProvider::googleDrive);
  // An empty message means that the text is not compared, and downloads counts the requests for
  // the file itself, without those for a token. A refused refresh leaves nothing to retry with,
  // hence 1; a granted one allows a single retry, hence 2 and no endless loop. The 206 body has
  // exactly the 4 bytes listed, so only the status can give it away as a partial answer.
  struct Case {
    const char* name;
    QJsonArray rules;
    int code;
    QString message;
    int downloads;
  } cases[] = {
      {"401, refresh refused",
       {rawRule("GET", "/drive/v3/files/x", 401, ""), rule("POST", "/token", 400)},
       401,
       "Session expired.",
       1},
      {"401 twice",
       {rawRule("GET", "/drive/v3/files/x", 401, ""), rule("POST", "/token", 200, QJsonObject{{"access_token", "a2"}})},
       401,
       "The download of \"x.txt\" failed (HTTP 401).",
       2},
      {"206",
       {rawRule("GET", "/drive/v3/files/x", 206, "part")},
       206,
       "The download of \"x.txt\" failed (HTTP 206).",
       1},
      {"dropped", {QJsonObject{{"method", "GET"}, {"path", "/drive/v3/files/x"}, {"drop_mid_body", true}}}, -1, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // Puts the starting token back for each case, because the case before went through a refresh
    // or may have changed what is stored.
    KeychainManager::shared().save("access-1", "access_token", CloudProvider::googleDrive, account.id);
    server.script(c.rules);
    const auto result = download(item(CloudProvider::googleDrive, account.id, "x", "x.txt", 4));
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).code, c.code);
    if (!c.message.isEmpty()) {
      EXPECT_EQ(std::get<Error>(result).message, c.message);
    }
    EXPECT_EQ(server.requestsTo("/drive/v3/files/x").size(), c.downloads);
  }
  // Nothing half-written is left behind.
  QDir folder(*cache.cacheFolder());
  // Hidden files are listed too, so that a partial file under a dotted name would count. The loop
  // visits the folders of all items, so a finished copy still in the cache would fail this check
  // as well.
  for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    EXPECT_TRUE(QDir(folder.filePath(sub)).entryList(QDir::Files | QDir::Hidden).isEmpty()) << sub.toStdString();

  // A file on the local disk belongs to no cloud service, and the request is answered with code
  // 400.
  const auto local =
      FileItem::make(Url::fromLocalFile("/tmp/x"), "x", false, std::nullopt, "Document", 1, std::nullopt, std::nullopt);
  EXPECT_EQ(std::get<Error>(download(local)).code, 400);
  // The random account id makes sure that no stored sign-in can match, which has to end in 401.
  const auto unsigned_ = item(CloudProvider::oneDrive, "nobody-" + QUuid::createUuid().toString(), "x", "x", 1);
  EXPECT_EQ(std::get<Error>(download(unsigned_)).code, 401);
}

// Dropbox gives no copy of a Paper document (nor of a few other kinds it keeps only online): opening
// one says so in a sentence, not in the service's code word.
TEST_F(DownloadCacheTest, ADropboxPaperDocumentSaysWhyItHasNoCopy) {
  SignedInAccount dropbox(CloudProvider::dropbox);
  // The code word stands in both the summary and the tag of the answer; the message expected below
  // contains neither, but keeps the item's name and the HTTP status.
  server.script(
      rule("POST", "/2/files/download", 409,
           QJsonObject{{"error_summary", "unsupported_file/."}, {"error", QJsonObject{{".tag", "unsupported_file"}}}}));
  const auto result = download(item(CloudProvider::dropbox, dropbox.id, "id:paper1", "Plans.paper", 0));
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_EQ(std::get<Error>(result).message,
            "The download of \"Plans.paper\" failed (HTTP 409): Dropbox gives no copy of this file: it is a Dropbox "
            "Paper document, or another kind of file that only dropbox.com opens. Open it there.");
}

// An answer without a length ends when its connection closes, so a connection that breaks off
// looks like the end of the file: the size the drive listed tells a short file from a whole one. A
// Google Workspace file, listed without a size, is taken as its export's answer gives it.
TEST_F(DownloadCacheTest, AnAnswerWithoutALengthThatEndsShortOfTheListedSizeIsABrokenConnection) {
  SignedInAccount google(CloudProvider::googleDrive);
  SignedInAccount onedrive(CloudProvider::oneDrive);
  SignedInAccount dropbox(CloudProvider::dropbox);
  const qint64 size = 300000;
  struct Service {
    CloudProvider provider;
    QString accountID;
    QString method;
    QString path;
  } services[] = {
      {CloudProvider::googleDrive, google.id, "GET", "/drive/v3/files/s1"},
      {CloudProvider::oneDrive, onedrive.id, "GET", "/v1.0/me/drive/items/s1/content"},
      {CloudProvider::dropbox, dropbox.id, "POST", "/2/files/download"},
  };
  // Without a dropAfter value the server sends the whole body. With 100000 it stops there, and the
  // error must name both figures, 100000 of 300000 bytes.
  struct Case {
    const char* name;
    std::optional<qint64> dropAfter;
    bool whole;
  } cases[] = {{"broken off", 100000, false}, {"whole", std::nullopt, true}};
  for (const Service& service : services) {
    // The broken case runs first on the same item, so the whole download that follows also shows
    // that a failure doesn't stand in the way of the next attempt.
    for (const Case& c : cases) {
      SCOPED_TRACE(rawValue(service.provider).toStdString() + ", " + c.name);
      server.reset();
      QJsonObject answer{{"method", service.method}, {"path", service.path}, {"body_size", size}, {"no_length", true}};
      if (c.dropAfter) answer["drop_after"] = *c.dropAfter;
      server.script(answer);
      const auto file = item(service.provider, service.accountID, "s1", "Song.flac", size);
      const auto result = download(file);
      if (c.whole) {
        ASSERT_TRUE(std::holds_alternative<Url>(result)) << std::get<Error>(result).message.toStdString();
        EXPECT_EQ(QFileInfo(std::get<Url>(result).path()).size(), size);
        EXPECT_TRUE(cache.cachedFileURL(*file));
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<Error>(result)) << "a short file was handed out as the copy";
      EXPECT_EQ(std::get<Error>(result).message,
                "The connection to the server failed: the download ended after 100000 of 300000 bytes.");
      EXPECT_FALSE(cache.cachedFileURL(*file));
      // The path can be worked out even though no copy exists, which leads to the folder where a
      // partial file would lie.
      const QString folder = QFileInfo(*cache.cachePath(*file)).path();
      EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
          << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    }
  }

  server.reset();
  server.script(QJsonObject{
      {"method", "GET"}, {"path", "/drive/v3/files/doc7/export"}, {"body_size", 70000}, {"no_length", true}});
  // Built from Drive metadata rather than with item(), because the missing size and the Workspace
  // type are what matter: the type leads to the export address, and without a size there is
  // nothing to compare the 70000 bytes with.
  const auto doc = GoogleDriveProvider::toFileItem(QJsonObject{{"id", "doc7"},
                                                               {"name", "Minutes"},
                                                               {"mimeType", "application/vnd.google-apps.document"},
                                                               {"modifiedTime", "2024-05-01T10:20:30Z"}},
                                                   google.id);
  ASSERT_FALSE(doc->size);
  const auto exported = download(doc);
  ASSERT_TRUE(std::holds_alternative<Url>(exported)) << std::get<Error>(exported).message.toStdString();
  EXPECT_EQ(QFileInfo(std::get<Url>(exported).path()).size(), 70000);
}

// A changed item's new copy takes the old one's place without being pushed to the disk on the way,
// so that it opens as soon as it has arrived.
TEST_F(DownloadCacheTest, AnOutdatedCopyIsReplacedAndLeftToTheSystemsWriteback) {
  SignedInAccount account(CloudProvider::googleDrive);
  const auto old = item(CloudProvider::googleDrive, account.id, "w1", "Film.mp4", 9);
  server.script(rawRule("GET", "/drive/v3/files/w1", 200, "old bytes"));
  const auto first = download(old);
  ASSERT_TRUE(std::holds_alternative<Url>(first)) << std::get<Error>(first).message.toStdString();
  // Whether writes are delayed depends on the file system, so the question is put to the very
  // folder that holds the copy, and only after the first download has created it.
  if (!DelayedWrites::supported(QFileInfo(std::get<Url>(first).path()).path()))
    GTEST_SKIP() << "this file system writes new bytes out at once";

  const qint64 size = 4 * 1024 * 1024;
  server.reset();
  server.script(QJsonObject{{"method", "GET"}, {"path", "/drive/v3/files/w1"}, {"body_size", size}});
  const auto changed = item(CloudProvider::googleDrive, account.id, "w1", "Film.mp4", size,
                            QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
  // Asked in the completion itself, before anything else could write the copy out; the witness,
  // written before, tells a copy pushed out by the cache from the system's own writeback.
  const DelayedWrites::Witness witness(QFileInfo(std::get<Url>(first).path()).path());
  Answer<std::pair<CloudTempFileManager::Result, bool>> placed;
  // The flag is false for a successful download only if the copy has reached the disk while the
  // witness still waits. If both have been written out, the system did it by itself and the test
  // passes.
  cache.downloadCloudItem(changed, false, {}, [&placed, &witness](CloudTempFileManager::Result result) {
    const Url* url = std::get_if<Url>(&result);
    const bool pending = url && (DelayedWrites::allPending(url->path()) || !witness.stillPending());
    placed.set({std::move(result), pending});
  });
  const auto [result, pending] = placed.get();
  ASSERT_TRUE(std::holds_alternative<Url>(result)) << std::get<Error>(result).message.toStdString();
  EXPECT_TRUE(pending) << "the new copy was pushed to the disk while an older write still waits";
  const QString path = std::get<Url>(result).path();
  // Size and date play no part in the path, so the new version lands exactly where the old one
  // was. One path holds one version, which is why the old item no longer finds a copy below.
  EXPECT_EQ(path, std::get<Url>(first).path());
  EXPECT_EQ(QFileInfo(path).size(), size);
  EXPECT_TRUE(cache.cachedFileURL(*changed));
  EXPECT_FALSE(cache.cachedFileURL(*old));
}

TEST_F(DownloadCacheTest, CacheNamesNeverLeaveTheItemsFolder) {
  // Only the part after the last slash is kept, a backslash or a null character becomes an
  // underscore, and a name with nothing usable gets a fixed one. The long name is cut before its
  // extension: 251 letters and the 4 characters of ".pdf" make 255, the usual limit for a file
  // name.
  struct Case {
    QString name;
    QString cacheName;
  } cases[] = {
      {"a/b:c", "b:c"},
      {"x\\y", "x_y"},
      {"..", "downloaded_file"},
      {"", "downloaded_file"},
      {QStringLiteral("nul") + QChar(0) + "x", "nul_x"},
      {QString(300, 'n') + ".pdf", QString(251, 'n') + ".pdf"},
  };
  for (const Case& c : cases) {
    // No account is signed in and nothing is downloaded, since the name and the path are worked
    // out from the item alone.
    const auto file = item(CloudProvider::googleDrive, "acc", "id", c.name, 1);
    EXPECT_EQ(CloudTempFileManager::cacheFileName(*file), c.cacheName) << c.name.toStdString();
    EXPECT_EQ(QFileInfo(*cache.cachePath(*file)).fileName(), c.cacheName);
  }
}

TEST_F(DownloadCacheTest, ACacheFolderThatIsALinkIsRefused) {
  const QString temp = *TempFolder::path();
  const QString elsewhere = privateHome() + "/elsewhere";
  QDir().mkpath(elsewhere);
  // The real folder has to go first, because a link can't be created under a name that is already
  // taken.
  QDir(temp + "/KorvaleCloudTemp").removeRecursively();
  ASSERT_TRUE(QFile::link(elsewhere, temp + "/KorvaleCloudTemp"));
  QString error;
  EXPECT_FALSE(cache.cacheFolder(&error));
  EXPECT_TRUE(error.contains("not a private folder")) << error.toStdString();
  SignedInAccount account(CloudProvider::googleDrive);
  server.script(rawRule("GET", "/drive/v3/files/x", 200, "data"));
  const auto result = download(item(CloudProvider::googleDrive, account.id, "x", "x.txt", 4));
  EXPECT_TRUE(std::holds_alternative<Error>(result));
  // The download must not follow the link either: an error alone would not be enough if bytes had
  // been written at its target.
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(DownloadCacheTest, TheTrimDeletesTheOldestPlacementsButNeverTheCopyJustPlaced) {
  // The 500 MiB rule at a thousandth of the scale: 500 KiB.
  constexpr qint64 KiB = 1024;
  cache.setLimitForTesting(500 * KiB);
  // Puts a file of the given size into the cache without a server and waits until the queue is
  // done, so that the trim for one file is over before the next is placed. The items all carry the
  // same default date, so their order of age can come only from when they were placed.
  auto place = [&](const QString& id, qint64 size) {
    const auto file = item(CloudProvider::googleDrive, "acc", id, id + ".bin", size);
    const QString source = writeFile(privateHome() + "/" + id, QByteArray(size, 'x'));
    cache.injectCachedFile(source, file);
    cache.waitForCacheQueue();
    QThread::msleep(15);  // distinct placement times
    return file;
  };
  // 20, 100 and 390: 510 in all, so the oldest goes and 490 stay.
  const auto a = place("a", 20 * KiB), b = place("b", 100 * KiB), c = place("c", 390 * KiB);
  EXPECT_FALSE(cache.cachedFileURL(*a));
  EXPECT_TRUE(cache.cachedFileURL(*b));
  EXPECT_TRUE(cache.cachedFileURL(*c));
  // A copy beyond the limit on its own stays: everything older goes instead.
  const auto huge = place("d", 600 * KiB);
  EXPECT_FALSE(cache.cachedFileURL(*b));
  EXPECT_FALSE(cache.cachedFileURL(*c));
  EXPECT_TRUE(cache.cachedFileURL(*huge));
  // A trimmed copy takes its folder with it, so only the one for d remains.
  EXPECT_EQ(QDir(*cache.cacheFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(DownloadCacheTest, TheTestServiceWritesItsMockFileInsideTheCache) {
  SignedInAccount account(CloudProvider::mockCloud);
  cache.setMockDelayForTesting(10);
  // The name tries to climb two folders up. Only its last part may become the file name, while the
  // text inside the mock file still quotes the name in full.
  const auto result = download(item(CloudProvider::mockCloud, account.id, "m1", "../../escape.txt", 1));
  ASSERT_TRUE(std::holds_alternative<Url>(result));
  // The slash at the end matters: without it, a neighbouring folder whose name merely begins like
  // the cache folder's would pass.
  EXPECT_TRUE(std::get<Url>(result).path().startsWith(*cache.cacheFolder() + "/"));
  EXPECT_EQ(std::get<Url>(result).lastPathComponent(), "escape.txt");
  EXPECT_TRUE(contents(result).startsWith("This is a mock cloud file.\nFile Name: ../../escape.txt"));
  // The mock service makes its file locally, so the fake server must not have seen a single
  // request.
  EXPECT_TRUE(server.log().isEmpty());
}
