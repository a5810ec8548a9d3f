// The made-up drive behind the router, as a pane meets it: its folders listed, a rename and a
// paste within the drive sent through the router to it. It answers with generated items and needs
// no service and no account, so the cloud browsing code runs here as it runs for a real drive.
#include <QSignalSpy>
#include <mutex>

#include "../cloud/FakeCloudServer.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/CloudFileCommands.h"
#include "cloud/MockCloudProvider.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudServices.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// The made-up drive itself, with a record of what reached it and what it answered.
class ObservedMockDrive : public MockCloudProvider {
 public:
  struct Call {
    QString operation;  // "rename" or "copy"
    Url sent;           // the item's URL
    QString answeredName;
    Url answeredURL;
  };
  QList<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 protected:
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override {
    MockCloudProvider::doRename(item, newName, observed(QStringLiteral("rename"), item, std::move(completion)));
  }
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override {
    MockCloudProvider::doCopy(item, destinationFolderURL,
                              observed(QStringLiteral("copy"), item, std::move(completion)));
  }

 private:
  ItemCompletion observed(const QString& operation, const FileItemPtr& item, ItemCompletion completion) {
    return [this, operation, sent = item->url, completion = std::move(completion)](ItemResult result) {
      {
        std::lock_guard lock(mutex_);
        const FileItemPtr* answer = std::get_if<FileItemPtr>(&result);
        calls_ << Call{operation, sent, answer ? (*answer)->name : QString(), answer ? (*answer)->url : Url()};
      }
      completion(std::move(result));
    };
  }
  mutable std::mutex mutex_;
  QList<Call> calls_;
};

const QStringList kMockNames = [] {
  QStringList names;
  for (int n = 1; n <= 3; ++n) names << QStringLiteral("Mock Folder %1").arg(n);
  for (int n = 1; n <= 15; ++n) names << QStringLiteral("Cloud_Document_%1.pdf").arg(n);
  return names;
}();

class PaneMockDrive : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    // The router makes the real drives' clients on its first use, each bound to where its service
    // is then: the fake services are there first, as for this program's other tests, so that a
    // later test of the same process finds its drive there.
    FakeCloudServer::shared();
    StorageRouter::installAsCloudServices();
    StorageRouter::shared().setProvider(CloudProvider::mockCloud, drive);
    Alert::setTestResponder([this](Alert& alert) {
      alerts << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
      return std::optional<int>(0);
    });
  }
  // Nothing registers the made-up drive in Korvale: the next tests meet none.
  void TearDown() override {
    StorageRouter::shared().setProvider(CloudProvider::mockCloud, nullptr);
    CloudServices::install(nullptr);
    PaneTest::TearDown();
  }
  // Shows a folder of the drive and waits for its listing.
  void showFolder(DetailViewController& pane, const FileItemPtr& folder) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(folder, false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == size_t(kMockNames.size()); }))
        << names(pane).join(u',').toStdString();
  }
  static FileItemPtr top() {
    return FileItem::make(cloudItemURL(CloudProvider::mockCloud, QStringLiteral("mock_user"), QStringLiteral("root")),
                          QStringLiteral("Mock Drive"), true, std::nullopt, QStringLiteral("Cloud Folder"),
                          std::nullopt, std::nullopt, std::nullopt);
  }
  static FileItemPtr item(DetailViewController& pane, const QString& name) {
    for (const FileItemPtr& entry : pane.items())
      if (entry->name == name) return entry;
    return nullptr;
  }
  void select(DetailViewController& pane, const QStringList& chosen) {
    QItemSelection selection;
    for (int row = 0; row < int(pane.items().size()); ++row)
      if (chosen.contains(pane.items()[size_t(row)]->name))
        selection.select(pane.view()->model()->index(row, 0), pane.view()->model()->index(row, 0));
    pane.view()->listView()->selectionModel()->select(selection,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  std::shared_ptr<ObservedMockDrive> drive = std::make_shared<ObservedMockDrive>();
  QStringList alerts;
};

}  // namespace

// Every folder of the drive, the top one included, lists its three folders and fifteen files, in
// that order, under the folder's own URL; listed again, the same names come with new ids and sizes.
TEST_F(PaneMockDrive, APaneListsEachFolderOfTheDriveAndEachListingIsNew) {
  DetailViewController pane;
  pane.show();
  showFolder(pane, top());
  ASSERT_EQ(names(pane), kMockNames);
  const FileItemList first = pane.items();
  for (const FileItemPtr& entry : first) {
    SCOPED_TRACE(entry->name.toStdString());
    EXPECT_EQ(entry->url, top()->url.appendingPathComponent(entry->name));
    if (entry->isDirectory) {
      EXPECT_EQ(entry->kind, QStringLiteral("Cloud Folder"));
      EXPECT_FALSE(entry->size);
    } else {
      EXPECT_EQ(entry->kind, QStringLiteral("PDF Document"));
      ASSERT_TRUE(entry->size);
      EXPECT_GE(*entry->size, 1024);
      EXPECT_LE(*entry->size, 5000000);
    }
  }
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const FileItemPtr& e) { return e->isDirectory; }), 3);

  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.reloadFolder();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items() != first; }));
  EXPECT_EQ(names(pane), kMockNames);
  QSet<QUuid> firstIds;
  QList<std::optional<qint64>> firstSizes, sizes;
  for (const FileItemPtr& entry : first) firstIds << entry->id, firstSizes << entry->size;
  for (const FileItemPtr& entry : pane.items()) {
    EXPECT_FALSE(firstIds.contains(entry->id)) << entry->name.toStdString();
    sizes << entry->size;
  }
  EXPECT_NE(sizes, firstSizes);

  const FileItemPtr folder = item(pane, QStringLiteral("Mock Folder 2"));
  ASSERT_TRUE(folder);
  showFolder(pane, folder);
  EXPECT_EQ(names(pane), kMockNames);
  EXPECT_EQ(pane.items().back()->url, folder->url.appendingPathComponent(QStringLiteral("Cloud_Document_15.pdf")));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

// A rename reaches the drive through the router, which answers the item under its URL with the new
// name, and the pane selects it once listed again. Copy and Paste into another folder of the drive
// has the drive copy each item; its copies have new URLs of the drive's own.
TEST_F(PaneMockDrive, ARenameAndAPasteWithinTheDriveGoThroughTheRouterToIt) {
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.show();
  showFolder(pane, top());
  const FileItemPtr third = item(pane, QStringLiteral("Cloud_Document_3.pdf"));
  ASSERT_TRUE(third);
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  ASSERT_TRUE(pane.commands()->renameItem(third, QStringLiteral("Minutes.pdf")));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.selectedItem(); }));
  ASSERT_EQ(drive->calls().size(), 1);
  const ObservedMockDrive::Call rename = drive->calls().first();
  EXPECT_EQ(rename.operation, QStringLiteral("rename"));
  EXPECT_EQ(rename.sent, third->url);
  EXPECT_EQ(rename.answeredName, QStringLiteral("Minutes.pdf"));
  EXPECT_EQ(rename.answeredURL, third->url);
  // The drive keeps no names: listed again, the entry of that URL is the one selected.
  EXPECT_EQ(pane.selectedItem()->url, third->url);

  select(pane, {QStringLiteral("Mock Folder 1"), QStringLiteral("Cloud_Document_7.pdf")});
  pane.commands()->copy();
  ASSERT_EQ(CloudFileCommands::rememberedItems().size(), 2u);
  const Url folder1 = item(pane, QStringLiteral("Mock Folder 1"))->url;
  const Url seventh = item(pane, QStringLiteral("Cloud_Document_7.pdf"))->url;
  showFolder(pane, item(pane, QStringLiteral("Mock Folder 3")));
  loaded.clear();
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return drive->calls().size() == 3 && loaded.count() > 0; }));
  QList<ObservedMockDrive::Call> copies = drive->calls().mid(1);
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.answeredName < b.answeredName; });
  EXPECT_EQ(copies[0].operation, QStringLiteral("copy"));
  EXPECT_EQ(copies[0].sent, seventh);
  EXPECT_EQ(copies[0].answeredName, QStringLiteral("Cloud_Document_7.pdf"));
  EXPECT_EQ(copies[1].operation, QStringLiteral("copy"));
  EXPECT_EQ(copies[1].sent, folder1);
  EXPECT_EQ(copies[1].answeredName, QStringLiteral("Mock Folder 1"));
  for (const ObservedMockDrive::Call& copy : copies) {
    EXPECT_TRUE(copy.answeredURL.toString().startsWith(QStringLiteral("mockcloud://mock_user/")))
        << copy.answeredURL.toString().toStdString();
    EXPECT_NE(copy.answeredURL, copy.sent);
  }
  EXPECT_NE(copies[0].answeredURL, copies[1].answeredURL);
  EXPECT_TRUE(CloudFileCommands::rememberedItems().empty());
  EXPECT_EQ(names(pane), kMockNames);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}
