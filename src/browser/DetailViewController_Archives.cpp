// The pane's archive and duplicate commands: compressing the selection into the shown folder,
// extracting an opened archive there (asking for the password of a protected ZIP), and duplicating
// entries beside themselves. The archive work is ArchiveManager's, duplicates are a run of the copy
// engine; the pane watches their jobs.
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "files/archive/ArchiveManager.h"
#include "files/operations/FileOperationManager.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

// Starts the archive and duplicate jobs and ties their end back to the pane. The compress commands
// differ only in the format they hand to compressItems, while an opened archive enters through
// extractIfArchive, which picks the ZIP route or the general one. Both directions meet in
// watchArchiveJob, which refreshes the folder on success and passes the job to trackJob for its
// progress and error text. A ZIP is first checked for protection through a callback, so its job
// may start well after the call that asked for it has returned.
QLineEdit* archivePasswordField(QWidget* parent, const QString& placeholder, int width) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  field->setPlaceholderText(placeholder);
  field->setFixedWidth(width);
  return field;
}

}  // namespace

// ---- Compress

void DetailViewController::compressItems(const FileItemList& items, const ArchiveManager::Format& format) {
  if (items.empty()) return;
  if (!currentFolder_ || isSearching()) {
    showError(QStringLiteral("Permission denied."));
    return;
  }
  // In the order selected, each once: the archive is named after the first.
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (std::find(sources.begin(), sources.end(), item->url) == sources.end()) sources.push_back(item->url);
  const Url archive = ArchiveManager::uniqueArchiveURL(sources, currentFolder_->url, format);
  // The empty archive URL switches off the fallback in watchArchiveJob: a failed compression is
  // reported and never opened in another application.
  watchArchiveJob(archiveManager()->compress(sources, archive, format), {}, QStringLiteral("Preparing\u2026"),
                  QStringLiteral("Calculating total files\u2026"));
}

void DetailViewController::watchArchiveJob(const JobPtr& job, const Url& archive, const QString& title,
                                           const QString& message) {
  // An archive no tool could open goes to the desktop's application for it instead of an error.
  const auto opensInstead = [archive](const JobResult& result) {
    // Reads the first error, so it may be called only with a result that has one.
    return !archive.isEmpty() && ArchiveManager::opensInsteadOfFailing(result.errors.front());
  };
  // With the pane as context object, Qt drops this connection when the pane is destroyed, so the
  // captured this is not used afterwards.
  connect(job.get(), &Job::finished, this, [this, archive, opensInstead](const JobResult& result) {
    // One error is enough to skip the refresh and the selection, even if some entries were
    // processed.
    if (!result.errors.empty()) {
      if (opensInstead(result)) openWithDefaultApplication(archive);
      return;
    }
    // Asks for the folder shown now, not the one the job started in, so a user who has moved on is
    // not pulled back.
    navigateToFolder(currentFolder());
    if (!result.processed.empty()) selectItemAtPath(result.processed.front());
  });
  trackJob(
      job, title, message,
      [opensInstead](const JobResult& result) {
        // An empty text stands for nothing to report, since the handler above has already passed
        // the archive to the desktop.
        return opensInstead(result) ? QString() : result.errors.front().message;
      },
      /*busyAtFirst=*/true);
}

void DetailViewController::compressSelectedItems() {
  compressItems(selectedItems(), ArchiveManager::Format::zip());
}

void DetailViewController::compressAsTar() {
  compressItems(selectedItems(), ArchiveManager::Format::tar());
}

void DetailViewController::compressAsTarGz() {
  compressItems(selectedItems(), ArchiveManager::Format::tarGz());
}

void DetailViewController::compressAsZipWithPassword() {
  // compressItems checks this too, but only after the user would have typed a password for
  // nothing.
  if (selectedItems().empty()) return;
  Alert alert(QStringLiteral("Create ZIP with Password"),
              QStringLiteral("Enter a password to protect the ZIP archive."),
              {QStringLiteral("Create"), QStringLiteral("Cancel")});
  // A password prompt, not a warning: the padlock a desktop shows when it asks for one.
  alert.setIconSymbol(QStringLiteral("lock.fill"));
  auto* fields = new QWidget;
  auto* layout = new QVBoxLayout(fields);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QLineEdit* password = archivePasswordField(fields, QStringLiteral("Password"), 260);
  QLineEdit* confirmation = archivePasswordField(fields, QStringLiteral("Confirm Password"), 260);
  layout->addWidget(password);
  layout->addWidget(confirmation);
  alert.setAccessoryWidget(fields);
  password->setFocus();
  // The result is the index of the button in the list above: 0 is Create, and anything else ends
  // the command without a message.
  if (alert.runModal(window()) != 0) return;
  // A password is used exactly as typed: blanks are characters of it like any other.
  const QString text = password->text();
  // Two empty fields would match each other, so the comparison below cannot catch this case.
  if (text.isEmpty()) {
    showError(QStringLiteral("Password cannot be empty."));
    return;
  }
  if (confirmation->text() != text) {
    showError(QStringLiteral("Passwords do not match."));
    return;
  }
  // The selection is read again after the dialog, so what is selected now is compressed, and
  // compressItems handles an empty one.
  compressItems(selectedItems(), ArchiveManager::Format::zipPassword(text));
}

// ---- Extract

bool DetailViewController::extractIfArchive(const FileItemPtr& item) {
  if (!item || item->isDirectory || !item->url.isLocalFile()) return false;
  // Tested before the general formats because only this route can ask for a password. Lowercasing
  // lets "A.ZIP" match.
  if (item->url.pathExtension().toLower() == QLatin1String("zip")) {
    extractZipArchive(item);
    return true;
  }
  if (ArchiveManager::archiveFormat(item->url)) {
    extractArchive(item);
    return true;
  }
  return false;
}

void DetailViewController::extractArchive(const FileItemPtr& item) {
  if (!currentFolder_) return;
  watchArchiveJob(archiveManager()->extract(item->url, currentFolder_->url), item->url,
                  QStringLiteral("Extracting\u2026"), QStringLiteral("Decompressing %1\u2026").arg(item->name));
}

void DetailViewController::extractZipArchive(const FileItemPtr& item) {
  if (!currentFolder_) return;
  // Fixed before the check and the prompt, so the files go to the folder shown when the archive
  // was opened, even if the pane moves on meanwhile.
  const Url destination = currentFolder_->url;
  QPointer<DetailViewController> self(this);
  const auto start = [self, item, destination](const std::optional<QString>& password) {
    if (!self) return;
    self->watchArchiveJob(self->archiveManager()->extractZip(item->url, destination, password), item->url,
                          QStringLiteral("Extracting..."), QStringLiteral("Starting extraction process..."));
  };
  ArchiveManager::isPasswordProtected(item->url, [self, start](bool isProtected) {
    // The prompt is a widget and must run on the main thread, whichever thread delivers the
    // answer. The pane may be gone by then, hence the second look at self.
    runOnMain([self, start, isProtected] {
      if (!self) return;
      // No value means that no password is needed, which differs from the empty string a user can
      // confirm in the prompt.
      if (!isProtected) return start(std::nullopt);
      self->promptArchivePassword([start](const QString& password) { start(password); });
    });
  });
}

// Calls completion only after Unlock; on Cancel it is dropped and no extraction job starts.
void DetailViewController::promptArchivePassword(const std::function<void(const QString&)>& completion) {
  Alert alert(QStringLiteral("Password Required"),
              QStringLiteral("The archive is protected. Please enter the password to extract it."),
              {QStringLiteral("Unlock"), QStringLiteral("Cancel")}, Alert::Style::Informational);
  alert.setIconSymbol(QStringLiteral("lock.fill"));
  QLineEdit* field = archivePasswordField(nullptr, QStringLiteral("Password"), 220);
  alert.setAccessoryWidget(field);
  field->setFocus();
  if (alert.runModal(window()) != 0) return;
  completion(field->text());
}

// ---- Duplicate

void DetailViewController::duplicateSelectedItems() {
  const FileItemList items = selectedItems();
  if (items.empty() || isSearching()) return;
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (item->url.isLocalFile()) sources.push_back(item->url);
  if (sources.empty()) return;
  const JobPtr job = FileOperationManager::shared().startDuplicate(sources, undoManager());
  connect(job.get(), &Job::conflict, commands_, &FileCommands::askConflict);
  // Unlike the archive jobs, this reloads after errors too, so copies made before a failure still
  // show up.
  connect(job.get(), &Job::finished, this, &DetailViewController::reloadFolder);
  const bool several = items.size() > 1;
  trackJob(job, QStringLiteral("Duplicating..."), QStringLiteral("Processing %1 items...").arg(sources.size()),
           [several](const JobResult& result) {
             return QStringLiteral("Could not duplicate %1: %2")
                 .arg(several ? QStringLiteral("one or more items") : QStringLiteral("the item"),
                      result.errors.front().message);
           });
}

}  // namespace korvale
