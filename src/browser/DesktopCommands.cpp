#include "browser/DesktopCommands.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "files/model/FinderTags.h"
#include "files/model/QuickAccessStore.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/DesktopApplications.h"
#include "platform/Settings.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Workspace.h"
#include "ui/ApplicationChooser.h"
#include "ui/ItemInfoWindow.h"

namespace korvale {

DesktopCommands::DesktopCommands(QWidget* pane) : QObject(pane), pane_(pane) {}

void DesktopCommands::setUndoManager(UndoManager* manager) {
  undoManager_ = manager;
}

void DesktopCommands::openInTerminal(const FileItemPtr& folder) {
  if (!folder || !folder->url.isLocalFile()) return;
  if (!Workspace::openTerminal(folder->url.toLocalFile(), Settings::value(Settings::terminalApplication)))
    Q_EMIT errorMessage(
        QStringLiteral("Korvale could not open a terminal in \u201C%1\u201D. Please make sure a terminal "
                       "application is installed.")
            .arg(folder->name));
}

void DesktopCommands::toggleTag(const FileItemList& items, const QString& tagName) {
  if (tagName.isEmpty()) return;
  QStringList failures;
  for (const FileItemPtr& entry : items) {
    if (!entry->url.isLocalFile()) continue;
    const bool removing = hasFinderTag(tagName, entry->url);
    if (!(removing ? removeFinderTag(tagName, entry->url) : addFinderTag(tagName, entry->url)))
      failures << tagFailure(entry->name, errno);
  }
  Q_EMIT tagsChanged();
  reportTagFailures(failures);
}

void DesktopCommands::clearTags(const FileItemList& items) {
  QStringList failures;
  for (const FileItemPtr& entry : items) {
    if (entry->url.isLocalFile() && !finderTagNames(entry->url).isEmpty() && !setFinderTagNames({}, entry->url))
      failures << tagFailure(entry->name, errno);
  }
  Q_EMIT tagsChanged();
  reportTagFailures(failures);
}

QString DesktopCommands::tagFailure(const QString& name, int error) {
  // The two reasons a user meets: a file system that keeps no tags (FAT, many network shares) and
  // an item that takes none (a symbolic link) or may not be changed.
  QString reason;
  if (error == ENOTSUP || error == EOPNOTSUPP)
    reason = QStringLiteral("its file system cannot keep tags");
  else if (error == EPERM)
    reason = QStringLiteral("items of this kind cannot keep tags");
  else
    reason = QString::fromLocal8Bit(std::strerror(error));
  return QStringLiteral("\u201C%1\u201D: %2").arg(name, reason);
}

void DesktopCommands::reportTagFailures(const QStringList& failures) {
  if (failures.isEmpty()) return;
  // A tag that did not stick must not look as if it did.
  constexpr qsizetype kShown = 10;
  QString message =
      QStringLiteral("The tags of %1 could not be changed:")
          .arg(failures.size() == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(failures.size()));
  for (qsizetype i = 0; i < failures.size() && i < kShown; ++i) message += QLatin1Char('\n') + failures[i];
  if (failures.size() > kShown) message += QStringLiteral("\n\u2026and %1 more.").arg(failures.size() - kShown);
  Q_EMIT errorMessage(message);
}

void DesktopCommands::pinToQuickAccess(const FileItemPtr& item) {
  if (!item || !item->isDirectory) return;
  const QString path = item->url.path();
  // A folder pinned already stays pinned, and Undo must not take it away: only a new pin is a step.
  if (!QuickAccessStore::shared().pin(path)) return;
  UndoManager* manager = undoManager_;
  if (!manager || manager->isUndoing() || manager->isRedoing()) return;
  registerPinStep(path, QStringLiteral("Pin ") + item->name);
}

void DesktopCommands::registerPinStep(const QString& path, const QString& actionName) {
  // Undo unpins and registers the redo, which pins again and registers this undo once more.
  UndoManager* manager = undoManager_;
  if (!manager) return;
  QPointer<DesktopCommands> self(this);
  manager->beginUndoGrouping();
  manager->registerUndo(this, [self, path, actionName] {
    if (!self) return;
    QuickAccessStore::shared().unpin(path);
    UndoManager* undo = self->undoManager_;
    if (!undo) return;
    undo->registerUndo(self.data(), [self, path, actionName] {
      if (!self) return;
      QuickAccessStore::shared().pin(path);
      self->registerPinStep(path, actionName);
    });
    undo->setActionName(actionName);
  });
  manager->setActionName(actionName);
  manager->endUndoGrouping();
}

void DesktopCommands::showProperties(const FileItemPtr& item) {
  if (!item || !item->url.isLocalFile()) return;
  ItemInfoWindow::showFor(item->url.toLocalFile(), pane_);
}

FileItemList DesktopCommands::checksummable(const FileItemList& items) {
  FileItemList files;
  CloudServices* cloud = CloudServices::installed();
  for (const FileItemPtr& entry : items) {
    if (entry->isDirectory) continue;
    // A cloud file counts only when its downloaded copy is at hand.
    if (isCloudLocation(entry->url) && !(cloud && cloud->cachedFileURL(*entry))) continue;
    files.push_back(entry);
  }
  return files;
}

void DesktopCommands::openWithApplication(const FileItemPtr& item, const QString& desktopId) {
  if (!item || item->isDirectory || desktopId.isEmpty()) return;
  QString path = item->url.toLocalFile();
  if (!item->url.isLocalFile()) {
    CloudServices* cloud = CloudServices::installed();
    const std::optional<Url> cached = cloud ? cloud->cachedFileURL(*item) : std::nullopt;
    if (!cached) return;
    path = cached->toLocalFile();
  }
  for (const DesktopEntry& application : DesktopApplications::installed()) {
    if (application.id() != desktopId) continue;
    if (!Workspace::openFileWithApplication(path, application, Settings::value(Settings::terminalApplication)))
      Q_EMIT errorMessage(
          QStringLiteral("\u201C%1\u201D could not be opened with %2.").arg(item->name, application.name()));
    return;
  }
}

void DesktopCommands::openWithOtherApplication(const FileItemPtr& item) {
  if (!item || item->isDirectory || !item->url.isLocalFile()) return;
  const QString path = item->url.toLocalFile();
  ApplicationChooser chooser(DesktopApplications::installed(), item->name, pane_->window());
  if (chooser.exec() != QDialog::Accepted) return;
  const std::optional<DesktopEntry> application = chooser.chosenApplication();
  if (!application) return;
  if (!Workspace::openFileWithApplication(path, *application, Settings::value(Settings::terminalApplication)))
    Q_EMIT errorMessage(
        QStringLiteral("\u201C%1\u201D could not be opened with %2.").arg(item->name, application->name()));
}

}  // namespace korvale

#include "moc_DesktopCommands.cpp"
