#include "navigation/SidebarCommands.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>

#include "files/model/QuickAccessStore.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/RemoteServices.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/VolumeMonitor.h"
#include "platform/widgets/Alert.h"
#include "ui/Commands.h"
#include "ui/ConflictQuestion.h"
#include "ui/ItemInfoWindow.h"
#include "ui/JobTracker.h"

namespace korvale {

namespace {

using RowKind = SidebarModel::RowKind;

std::optional<ConnectionState> stateOf(const QUuid& id) {
  if (RemoteServices* remote = RemoteServices::installed())
    for (const RemoteServerInfo& server : remote->connections())
      if (server.id == id) return server.state;
  return std::nullopt;
}

bool isReadOnlyVolume(const FileItem& item) {
  if (!item.url.isLocalFile()) return false;
  const PathStorage storage = VolumeMonitor::shared().storageOf(item.url.path());
  return storage.valid && storage.readOnly;
}

}  // namespace

SidebarCommands::SidebarCommands(SidebarViewController* sidebar)
    : QObject(sidebar), sidebar_(sidebar), fileCommands_(new LocalFileCommands(this)) {
  // Paste is checked at every change of a pane while the sidebar has the focus, and each read of
  // the clipboard asks the display server who owns it: what it holds is read at the first check and
  // kept until it changes, here or in another program.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { clipboardHasFiles_.reset(); });
}

bool SidebarCommands::isSafeToModify(const FileItem& item) {
  const RowKind kind = SidebarModel::kindOf(item);
  if (kind != RowKind::place) {
    // Recents, headers, dividers and spacers are not files; the Trash folder and a server's
    // address are not something to move or copy as a whole.
    return false;
  }
  if (isCloudLocation(item.url)) {
    // The top of a cloud drive ("root", or "root|<name>" for its sidebar row) stays where it is,
    // and so does the folder of Google's shared drives, which is no folder of the drive.
    const StorageType storage = StorageType::fromUrl(item.url);
    return !(storage.isCloud() &&
             (storage.remoteID == QLatin1String("root") || storage.remoteID == QLatin1String(kGoogleSharedDrivesID)));
  }
  if (!item.url.isLocalFile()) return false;
  const QString path = item.url.path();
  if (path == QLatin1String("/")) return false;
  if (VolumeMonitor::shared().isVolume(path)) return false;
  const PathStorage storage = VolumeMonitor::shared().storageOf(path);
  if (storage.valid && QDir::cleanPath(storage.rootPath) == QDir::cleanPath(path)) return false;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  if (!canonical.isEmpty() && canonical == home) return false;
  return true;
}

bool SidebarCommands::acceptsFiles(const FileItem& item) {
  if (!item.isDirectory) return false;
  const RowKind kind = SidebarModel::kindOf(item);
  return kind != RowKind::trash && kind != RowKind::recents && kind != RowKind::connection && kind != RowKind::header &&
         kind != RowKind::divider;
}

void SidebarCommands::setUndoManager(UndoManager* undoManager) {
  fileCommands_->setUndoManager(undoManager);
}

void SidebarCommands::cut() {
  const FileItemList selection = sidebar_->menuItems();
  if (selection.empty() ||
      !std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& item) { return isSafeToModify(*item); }))
    return;
  const std::vector<Url> urls = LocalFileCommands::urlsOf(selection);
  // A cut is a move to come: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(QList<Url>(urls.begin(), urls.end()), QStringLiteral("move"), sidebar_)) return;
  LocalFileCommands::writeClipboard(urls, true);
}

void SidebarCommands::copy() {
  const FileItemList selection = sidebar_->menuItems();
  if (selection.empty() ||
      !std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& item) { return isSafeToModify(*item); }))
    return;
  LocalFileCommands::writeClipboard(LocalFileCommands::urlsOf(selection), false);
}

void SidebarCommands::paste() {
  const FileItemPtr destination = sidebar_->menuItem();
  if (!destination || !acceptsFiles(*destination)) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  watchFileRun(fileCommands_->paste(destination->url), destination, contents.cut, contents.urls.size());
}

void SidebarCommands::moveInto(const std::vector<Url>& urls, const FileItemPtr& destination) {
  watchFileRun(fileCommands_->copyOrMove(urls, destination->url, true), destination, true, urls.size());
}

void SidebarCommands::watchFileRun(const JobPtr& job, const FileItemPtr& destination, bool move, size_t count) {
  if (!job) return;
  ConflictQuestion::answerConflicts(job, ConflictQuestion::Form::folderRow, sidebar_);
  connect(job.get(), &Job::finished, this, [this, destination] { sidebar_->openRowOnNewSubfolders(destination); });
  JobTracker::track(job, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
                    QStringLiteral("Processing ") + QString::number(count) + QStringLiteral(" items..."),
                    sidebar_->window(), [move](const JobResult& result) {
                      QStringList lines;
                      for (const Error& error : result.errors) lines << error.message;
                      return QStringLiteral("Could not ") + (move ? QStringLiteral("move") : QStringLiteral("copy")) +
                             QStringLiteral(" some items:\n") + lines.join(QLatin1Char('\n'));
                    });
}

void SidebarCommands::showErrorAlert(const QString& message) {
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(sidebar_);
}

void SidebarCommands::showProperties() {
  const FileItemPtr item = sidebar_->menuItem();
  if (!item || !item->url.isLocalFile()) return;
  const auto kind = SidebarModel::kindOf(*item);
  if (kind == SidebarModel::RowKind::recents || kind == SidebarModel::RowKind::header) return;
  ItemInfoWindow::showFor(item->url.path(), sidebar_);
}

void SidebarCommands::ejectSelectedDrive() {
  const FileItemPtr item = sidebar_->menuItem();
  if (!item || !item->url.isLocalFile()) return;
  const QString path = item->url.path();
  const QString displayName = item->sidebarName.value_or(item->name);
  VolumeMonitor& volumes = VolumeMonitor::shared();
  if (!volumes.isVolume(path) || !volumes.ejector().isEjectable(path)) return;
  QPointer<SidebarCommands> self(this);
  volumes.ejector().eject(path, [self, path, displayName](const QString& failure) {
    if (!self) return;
    if (!failure.isEmpty()) {
      // The volume is still there and so is the pane on it: nothing moves.
      self->showErrorAlert(QStringLiteral("Could not eject \u201C") + displayName +
                           QStringLiteral("\u201D.\nIt might be in use by another application."));
      return;
    }
    self->sidebar_->leaveEjectedVolume(path);
  });
}

void SidebarCommands::unpinFromQuickAccess() {
  const FileItemPtr item = sidebar_->menuItem();
  if (!item || !item->isDirectory) {
    showErrorAlert(QStringLiteral("Only pinned folders can be unpinned."));
    return;
  }
  // Every copy goes; the store tells every sidebar.
  QuickAccessStore::shared().unpin(item->url.path());
}

std::optional<QUuid> SidebarCommands::clickedRemoteConnectionID() const {
  const FileItemPtr item = sidebar_->menuItem();
  return item ? SidebarModel::connectionID(*item) : std::nullopt;
}

bool SidebarCommands::validateCommand(CommandId action, QAction* item) const {
  const FileItemList selection = sidebar_->menuItems();
  const FileItemPtr selected = selection.size() == 1 ? selection.front() : nullptr;
  auto show = [item](bool visible) {
    if (item) item->setVisible(visible);
  };

  if (action == Commands::cut || action == Commands::copy) {
    return !selection.empty() &&
           std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& row) { return isSafeToModify(*row); });
  }
  if (action == Commands::paste) {
    if (!selected || !selected->isDirectory) return false;
    const RowKind kind = SidebarModel::kindOf(*selected);
    // Servers are reached through their own providers, not the local copy engine.
    if (kind == RowKind::trash || kind == RowKind::recents || kind == RowKind::connection) return false;
    if (isReadOnlyVolume(*selected)) return false;
    if (!clipboardHasFiles_) clipboardHasFiles_ = !FileClipboard::read().urls.empty();
    return *clipboardHasFiles_;
  }
  if (action == Commands::showProperties) {
    if (!selected) return false;
    const RowKind kind = SidebarModel::kindOf(*selected);
    // The desktop's properties window knows local files only.
    return kind != RowKind::recents && kind != RowKind::header && selected->url.isLocalFile();
  }
  if (action == Commands::ejectSelectedDrive) {
    if (item) item->setText(QStringLiteral("Eject"));
    show(false);
    if (!selected || !selected->url.isLocalFile()) return false;
    VolumeMonitor& volumes = VolumeMonitor::shared();
    if (!volumes.isVolume(selected->url.path()) || !volumes.ejector().isEjectable(selected->url.path())) return false;
    show(true);
    if (item)
      item->setText(QStringLiteral("Eject \u201C") + selected->sidebarName.value_or(selected->name) +
                    QStringLiteral("\u201D"));
    return true;
  }
  if (action == Commands::emptyTrash) {
    const bool trash = selected && SidebarModel::kindOf(*selected) == RowKind::trash;
    show(trash);
    return trash;
  }
  if (action == Commands::unpinFromQuickAccess) {
    return selected && selected->isDirectory && sidebar_->quickAccessPaths().contains(selected->url.path());
  }
  if (action == Commands::connectRemoteFromSidebar || action == Commands::disconnectRemoteFromSidebar) {
    const auto id = clickedRemoteConnectionID();
    if (!id) {
      show(false);
      return false;
    }
    const auto state = stateOf(*id);
    const bool live = state && state->isLive();
    const bool wanted = action == Commands::connectRemoteFromSidebar ? !live : live;
    show(wanted);
    return wanted;
  }
  return true;
}

void SidebarCommands::connectRemoteFromSidebar() {
  if (const auto id = clickedRemoteConnectionID()) Q_EMIT remoteConnectionSelected(*id);
}

void SidebarCommands::disconnectRemoteFromSidebar() {
  const auto id = clickedRemoteConnectionID();
  if (!id) return;
  // The services tell everyone the new state; the dots follow that news.
  if (RemoteServices* remote = RemoteServices::installed()) remote->disconnect(*id);
}

void SidebarCommands::emptyTrash() {
  Q_EMIT emptyTrashRequested();
}

}  // namespace korvale
