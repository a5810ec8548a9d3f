#include "browser/ArchiveCommands.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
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

// The items' URLs, each once, in the order selected: an archive is named after the first.
std::vector<Url> archiveSources(const FileItemList& items) {
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (std::find(sources.begin(), sources.end(), item->url) == sources.end()) sources.push_back(item->url);
  return sources;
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
  const std::vector<Url> sources = archiveSources(items);
  const Url archive = ArchiveManager::uniqueArchiveURL(sources, folder->url, format);
  watch(manager()->compress(sources, archive, format), {}, QStringLiteral("Preparing\u2026"),
        QStringLiteral("Calculating total files\u2026"));
}

void ArchiveCommands::watch(const JobPtr& job, const Url& archive, const QString& title, const QString& message,
                            bool asksAgainForPassword) {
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
      [opensInstead, asksAgainForPassword](const JobResult& result) {
        const bool askedAgain = asksAgainForPassword && ArchiveManager::isIncorrectPassword(result.errors.front());
        return opensInstead(result) || askedAgain ? QString() : result.errors.front().message;
      },
      /*busyAtFirst=*/true);
}

void ArchiveCommands::compressWithPassword(const FileItemList& items, const FileItemPtr& folder) {
  if (items.empty()) return;
  // The archive the password protects, named as it will be made.
  const QString archive = folder ? ArchiveManager::uniqueArchiveURL(archiveSources(items), folder->url,
                                                                    ArchiveManager::Format::zipPassword(QString()))
                                       .lastPathComponent()
                                 : QString();
  const QString request = archive.isEmpty()
                              ? QStringLiteral("Enter a password to protect the ZIP archive.")
                              : QStringLiteral("Enter a password to protect \u201C%1\u201D.").arg(archive);
  // A refused password asks again with what was typed, so that a slip in the second field costs
  // one field, not both.
  QString typed;
  QString confirmed;
  QString problem;
  while (true) {
    Alert alert(QStringLiteral("Create ZIP with Password"),
                problem.isEmpty() ? request : problem + QLatin1Char(' ') + request,
                {QStringLiteral("Create"), QStringLiteral("Cancel")});
    // A password prompt, not a warning: the padlock a desktop shows when it asks for one.
    alert.setIconSymbol(QStringLiteral("lock.fill"));
    auto* fields = new QWidget;
    auto* layout = new QVBoxLayout(fields);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLineEdit* password = archivePasswordField(fields, QStringLiteral("Password"), 260);
    QLineEdit* confirmation = archivePasswordField(fields, QStringLiteral("Confirm Password"), 260);
    password->setText(typed);
    confirmation->setText(confirmed);
    layout->addWidget(password);
    layout->addWidget(confirmation);
    alert.setAccessoryWidget(fields);
    // After a mismatch the second field is typed again, over what it held.
    QLineEdit* first = !typed.isEmpty() && confirmed != typed ? confirmation : password;
    first->selectAll();
    first->setFocus();
    if (alert.runModal(pane_->window()) != 0) return;
    // A password is used exactly as typed: blanks are characters of it like any other.
    typed = password->text();
    confirmed = confirmation->text();
    if (typed.isEmpty())
      problem = QStringLiteral("Password cannot be empty.");
    else if (confirmed != typed)
      problem = QStringLiteral("Passwords do not match.");
    else
      break;
  }
  compress(items, folder, ArchiveManager::Format::zipPassword(typed));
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
  ArchiveManager::isPasswordProtected(item->url, [self, item, destination](bool isProtected) {
    runOnMain([self, item, destination, isProtected] {
      if (!self) return;
      if (!isProtected) return self->startZipExtraction(item, destination, std::nullopt);
      self->promptPassword(
          [self, item, destination](const QString& password) {
            if (self) self->startZipExtraction(item, destination, password);
          },
          item->name);
    });
  });
}

void ArchiveCommands::startZipExtraction(const FileItemPtr& item, const Url& destination,
                                         const std::optional<QString>& password) {
  const JobPtr job = manager()->extractZip(item->url, destination, password);
  if (password) {
    // A wrong password is asked again, with what was typed and the archive named, rather than
    // ending the extraction in an error.
    QPointer<ArchiveCommands> self(this);
    connect(job.get(), &Job::finished, this, [self, item, destination, typed = *password](const JobResult& result) {
      if (!self || result.errors.empty() || !ArchiveManager::isIncorrectPassword(result.errors.front())) return;
      // After the sheet has gone: the prompt is never shown over it.
      QTimer::singleShot(0, self.data(), [self, item, destination, typed] {
        if (!self) return;
        self->promptPassword(
            [self, item, destination](const QString& another) {
              if (self) self->startZipExtraction(item, destination, another);
            },
            item->name, typed);
      });
    });
  }
  watch(job, item->url, QStringLiteral("Extracting..."), QStringLiteral("Starting extraction process..."),
        password.has_value());
}

void ArchiveCommands::promptPassword(const std::function<void(const QString&)>& completion, const QString& archive,
                                     const std::optional<QString>& refused) {
  QString informative = QStringLiteral("The archive is protected. Please enter the password to extract it.");
  if (refused)
    informative = QStringLiteral("The password for \u201C%1\u201D is incorrect. Please try again.").arg(archive);
  else if (!archive.isEmpty())
    informative = QStringLiteral("\u201C%1\u201D is protected. Please enter the password to extract it.").arg(archive);
  Alert alert(QStringLiteral("Password Required"), informative, {QStringLiteral("Unlock"), QStringLiteral("Cancel")},
              Alert::Style::Informational);
  alert.setIconSymbol(QStringLiteral("lock.fill"));
  QLineEdit* field = archivePasswordField(nullptr, QStringLiteral("Password"), 220);
  // What was typed stays, selected: typed over at once, or mended where a key slipped.
  if (refused) field->setText(*refused);
  field->selectAll();
  alert.setAccessoryWidget(field);
  field->setFocus();
  if (alert.runModal(pane_->window()) != 0) return;
  completion(field->text());
}

}  // namespace korvale

#include "moc_ArchiveCommands.cpp"
