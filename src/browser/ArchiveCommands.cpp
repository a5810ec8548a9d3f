#include "browser/ArchiveCommands.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "browser/PaneProgressSheet.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

QLineEdit* archivePasswordField(QWidget* parent, const QString& placeholder, int width) {
  auto* field = new QLineEdit(parent);
  field->setEchoMode(QLineEdit::Password);
  field->setPlaceholderText(placeholder);
  // A screen reader names a field by its name, not by its placeholder.
  field->setAccessibleName(placeholder);
  field->setFixedWidth(width);
  return field;
}

}  // namespace

ArchiveCommands::ArchiveCommands(QWidget* pane, PaneProgressSheet* progress)
    : QObject(pane), pane_(pane), progress_(progress) {}

std::shared_ptr<ArchiveManager> ArchiveCommands::manager() {
  if (!manager_) manager_ = std::make_shared<ArchiveManager>();
  return manager_;
}

void ArchiveCommands::compress(const FileItemList& items, const FileItemPtr& folder,
                               const ArchiveManager::Format& format) {
  if (items.empty()) return;
  if (!folder) {
    Q_EMIT errorMessage(QStringLiteral("Permission denied."));
    return;
  }
  // In the order selected, each once: the archive is named after the first.
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (std::find(sources.begin(), sources.end(), item->url) == sources.end()) sources.push_back(item->url);
  const Url archive = ArchiveManager::uniqueArchiveURL(sources, folder->url, format);
  watch(manager()->compress(sources, archive, format), {}, QStringLiteral("Preparing\u2026"),
        QStringLiteral("Calculating total files\u2026"));
}

void ArchiveCommands::watch(const JobPtr& job, const Url& archive, const QString& title, const QString& message) {
  // An archive no tool could open goes to the desktop's application for it instead of an error.
  const auto opensInstead = [archive](const JobResult& result) {
    return !archive.isEmpty() && ArchiveManager::opensInsteadOfFailing(result.errors.front());
  };
  connect(job.get(), &Job::finished, this, [this, archive, opensInstead](const JobResult& result) {
    if (!result.errors.empty()) {
      if (opensInstead(result)) Q_EMIT openRequested(archive);
      return;
    }
    Q_EMIT finished(result.processed.empty() ? Url() : result.processed.front());
  });
  if (!progress_) return;
  progress_->track(
      job, title, message,
      [opensInstead](const JobResult& result) {
        return opensInstead(result) ? QString() : result.errors.front().message;
      },
      /*busyAtFirst=*/true);
}

void ArchiveCommands::compressWithPassword(const FileItemList& items, const FileItemPtr& folder) {
  if (items.empty()) return;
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
  if (alert.runModal(pane_->window()) != 0) return;
  // A password is used exactly as typed: blanks are characters of it like any other.
  const QString text = password->text();
  if (text.isEmpty()) {
    Q_EMIT errorMessage(QStringLiteral("Password cannot be empty."));
    return;
  }
  if (confirmation->text() != text) {
    Q_EMIT errorMessage(QStringLiteral("Passwords do not match."));
    return;
  }
  compress(items, folder, ArchiveManager::Format::zipPassword(text));
}

bool ArchiveCommands::extractIfArchive(const FileItemPtr& item, const FileItemPtr& folder) {
  if (!item || item->isDirectory || !item->url.isLocalFile()) return false;
  if (item->url.pathExtension().toLower() == QLatin1String("zip")) {
    extractZip(item, folder);
    return true;
  }
  if (ArchiveManager::archiveFormat(item->url)) {
    extract(item, folder);
    return true;
  }
  return false;
}

void ArchiveCommands::extract(const FileItemPtr& item, const FileItemPtr& folder) {
  if (!folder) return;
  watch(manager()->extract(item->url, folder->url), item->url, QStringLiteral("Extracting\u2026"),
        QStringLiteral("Decompressing %1\u2026").arg(item->name));
}

void ArchiveCommands::extractZip(const FileItemPtr& item, const FileItemPtr& folder) {
  if (!folder) return;
  const Url destination = folder->url;
  QPointer<ArchiveCommands> self(this);
  const auto start = [self, item, destination](const std::optional<QString>& password) {
    if (!self) return;
    self->watch(self->manager()->extractZip(item->url, destination, password), item->url,
                QStringLiteral("Extracting..."), QStringLiteral("Starting extraction process..."));
  };
  ArchiveManager::isPasswordProtected(item->url, [self, start](bool isProtected) {
    runOnMain([self, start, isProtected] {
      if (!self) return;
      if (!isProtected) return start(std::nullopt);
      self->promptPassword([start](const QString& password) { start(password); });
    });
  });
}

void ArchiveCommands::promptPassword(const std::function<void(const QString&)>& completion) {
  Alert alert(QStringLiteral("Password Required"),
              QStringLiteral("The archive is protected. Please enter the password to extract it."),
              {QStringLiteral("Unlock"), QStringLiteral("Cancel")}, Alert::Style::Informational);
  alert.setIconSymbol(QStringLiteral("lock.fill"));
  QLineEdit* field = archivePasswordField(nullptr, QStringLiteral("Password"), 220);
  alert.setAccessoryWidget(field);
  field->setFocus();
  if (alert.runModal(pane_->window()) != 0) return;
  completion(field->text());
}

}  // namespace korvale

#include "moc_ArchiveCommands.cpp"
