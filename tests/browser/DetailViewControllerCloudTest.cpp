// A pane on a cloud drive, served by the fake cloud APIs so that the real drive client and download
// cache run: the context menu's Download, and opening a file that has no downloaded copy yet.
#include <QAction>
#include <QMenu>
#include <QTreeView>

#include "../cloud/FakeCloudServer.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudServices.h"
#include "platform/widgets/Workspace.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class PaneCloud : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    server.reset();
    StorageRouter::installAsCloudServices();
    Workspace::clearRecordedUrlsForTesting();
    Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
    writeFile(privateHome() + "/.local/share/applications/viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
  }
  void TearDown() override {
    CloudServices::install(nullptr);
    PaneTest::TearDown();
  }

  static QJsonObject record(const QString& id, const QString& name) {
    return {{"id", id},
            {"name", name},
            {"mimeType", "text/plain"},
            {"size", "5"},
            {"modifiedTime", "2024-05-01T10:20:30.123Z"}};
  }
  // Shows the drive's root, which lists the files given.
  void showDrive(DetailViewController& pane, const QJsonArray& files) {
    QJsonObject listing = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", files}});
    listing["query_contains"] = "'root' in parents";
    server.script(listing);
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateToFolder(FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"),
                                         "Google Drive", true, std::nullopt, "Cloud Folder", std::nullopt, std::nullopt,
                                         std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == size_t(files.size()); }));
  }
  void select(DetailViewController& pane, const QStringList& names) {
    QItemSelection selection;
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (names.contains(pane.items()[row]->name))
        selection.select(pane.model()->index(row, 0), pane.model()->index(row, 0));
    pane.listView()->selectionModel()->select(selection,
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  static QAction* downloadEntry(DetailViewController& pane) {
    for (QAction* entry : pane.contextMenu()->actions())
      if (entry->objectName() == "downloadCloudFile:") return entry;
    return nullptr;
  }
  FileItemPtr item(DetailViewController& pane, const QString& name) {
    for (const FileItemPtr& entry : pane.items())
      if (entry->name == name) return entry;
    return nullptr;
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  SignedInAccount account{CloudProvider::googleDrive};
};

TEST_F(PaneCloud, DownloadFetchesTheSelectedFilesAndSaysHowItWent) {
  DetailViewController pane;
  PaneCommands commands(pane);
  pane.show();
  showDrive(pane, QJsonArray{record("a", "a.txt"), record("b", "b.txt"), record("c", "c.txt")});
  server.script({rawRule("GET", "/drive/v3/files/a", 200, "alpha"), rawRule("GET", "/drive/v3/files/b", 200, "bravo"),
                 rawRule("GET", "/drive/v3/files/c", 500, "<html>Internal</html>")});
  QAction* download = downloadEntry(pane);
  ASSERT_NE(download, nullptr);

  // Nothing selected: nothing to fetch, the entry is not offered.
  prepareContextMenu(pane);
  EXPECT_FALSE(download->isVisible());

  select(pane, {"a.txt", "b.txt"});
  prepareContextMenu(pane);
  ASSERT_TRUE(download->isVisible());
  ASSERT_TRUE(download->isEnabled());
  download->trigger();
  EXPECT_EQ(pane.activeDownloadCount(), 2);
  ASSERT_TRUE(waitUntil([&] { return pane.statusText() == "All downloads completed successfully."; }))
      << pane.statusText().toStdString();
  EXPECT_EQ(pane.activeDownloadCount(), 0);
  EXPECT_TRUE(Alert::shownForTesting().empty());
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty()) << "downloading opens nothing";
  const auto copy = CloudServices::installed()->cachedFileURL(*item(pane, "a.txt"));
  ASSERT_TRUE(copy.has_value());
  QFile file(copy->toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "alpha");
  // Both are in the cache now: the entry is no longer offered for them.
  prepareContextMenu(pane);
  EXPECT_FALSE(download->isVisible());
  // The message gives way to the ordinary status text after a while.
  ASSERT_TRUE(waitUntil([&] { return pane.statusText().startsWith("2 selected"); }, 5000));

  // A download the drive refuses: an alert with the file's name; the file stays without a copy.
  select(pane, {"c.txt"});
  prepareContextMenu(pane);
  download->trigger();
  ASSERT_TRUE(waitUntil([&] { return !Alert::shownForTesting().empty(); }));
  EXPECT_TRUE(Alert::lastShownForTesting()->informativeText.startsWith("Download failed for c.txt: "))
      << Alert::lastShownForTesting()->informativeText.toStdString();
  EXPECT_EQ(pane.activeDownloadCount(), 0);
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*item(pane, "c.txt")).has_value());
}

// A drive that asks to slow down holds the listing back for a while; the pane says why.
TEST_F(PaneCloud, AListingTheDriveHoldsBackSaysWhyItTakesLonger) {
  DetailViewController pane;
  pane.show();
  QJsonObject busy =
      rawRule("GET", "/drive/v3/files", 429, R"({"error":{"code":429,"message":"Rate Limit Exceeded"}})");
  busy["headers"] = QJsonObject{{"Retry-After", "30"}};  // the tests' clock makes it 0.3 s
  server.script(once(busy));
  QJsonObject listing = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("a", "a.txt")}}});
  server.script(listing);
  pane.navigateToFolder(FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"),
                                       "Google Drive", true, std::nullopt, "Cloud Folder", std::nullopt, std::nullopt,
                                       std::nullopt));
  ASSERT_TRUE(waitUntil([&] {
    return pane.statusText() ==
           QStringLiteral("The service asks Korvale to slow down; trying again in 30 seconds\u2026");
  })) << pane.statusText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 1; }));
  EXPECT_EQ(server.requestsTo("/drive/v3/files").size(), 2);
}

TEST_F(PaneCloud, OpeningAFileWithoutACopyDownloadsItFirstThenOpensTheCopy) {
  DetailViewController pane;
  pane.show();
  showDrive(pane, QJsonArray{record("n", "notes.txt")});
  server.script(rawRule("GET", "/drive/v3/files/n", 200, "notes"));
  select(pane, {"notes.txt"});
  pane.openFile();
  EXPECT_TRUE(pane.statusText().startsWith("Downloading notes.txt... ")) << pane.statusText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !Workspace::recordedUrlsForTesting().isEmpty(); }));
  const auto copy = CloudServices::installed()->cachedFileURL(*item(pane, "notes.txt"));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{copy->toQUrl()});
  // Opening it again uses the copy: no second download.
  Workspace::clearRecordedUrlsForTesting();
  pane.openFile();
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{copy->toQUrl()});
  EXPECT_EQ(server.requestsTo("/drive/v3/files/n").size(), 1);
}

}  // namespace
