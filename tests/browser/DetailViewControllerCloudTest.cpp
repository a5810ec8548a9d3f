// A pane on a cloud drive, served by the fake cloud APIs so that the real drive client and download
// cache run: the context menu's Download, opening a file that has no downloaded copy yet, and the
// commands that change a drive (new folder, rename, permanent delete) on each of the three drives.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>

#include "../cloud/FakeCloudServer.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/CellTransferOverlay.h"
#include "browser/CloudFileCommands.h"
#include "browser/DetailItemModel.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/PaneProgressSheet.h"
#include "browser/PaneStatusBar.h"
#include "browser/ViewDragDrop.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/OneDriveProvider.h"
#include "cloud/StorageRouter.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudServices.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "platform/widgets/Workspace.h"
#include "support/ChildScenario.h"
#include "transfers/TransferManager.h"
#include "ui/JobProgressSheet.h"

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
    pane.navigateTo(
        FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"), "Google Drive", true,
                       std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
        false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == size_t(files.size()); }));
  }
  // Shows the drive's root as the stateful drive keeps it, and waits for `count` entries.
  void showKeptDrive(DetailViewController& pane, size_t count) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(
        FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"), "Google Drive", true,
                       std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
        false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == count; }, 10000));
  }
  void select(DetailViewController& pane, const QStringList& names) {
    QItemSelection selection;
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (names.contains(pane.items()[row]->name))
        selection.select(pane.view()->model()->index(row, 0), pane.view()->model()->index(row, 0));
    pane.view()->listView()->selectionModel()->select(selection,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  static QAction* downloadEntry(DetailViewController& pane) { return entryOf(pane, "downloadCloudFile:"); }
  static QAction* entryOf(DetailViewController& pane, const QString& command) {
    for (QAction* entry : pane.contextMenu()->actions())
      if (entry->objectName() == command) return entry;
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
  WindowCommands commands(pane);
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
  // A checksum is read from a downloaded copy: without one it is not offered, and says why.
  const QString downloadFirst = "Download the file first: a checksum is read from the file's downloaded copy.";
  QAction* checksum = entryOf(pane, "showChecksum:");
  ASSERT_NE(checksum, nullptr);
  EXPECT_TRUE(pane.contextMenu()->toolTipsVisible());
  EXPECT_FALSE(checksum->isEnabled());
  EXPECT_EQ(checksum->toolTip(), downloadFirst);
  download->trigger();
  EXPECT_EQ(pane.statusBar()->activeDownloadCount(), 2);
  ASSERT_TRUE(waitUntil([&] { return pane.statusBar()->text() == "All downloads completed successfully."; }))
      << pane.statusBar()->text().toStdString();
  EXPECT_EQ(pane.statusBar()->activeDownloadCount(), 0);
  EXPECT_TRUE(Alert::shownForTesting().empty());
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty()) << "downloading opens nothing";
  const auto copy = CloudServices::installed()->cachedFileURL(*item(pane, "a.txt"));
  ASSERT_TRUE(copy.has_value());
  QFile file(copy->toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "alpha");
  // Both are in the cache now: the entry is no longer offered for them, and their checksum is.
  prepareContextMenu(pane);
  EXPECT_FALSE(download->isVisible());
  EXPECT_TRUE(checksum->isEnabled());
  EXPECT_NE(checksum->toolTip(), downloadFirst);
  // The message gives way to the ordinary status text after a while.
  ASSERT_TRUE(waitUntil([&] { return pane.statusBar()->text().startsWith("2 selected"); }, 5000));

  // A download the drive refuses: an alert with the file's name; the file stays without a copy.
  select(pane, {"c.txt"});
  prepareContextMenu(pane);
  download->trigger();
  ASSERT_TRUE(waitUntil([&] { return !Alert::shownForTesting().empty(); }));
  EXPECT_TRUE(Alert::lastShownForTesting()->informativeText.startsWith("Download failed for c.txt: "))
      << Alert::lastShownForTesting()->informativeText.toStdString();
  EXPECT_EQ(pane.statusBar()->activeDownloadCount(), 0);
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
  pane.navigateTo(
      FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"), "Google Drive", true,
                     std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
      false);
  ASSERT_TRUE(waitUntil([&] {
    return pane.statusBar()->text() ==
           QStringLiteral("The service asks Korvale to slow down; trying again in 30 seconds\u2026");
  })) << pane.statusBar()->text().toStdString();
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 1; }));
  EXPECT_EQ(server.requestsTo("/drive/v3/files").size(), 2);
}

TEST_F(PaneCloud, OpeningAFileWithoutACopyDownloadsItFirstThenOpensTheCopy) {
  DetailViewController pane;
  pane.show();
  showDrive(pane, QJsonArray{record("n", "notes.txt")});
  server.script(rawRule("GET", "/drive/v3/files/n", 200, "notes"));
  select(pane, {"notes.txt"});
  pane.commands()->openFile();
  EXPECT_TRUE(pane.statusBar()->text().startsWith("Downloading notes.txt... "))
      << pane.statusBar()->text().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !Workspace::recordedUrlsForTesting().isEmpty(); }));
  const auto copy = CloudServices::installed()->cachedFileURL(*item(pane, "notes.txt"));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{copy->toQUrl()});
  // Opening it again uses the copy: no second download.
  Workspace::clearRecordedUrlsForTesting();
  pane.commands()->openFile();
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{copy->toQUrl()});
  EXPECT_EQ(server.requestsTo("/drive/v3/files/n").size(), 1);
}

// ---- The commands that change a drive, on each drive as it keeps its folders and files

struct Drive {
  CloudProvider provider;
  QString service;  // the fake server's name of the drive
  QString title;
  // What the drive calls a second folder asked to be named "Untitled Folder".
  QString secondUntitledFolder;
  // A rule that answers the deletion of the item with this id with 403.
  std::function<QJsonObject(const QString& id)> refusedDelete;
};

std::ostream& operator<<(std::ostream& out, const Drive& drive) {
  return out << drive.service.toStdString();
}

const QJsonObject kForbidden{{"error", QJsonObject{{"code", 403}, {"message", "The user may not change this item."}}}};

const Drive kDrives[] = {
    {CloudProvider::googleDrive, "gdrive", "Google Drive", "Untitled Folder",
     [](const QString& id) { return rule("DELETE", "/drive/v3/files/" + id, 403, kForbidden); }},
    {CloudProvider::oneDrive, "onedrive", "OneDrive", "Untitled Folder 1",
     [](const QString& id) { return rule("DELETE", "/v1.0/me/drive/items/" + id, 403, kForbidden); }},
    {CloudProvider::dropbox, "dropbox", "Dropbox", "Untitled Folder (1)",
     [](const QString& id) {
       QJsonObject refused = rule("POST", "/2/files/delete_v2", 403, kForbidden);
       refused["body_contains"] = id;
       return refused;
     }},
};

class PaneCloudDrive : public PaneCloud, public ::testing::WithParamInterface<Drive> {
 protected:
  void SetUp() override {
    PaneCloud::SetUp();
    server.enableDrives();
    driveAccount.emplace(GetParam().provider);
    Alert::setTestResponder([this](Alert& alert) {
      alerts << alert.messageText() + " | " + alert.informativeText();
      return std::optional<int>(0);
    });
  }
  Url rootURL() const { return cloudItemURL(GetParam().provider, driveAccount->id, "root|" + GetParam().title); }
  // Shows the drive's top folder and waits for its listing of `count` entries.
  void showRoot(DetailViewController& pane, size_t count) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(FileItem::make(rootURL(), GetParam().title, true, std::nullopt, "Cloud Folder", std::nullopt,
                                   std::nullopt, std::nullopt),
                    false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == count; }))
        << names(pane).join(", ").toStdString();
  }
  // The drive's item id of a shown entry.
  static QString idOf(const FileItemPtr& entry) { return StorageType::fromUrl(entry->url).remoteID; }
  QString put(const QString& path, bool folder = false) {
    return server.put(GetParam().service, path, "data of " + path.toUtf8(), folder);
  }
  QJsonObject tree() { return server.tree(GetParam().service); }

  std::optional<SignedInAccount> driveAccount;
  QStringList alerts;
};

INSTANTIATE_TEST_SUITE_P(Drives, PaneCloudDrive, ::testing::ValuesIn(kDrives));

// Drives let two folders share a name: the folder New Folder made is the one selected and renamed,
// known by the id the drive handed back, never an older folder of the same name.
TEST_P(PaneCloudDrive, NewFolderOpensTheNameOfTheFolderTheDriveMade) {
  const QString older = put("Untitled Folder", true);
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  showRoot(pane, 1);

  pane.commands()->newFolder();
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 2 && pane.view()->isEditingName(); }));
  const FileItemPtr made = pane.selectedItem();
  ASSERT_TRUE(made);
  EXPECT_NE(idOf(made), older);
  EXPECT_EQ(made->name, GetParam().secondUntitledFolder);
  EXPECT_TRUE(made->isDirectory);

  int row = 0;
  while (pane.items()[size_t(row)] != made) ++row;
  auto* editor = qobject_cast<QLineEdit*>(pane.view()->listView()->indexWidget(pane.view()->model()->index(row, 0)));
  ASSERT_TRUE(editor);
  editor->setText("Projects");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return names(pane).contains("Projects"); })) << names(pane).join(", ").toStdString();
  const QJsonObject after = tree();
  EXPECT_EQ(after.value("Projects").toObject().value("id").toString(), idOf(made));
  EXPECT_EQ(after.value("Untitled Folder").toObject().value("id").toString(), older);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// A rename goes to the drive; a name no drive can hold is refused before anything is sent, and a
// rename the drive refuses is told with its reason.
TEST_P(PaneCloudDrive, RenameSendsTheNameToTheDriveAndTellsWhatWentWrong) {
  put("a.txt");
  put("taken.txt");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 2);
  const size_t requestsBefore = server.log().size();

  for (const QString& bad : {QString(), QString("a/b"), QString(".."), QString("a") + QChar(0) + "b"}) {
    EXPECT_FALSE(pane.commands()->renameItem(item(pane, "a.txt"), bad));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.takeLast(), "Error | Invalid name.");
  }
  EXPECT_EQ(server.log().size(), requestsBefore) << "nothing was sent for a refused name";

  // Blanks in a name are kept; OneDrive takes none at either end, and says so before anything is sent.
  QString spaced = " b c.txt ";
  if (GetParam().provider == CloudProvider::oneDrive) {
    ASSERT_TRUE(pane.commands()->renameItem(item(pane, "a.txt"), spaced));
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(alerts.takeLast().contains("OneDrive does not allow a name that begins or ends with a blank"));
    EXPECT_EQ(server.log().size(), requestsBefore);
    spaced = "b  c.txt";
  }
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  ASSERT_TRUE(pane.commands()->renameItem(item(pane, "a.txt"), spaced));
  ASSERT_TRUE(waitUntil([&] { return names(pane).contains(spaced); })) << names(pane).join(", ").toStdString();
  EXPECT_TRUE(tree().contains(spaced));
  EXPECT_EQ(pane.selectedItem() ? pane.selectedItem()->name : QString(), spaced);

  // The drive refuses: its reason is shown and the entry keeps its name.
  const QString id = idOf(item(pane, "taken.txt"));
  server.script(QJsonArray{rule("PATCH", "/drive/v3/files/" + id, 403, kForbidden),
                           rule("PATCH", "/v1.0/me/drive/items/" + id, 403, kForbidden),
                           rule("POST", "/2/files/move_v2", 403, kForbidden)});
  ASSERT_TRUE(pane.commands()->renameItem(item(pane, "taken.txt"), "other.txt"));
  ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_TRUE(alerts.last().startsWith("Error | Rename failed: ")) << alerts.last().toStdString();
  EXPECT_TRUE(tree().contains("taken.txt"));
  EXPECT_TRUE(alerts.last().size() > QString("Error | Rename failed: ").size()) << "the drive's reason is given";
}

// Three items deleted at once, the drive refusing one: the other two are gone, the alert names the
// refused one, and the folder is listed again showing what is left.
TEST_P(PaneCloudDrive, DeleteOfThreeNamesTheOneTheDriveRefused) {
  put("a.txt");
  const QString refused = put("b.txt");
  put("Reports/c.txt");
  server.script(GetParam().refusedDelete(refused));
  DetailViewController pane;
  pane.show();
  showRoot(pane, 3);
  select(pane, {"a.txt", "b.txt", "Reports"});

  pane.commands()->moveToTrash();
  ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; })) << alerts.join("\n").toStdString();
  EXPECT_EQ(alerts[0],
            "Permanently delete 3 items? | Items will be permanently deleted from cloud storage. This cannot be "
            "undone.");
  EXPECT_TRUE(alerts[1].startsWith("Error | Failed to delete some items.\nb.txt: ")) << alerts[1].toStdString();
  EXPECT_FALSE(alerts[1].contains("a.txt"));
  ASSERT_TRUE(waitUntil([&] { return names(pane) == QStringList{"b.txt"}; })) << names(pane).join(", ").toStdString();
  EXPECT_EQ(tree().keys(), QStringList{"b.txt"});
}

TEST_P(PaneCloudDrive, CancelledDeleteSendsNothing) {
  put("a.txt");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
  select(pane, {"a.txt"});
  const size_t requestsBefore = server.log().size();
  pane.commands()->moveToTrash();
  QTest::qWait(50);
  EXPECT_EQ(server.log().size(), requestsBefore);
  EXPECT_TRUE(tree().contains("a.txt"));
}

// A selection that holds a file of the disk beside a cloud file: the question counts what is
// really deleted and names what is not; the local file stays where it is.
TEST_F(PaneCloud, ThePermanentDeleteCountsOnlyWhatItDeletesAndNamesTheRest) {
  server.enableDrives();
  const QString id = server.put("gdrive", "cloud.txt", "c");
  const QString local = writeFile(root + "/notes.txt", "n");
  QStringList shown;
  int defaultButton = -1;
  Alert::setTestResponder([&](Alert& alert) {
    shown << alert.messageText() + " | " + alert.informativeText();
    if (defaultButton < 0) defaultButton = alert.defaultButton();
    return std::optional<int>(0);
  });
  DetailViewController pane;
  pane.show();
  showKeptDrive(pane, 1);
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.commands()->parts().cloud->deleteItems({pane.items().front(), FileItem::fromLocalURL(Url::fromLocalFile(local))},
                                              pane.currentFolder());
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(),
            "Permanently delete \"cloud.txt\"? | Items will be permanently deleted from cloud storage. This cannot be "
            "undone.\n\nNot deleted (not in cloud storage): notes.txt");
  EXPECT_EQ(defaultButton, 1) << "Return answers Cancel";
  ASSERT_TRUE(waitUntil([&] { return pane.items().empty(); }));
  EXPECT_FALSE(server.tree("gdrive").contains("cloud.txt"));
  EXPECT_EQ(server.requestsTo("/drive/v3/files/" + id).size(), 1);
  EXPECT_EQ(fileContents(local), "n");
  EXPECT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
}

// Hundreds of deletes answered at once from the client's threads (run in the sanitizer build as
// well): every refusal reaches the one alert, and every other item is gone.
TEST_F(PaneCloud, ManyParallelDeletesLoseNoOutcome) {
  server.enableDrives();
  constexpr int kFiles = 300;
  QJsonArray refusals;
  for (int i = 0; i < kFiles; ++i) {
    const QString id = server.put("gdrive", QString("f%1.txt").arg(i, 3, 10, QChar('0')), "x");
    if (i % 3 == 0) refusals.append(rule("DELETE", "/drive/v3/files/" + id, 403, kForbidden));
  }
  server.script(refusals);
  QStringList shown;
  Alert::setTestResponder([&](Alert& alert) {
    shown << alert.informativeText();
    return std::optional<int>(0);
  });
  DetailViewController pane;
  pane.show();
  showKeptDrive(pane, kFiles);
  pane.commands()->selectAll();
  pane.commands()->moveToTrash();
  ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }, 30000));
  EXPECT_TRUE(shown[1].startsWith("Failed to delete some items.\n"));
  EXPECT_TRUE(shown[1].endsWith(QString("\u2026and %1 more.").arg(kFiles / 3 - 5))) << shown[1].toStdString();
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == size_t(kFiles / 3); }, 10000));
  EXPECT_EQ(server.tree("gdrive").size(), kFiles / 3);
}

// Hundreds of copies within a drive answered at once (run in the sanitizer build as well): every
// refusal is named in the one alert, and every other copy arrives and is listed.
TEST_F(PaneCloud, ManyParallelCopiesLoseNoOutcome) {
  server.enableDrives();
  constexpr int kFiles = 300;
  QJsonArray refusals;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    files << QString("f%1.txt").arg(i, 3, 10, QChar('0'));
    const QString id = server.put("gdrive", files.last(), "x");
    if (i % 4 == 0) refusals.append(rule("POST", "/drive/v3/files/" + id + "/copy", 403, kForbidden));
  }
  server.put("gdrive", "Sub", {}, true);
  server.script(refusals);
  QStringList shown;
  Alert::setTestResponder([&](Alert& alert) {
    shown << alert.informativeText();
    return std::optional<int>(0);
  });
  DetailViewController pane;
  pane.show();
  showKeptDrive(pane, kFiles + 1);
  select(pane, files);
  pane.commands()->copy();
  ASSERT_EQ(CloudFileCommands::rememberedItems().size(), size_t(kFiles));
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(item(pane, "Sub"), false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().empty(); }));
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 30000));
  ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].startsWith("Failed to copy some items: ")) << shown[0].toStdString();
  // Five refused names (in the order the drive answered), then the count of the others.
  const QString notCopied = shown[0].section("\nNot copied: ", 1);
  const QStringList listed = notCopied.split(", ");
  ASSERT_EQ(listed.size(), 6) << shown[0].toStdString();
  for (const QString& name : listed.mid(0, 5)) EXPECT_EQ(name.mid(1, 3).toInt() % 4, 0) << name.toStdString();
  EXPECT_EQ(listed[5], QString("\u2026and %1 more.").arg(kFiles / 4 - 5));
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == size_t(kFiles - kFiles / 4); }, 10000));
  int copied = 0;
  const QJsonObject kept = server.tree("gdrive");
  for (auto it = kept.begin(); it != kept.end(); ++it) copied += it.key().startsWith("Sub/") ? 1 : 0;
  EXPECT_EQ(copied, kFiles - kFiles / 4);
}

// ---- Copy and paste of cloud items

// Copy remembers the cloud entries; Paste into another folder of the same drive has the drive copy
// them, and a second Paste right after finds nothing left to copy.
TEST_P(PaneCloudDrive, PasteWithinTheDriveCopiesThroughTheDrive) {
  put("a.txt");
  put("b.txt");
  put("Sub", true);
  DetailViewController pane;
  pane.show();
  showRoot(pane, 3);
  select(pane, {"a.txt", "b.txt"});
  pane.commands()->copy();
  ASSERT_EQ(CloudFileCommands::rememberedItems().size(), 2u);
  EXPECT_EQ(FileClipboard::read().cloudUrls.size(), 2u);

  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(item(pane, "Sub"), false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] {
    return names(pane) == QStringList({"a.txt", "b.txt"});
  })) << names(pane).join(", ").toStdString();
  const QJsonObject after = tree();
  EXPECT_EQ(after.value("Sub/a.txt").toObject().value("content").toString(), "data of a.txt");
  EXPECT_EQ(after.value("Sub/b.txt").toObject().value("content").toString(), "data of b.txt");
  EXPECT_TRUE(after.contains("a.txt")) << "a copy leaves the source";
  EXPECT_TRUE(CloudFileCommands::rememberedItems().empty());
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();

  const size_t requestsBefore = server.log().size();
  pane.commands()->paste();
  QTest::qWait(50);
  EXPECT_EQ(server.log().size(), requestsBefore) << "nothing is left to copy";
}

// OneDrive copies in the background: the pane's sheet shows how far the service is, and its Cancel
// ends the paste without an alert; the copy the service makes after all is removed again.
TEST_F(PaneCloud, ACopyTheDriveRunsInTheBackgroundShowsItsShareAndCancels) {
  server.enableDrives();
  SignedInAccount oneDrive{CloudProvider::oneDrive};
  auto client = std::dynamic_pointer_cast<OneDriveProvider>(StorageRouter::shared().provider(CloudProvider::oneDrive));
  ASSERT_TRUE(client);
  // The first poll comes at once; the second after this pause, time enough to press Cancel.
  client->setMonitorIntervalForTesting(1000);
  const auto restore = qScopeGuard([client] { client->setMonitorIntervalForTesting(2000); });
  server.put("onedrive", "a.txt", "a");
  server.put("onedrive", "Sub", {}, true);
  server.setGraphCopySteps(1);
  QStringList alerts;
  Alert::setTestResponder([&](Alert& alert) {
    alerts << alert.messageText() + " | " + alert.informativeText();
    return std::optional<int>(0);
  });
  DetailViewController pane;
  pane.show();
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(FileItem::make(cloudItemURL(CloudProvider::oneDrive, oneDrive.id, "root|OneDrive"), "OneDrive", true,
                                 std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
                  false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == 2; }));
  select(pane, {"a.txt"});
  pane.commands()->copy();
  loaded.clear();
  pane.navigateTo(item(pane, "Sub"), false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return pane.progress()->bar() && pane.progress()->bar()->value() == 50; }));
  auto* sheet = qobject_cast<JobProgressSheet*>(pane.progress()->sheet());
  ASSERT_TRUE(sheet);
  sheet->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !pane.progress()->sheet(); }));

  QString removed;
  ASSERT_TRUE(waitUntil([&] {
    for (const QJsonValue& request : server.log())
      if (request.toObject()["method"] == "DELETE") removed = request.toObject()["path"].toString();
    return !removed.isEmpty();
  }));
  ASSERT_TRUE(waitUntil([&] { return !server.tree("onedrive").contains("Sub/a.txt"); }));
  EXPECT_TRUE(server.tree("onedrive").contains("a.txt")) << "the source stays";
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

class PaneCloudQueue : public PaneCloud {
 protected:
  void SetUp() override {
    PaneCloud::SetUp();
    server.enableDrives();
    QFile::remove(TransferManager::tasksFilePath());
    TransferManager::resetSharedForTesting();
    TransferManager::installAsTransferQueueService();
    Alert::setTestResponder([this](Alert& alert) {
      alerts << alert.informativeText();
      return std::optional<int>(0);
    });
  }
  void TearDown() override {
    TransferQueueService::install(nullptr);
    QFile::remove(TransferManager::tasksFilePath());
    TransferManager::resetSharedForTesting();
    PaneCloud::TearDown();
  }
  void showFolder(DetailViewController& pane, const Url& url, const QString& name, size_t count) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(
        FileItem::make(url, name, true, std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt), false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == count; }, 10000))
        << names(pane).join(", ").toStdString();
  }
  static const std::vector<TransferTask>& tasks() { return TransferManager::shared().tasks(); }

  SignedInAccount dropbox{CloudProvider::dropbox};
  QStringList alerts;
};

// Google Drive files pasted into a Dropbox folder: one copy task per file, with its size; the
// folder beside them is left out without a word, and the copy arrives.
TEST_F(PaneCloudQueue, PasteIntoAnotherDriveQueuesOneCopyPerFile) {
  server.put("gdrive", "a.txt", "alpha");
  server.put("gdrive", "Photos", {}, true);
  const QString inbox = server.put("dropbox", "Inbox", {}, true);
  DetailViewController source;
  source.show();
  showKeptDrive(source, 2);
  select(source, {"a.txt", "Photos"});
  source.commands()->copy();

  DetailViewController target;
  target.show();
  showFolder(target, cloudItemURL(CloudProvider::dropbox, dropbox.id, inbox), "Inbox", 0);
  target.commands()->paste();
  // Queued once the folder's names are read.
  ASSERT_TRUE(waitUntil([&] { return !tasks().empty(); }));
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].type, TransferType::cloudCopy);
  EXPECT_EQ(tasks()[0].fileName, "a.txt");
  EXPECT_EQ(tasks()[0].totalSize, 5);
  EXPECT_EQ(tasks()[0].providerRawValue, "dropbox");
  EXPECT_EQ(tasks()[0].remoteID, inbox);
  EXPECT_EQ(tasks()[0].sourceProviderRawValue, "gdrive");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
  EXPECT_TRUE(CloudFileCommands::rememberedItems().empty());
  ASSERT_TRUE(waitUntil([&] { return server.tree("dropbox").contains("Inbox/a.txt"); }, 15000));
  EXPECT_EQ(server.tree("dropbox").value("Inbox/a.txt").toObject().value("content").toString(), "alpha");
  ASSERT_TRUE(waitUntil([&] { return tasks()[0].status == TransferStatus::completed; }));
  // A pane showing the destination folder's entry marks it with the copy's state, now done.
  DetailViewController overview;
  overview.show();
  showFolder(overview, cloudItemURL(CloudProvider::dropbox, dropbox.id, "root|Dropbox"), "Dropbox", 1);
  const auto mark = CellTransferOverlay::stateOf(*overview.items().front());
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->status, TransferStatus::completed);
  // The pane that shows the destination lists it again with the copy.
  ASSERT_TRUE(waitUntil([&] { return names(target) == QStringList{"a.txt"}; }))
      << names(target).join(", ").toStdString();
}

// Only folders on the clipboard: nothing can be queued, the user is told, and the folders stay
// remembered.
TEST_F(PaneCloudQueue, PastingOnlyFoldersIntoAnotherDriveSaysSoAndKeepsThem) {
  server.put("gdrive", "Photos", {}, true);
  DetailViewController source;
  source.show();
  showKeptDrive(source, 1);
  select(source, {"Photos"});
  source.commands()->copy();
  DetailViewController target;
  target.show();
  showFolder(target, cloudItemURL(CloudProvider::dropbox, dropbox.id, "root|Dropbox"), "Dropbox", 0);
  target.commands()->paste();
  EXPECT_TRUE(tasks().empty());
  EXPECT_EQ(alerts, QStringList{"Folders cannot be copied cross-provider. Select files only."});
  ASSERT_EQ(CloudFileCommands::rememberedItems().size(), 1u);
}

// A full queue: each file it refused is named, and stays remembered, so that a paste once the queue
// has room copies it.
TEST_F(PaneCloudQueue, AFullQueueNamesWhatItRefusedAndKeepsItForLater) {
  server.put("gdrive", "a.txt", "alpha");
  DetailViewController source;
  source.show();
  showKeptDrive(source, 1);
  select(source, {"a.txt"});
  source.commands()->copy();
  std::vector<TransferTask> full(TransferManager::maximumTaskCount);
  for (TransferTask& task : full) {
    task.id = QUuid::createUuid();
    task.type = TransferType::upload;
    task.fileName = "waiting.bin";
    task.localURL = Url::fromLocalFile(root + "/waiting.bin");
    task.status = TransferStatus::paused;
  }
  TransferManager::shared().replaceTasksForTesting(full);

  DetailViewController target;
  target.show();
  showFolder(target, cloudItemURL(CloudProvider::dropbox, dropbox.id, "root|Dropbox"), "Dropbox", 0);
  target.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains("a.txt")) << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].contains("transfer queue is full")) << alerts[0].toStdString();
  EXPECT_EQ(tasks().size(), size_t(TransferManager::maximumTaskCount));
  ASSERT_EQ(CloudFileCommands::rememberedItems().size(), 1u);

  TransferManager::shared().replaceTasksForTesting({});
  target.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return !tasks().empty(); }));
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].fileName, "a.txt");
  EXPECT_TRUE(CloudFileCommands::rememberedItems().empty());
}

// Files of the disk pasted or dropped into a cloud folder are uploaded by the copy engine through
// the queue; pasted together with cloud items they are named as not copied.
TEST_F(PaneCloudQueue, FilesOfTheDiskPastedOrDroppedIntoADriveAreUploaded) {
  const QString one = writeFile(root + "/one.txt", "first");
  const QString two = writeFile(root + "/two.txt", "second");
  DetailViewController pane;
  pane.show();
  showFolder(pane, cloudItemURL(CloudProvider::dropbox, dropbox.id, "root|Dropbox"), "Dropbox", 0);

  FileClipboard::write({Url::fromLocalFile(one)}, false);
  pane.commands()->paste();
  DropRequest request;
  request.source = DropRequest::Source::otherApplication;
  request.urls = {Url::fromLocalFile(two)};
  request.modifiers = Qt::ControlModifier;
  ASSERT_TRUE(pane.dragAndDrop()->performDrop(request));
  ASSERT_TRUE(waitUntil(
      [&] {
        const QJsonObject kept = server.tree("dropbox");
        return kept.contains("one.txt") && kept.contains("two.txt");
      },
      15000))
      << QJsonDocument(server.tree("dropbox")).toJson().toStdString();
  EXPECT_EQ(server.tree("dropbox").value("two.txt").toObject().value("content").toString(), "second");
  EXPECT_EQ(fileContents(two), "second") << "a drop from elsewhere copies";
  ASSERT_TRUE(waitUntil([&] {
    return names(pane) == QStringList({"one.txt", "two.txt"});
  })) << names(pane).join(", ").toStdString();
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();

  // Beside a cloud item, a file of the disk is not uploaded, and the alert names it.
  server.put("gdrive", "c.txt", "c");
  DetailViewController source;
  source.show();
  showKeptDrive(source, 1);
  select(source, {"c.txt"});
  source.commands()->copy();
  FileClipboard::write({Url::fromLocalFile(one), source.items().front()->url}, false);
  alerts.clear();
  pane.commands()->paste();
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_TRUE(alerts[0].contains("Not copied: one.txt")) << alerts[0].toStdString();
  ASSERT_TRUE(waitUntil([&] { return server.tree("dropbox").contains("c.txt"); }, 15000));
}

// ---- Keeping a shown drive folder up to date

// A file added on the drive shows up at the next poll; the poll stops while the application is not
// active, for a search and for a folder of the disk.
TEST_P(PaneCloudDrive, APollPicksUpAChangeMadeOnTheDrive) {
  put("a.txt");
  DetailViewController pane;
  pane.show();
  pane.folderModel()->setCloudPollIntervalForTesting(50);
  showRoot(pane, 1);
  EXPECT_TRUE(pane.folderModel()->isPollingCloudFolder());
  put("b.txt");
  ASSERT_TRUE(waitUntil([&] {
    return names(pane) == QStringList({"a.txt", "b.txt"});
  })) << names(pane).join(", ").toStdString();

  pane.folderModel()->setApplicationActive(false);
  EXPECT_FALSE(pane.folderModel()->isPollingCloudFolder());
  pane.folderModel()->setApplicationActive(true);
  EXPECT_TRUE(pane.folderModel()->isPollingCloudFolder());

  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(root)), false);
  EXPECT_FALSE(pane.folderModel()->isPollingCloudFolder());
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// No poll lists the folder while a search is shown or a name is being edited.
TEST_F(PaneCloud, APollWaitsForASearchOrARenameToEnd) {
  server.enableDrives();
  server.put("gdrive", "a.txt", "a");
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  pane.folderModel()->setCloudPollIntervalForTesting(20);
  showKeptDrive(pane, 1);
  const auto listings = [&] { return server.requestsTo("/drive/v3/files").size(); };
  ASSERT_TRUE(waitUntil([&] { return listings() >= 3; })) << "the poll lists the folder";

  pane.searchInCurrentFolder("a", SearchOptions{});
  const qsizetype searching = listings();
  QTest::qWait(150);
  EXPECT_EQ(listings(), searching);
  pane.searchInCurrentFolder(QString(), SearchOptions{});

  select(pane, {"a.txt"});
  pane.commands()->rename();
  ASSERT_TRUE(pane.view()->isEditingName());
  const qsizetype editing = listings();
  QTest::qWait(150);
  EXPECT_EQ(listings(), editing);
}

// A drive's folder listed again (Reload Folder, the poll) keeps what the user chose: the selected
// entries, the folders opened in place and the entry selected inside one. A drive's paths are ids,
// not paths under the folder's.
TEST_F(PaneCloud, AFolderListedAgainKeepsTheSelectionAndTheOpenedFolders) {
  server.enableDrives();
  server.put("gdrive", "docs/inner.txt", "i");
  server.put("gdrive", "a.txt", "a");
  server.put("gdrive", "b.txt", "b");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  showKeptDrive(pane, 3);
  QTreeView* view = pane.view()->listView();
  const auto rowOf = [view](const QString& name, const QModelIndex& parent = {}) {
    for (int row = 0; row < view->model()->rowCount(parent); ++row)
      if (view->model()->index(row, 0, parent).data().toString() == name) return view->model()->index(row, 0, parent);
    return QModelIndex();
  };
  const auto selectedNames = [&pane] {
    QStringList names;
    for (const FileItemPtr& item : pane.selectedItems()) names << item->name;
    names.sort();
    return names;
  };
  view->expand(rowOf("docs"));
  ASSERT_TRUE(waitUntil([&] { return rowOf("inner.txt", rowOf("docs")).isValid(); }));
  QItemSelection chosen;
  for (const QModelIndex& row : {rowOf("b.txt"), rowOf("inner.txt", rowOf("docs"))}) chosen.select(row, row);
  view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(selectedNames(), (QStringList{"b.txt", "inner.txt"}));

  const struct {
    const char* name;
    std::function<void()> listAgain;
  } ways[] = {
      {"Reload Folder", [&pane] { pane.reloadFolder(); }},
      {"the poll", [&pane] { pane.folderModel()->setCloudPollIntervalForTesting(20); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const FileItemPtr before = item(pane, "b.txt");
    way.listAgain();
    // New records (the listing was replaced), the folder open again with its entries listed anew,
    // and both entries selected again.
    const bool kept = waitUntil([&] {
      const FileItemPtr now = item(pane, "b.txt");
      return now && now != before && view->isExpanded(rowOf("docs")) &&
             selectedNames() == QStringList{"b.txt", "inner.txt"};
    });
    EXPECT_TRUE(kept) << "selected: " << selectedNames().join(", ").toStdString()
                      << "; docs open: " << view->isExpanded(rowOf("docs"));
    // The status bar counts what is selected again, the entry inside the opened folder too.
    EXPECT_TRUE(waitUntil([&] { return pane.statusBar()->text() == "2 selected (2 bytes)"; }))
        << pane.statusBar()->text().toStdString();
  }
  pane.folderModel()->setCloudPollIntervalForTesting(FolderModel::kCloudPollMs);
}

// No listing replaces the rows while the context menu is open over them: the entries its commands
// are about stay under the pointer, and the polls go on once it has closed.
TEST_F(PaneCloud, APollWaitsWhileTheContextMenuIsOpen) {
  server.enableDrives();
  server.put("gdrive", "a.txt", "a");
  server.put("gdrive", "b.txt", "b");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.resize(600, 300);
  pane.show();
  pane.folderModel()->setCloudPollIntervalForTesting(20);
  showKeptDrive(pane, 2);
  const auto listings = [&] { return server.requestsTo("/drive/v3/files").size(); };
  ASSERT_TRUE(waitUntil([&] { return listings() >= 3; })) << "the poll lists the folder";
  select(pane, {"a.txt"});
  QTreeView* view = pane.view()->listView();
  const QPoint at = view->visualRect(view->selectionModel()->selectedRows().first()).center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &click);
  QMenu* menu = pane.contextMenu();
  ASSERT_TRUE(menu->isVisible());
  // Let a listing on its way at the click arrive and be held.
  QTest::qWait(100);
  const FileItemPtr shown = item(pane, "a.txt");
  const qsizetype open = listings();
  QTest::qWait(200);
  EXPECT_EQ(listings(), open);
  EXPECT_EQ(item(pane, "a.txt"), shown);
  ASSERT_EQ(pane.selectedItems().size(), 1u);
  EXPECT_EQ(pane.selectedItems().front(), shown);

  menu->hide();
  ASSERT_TRUE(waitUntil([&] { return listings() > open + 1 && item(pane, "a.txt") != shown; }));
  ASSERT_EQ(pane.selectedItems().size(), 1u);
  EXPECT_EQ(pane.selectedItems().front()->name, "a.txt");
}

// Duplicate makes a copy beside an entry on the disk or a server; on a drive it is not offered.
TEST_F(PaneCloud, DuplicateIsNotOfferedForADrivesEntries) {
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.show();
  showDrive(pane, QJsonArray{record("a", "a.txt")});
  select(pane, {"a.txt"});
  prepareContextMenu(pane);
  QAction* duplicate = nullptr;
  for (QAction* entry : menuEntries(pane.contextMenu()))
    if (entry->objectName() == "duplicateSelectedItems:") duplicate = entry;
  ASSERT_NE(duplicate, nullptr);
  EXPECT_FALSE(duplicate->isEnabled());
  EXPECT_FALSE(commands.action(Commands::duplicateSelectedItems)->isEnabled());
}

// Folder Comparison reads folders of the disk: on a drive, Compare is greyed and says why as the
// pointer rests on it, for the folder shown and for a folder selected.
TEST_F(PaneCloud, CompareIsGreyedOnADriveAndSaysWhy) {
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.show();
  showDrive(pane, QJsonArray{QJsonObject{{"id", "g000001"},
                                         {"name", "Reports"},
                                         {"mimeType", "application/vnd.google-apps.folder"},
                                         {"modifiedTime", "2024-05-01T10:20:30.123Z"}}});
  QAction* compare = nullptr;
  for (QAction* entry : menuEntries(pane.contextMenu()))
    if (entry->objectName() == "compareWithRightPane:") compare = entry;
  ASSERT_NE(compare, nullptr);
  EXPECT_TRUE(pane.contextMenu()->toolTipsVisible());
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "a drive folder selected" : "the drive shown");
    if (selected) select(pane, {"Reports"});
    prepareContextMenu(pane);
    EXPECT_TRUE(compare->isVisible());
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_EQ(compare->toolTip(),
              "A folder on a cloud drive cannot be compared: Folder Comparison reads folders on "
              "this computer.");
  }
  // On the disk the entry is offered, with no reason to give.
  writeFile(root + "/here/a.txt");
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(Url::fromLocalFile(root + "/here"), true);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && names(pane) == QStringList{"a.txt"}; }));
  prepareContextMenu(pane);
  EXPECT_TRUE(compare->isEnabled());
  EXPECT_EQ(compare->toolTip(), compare->text());
}

// A drive that fails its listings: the alert comes once, not at every poll, and the entries listed
// before stay; once a listing succeeds again, the next failure is told again.
TEST_F(PaneCloud, AFailingPollAlertsOnceAndKeepsTheEntries) {
  server.enableDrives();
  server.put("gdrive", "a.txt", "a");
  QStringList shown;
  int defaultButton = -1;
  Alert::setTestResponder([&](Alert& alert) {
    shown << alert.messageText() + " | " + alert.informativeText();
    if (defaultButton < 0) defaultButton = alert.defaultButton();
    return std::optional<int>(0);
  });
  DetailViewController pane;
  pane.show();
  showKeptDrive(pane, 1);
  const QJsonObject failing = rule("GET", "/drive/v3/files", 400,
                                   QJsonObject{{"error", QJsonObject{{"code", 400}, {"message", "Bad query."}}}});
  server.script(once(failing, 3));
  pane.folderModel()->setCloudPollIntervalForTesting(20);
  ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/drive/v3/files").size() >= 6; }));
  ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
  EXPECT_TRUE(shown[0].startsWith("Error | Could not load Google Drive.\n\n")) << shown[0].toStdString();
  EXPECT_TRUE(shown[0].contains("Bad query.")) << shown[0].toStdString();
  EXPECT_EQ(names(pane), QStringList{"a.txt"});

  server.script(once(failing, 1));
  ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; })) << shown.join("\n").toStdString();
  EXPECT_EQ(names(pane), QStringList{"a.txt"});
}

// ---- Opening and the transfer marks

// A file of the drive is downloaded, then opened as a document; a desktop entry from the drive is
// never run (it opens in the text editor). Two files of one name in two folders open each its own
// content.
TEST_P(PaneCloudDrive, OpeningADownloadedFileHandsItOnAsADocumentOnly) {
  put("A/notes.txt");
  put("B/notes.txt");
  server.put(GetParam().service, "run.desktop", "[Desktop Entry]\nType=Application\nName=Run\nExec=touch /tmp/ran\n");
  Workspace::clearRecordedUrlsForTesting();
  const qsizetype launchesBefore = Workspace::recordedLaunchesForTesting().size();
  DetailViewController pane;
  pane.show();
  showRoot(pane, 3);

  select(pane, {"run.desktop"});
  pane.commands()->openFile();
  ASSERT_TRUE(waitUntil([&] { return Workspace::recordedLaunchesForTesting().size() > launchesBefore; }));
  const Workspace::Launch launch = Workspace::recordedLaunchesForTesting().last();
  EXPECT_EQ(launch.command.value(0), "viewer") << launch.command.join(" ").toStdString();
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty()) << "a desktop entry is not handed to the desktop";

  QStringList opened;
  for (const QString& folder : {QString("A"), QString("B")}) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(FileItem::make(rootURL(), GetParam().title, true, std::nullopt, "Cloud Folder", std::nullopt,
                                   std::nullopt, std::nullopt),
                    false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && item(pane, folder); }));
    loaded.clear();
    pane.navigateTo(item(pane, folder), false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && item(pane, "notes.txt"); }));
    select(pane, {"notes.txt"});
    const qsizetype before = Workspace::recordedUrlsForTesting().size();
    pane.commands()->openFile();
    ASSERT_TRUE(waitUntil([&] { return Workspace::recordedUrlsForTesting().size() > before; }));
    const QString path = Workspace::recordedUrlsForTesting().last().toLocalFile();
    opened << path;
    EXPECT_EQ(fileContents(path), "data of " + folder.toUtf8() + "/notes.txt");
  }
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// A drag carries the cloud file itself to Korvale's own drops, with or without a downloaded copy;
// other programs get the copy, which a drag without one fetches in the background for the next.
TEST_P(PaneCloudDrive, ADragCarriesTheFileAndForOtherProgramsItsDownloadedCopy) {
  put("a.txt");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  const FileItemPtr file = item(pane, "a.txt");
  std::unique_ptr<QMimeData> first(pane.dragAndDrop()->dragData({file}));
  ASSERT_TRUE(first);
  EXPECT_EQ(ViewDragDrop::droppedURLs(first.get()), std::vector<Url>{file->url});
  EXPECT_TRUE(first->urls().isEmpty());
  // The prefetch brings the copy; the next drag offers it to other programs. (A download through
  // the fake server takes seconds when the machine is loaded.)
  ASSERT_TRUE(waitUntil([&] { return CloudServices::installed()->cachedFileURL(*file).has_value(); }, 30000));
  std::unique_ptr<QMimeData> carried(pane.dragAndDrop()->dragData({file}));
  ASSERT_TRUE(carried);
  EXPECT_EQ(ViewDragDrop::droppedURLs(carried.get()), std::vector<Url>{file->url});
  ASSERT_EQ(carried->urls().size(), 1);
  EXPECT_EQ(fileContents(carried->urls().front().toLocalFile()), "data of a.txt");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// The list's name cell draws the queue's mark over the icon, and redraws it when the queue changes.
TEST_F(PaneCloud, TheListDrawsTheTransferMarkOfAnEntryAndFollowsTheQueue) {
  QFile::remove(TransferManager::tasksFilePath());
  TransferManager::resetSharedForTesting();
  TransferManager::installAsTransferQueueService();
  const QString file = writeFile(root + "/incoming.bin", "x");
  DetailViewController pane;
  pane.resize(400, 200);
  pane.show();
  show(pane, root);
  const auto redPixels = [&] {
    const QImage image = pane.view()->listView()->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++count;
      }
    return count;
  };
  EXPECT_EQ(redPixels(), 0);
  TransferTask failed;
  failed.id = QUuid::createUuid();
  failed.type = TransferType::download;
  failed.fileName = "incoming.bin";
  failed.localURL = Url::fromLocalFile(file);
  failed.status = TransferStatus::failed;
  TransferManager::shared().replaceTasksForTesting({failed});
  ASSERT_TRUE(waitUntil([&] { return redPixels() > 10; })) << "the failed mark's red dot";
  EXPECT_EQ(CellTransferOverlay::stateOf(*pane.items().front())->status, TransferStatus::failed);
  TransferManager::shared().replaceTasksForTesting({});
  ASSERT_TRUE(waitUntil([&] { return redPixels() == 0; }));
  TransferQueueService::install(nullptr);
  TransferManager::resetSharedForTesting();
}

// ---- Bad input from a drive

// A listing that breaks in the middle of a poll tells what went wrong, once, and keeps what was
// listed before; the next good listing clears the way for the next alert.
TEST_F(PaneCloud, ABrokenListingIsToldOnceAndKeepsTheEntries) {
  server.enableDrives();
  server.put("gdrive", "a.txt", "a");
  QJsonObject dropped{{"method", "GET"}, {"path", "/drive/v3/files"}, {"status", 200}, {"drop_mid_body", true}};
  const QJsonObject expired{{"error", QJsonObject{{"code", 401}, {"message", "Invalid Credentials"}}}};
  struct Case {
    const char* name;
    QJsonArray rules;
    QString told;  // what the alert says after "Could not load Google Drive."
  } cases[] = {
      {"the drive drops the connection mid-listing", {once(dropped)}, "The connection to the server failed"},
      {"an answer that is not JSON",
       {once(rawRule("GET", "/drive/v3/files", 200, "<html><body>Service Unavailable</body></html>"))},
       "The server's answer could not be read"},
      // A refresh that failed for the moment (the token endpoint is down) may work next time.
      {"a refresh that failed for now",
       {once(rule("GET", "/drive/v3/files", 401, expired)),
        once(rule("POST", "/token", 503, QJsonObject{{"error", "backend_error"}}))},
       "Session expired."},
      // The session ends during the poll: the refresh is refused as well, for good ("invalid_grant":
      // the grant expired or was revoked), so only signing in again helps.
      {"a session that expired",
       {once(rule("GET", "/drive/v3/files", 401, expired)),
        once(rule("POST", "/token", 400, QJsonObject{{"error", "invalid_grant"}}))},
       "Signed out — sign in again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList shown;
    Alert::setTestResponder([&](Alert& alert) {
      shown << alert.messageText() + " | " + alert.informativeText();
      return std::optional<int>(0);
    });
    DetailViewController pane;
    pane.show();
    showKeptDrive(pane, 1);
    server.script(c.rules);
    pane.folderModel()->setCloudPollIntervalForTesting(20);
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 10000));
    const qsizetype listed = server.requestsTo("/drive/v3/files").size();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/drive/v3/files").size() >= listed + 3; }));
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Error | Could not load Google Drive.\n\n" + c.told)) << shown[0].toStdString();
    EXPECT_EQ(names(pane), QStringList{"a.txt"});
    pane.folderModel()->setCloudPollIntervalForTesting(0);
  }
}

// The folder shown is deleted on the drive: the next poll says it could not be listed, once.
TEST_P(PaneCloudDrive, AFolderDeletedOnTheDriveWhileShownIsToldOnce) {
  put("Sub/a.txt");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  const FileItemPtr sub = item(pane, "Sub");
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(sub, false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && names(pane) == QStringList{"a.txt"}; }));
  Answer<std::optional<Error>> deleted;
  CloudFileCommands::providerFor(sub->url)->deleteItem(sub, [&](std::optional<Error> error) { deleted.set(error); });
  ASSERT_FALSE(deleted.get().has_value());

  pane.folderModel()->setCloudPollIntervalForTesting(20);
  ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 10000));
  const qsizetype requests = server.log().size();
  ASSERT_TRUE(waitUntil([&] { return server.log().size() >= requests + 3; }));
  ASSERT_EQ(alerts.size(), 1) << alerts.join("\n").toStdString();
  EXPECT_TRUE(alerts[0].startsWith("Error | Could not load " + GetParam().title + ".\n\n")) << alerts[0].toStdString();
  EXPECT_GT(alerts[0].size(), QString("Error | Could not load " + GetParam().title + ".\n\n").size() + 3)
      << "the drive's reason follows";
}

// A download that breaks off midway: the alert names the file, nothing is opened, and no half copy
// is left to pass for the file.
TEST_F(PaneCloud, ADownloadThatBreaksOffOpensNothingAndLeavesNoHalfCopy) {
  QJsonObject broken{
      {"method", "GET"}, {"path", "/drive/v3/files/a"}, {"status", 200}, {"body_size", 200000}, {"drop_after", 50000}};
  server.script(broken);
  DetailViewController pane;
  pane.show();
  showDrive(pane, QJsonArray{record("a", "a.txt")});
  select(pane, {"a.txt"});
  pane.commands()->openFile();
  ASSERT_TRUE(waitUntil([&] { return !Alert::shownForTesting().empty(); }));
  EXPECT_TRUE(Alert::lastShownForTesting()->informativeText.startsWith("Download failed for a.txt: "))
      << Alert::lastShownForTesting()->informativeText.toStdString();
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  EXPECT_EQ(pane.statusBar()->activeDownloadCount(), 0);
  const FileItemPtr file = item(pane, "a.txt");
  EXPECT_FALSE(CloudServices::installed()->cachedFileURL(*file).has_value());
  const QString copy = *CloudTempFileManager::shared().cachePath(*file);
  EXPECT_TRUE(entries(QFileInfo(copy).absolutePath()).isEmpty())
      << entries(QFileInfo(copy).absolutePath()).join(", ").toStdString();
}

// A drive's file copied and pasted, or dragged, onto a folder of the disk comes down through the
// transfer queue, whole, with the mode any new file of the user gets (never the private 0600 of
// the download); a name the folder holds is asked about, and Keep Both lands it beside.
TEST_F(PaneCloudQueue, CloudFilesPastedOrDraggedOntoTheDiskComeDownThroughTheQueue) {
  server.put("gdrive", "a.txt", "alpha");
  server.put("gdrive", "b.txt", "beta");
  DetailViewController source;
  source.show();
  showKeptDrive(source, 2);
  select(source, {"a.txt"});
  source.commands()->copy();
  DetailViewController target;
  target.show();
  show(target, root);
  const mode_t userMask = ::umask(022);
  const auto modeOf = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  };

  target.commands()->paste();
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].type, TransferType::download);
  ASSERT_TRUE(waitUntil([&] { return fileContents(root + "/a.txt") == "alpha"; }, 15000));
  EXPECT_EQ(modeOf(root + "/a.txt"), 0644u);

  std::unique_ptr<QMimeData> carried(source.dragAndDrop()->dragData({item(source, "b.txt")}));
  ASSERT_TRUE(carried);
  DropRequest drop;
  drop.source = DropRequest::Source::elsewhereHere;
  drop.urls = ViewDragDrop::droppedURLs(carried.get());
  EXPECT_EQ(target.dragAndDrop()->decideDrop(drop).action(), Qt::CopyAction);
  ASSERT_TRUE(target.dragAndDrop()->performDrop(drop));
  ASSERT_TRUE(waitUntil([&] { return fileContents(root + "/b.txt") == "beta"; }, 15000));
  EXPECT_EQ(modeOf(root + "/b.txt"), 0644u);

  target.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return fileContents(root + "/a 2.txt") == "alpha"; }, 15000));
  EXPECT_EQ(fileContents(root + "/a.txt"), "alpha");
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains("\"a.txt\" already exists")) << alerts[0].toStdString();
  ::umask(userMask);
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(tasks().begin(), tasks().end(),
                       [](const TransferTask& task) { return task.status == TransferStatus::completed; });
  }));
  EXPECT_EQ(entries(root), QStringList({"a 2.txt", "a.txt", "b.txt"}));
}

// A drive's folder copied and pasted, or dragged, onto a folder of the disk is not downloaded: the
// files beside it come down, and the user is told which folders stayed and what to do instead.
TEST_F(PaneCloudQueue, ADrivesFolderPastedOrDraggedOntoTheDiskStaysAndTheFilesComeDown) {
  server.put("gdrive", "Photos", {}, true);
  server.put("gdrive", "a.txt", "alpha");
  DetailViewController source;
  source.show();
  showKeptDrive(source, 2);
  select(source, {"Photos", "a.txt"});
  source.commands()->copy();
  DetailViewController target;
  target.show();
  show(target, root);
  const QString told = "Folders are not downloaded from a cloud drive; open them and select their files: ";

  target.commands()->paste();
  ASSERT_EQ(tasks().size(), 1u) << "the file alone";
  EXPECT_EQ(tasks()[0].type, TransferType::download);
  EXPECT_EQ(tasks()[0].fileName, "a.txt");
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(told) && alerts[0].contains("Photos")) << alerts[0].toStdString();
  ASSERT_TRUE(waitUntil([&] { return fileContents(root + "/a.txt") == "alpha"; }, 15000));

  std::unique_ptr<QMimeData> carried(source.dragAndDrop()->dragData({item(source, "Photos")}));
  ASSERT_TRUE(carried);
  DropRequest drop;
  drop.source = DropRequest::Source::elsewhereHere;
  drop.urls = ViewDragDrop::droppedURLs(carried.get());
  ASSERT_TRUE(target.dragAndDrop()->performDrop(drop));
  ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; }));
  EXPECT_TRUE(alerts[1].startsWith(told) && alerts[1].contains("Photos")) << alerts[1].toStdString();
  EXPECT_EQ(tasks().size(), 1u);
  EXPECT_EQ(entries(root), QStringList({"a.txt"}));
}

// Names a drive may hold but a file system may not ("/", "..", NUL, 300 characters): each file
// opens from a copy inside the download cache, and nothing is written anywhere else.
TEST_F(PaneCloud, NamesThatWouldSteerAPathOpenFromCopiesInsideTheCache) {
  const QString longName = QString(300, QChar('n')) + ".txt";
  struct Case {
    QString id;
    QString name;
  } cases[] = {
      {"up", "../../escape.txt"},
      {"dots", ".."},
      {"slash", "sub/../../../escape.txt"},
      {"nul", QString("nul") + QChar(0) + "/../escape.txt"},
      {"long", longName},
  };
  QJsonArray files;
  for (const Case& c : cases) {
    files.append(record(c.id, c.name));
    server.script(rawRule("GET", "/drive/v3/files/" + c.id, 200, "data " + c.id));
  }
  DetailViewController pane;
  pane.show();
  showDrive(pane, files);
  const QString cache = *CloudTempFileManager::shared().cacheFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    pane.view()->listView()->selectionModel()->clearSelection();
    for (int row = 0; row < int(pane.items().size()); ++row)
      if (pane.items()[size_t(row)]->name == c.name)
        pane.view()->listView()->selectionModel()->select(pane.view()->model()->index(row, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const qsizetype before = Workspace::recordedUrlsForTesting().size();
    pane.commands()->openFile();
    ASSERT_TRUE(waitUntil([&] { return Workspace::recordedUrlsForTesting().size() > before; }));
    const QString opened = QFileInfo(Workspace::recordedUrlsForTesting().last().toLocalFile()).canonicalFilePath();
    EXPECT_TRUE(opened.startsWith(QFileInfo(cache).canonicalFilePath() + "/")) << opened.toStdString();
    EXPECT_LE(QFile::encodeName(QFileInfo(opened).fileName()).size(), 255);
    EXPECT_EQ(fileContents(opened), "data " + c.id.toUtf8());
  }
  EXPECT_TRUE(Alert::shownForTesting().empty());
  // Nothing named after the steering names outside the cache: not above it, not in the home.
  for (const char* up : {"", "/..", "/../..", "/../../.."})
    EXPECT_FALSE(QFile::exists(cache + up + "/escape.txt")) << up;
  QDirIterator it(privateHome(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = QFileInfo(it.next()).canonicalFilePath();
    if (it.fileName().contains("escape")) {
      EXPECT_TRUE(path.startsWith(QFileInfo(cache).canonicalFilePath() + "/")) << path.toStdString();
    }
  }
}

// A drop of 10,000 files into a drive whose queue has room for a few: those are queued, and the
// alert names the first file left out and says how many more were.
TEST_F(PaneCloudQueue, ADropOfTenThousandFilesQueuesWhatFitsAndCountsTheRest) {
  constexpr int kFiles = 10000;
  constexpr int kRoom = 5;
  std::vector<Url> urls;
  QDir().mkpath(root + "/many");
  for (int i = 0; i < kFiles; ++i) {
    const QString path = QString("%1/many/f%2.txt").arg(root).arg(i, 5, 10, QChar('0'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    urls.push_back(Url::fromLocalFile(path));
  }
  std::vector<TransferTask> waiting(TransferManager::maximumTaskCount - kRoom);
  for (TransferTask& task : waiting) {
    task.id = QUuid::createUuid();
    task.type = TransferType::upload;
    task.fileName = "waiting.bin";
    task.localURL = Url::fromLocalFile(root + "/waiting.bin");
    task.status = TransferStatus::paused;
  }
  TransferManager::shared().replaceTasksForTesting(waiting);
  TransferManager::shared().pauseAll();
  DetailViewController pane;
  pane.show();
  showFolder(pane, cloudItemURL(CloudProvider::dropbox, dropbox.id, "root|Dropbox"), "Dropbox", 0);
  DropRequest request;
  request.source = DropRequest::Source::otherApplication;
  request.urls = urls;
  request.modifiers = Qt::ControlModifier;
  ASSERT_TRUE(pane.dragAndDrop()->performDrop(request));
  ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 120000));
  EXPECT_EQ(tasks().size(), size_t(TransferManager::maximumTaskCount));
  ASSERT_EQ(alerts.size(), 1) << alerts.join("\n").toStdString();
  EXPECT_TRUE(
      alerts[0].startsWith(QString("Failed to copy some items: \u201cf%1.txt\u201d").arg(kRoom, 5, 10, QChar('0'))))
      << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].contains("transfer queue is full")) << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].endsWith(QString("\u2026and %L1 more items were not copied.").arg(kFiles - kRoom - 1)))
      << alerts[0].toStdString();
  std::vector<QUuid> ids;
  for (const TransferTask& task : tasks()) ids.push_back(task.id);
  for (const QUuid& id : ids) TransferManager::shared().cancelTask(id);
}

// ---- A copy between drives that outlives its process

// The child of the next test: queues the copy of a Google Drive file into a Dropbox folder as a
// paste does, tells the parent once the copy is in the phase asked for, and waits to be killed.
TEST(PaneCloudKillChild, DISABLED_CopiesAcrossDrivesUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP() << "run by PaneCloudQueue";
  // The parent's server (KORVALE_CLOUD_TEST_ENDPOINT), accounts and home serve this process too.
  StorageRouter::installAsCloudServices();
  TransferManager::resetSharedForTesting();
  TransferManager::installAsTransferQueueService();
  const auto env = [](const char* name) { return qEnvironmentVariable(name); };
  const FileItemPtr source = FileItem::make(
      cloudItemURL(CloudProvider::googleDrive, env("KORVALE_SOURCE_ACCOUNT"), env("KORVALE_SOURCE_ID")), "a.txt", false,
      std::nullopt, "Document", env("KORVALE_SOURCE_SIZE").toLongLong(), std::nullopt, std::nullopt);
  CloudFileCommands commands(nullptr);
  commands.performCrossProviderCloudCopy(
      {source}, cloudItemURL(CloudProvider::dropbox, env("KORVALE_TARGET_ACCOUNT"), env("KORVALE_TARGET_ID")));
  const auto& tasks = TransferManager::shared().tasks();
  ASSERT_TRUE(waitUntil([&] { return !tasks.empty(); }, 30000));
  ASSERT_EQ(tasks.size(), 1u);
  const QUuid id = tasks.front().id;
  ASSERT_TRUE(waitUntil(
      [&] {
        const TransferTask* task = TransferManager::shared().task(id);
        return task->cloudCopyPhase == env("KORVALE_KILL_PHASE") && task->bytesTransferred > 0;
      },
      30000));
  tellParent("COPYING " + id.toString(QUuid::WithoutBraces));
  waitUntil([] { return false; }, 120000);
}

// kill -9 in the middle of a copy between drives, at each point of it: the next start finds the
// copy paused, Resume completes it, and the destination holds the file once, whole.
TEST_F(PaneCloudQueue, ACopyKilledMidwayResumesAfterTheRestartAndArrivesOnce) {
  constexpr int kSize = 600000;
  QByteArray content(kSize, 'c');
  for (int i = 0; i < kSize; i += 97) content[i] = char('a' + i % 26);
  const QString sourceID = server.put("gdrive", "a.txt", content);
  const QString inbox = server.put("dropbox", "Inbox", {}, true);
  const auto pace = [](const QString& method, const QString& path, const char* key, double value) {
    return QJsonObject{{"method", method}, {"path", path}, {"pace_only", true}, {key, value}};
  };
  struct Case {
    const char* name;
    const char* phase;
    QJsonObject pace;
    bool untilTheDriveKeptIt;  // killed only once the drive kept the upload, before its answer
  } cases[] = {
      {"while downloading", "downloading", pace("GET", "/drive/v3/files/" + sourceID, "write_rate", 100000), false},
      {"while uploading", "uploading", pace("POST", "/2/files/upload", "read_rate", 100000), false},
      {"after the drive kept it", "uploading", pace("POST", "/2/files/upload", "answer_delay", 60), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.pace);
    std::optional<QString> started;
    {
      ChildScenario child("PaneCloudKillChild.DISABLED_CopiesAcrossDrivesUntilKilled",
                          {{"KORVALE_SOURCE_ACCOUNT", account.id},
                           {"KORVALE_SOURCE_ID", sourceID},
                           {"KORVALE_SOURCE_SIZE", QString::number(kSize)},
                           {"KORVALE_TARGET_ACCOUNT", dropbox.id},
                           {"KORVALE_TARGET_ID", inbox},
                           {"KORVALE_KILL_PHASE", c.phase},
                           {"KORVALE_CLOUD_TEST_ENDPOINT", server.base()}});
      started = child.waitForLine("COPYING ");
      ASSERT_TRUE(started) << child.output().toStdString();
      if (c.untilTheDriveKeptIt) {
        ASSERT_TRUE(waitUntil([&] { return server.tree("dropbox").contains("Inbox/a.txt"); }, 30000));
      }
      child.killHard();
    }
    if (QString(c.phase) == "uploading") {
      // What the killed child had sent still reaches the drive: whole (then the drive keeps the file,
      // and only the answer is lost) or cut short. Either way it is over before the next start.
      ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("/2/files/upload").isEmpty(); }, 30000));
      const QJsonObject sent = server.requestsTo("/2/files/upload").first().toObject();
      if (sent["body_size"].toInteger() == kSize) {
        ASSERT_TRUE(waitUntil([&] { return server.tree("dropbox").contains("Inbox/a.txt"); }));
      }
    }
    const QUuid id(*started);
    TransferManager::resetSharedForTesting();  // the next start
    ASSERT_TRUE(TransferManager::shared().task(id));
    EXPECT_EQ(TransferManager::shared().task(id)->status, TransferStatus::paused);
    EXPECT_EQ(TransferManager::shared().task(id)->errorDescription, "Paused by system interruption");

    server.reset();
    TransferManager::shared().resumeTask(id);
    ASSERT_TRUE(waitUntil(
        [&] {
          const TransferTask* task = TransferManager::shared().task(id);
          return task && (task->status == TransferStatus::completed || task->status == TransferStatus::failed);
        },
        30000));
    EXPECT_EQ(TransferManager::shared().task(id)->status, TransferStatus::completed)
        << TransferManager::shared().task(id)->errorDescription.value_or("").toStdString();
    QStringList arrived;
    const QJsonObject kept = server.tree("dropbox");
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it.key().startsWith("Inbox/")) arrived << it.key();
    EXPECT_EQ(arrived, QStringList{"Inbox/a.txt"}) << arrived.join(", ").toStdString();
    EXPECT_EQ(kept.value("Inbox/a.txt").toObject().value("size").toInteger(), kSize);
    EXPECT_EQ(kept.value("Inbox/a.txt").toObject().value("content").toString().toUtf8(), content);
    // No carrier of the copy is left behind, the killed run's included.
    QDirIterator it(privateHome(), {"*" + id.toString(QUuid::WithoutBraces) + "*"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    TransferManager::shared().clearFinished();
    // Next round starts from a destination without the file.
    Answer<std::optional<Error>> removed;
    DetailViewController target;
    target.show();
    showFolder(target, cloudItemURL(CloudProvider::dropbox, dropbox.id, inbox), "Inbox", size_t(arrived.size()));
    for (const FileItemPtr& entry : target.items())
      CloudFileCommands::providerFor(entry->url)->deleteItem(entry, [&](std::optional<Error> e) { removed.set(e); });
    ASSERT_TRUE(waitUntil([&] { return removed.count() == int(target.items().size()); }));
  }
}

}  // namespace

// A drive's folder entered from its listing is named in the address bar by its name, not by the
// id its address holds; its segment opens that same folder.
TEST_F(PaneCloud, TheAddressBarNamesADriveFolderByItsName) {
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  pane.updateHeader(true);
  showDrive(pane, QJsonArray{QJsonObject{{"id", "g000001"},
                                         {"name", "Reports"},
                                         {"mimeType", "application/vnd.google-apps.folder"},
                                         {"modifiedTime", "2024-05-01T10:20:30.123Z"}}});
  QJsonObject inside = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("c", "c.txt")}}});
  inside["query_contains"] = "'g000001' in parents";
  server.script(inside);
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(item(pane, "Reports"), true);  // as a double-click on it does
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && names(pane) == QStringList{"c.txt"}; }, 10000));
  const AddressBarView* bar = pane.localHeader()->pathAddressBar();
  ASSERT_EQ(bar->pathButtons().size(), 1);
  EXPECT_EQ(bar->pathButtons()[0]->text().toStdString(), "Reports");
  EXPECT_EQ(StorageType::fromUrl(*bar->pathButtons()[0]->pathURL()).remoteID, "g000001");
}

// One history walks through every kind of place: a folder of the disk, a drive's folder, the disk
// again, then Back twice. At each step the pane's URL, its address bar and its entries are the
// place's, whichever source listed it.
TEST_F(PaneCloud, BackAndForwardWalkFromTheDiskToADriveAndBack) {
  writeFile(root + "/first/one.txt");
  writeFile(root + "/second/two.txt");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  pane.updateHeader(true);
  const Url drive = cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive");
  QJsonObject listing = rule("GET", "/drive/v3/files", 200, QJsonObject{{"files", QJsonArray{record("c", "c.txt")}}});
  listing["query_contains"] = "'root' in parents";
  server.script(listing);

  struct Step {
    const char* what;
    std::function<bool()> go;
    Url url;
    QStringList names;
    bool canGoBack;
  };
  const Url first = Url::fromLocalFile(root + "/first"), second = Url::fromLocalFile(root + "/second");
  const std::vector<Step> steps = {
      {"a local folder",
       [&] {
         pane.navigateTo(first, true);
         return true;
       },
       first,
       {"one.txt"},
       false},
      {"the drive",
       [&] {
         pane.navigateTo(drive, true);
         return true;
       },
       drive,
       {"c.txt"},
       true},
      {"another local folder",
       [&] {
         pane.navigateTo(second, true);
         return true;
       },
       second,
       {"two.txt"},
       true},
      {"Back to the drive", [&] { return pane.goBack(); }, drive, {"c.txt"}, true},
      {"Back to the disk", [&] { return pane.goBack(); }, first, {"one.txt"}, false},
      {"Forward to the drive", [&] { return pane.goForward(); }, drive, {"c.txt"}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    ASSERT_TRUE(step.go());
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && names(pane) == step.names; }, 10000))
        << names(pane).join(u',').toStdString();
    EXPECT_EQ(pane.url(), step.url);
    EXPECT_EQ(pane.localHeader()->pathAddressBar()->currentPath(), std::optional<Url>(step.url));
    EXPECT_EQ(pane.navigationHistory().canGoBack(), step.canGoBack);
  }
  EXPECT_EQ(pane.currentFolder()->name, "Google Drive");
  EXPECT_EQ(pane.navigationHistory().history(), (std::vector<Url>{first, drive, second}));
}
