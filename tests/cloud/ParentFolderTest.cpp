// Which folder holds a folder of a drive, asked of the drive: its addresses name an item by its id
// alone. Each drive on the stateful fake APIs, which answer as the services do (Google names the
// top of the user's drive by an id of its own, Graph marks its top with a root facet).
#include <gtest/gtest.h>

#include <memory>

#include "FakeCloudServer.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ParentFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    server.enableDrives();
  }
  void TearDown() override { server.disableDrives(); }

  FakeCloudServer& server = FakeCloudServer::shared();
};

// "Docs" for Docs/Sub, the drive's top (as its sidebar row names it) for Docs, nothing for the top
// itself; a folder that is gone is an error, not a top.
TEST_F(ParentFolderTest, EachDriveNamesTheFolderAbove) {
  struct Drive {
    const char* service;
    CloudProvider provider;
    QString name;
    std::shared_ptr<StorageProvider> client;
  };
  const Drive drives[] = {
      {"gdrive", CloudProvider::googleDrive, "Google Drive", GoogleDriveProvider::makeDefault()},
      {"onedrive", CloudProvider::oneDrive, "OneDrive", OneDriveProvider::makeDefault()},
      {"dropbox", CloudProvider::dropbox, "Dropbox", DropboxProvider::makeDefault()},
  };
  for (const Drive& drive : drives) {
    SCOPED_TRACE(drive.service);
    SignedInAccount account(drive.provider);
    server.put(drive.service, "Docs/Sub/notes.txt", "notes");
    const QJsonObject tree = server.tree(drive.service);
    const QString docs = tree.value("Docs").toObject().value("id").toString();
    const QString sub = tree.value("Docs/Sub").toObject().value("id").toString();
    ASSERT_FALSE(docs.isEmpty());
    ASSERT_FALSE(sub.isEmpty());
    const auto parentOf = [&](const QString& id) {
      Answer<StorageProvider::ItemResult> answer;
      drive.client->parentFolder(cloudItemURL(drive.provider, account.id, id), [&](auto r) { answer.set(r); });
      return answer.get();
    };

    const auto ofSub = parentOf(sub);
    ASSERT_TRUE(std::holds_alternative<FileItemPtr>(ofSub)) << std::get<Error>(ofSub).message.toStdString();
    ASSERT_TRUE(std::get<FileItemPtr>(ofSub));
    EXPECT_EQ(std::get<FileItemPtr>(ofSub)->url, cloudItemURL(drive.provider, account.id, docs));
    EXPECT_EQ(std::get<FileItemPtr>(ofSub)->name, "Docs");
    EXPECT_TRUE(std::get<FileItemPtr>(ofSub)->isDirectory);

    const auto ofDocs = parentOf(docs);
    ASSERT_TRUE(std::holds_alternative<FileItemPtr>(ofDocs)) << std::get<Error>(ofDocs).message.toStdString();
    ASSERT_TRUE(std::get<FileItemPtr>(ofDocs));
    EXPECT_EQ(std::get<FileItemPtr>(ofDocs)->url, cloudItemURL(drive.provider, account.id, "root|" + drive.name));
    EXPECT_EQ(std::get<FileItemPtr>(ofDocs)->name, drive.name);

    for (const QString& top : {QStringLiteral("root"), "root|" + drive.name}) {
      const auto ofTop = parentOf(top);
      ASSERT_TRUE(std::holds_alternative<FileItemPtr>(ofTop));
      EXPECT_EQ(std::get<FileItemPtr>(ofTop), nullptr) << top.toStdString();
    }

    const auto ofGone = parentOf(drive.provider == CloudProvider::dropbox ? "id:999999" : "gone999");
    EXPECT_TRUE(std::holds_alternative<Error>(ofGone));
  }
}

}  // namespace
