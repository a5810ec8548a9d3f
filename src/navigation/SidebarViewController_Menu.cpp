// The sidebar's context menu: which commands a row offers, and Connect and Disconnect of servers.
#include <QAction>
#include <QMenu>
#include <QStorageInfo>
#include <QTimer>

#include "files/operations/FileClipboard.h"
#include "files/seams/RemoteServices.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "platform/Symbols.h"
#include "platform/VolumeMonitor.h"
#include "ui/Commands.h"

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
  const QStorageInfo storage(item.url.path());
  return storage.isValid() && storage.isReadOnly();
}

}  // namespace

QAction* SidebarViewController::menuAction(CommandId command) const {
  if (!contextMenu_) return nullptr;
  for (QAction* item : contextMenu_->actions())
    if (item->objectName() == command.name()) return item;
  return nullptr;
}

void SidebarViewController::showContextMenu(const QModelIndex& clicked, const QPoint& globalPos) {
  Q_UNUSED(clicked);
  if (!contextMenu_) return;
  // The menu's commands act on the sidebar's rows: the sidebar has the focus while it shows.
  outlineView_->setFocus(Qt::PopupFocusReason);
  contextMenu_->popup(globalPos);
}

FileItemList SidebarViewController::menuItems() const {
  // A right-click does not select (choosing a row opens it in the pane): the row under the pointer
  // is what the user pointed at, and the menu's commands act on it, not on the lit row elsewhere.
  const QModelIndex clicked = outlineView_->clickedIndex();
  if (!clicked.isValid() || outlineView_->selectionModel()->isRowSelected(clicked.row(), clicked.parent()))
    return selectedItems();
  if (FileItemPtr item = model_->itemAt(clicked)) return {item};
  return {};
}

FileItemPtr SidebarViewController::menuItem() const {
  const FileItemList rows = menuItems();
  return rows.size() == 1 ? rows.front() : nullptr;
}

std::optional<QUuid> SidebarViewController::clickedRemoteConnectionID() const {
  const FileItemPtr item = menuItem();
  return item ? SidebarModel::connectionID(*item) : std::nullopt;
}

bool SidebarViewController::validateCommand(CommandId action, QAction* item) const {
  const FileItemList selection = menuItems();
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
    return !isReadOnlyVolume(*selected) && !FileClipboard::read().urls.empty();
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
  if (action == Commands::unpinFromQuickAccess) {
    return selected && selected->isDirectory && quickAccessPaths_.contains(selected->url.path());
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

void SidebarViewController::connectRemoteFromSidebar() {
  if (const auto id = clickedRemoteConnectionID()) Q_EMIT remoteConnectionSelected(*id);
}

void SidebarViewController::disconnectRemoteFromSidebar() {
  const auto id = clickedRemoteConnectionID();
  if (!id) return;
  // The services tell everyone the new state; the dots follow that news.
  if (RemoteServices* remote = RemoteServices::installed()) remote->disconnect(*id);
}

}  // namespace korvale
