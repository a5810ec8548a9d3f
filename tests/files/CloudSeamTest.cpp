#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cloud/CloudTempFileManager.h"
#include "cloud/StorageRouter.h"
#include "files/model/FileItem.h"
#include "files/model/IconCache.h"
#include "files/model/ItemIconLoader.h"
#include "files/seams/CloudServices.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

FileItemPtr cloudFile(const QString& name, const QString& id = "ID123") {
  return FileItem::make(Url::parse("gdrive://Acct/root/" + id), name, false, std::nullopt, "Cloud File", 3,
                        std::nullopt, std::nullopt);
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
  // The later tests of this program meet no drive clients they did not install themselves.
  void TearDown() override { CloudServices::install(nullptr); }
  QString cache;
};

TEST_F(CloudSeamTest, TheDownloadCacheLivesInThePrivateTempFolder) {
  EXPECT_EQ(cache, *TempFolder::path() + "/KorvaleCloudTemp");
  EXPECT_TRUE(cache.startsWith(test::privateHome()));
}

TEST_F(CloudSeamTest, ACachedCopyIsFoundOnlyAsARegularFileOfItsOwnItem) {
  const auto report = cloudFile("Quarterly Report.pdf", "R1");
  const QString path = *CloudTempFileManager::shared().cachePath(*report);
  EXPECT_TRUE(path.startsWith(cache + "/"));
  test::writeFile(path, "pdf");
  EXPECT_TRUE(CloudServices::installed()->cachedFileURL(*report));
  // Another item of the same name has no copy; nor does one whose copy is a link or a folder.
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*cloudFile("Quarterly Report.pdf", "R2")));
  const auto linked = cloudFile("link.txt", "L1");
  const QString linkPath = *CloudTempFileManager::shared().cachePath(*linked);
  QDir().mkpath(QFileInfo(linkPath).path());
  ASSERT_TRUE(QFile::link(path, linkPath));
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*linked));
  const auto folder = cloudFile("folder", "F1");
  QDir().mkpath(*CloudTempFileManager::shared().cachePath(*folder));
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*folder));
  // A copy of another size is out of date.
  test::writeFile(path, "a longer pdf");
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*report));
}

TEST_F(CloudSeamTest, TheThreeDrivesHaveClientsAndTheTestServiceNone) {
  for (auto p : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox}) {
    EXPECT_NE(StorageRouter::shared().provider(p), nullptr);
    EXPECT_EQ(CloudServices::installed()->provider(p), StorageRouter::shared().provider(p).get());
  }
  EXPECT_EQ(StorageRouter::shared().provider(CloudProvider::mockCloud), nullptr);
  EXPECT_EQ(StorageRouter::shared().providers().size(), 3u);
}

TEST_F(CloudSeamTest, ACloudIconComesFromTheDownloadedCopyOnceThereIsOne) {
  const auto item = cloudFile("photo.png");
  const QString key = item->url.toString();
  sharedIconCache().removeObject(key);  // the cache lives as long as the process

  int calls = 0;
  ItemIconLoader::loadThumbnail(item, [&] { ++calls; });
  ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
  ASSERT_TRUE(item->cachedIcon);
  EXPECT_FALSE(item->isIconLoading);
  EXPECT_FALSE(sharedIconCache().object(key)) << "the generic cloud icon must not stick";

  // After the download the pane forgets the icon; the next load takes the copy's and caches it
  // under the item's own URL.
  const QString copy = *CloudTempFileManager::shared().cachePath(*item);
  test::writeFile(copy, "png");
  sharedIconCache().removeObject(key);
  item->cachedIcon.reset();
  item->isIconLoading = false;
  ItemIconLoader::loadThumbnail(item, [&] { ++calls; });
  ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
  EXPECT_TRUE(item->cachedIcon);
  EXPECT_TRUE(sharedIconCache().object(key));
  EXPECT_FALSE(sharedIconCache().object(Url::fromLocalFile(copy).toString()));
}

}  // namespace
