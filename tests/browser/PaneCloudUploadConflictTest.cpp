// Files of the disk pasted into a cloud folder that already holds their names: the pane asks the
// question it asks on the disk, and the answer is what the drive does. Each drive is the fake's
// stateful one, so that the real clients, the transfer queue and the drives' own name rules run:
// Dropbox and OneDrive take "Report.txt" for the "report.txt" they hold, Google Drive does not.
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QScopeGuard>

#include "../cloud/FakeCloudServer.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/ViewDragDrop.h"
#include "cloud/StorageRouter.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudServices.h"
#include "support/TestPrinters.h"
#include "transfers/TransferManager.h"

using namespace korvale;
using namespace korvale::test;

namespace {

struct UploadDrive {
  CloudProvider provider;
  const char* service;
  const char* title;
  // The request that sends new content into an existing file of that id, refused by the fake.
  QJsonObject (*failedReplace)(const QString& id);
  // The listing of the drive's top folder, refused by the fake.
  QJsonObject failedListing;
};

// A refusal no retry repeats: the drive is full.
const QJsonObject kFull{{"error", QJsonObject{{"code", 507}, {"message", "The drive is full."}}}};

const UploadDrive kUploadDrives[] = {
    {CloudProvider::googleDrive, "gdrive", "Google Drive",
     [](const QString& id) { return rule("PATCH", "/upload/drive/v3/files/" + id, 507, kFull); },
     rule("GET", "/drive/v3/files", 403, kFull)},
    {CloudProvider::oneDrive, "onedrive", "OneDrive",
     [](const QString& id) { return rule("PUT", "/v1.0/me/drive/items/" + id + "/content", 507, kFull); },
     rule("GET", "/v1.0/me/drive/root/children", 403, kFull)},
    {CloudProvider::dropbox, "dropbox", "Dropbox",
     [](const QString&) { return rule("POST", "/2/files/upload", 507, kFull); },
     rule("POST", "/2/files/list_folder", 403, kFull)},
};

class PaneCloudUpload : public PaneTest, public ::testing::WithParamInterface<UploadDrive> {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    server.reset();
    server.enableDrives();
    StorageRouter::installAsCloudServices();
    QFile::remove(TransferManager::tasksFilePath());
    TransferManager::resetSharedForTesting();
    TransferManager::installAsTransferQueueService();
    account.emplace(GetParam().provider);
    // Answers the conflict question with the test's answer; any other alert is an error to see.
    Alert::setTestResponder([this](Alert& alert) -> std::optional<int> {
      if (alert.messageText() != "File already exists") {
        others << alert.messageText() + " | " + alert.informativeText();
        return 0;
      }
      asked << alert.informativeText();
      // What the question shows of the two files: the drive's, then the one arriving.
      if (QWidget* items = alert.accessoryWidget())
        shownItems << items->findChild<QLabel*>("conflictExistingFacts")->text() + " | " +
                          items->findChild<QLabel*>("conflictIncomingFacts")->text();
      return static_cast<int>(answer);
    });
  }
  void TearDown() override {
    TransferQueueService::install(nullptr);
    QFile::remove(TransferManager::tasksFilePath());
    TransferManager::resetSharedForTesting();
    CloudServices::install(nullptr);
    PaneTest::TearDown();
  }

  enum class Button { keepBoth, skip, replace };

  // Shows the drive's top folder (another drive's, when given) and waits for `count` entries.
  void showRoot(DetailViewController& pane, size_t count, std::optional<UploadDrive> drive = std::nullopt,
                const QString& accountID = {}) {
    const UploadDrive shown = drive.value_or(GetParam());
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(
        FileItem::make(cloudItemURL(shown.provider, drive ? accountID : account->id, QString("root|") + shown.title),
                       shown.title, true, std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
        false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && pane.items().size() == count; }))
        << names(pane).join(", ").toStdString();
  }
  // Waits until every task of the queue has ended.
  static bool queueEnded() {
    return waitUntil(
        [] {
          for (const TransferTask& task : TransferManager::shared().tasks())
            if (task.status != TransferStatus::completed && task.status != TransferStatus::failed) return false;
          return true;
        },
        15000);
  }
  // Pastes the local file into the shown drive folder and waits until the run and the queue end.
  void paste(DetailViewController& pane, const QString& path) {
    pasteOnly(pane, path);
    ASSERT_TRUE(queueEnded());
  }
  // The same, waiting only until the run ends, not the queue.
  void pasteOnly(DetailViewController& pane, const QString& path) {
    QSignalSpy finished(&pane, &DetailViewController::operationFinished);
    FileClipboard::write({Url::fromLocalFile(path)}, false);
    pane.commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 15000));
  }
  // The drive reads the next upload of report.txt into its top folder at that pace.
  void slowUploadOfReport(int bytesPerSecond) {
    const CloudProvider provider = GetParam().provider;
    server.script(
        QJsonObject{{"method", provider == CloudProvider::oneDrive ? "PUT" : "POST"},
                    {"path", provider == CloudProvider::googleDrive ? "/upload/drive/v3/files"
                             : provider == CloudProvider::oneDrive  ? "/v1.0/me/drive/root:/report.txt:/content"
                                                                    : "/2/files/upload"},
                    {"pace_only", true},
                    {"read_rate", bytesPerSecond},
                    {"times", 1}});
  }
  // The drive's file names, in path order.
  QStringList fileNames() {
    QStringList names;
    for (const QString& file : files()) names << file.section(':', 0, 0);
    return names;
  }
  // The drive's files as "path: content", in path order.
  QStringList files() {
    QStringList kept;
    const QJsonObject tree = server.tree(GetParam().service);
    for (auto it = tree.begin(); it != tree.end(); ++it)
      kept << it.key() + ": " + it.value().toObject().value("content").toString();
    return kept;
  }
  QString idOf(const QString& path) { return server.tree(GetParam().service).value(path).toObject()["id"].toString(); }
  static QStringList failures() {
    QStringList texts;
    for (const TransferTask& task : TransferManager::shared().tasks())
      if (task.status == TransferStatus::failed) texts << task.errorDescription.value_or(QString());
    return texts;
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  std::optional<SignedInAccount> account;
  Button answer = Button::skip;
  QStringList asked;
  QStringList shownItems;
  QStringList others;
};

INSTANTIATE_TEST_SUITE_P(Drives, PaneCloudUpload, ::testing::ValuesIn(kUploadDrives),
                         [](const ::testing::TestParamInfo<UploadDrive>& drive) { return drive.param.service; });

// The same name: Skip leaves the drive's file, Keep Both adds a numbered one, Replace puts the new
// content into the very file (its id stays), and a Replace the drive fails leaves the old content.
TEST_P(PaneCloudUpload, ATakenNameIsAskedAboutAndTheAnswerIsWhatTheDriveDoes) {
  server.put(GetParam().service, "report.txt", "old");
  const QString id = idOf("report.txt");
  const QString local = writeFile(root + "/report.txt", "new");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);

  answer = Button::skip;
  paste(pane, local);
  EXPECT_EQ(asked, QStringList{"An item named \"report.txt\" already exists. Do you want to replace it?"});
  EXPECT_EQ(files(), QStringList{"report.txt: old"});

  answer = Button::keepBoth;
  paste(pane, local);
  EXPECT_EQ(files(), (QStringList{"report 2.txt: new", "report.txt: old"}));

  server.script(GetParam().failedReplace(id));
  answer = Button::replace;
  paste(pane, local);
  EXPECT_EQ(failures().size(), 1);
  EXPECT_EQ(files(), (QStringList{"report 2.txt: new", "report.txt: old"})) << "a failed Replace keeps the old file";

  server.reset();
  paste(pane, local);
  EXPECT_EQ(files(), (QStringList{"report 2.txt: new", "report.txt: new"}));
  EXPECT_EQ(idOf("report.txt"), id) << "the file itself was replaced";
  EXPECT_EQ(asked.size(), 4);
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

// The question shows the drive's file beside the one arriving, with the size and date the drive
// listed, so that Replace is chosen knowing which is which.
TEST_P(PaneCloudUpload, TheQuestionShowsTheDrivesFileBesideTheOneArriving) {
  server.put(GetParam().service, "report.txt", "the drive's copy", false, "2020-03-04T05:06:07Z");
  const QString local = writeFile(root + "/report.txt", "new");
  const QDateTime localDate = QFileInfo(local).lastModified();
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  answer = Button::skip;
  paste(pane, local);
  const auto shown = [](const QDateTime& date) { return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat); };
  EXPECT_EQ(shownItems,
            QStringList{"16 bytes, modified " + shown(QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC)) +
                        " | 3 bytes, modified " + shown(localDate)});
  EXPECT_EQ(files(), QStringList{"report.txt: the drive's copy"});
}

// A file of another drive pasted into a folder that holds its name: the question of an upload, and
// the answer is what the drive does; nothing is replaced or doubled without a word.
TEST_P(PaneCloudUpload, AFileOfAnotherDriveOntoATakenNameIsAskedAboutAsAnUploadIs) {
  const UploadDrive& from = GetParam().provider == CloudProvider::dropbox ? kUploadDrives[0] : kUploadDrives[2];
  const SignedInAccount other(from.provider);
  server.put(from.service, "report.txt", "copied");
  server.put(GetParam().service, "report.txt", "old");
  const QString id = idOf("report.txt");
  DetailViewController source;
  source.show();
  showRoot(source, 1, from, other.id);
  selectNames(source, {"report.txt"});
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);

  for (const Button button : {Button::skip, Button::keepBoth, Button::replace}) {
    answer = button;
    source.commands()->copy();
    const qsizetype before = asked.size();
    pane.commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return asked.size() > before; }, 15000)) << "pasted without a question";
    ASSERT_TRUE(queueEnded());
  }
  // A drag asks the same.
  answer = Button::keepBoth;
  std::unique_ptr<QMimeData> carried(source.dragAndDrop()->dragData({source.items().front()}));
  ASSERT_TRUE(carried);
  DropRequest drop;
  drop.source = DropRequest::Source::elsewhereHere;
  drop.urls = ViewDragDrop::droppedURLs(carried.get());
  ASSERT_TRUE(pane.dragAndDrop()->performDrop(drop));
  ASSERT_TRUE(waitUntil([&] { return asked.size() == 4; }, 15000)) << "dropped without a question";
  ASSERT_TRUE(queueEnded());
  EXPECT_EQ(asked, QStringList(4, "An item named \"report.txt\" already exists. Do you want to replace it?"));
  // The first question: the drive's "old" beside the other drive's "copied".
  ASSERT_FALSE(shownItems.isEmpty());
  EXPECT_TRUE(shownItems.front().startsWith("3 bytes, modified ") &&
              shownItems.front().contains(" | 6 bytes, modified "))
      << shownItems.front().toStdString();
  EXPECT_EQ(files(), (QStringList{"report 2.txt: copied", "report 3.txt: copied", "report.txt: copied"}));
  EXPECT_EQ(idOf("report.txt"), id) << "the file itself was replaced";
  EXPECT_TRUE(failures().isEmpty()) << failures().join("\n").toStdString();
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

// A folder whose names cannot be read is not uploaded into blindly: nothing is sent, and the
// alert says why.
TEST_P(PaneCloudUpload, AFolderWhoseNamesCannotBeReadGetsNothingAndSaysWhy) {
  server.put(GetParam().service, "report.txt", "old");
  const QString local = writeFile(root + "/report.txt", "new");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  server.script(GetParam().failedListing);
  paste(pane, local);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(TransferManager::shared().tasks().empty());
  EXPECT_EQ(files(), QStringList{"report.txt: old"});
  ASSERT_TRUE(waitUntil([&] { return !others.isEmpty(); }));
  EXPECT_TRUE(others.join("\n").contains("“report.txt” was not uploaded: the cloud folder could not be read"))
      << others.join("\n").toStdString();
}

// A name differing only in letter case: the same name on Dropbox and OneDrive, asked about and
// replaced in place; another name on Google Drive, which keeps both without a question.
TEST_P(PaneCloudUpload, ANameDifferingOnlyInCaseIsTheSameNameWhereTheDriveSaysSo) {
  server.put(GetParam().service, "report.txt", "old");
  const QString local = writeFile(root + "/Report.TXT", "new");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);

  answer = Button::replace;
  paste(pane, local);
  if (GetParam().provider == CloudProvider::googleDrive) {
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(files(), (QStringList{"Report.TXT: new", "report.txt: old"}));
  } else {
    EXPECT_EQ(asked, QStringList{"An item named \"Report.TXT\" already exists. Do you want to replace it?"});
    EXPECT_EQ(files(), QStringList{"report.txt: new"});
  }

  // Keep Both numbers the name past every taken one, in the drive's own sense of "taken".
  answer = Button::keepBoth;
  server.put(GetParam().service, "REPORT 2.txt", "other");
  paste(pane, local);
  const QString numbered =
      GetParam().provider == CloudProvider::googleDrive ? "Report 2.TXT: new" : "Report 3.TXT: new";
  EXPECT_TRUE(files().contains(numbered)) << files().join(", ").toStdString();
  EXPECT_TRUE(failures().isEmpty()) << failures().join("\n").toStdString();
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

}  // namespace

namespace {

// A drive document of each drive, as /_control/put places it: a Google Form, a OneNote notebook, a
// Dropbox Paper document.
QJsonObject driveDocument(const UploadDrive& drive, const QString& name) {
  QJsonObject request{{"service", drive.service}, {"path", name}, {"content", "the document"}};
  switch (drive.provider) {
    case CloudProvider::googleDrive:
      request["workspace"] = "form";
      break;
    case CloudProvider::oneDrive:
      request["package"] = "oneNote";
      break;
    default:
      request["paper"] = true;
      break;
  }
  return request;
}

}  // namespace

// A drive document of the name (a Google Form, a OneNote notebook, a Paper document) has no file
// content to put new content into: Replace is refused as for a folder or a shortcut, nothing is
// queued or sent, and the document stays what it was.
TEST_P(PaneCloudUpload, AReplaceOntoADriveDocumentIsRefusedAndNothingIsSent) {
  const QString id = server.put(driveDocument(GetParam(), "Survey"));
  const QString local = writeFile(root + "/Survey", "my survey notes");
  DetailViewController pane;
  pane.show();
  showRoot(pane, 1);
  server.reset();
  answer = Button::replace;
  paste(pane, local);
  EXPECT_EQ(asked, QStringList{"An item named \"Survey\" already exists. Do you want to replace it?"});
  EXPECT_TRUE(TransferManager::shared().tasks().empty());
  ASSERT_TRUE(waitUntil([&] { return !others.isEmpty(); }));
  EXPECT_TRUE(others.join("\n").contains(
      "“Survey” was not uploaded: the cloud folder holds a drive document of that name, which has no file content."))
      << others.join("\n").toStdString();
  for (const QJsonValue& request : server.log())
    EXPECT_TRUE(request.toObject()["path"].toString().startsWith("/_control") ||
                request.toObject()["method"].toString() == "GET" ||
                request.toObject()["path"].toString() == "/2/files/list_folder")
        << request.toObject()["method"].toString().toStdString() << " "
        << request.toObject()["path"].toString().toStdString();
  EXPECT_EQ(idOf("Survey"), id);
  EXPECT_EQ(files().size(), 1);

  // A file of that name copied from another drive: the same answer.
  const UploadDrive& from = GetParam().provider == CloudProvider::dropbox ? kUploadDrives[0] : kUploadDrives[2];
  const SignedInAccount other(from.provider);
  server.put(from.service, "Survey", "another drive's survey");
  DetailViewController source;
  source.show();
  showRoot(source, 1, from, other.id);
  selectNames(source, {"Survey"});
  others.clear();
  source.commands()->copy();
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return !others.isEmpty(); }, 15000));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(others.join("\n").contains(
      "“Survey” was not copied: the cloud folder holds a drive document of that name, which has no file content."))
      << others.join("\n").toStdString();
  EXPECT_TRUE(TransferManager::shared().tasks().empty());
  EXPECT_EQ(idOf("Survey"), id);
  EXPECT_EQ(files().size(), 1);
}

// A file pasted again while its first upload into the folder is still queued or running meets that
// upload as a taken name: the question is asked, Skip sends nothing, Replace has no file of the
// drive to replace yet and is refused, Keep Both numbers the name. The folder never ends with two
// files of one name, nor with one written over unasked.
TEST_P(PaneCloudUpload, ASecondPasteWhileTheFirstUploadHasNotEndedIsAskedAbout) {
  const QString local = writeFile(root + "/report.txt", QByteArray(20000, 'r'));
  DetailViewController pane;
  pane.show();
  showRoot(pane, 0);

  // Queued: an upload of the name waits, paused, in the queue (as one interrupted by the end of the
  // last run does).
  TransferTask waiting;
  waiting.id = QUuid::createUuid();
  waiting.type = TransferType::upload;
  waiting.fileName = "report.txt";
  waiting.localURL = Url::fromLocalFile(local);
  waiting.destinationFolderURL = cloudItemURL(GetParam().provider, account->id, "root");
  waiting.remoteID = "root";
  waiting.accountID = account->id;
  waiting.providerRawValue = GetParam().service;
  waiting.totalSize = 20000;
  waiting.status = TransferStatus::paused;
  TransferManager::shared().replaceTasksForTesting({waiting});
  answer = Button::skip;
  pasteOnly(pane, local);
  EXPECT_EQ(asked, QStringList{"An item named \"report.txt\" already exists. Do you want to replace it?"});
  EXPECT_EQ(TransferManager::shared().tasks().size(), 1u);
  // Replace has no file of the drive to replace yet: it is refused, not sent beside the first.
  answer = Button::replace;
  pasteOnly(pane, local);
  EXPECT_EQ(TransferManager::shared().tasks().size(), 1u);
  ASSERT_TRUE(waitUntil([&] { return !others.isEmpty(); }));
  EXPECT_TRUE(others.join("\n").contains(
      "“report.txt” was not uploaded: an upload of that name into the folder has not ended yet. Keep both, or wait."))
      << others.join("\n").toStdString();
  others.clear();
  TransferManager::shared().cancelTask(waiting.id);
  EXPECT_TRUE(files().isEmpty());

  // Running: the drive reads the first upload's bytes slowly, and the file is pasted again meanwhile.
  slowUploadOfReport(10000);
  pasteOnly(pane, local);
  ASSERT_EQ(TransferManager::shared().tasks().size(), 1u);
  answer = Button::keepBoth;
  pasteOnly(pane, local);
  EXPECT_EQ(TransferManager::shared().tasks().front().status, TransferStatus::transferring)
      << "the first upload ended before the second paste";
  ASSERT_TRUE(queueEnded());
  EXPECT_EQ(asked.size(), 3);
  EXPECT_EQ(asked.back(), "An item named \"report.txt\" already exists. Do you want to replace it?");
  EXPECT_EQ(fileNames(), (QStringList{"report 2.txt", "report.txt"}));
  EXPECT_TRUE(failures().isEmpty()) << failures().join("\n").toStdString();
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

// The first upload may end while the second paste reads the folder: the listing then no longer
// shows it, nor the queue as unfinished, unless the queue was asked first. Here the drive answers
// the listing late, with the folder as it was before the first upload ended; the name is still
// taken and asked about.
TEST_P(PaneCloudUpload, AFirstUploadEndingWhileTheSecondPasteReadsTheFolderStillTakesItsName) {
  const QString local = writeFile(root + "/report.txt", QByteArray(10000, 'r'));
  DetailViewController pane;
  pane.show();
  showRoot(pane, 0);
  slowUploadOfReport(20000);
  pasteOnly(pane, local);
  ASSERT_EQ(TransferManager::shared().tasks().size(), 1u);
  const QJsonObject listing = GetParam().failedListing;
  server.script(QJsonObject{{"method", listing["method"]},
                            {"path", listing["path"]},
                            {"pace_only", true},
                            {"answer_delay", 1.5},
                            {"times", 1}});
  answer = Button::keepBoth;
  pasteOnly(pane, local);
  EXPECT_EQ(asked, QStringList{"An item named \"report.txt\" already exists. Do you want to replace it?"});
  ASSERT_TRUE(queueEnded());
  EXPECT_EQ(fileNames(), (QStringList{"report 2.txt", "report.txt"}));
  EXPECT_TRUE(failures().isEmpty()) << failures().join("\n").toStdString();
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}

// The same for a file copied from another drive: a second paste while the first copy is still in
// the queue is asked about, and Keep Both lands it beside, under the next free name.
TEST_P(PaneCloudUpload, ASecondCopyFromAnotherDriveWhileTheFirstHasNotEndedIsAskedAbout) {
  const UploadDrive& from = GetParam().provider == CloudProvider::dropbox ? kUploadDrives[0] : kUploadDrives[2];
  const SignedInAccount other(from.provider);
  const QString sourceID = server.put(from.service, "report.txt", "copied");
  // The copy's download waits a moment for its answer, each time it is sent.
  server.script(QJsonObject{
      {"method", from.provider == CloudProvider::dropbox ? "POST" : "GET"},
      {"path", from.provider == CloudProvider::dropbox ? "/2/files/download" : "/drive/v3/files/" + sourceID},
      {"pace_only", true},
      {"answer_delay", 1}});
  DetailViewController source;
  source.show();
  showRoot(source, 1, from, other.id);
  selectNames(source, {"report.txt"});
  DetailViewController pane;
  pane.show();
  showRoot(pane, 0);
  const auto pasteCopy = [&] {
    source.commands()->copy();
    const qsizetype tasks = TransferManager::shared().tasks().size();
    const qsizetype questions = asked.size();
    pane.commands()->paste();
    ASSERT_TRUE(waitUntil(
        [&] { return TransferManager::shared().tasks().size() > size_t(tasks) || asked.size() > questions; }, 15000));
  };
  pasteCopy();
  ASSERT_EQ(TransferManager::shared().tasks().size(), 1u);
  const QUuid first = TransferManager::shared().tasks().front().id;
  TransferManager::shared().pauseTask(first);
  answer = Button::keepBoth;
  pasteCopy();
  EXPECT_EQ(asked, QStringList{"An item named \"report.txt\" already exists. Do you want to replace it?"});
  ASSERT_TRUE(waitUntil([] { return TransferManager::shared().tasks().size() == 2u; }));
  TransferManager::shared().resumeTask(first);
  ASSERT_TRUE(queueEnded());
  EXPECT_EQ(files(), (QStringList{"report 2.txt: copied", "report.txt: copied"}));
  EXPECT_TRUE(failures().isEmpty()) << failures().join("\n").toStdString();
  EXPECT_TRUE(others.isEmpty()) << others.join("\n").toStdString();
}
