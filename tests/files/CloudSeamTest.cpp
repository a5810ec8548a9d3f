#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cloud/CloudTempFileManager.h"
#include "cloud/StorageRouter.h"
#include "files/model/FileItem.h"
#include "files/model/IconCache.h"
#include "files/seams/CloudServices.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

FileItemPtr cloudFile(const QString& name) {
  return FileItem::make(Url::parse("gdrive://Acct/root/ID123|" + name), name, false, QDateTime::currentDateTime(),
                        "Cloud File", 10, std::nullopt, std::nullopt);
}

class CloudSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageRouter::installAsCloudServices();
    const auto folder = CloudTempFileManager::shared().cacheFolder();
    ASSERT_TRUE(folder);
    cache = *folder;
    ASSERT_TRUE(QDir().mkpath(cache));
  }
  QString cache;
};

TEST_F(CloudSeamTest, TheDownloadCacheLivesInThePrivateTempFolder) {
  EXPECT_EQ(cache, *TempFolder::path() + "/KorvaleCloudTemp");
  EXPECT_TRUE(cache.startsWith(test::privateHome()));
}

TEST_F(CloudSeamTest, ACachedCopyIsFoundByNameAndNoNameLeavesTheCacheFolder) {
  test::writeFile(cache + "/Quarterly Report.pdf", "pdf");
  test::writeFile(cache + "/a/b", "nested");
  test::writeFile(QFileInfo(cache).path() + "/outside.txt", "next to the cache");
  ASSERT_TRUE(QFile::link(QFileInfo(cache).path() + "/outside.txt", cache + "/link.txt"));
  QDir().mkpath(cache + "/folder");

  struct Case {
    QString name;
    bool found;
  } cases[] = {
      {"Quarterly Report.pdf", true},
      {"Not Downloaded.pdf", false},
      {"a/b", false},
      {"../outside.txt", false},
      {"..", false},
      {".", false},
      {"", false},
      {"link.txt", false},
      {"folder", false},
      {QStringLiteral("Quarterly Report.pdf") + QChar(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const auto url = CloudTempFileManager::shared().cachedFileURL(*cloudFile(c.name));
    EXPECT_EQ(url.has_value(), c.found);
    if (url) {
      EXPECT_EQ(url->path(), cache + "/" + c.name);
    }
    // The file model sees the same answer through its seam.
    EXPECT_EQ(CloudServices::installed()->cachedFileURL(*cloudFile(c.name)).has_value(), c.found);
  }
}

TEST_F(CloudSeamTest, NoDriveHasAClientUntilOneRegisters) {
  for (auto p :
       {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox, CloudProvider::mockCloud}) {
    EXPECT_EQ(StorageRouter::shared().provider(p), nullptr);
    EXPECT_EQ(CloudServices::installed()->provider(p), nullptr);
  }
  EXPECT_TRUE(StorageRouter::shared().providers().empty());
}

TEST_F(CloudSeamTest, ACloudIconComesFromTheDownloadedCopyOnceThereIsOne) {
  const auto item = cloudFile("photo.png");
  const QString key = item->url.toString();
  sharedIconCache().removeObject(key);  // the cache lives as long as the process

  int calls = 0;
  FileItem::loadThumbnail(item, [&] { ++calls; });
  ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
  ASSERT_TRUE(item->cachedIcon);
  EXPECT_FALSE(item->isIconLoading);
  EXPECT_FALSE(sharedIconCache().object(key)) << "the generic cloud icon must not stick";

  // After the download the pane forgets the icon; the next load takes the copy's and caches it
  // under the item's own URL.
  test::writeFile(cache + "/photo.png", "png");
  sharedIconCache().removeObject(key);
  item->cachedIcon.reset();
  item->isIconLoading = false;
  FileItem::loadThumbnail(item, [&] { ++calls; });
  ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
  EXPECT_TRUE(item->cachedIcon);
  EXPECT_TRUE(sharedIconCache().object(key));
  EXPECT_FALSE(sharedIconCache().object(Url::fromLocalFile(cache + "/photo.png").toString()));
}

}  // namespace
