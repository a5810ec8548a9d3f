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

void SidebarViewController::buildContextMenu() {
  contextMenu_ = new QMenu(this);
  struct Entry {
    const char* title;
    const char* action;
    QKeySequence key;
    const char* symbol;
  };
  const Entry entries[] = {
      {"Cut", "cut:", QKeySequence::Cut, nullptr},
      {"Copy", "copy:", QKeySequence::Copy, nullptr},
      {"Paste", "paste:", QKeySequence::Paste, nullptr},
      {nullptr, nullptr, {}, nullptr},
      {"Connect", "connectRemoteFromSidebar:", {}, "network"},
      {"Disconnect", "disconnectRemoteFromSidebar:", {}, "network.slash"},
      {nullptr, nullptr, {}, nullptr},
      {"Unpin from Quick Access", "unpinFromQuickAccess:", {}, "pin.slash.fill"},
      {"Eject", "ejectSelectedDrive:", {}, "eject.fill"},
      {nullptr, nullptr, {}, nullptr},
      {"Properties", "showProperties:", {}, nullptr},
  };
  for (const Entry& entry : entries) {
    if (!entry.title) {
      contextMenu_->addSeparator();
      continue;
    }
    QAction* action = contextMenu_->addAction(QString::fromLatin1(entry.title));
    const QString name = QString::fromLatin1(entry.action);
    action->setObjectName(name);
    if (!entry.key.isEmpty()) {
      // Shown as a reminder; the application's own commands own the keys.
      action->setShortcut(entry.key);
      action->setShortcutContext(Qt::WidgetShortcut);
      action->setShortcutVisibleInContextMenu(true);
    }
    if (entry.symbol) action->setIcon(Symbols::icon(QString::fromLatin1(entry.symbol)));
    connect(action, &QAction::triggered, this, [this, name] { perform(name, nullptr); });
  }
  // The chosen command runs after the menu has closed; only then does the clicked row stop counting.
  connect(contextMenu_, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, outlineView_, &ForwardingOutlineView::clearClickedIndex); });
}

QAction* SidebarViewController::menuAction(const QString& action) const {
  for (QAction* item : contextMenu_->actions())
    if (item->objectName() == action) return item;
  return nullptr;
}

void SidebarViewController::validateContextMenu() {
  for (QAction* item : contextMenu_->actions())
    if (!item->isSeparator()) item->setEnabled(validate(item->objectName(), item));
}

void SidebarViewController::showContextMenu(const QModelIndex& clicked, const QPoint& globalPos) {
  Q_UNUSED(clicked);
  validateContextMenu();
  contextMenu_->popup(globalPos);
}

std::optional<QUuid> SidebarViewController::clickedRemoteConnectionID() const {
  QModelIndex row = outlineView_->clickedIndex();
  if (!row.isValid()) {
    const QModelIndexList selected = outlineView_->selectionModel()->selectedRows();
    row = selected.size() == 1 ? selected.first() : QModelIndex();
  }
  const FileItemPtr item = model_->itemAt(row);
  return item ? SidebarModel::connectionID(*item) : std::nullopt;
}

bool SidebarViewController::validate(const QString& action, QAction* item) const {
  const FileItemList selection = selectedItems();
  const FileItemPtr selected = selection.size() == 1 ? selection.front() : nullptr;
  auto show = [item](bool visible) {
    if (item) item->setVisible(visible);
  };

  if (action == QLatin1String("cut:") || action == QLatin1String("copy:")) {
    return !selection.empty() &&
           std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& row) { return isSafeToModify(*row); });
  }
  if (action == QLatin1String("paste:")) {
    if (!selected || !selected->isDirectory) return false;
    const RowKind kind = SidebarModel::kindOf(*selected);
    // Servers are reached through their own providers, not the local copy engine.
    if (kind == RowKind::trash || kind == RowKind::recents || kind == RowKind::connection) return false;
    return !isReadOnlyVolume(*selected) && !FileClipboard::read().urls.empty();
  }
  if (action == QLatin1String("showProperties:")) {
    if (!selected) return false;
    const RowKind kind = SidebarModel::kindOf(*selected);
    // The desktop's properties window knows local files only.
    return kind != RowKind::recents && kind != RowKind::header && selected->url.isLocalFile();
  }
  if (action == QLatin1String("ejectSelectedDrive:")) {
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
  if (action == QLatin1String("unpinFromQuickAccess:")) {
    return selected && selected->isDirectory && quickAccessPaths_.contains(selected->url.path());
  }
  if (action == QLatin1String("selectAll:")) return true;
  if (action == QLatin1String("connectRemoteFromSidebar:") || action == QLatin1String("disconnectRemoteFromSidebar:")) {
    const auto id = clickedRemoteConnectionID();
    if (!id) {
      show(false);
      return false;
    }
    const auto state = stateOf(*id);
    const bool live = state && state->isLive();
    const bool wanted = action == QLatin1String("connectRemoteFromSidebar:") ? !live : live;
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
