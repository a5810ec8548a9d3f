// The pane's archive and duplicate commands: compressing the selection into the shown folder,
// extracting an opened archive there (asking for the password of a protected ZIP), and duplicating
// entries beside themselves. The archive work is ArchiveManager's; duplicates are copied by the
// copy engine's FileCopier on a background job.
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cerrno>

#include "browser/DetailViewController.h"
#include "files/archive/ArchiveManager.h"
#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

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
  // The sheet watches the run's own job: its Cancel stops the archive tool.
  showJobProgressSheet(archiveManager()->compress(sources, archive, format), QStringLiteral("Preparing\u2026"),
                       QStringLiteral("Calculating total files\u2026"));
  setProgressBarIndeterminate();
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
  if (selectedItems().empty()) return;
  Alert alert(QStringLiteral("Create ZIP with Password"),
              QStringLiteral("Enter a password to protect the ZIP archive."),
              {QStringLiteral("Create"), QStringLiteral("Cancel")});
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
  if (alert.runModal(window()) != 0) return;
  // A password is used exactly as typed: blanks are characters of it like any other.
  const QString text = password->text();
  if (text.isEmpty()) {
    showError(QStringLiteral("Password cannot be empty."));
    return;
  }
  if (confirmation->text() != text) {
    showError(QStringLiteral("Passwords do not match."));
    return;
  }
  compressItems(selectedItems(), ArchiveManager::Format::zipPassword(text));
}

// ---- Extract

bool DetailViewController::extractIfArchive(const FileItemPtr& item) {
  if (!item || item->isDirectory || !item->url.isLocalFile()) return false;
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
  showJobProgressSheet(archiveManager()->extract(item->url, currentFolder_->url), QStringLiteral("Extracting\u2026"),
                       QStringLiteral("Decompressing %1\u2026").arg(item->name));
  setProgressBarIndeterminate();
}

void DetailViewController::extractZipArchive(const FileItemPtr& item) {
  if (!currentFolder_) return;
  const Url destination = currentFolder_->url;
  QPointer<DetailViewController> self(this);
  const auto start = [self, item, destination](const std::optional<QString>& password) {
    if (!self) return;
    self->showJobProgressSheet(self->archiveManager()->extractZip(item->url, destination, password),
                               QStringLiteral("Extracting..."), QStringLiteral("Starting extraction process..."));
    self->setProgressBarIndeterminate();
  };
  ArchiveManager::isPasswordProtected(item->url, [self, start](bool isProtected) {
    runOnMain([self, start, isProtected] {
      if (!self) return;
      if (!isProtected) return start(std::nullopt);
      self->promptArchivePassword([start](const QString& password) { start(password); });
    });
  });
}

void DetailViewController::promptArchivePassword(const std::function<void(const QString&)>& completion) {
  Alert alert(QStringLiteral("Password Required"),
              QStringLiteral("The archive is protected. Please enter the password to extract it."),
              {QStringLiteral("Unlock"), QStringLiteral("Cancel")}, Alert::Style::Informational);
  QLineEdit* field = archivePasswordField(nullptr, QStringLiteral("Password"), 220);
  alert.setAccessoryWidget(field);
  field->setFocus();
  if (alert.runModal(window()) != 0) return;
  completion(field->text());
}

// ---- Duplicate

QString DetailViewController::copyName(int n, const QString& extension, const QString& base) {
  QString name = base + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n));
  if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
  return name;
}

void DetailViewController::duplicateSelectedItems() {
  const FileItemList items = selectedItems();
  if (items.empty() || isSearching()) return;
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (item->url.isLocalFile()) sources.push_back(item->url);
  if (sources.empty()) return;
  const JobPtr job = Job::create(QStringLiteral("Duplicating..."), static_cast<qint64>(sources.size()));
  const bool several = items.size() > 1;
  QPointer<DetailViewController> self(this);
  connect(job.get(), &Job::finished, this, [self, several](const JobResult& result) {
    if (!self) return;
    self->dismissProgressSheet();
    self->reloadFolder();
    if (!result.errors.empty())
      self->showError(QStringLiteral("Could not duplicate %1: %2")
                          .arg(several ? QStringLiteral("one or more items") : QStringLiteral("the item"),
                               result.errors.front().message));
  });
  showJobProgressSheet(job, QStringLiteral("Duplicating..."),
                       QStringLiteral("Processing %1 items...").arg(sources.size()));
  runInBackground([job, sources] {
    JobResult result;
    int done = 0;
    for (const Url& source : sources) {
      if (job->isCancelled()) break;
      job->setProgress(source.lastPathComponent(), static_cast<double>(done) / static_cast<double>(sources.size()));
      const Url folder = source.deletingLastPathComponent();
      const QString name = source.lastPathComponent();
      const QString base = PathString::deletingExtension(name);
      const QString extension = PathString::extension(name);
      const QByteArray partial = nfs::temporarySibling(nfs::encode(folder.toLocalFile()), "partial");
      // Recorded while it is written, so that the next start removes it after a crash.
      const PartialsLedger::Registration registration =
          PartialsLedger::shared().record(nfs::encode(folder.toLocalFile()));
      FileCopier copier(job->progress().get());
      if (!copier.copy(nfs::encode(source.toLocalFile()), partial)) {
        nfs::removeTree(partial, true);
        if (!copier.wasCancelled())
          result.errors.push_back(FileOperationError::make(FileOperationError::Verb::copy, name, copier.failure().code,
                                                           copier.failure().relativePath));
        ++done;
        continue;
      }
      // The first free copy name; one taken between the test and the rename is passed over.
      for (int n = 1;; ++n) {
        const Url target = folder.appendingPathComponent(copyName(n, extension, base));
        const int error = nfs::renameNoReplace(partial, nfs::encode(target.toLocalFile()));
        if (error == 0) {
          result.processed.push_back(target);
          break;
        }
        if (error != EEXIST) {
          nfs::removeTree(partial, true);
          result.errors.push_back(FileOperationError::make(FileOperationError::Verb::copy, name, error));
          break;
        }
      }
      ++done;
    }
    job->finish(std::move(result));
  });
}

}  // namespace korvale
