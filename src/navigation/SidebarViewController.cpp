#include "navigation/SidebarViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "files/model/QuickAccessStore.h"
#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "navigation/SidebarActionHandler.h"
#include "navigation/SidebarCommands.h"
#include "navigation/SidebarDropHandler.h"
#include "navigation/SidebarItemDelegate.h"
#include "navigation/SidebarModel.h"
#include "platform/NativeFileSystem.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "platform/Trash.h"
#include "platform/VolumeMonitor.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

const QString kDivider = QString(QChar(0x2014));

struct StandardFolder {
  QString path;
  QString name;
  QString symbol;
  QColor colour;
};

// The user's standard folders with their names and icons, looked up afresh each time (the XDG
// configuration may change while Korvale runs).
QList<StandardFolder> standardFolders() {
  struct Entry {
    QStandardPaths::StandardLocation location;
    const char* name;
    const char* symbol;
    SystemColor colour;
  };
  static const Entry entries[] = {
      {QStandardPaths::DesktopLocation, "Desktop", "desktopcomputer", SystemColor::teal},
      {QStandardPaths::DocumentsLocation, "Documents", "doc.text", SystemColor::blue},
      {QStandardPaths::DownloadLocation, "Downloads", "arrow.down.circle", SystemColor::green},
      {QStandardPaths::MoviesLocation, "Videos", "film.fill", SystemColor::purple},
      {QStandardPaths::MusicLocation, "Music", "music.note", SystemColor::pink},
      {QStandardPaths::PicturesLocation, "Pictures", "photo", SystemColor::orange},
  };
  const QString home = QDir::cleanPath(QDir::homePath());
  QList<StandardFolder> folders;
  for (const Entry& entry : entries) {
    const QString path = QStandardPaths::writableLocation(entry.location);
    if (path.isEmpty() || QDir::cleanPath(path) == home) continue;
    folders.append({path, QLatin1String(entry.name), QLatin1String(entry.symbol), systemColor(entry.colour)});
  }
  return folders;
}

QIcon sidebarIcon(const QString& symbol, const QColor& colour) {
  // Rebuilds happen on every mount and pin: make each tinted symbol once.
  static QHash<QString, QIcon> cache;
  const QString key = symbol + QLatin1Char('-') + colour.name(QColor::HexArgb);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const QString name = Symbols::exists(symbol) ? symbol : QStringLiteral("folder");
    it = cache.insert(key, Symbols::tintedIcon(name, colour));
  }
  return *it;
}

FileItemPtr structuralRow(const QString& path, const QString& name, const QString& sidebarName, const QString& kind,
                          bool isDirectory = false) {
  return FileItem::make(Url::fromLocalFile(path), name, isDirectory, std::nullopt, kind, std::nullopt, sidebarName,
                        std::nullopt);
}

QString remoteSymbol(const QString& scheme) {
  if (scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps") || scheme == QLatin1String("sftp"))
    return QStringLiteral("server.rack");
  return QStringLiteral("network");
}

// The freedesktop Trash of the home folder.
QString trashFilesPath() {
  return NativeFileSystem::decode(Trash::homeTrashPath() + "/files");
}

QColor statusColour(const ConnectionState& state, const QPalette& palette) {
  switch (state.kind) {
    case ConnectionState::Kind::connected:
      return systemColor(SystemColor::green);
    case ConnectionState::Kind::connecting:
    case ConnectionState::Kind::reconnecting:
      return QColor(255, 204, 0);
    default: {
      QColor grey = labelColor(palette);
      grey.setAlphaF(0.3f);
      return grey;
    }
  }
}

// What the dot tells, in the words of the connection manager's rows.
QString connectionStatusText(const ConnectionState& state) {
  switch (state.kind) {
    case ConnectionState::Kind::connected:
      return QStringLiteral("Connected");
    case ConnectionState::Kind::connecting:
      return QStringLiteral("Connecting\u2026");
    case ConnectionState::Kind::reconnecting:
      return QStringLiteral("Reconnecting (attempt %1)").arg(state.attempt);
    case ConnectionState::Kind::failed:
      return QStringLiteral("Failed: ") + state.reason;
    case ConnectionState::Kind::disconnected:
      break;
  }
  return QStringLiteral("Disconnected");
}

}  // namespace

SidebarViewController::SidebarViewController(QWidget* parent)
    : QWidget(parent),
      commands_(new SidebarCommands(this)),
      dropHandler_(std::make_unique<SidebarDropHandler>(*this, *commands_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outlineView_ = new ForwardingOutlineView(this);
  outlineView_->setAccessibleName(QStringLiteral("Sidebar"));
  outlineView_->forwardingDelegate = dropHandler_.get();
  outlineView_->setHeaderHidden(true);
  outlineView_->setIndentation(ForwardingOutlineView::levelIndentation);
  outlineView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  outlineView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outlineView_->setFrameShape(QFrame::NoFrame);
  outlineView_->setUniformRowHeights(false);
  outlineView_->setMouseTracking(true);
  outlineView_->setAttribute(Qt::WA_Hover);
  outlineView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outlineView_->setItemDelegate(new SidebarItemDelegate(outlineView_));
  model_ = new SidebarModel(this);
  outlineView_->setModel(model_);
  layout->addWidget(outlineView_);

  connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SidebarViewController::selectionChanged);
  connect(outlineView_, &ForwardingOutlineView::reclicked, this, &SidebarViewController::reclicked);
  connect(outlineView_, &ForwardingOutlineView::contextMenuRequested, this, &SidebarViewController::showContextMenu);
  connect(outlineView_, &QTreeView::collapsed, model_, &SidebarModel::rowCollapsed);
  connect(model_, &SidebarModel::childrenLoaded, this, &SidebarViewController::rowsLoaded);
  connect(commands_, &SidebarCommands::remoteConnectionSelected, this,
          &SidebarViewController::remoteConnectionSelected);

  reloadSidebar();

  // Every window's sidebar shows a change of Quick Access at once.
  connect(&QuickAccessStore::shared(), &QuickAccessStore::pathsChanged, this,
          &SidebarViewController::rebuildKeepingSelection);
  VolumeMonitor& volumes = VolumeMonitor::shared();
  connect(&volumes, &VolumeMonitor::volumeMounted, this,
          [this] { QTimer::singleShot(0, this, &SidebarViewController::rebuildKeepingSelection); });
  connect(&volumes, &VolumeMonitor::volumeUnmounted, this,
          [this](const QString& path) { QTimer::singleShot(0, this, [this, path] { removeVolumeRow(path); }); });
  Notifications::observeToggleHiddenFiles(this, [this] {
    rebuildKeepingSelection();
    model_->clearLoadingItems();
  });
  Notifications::observeFileSystemDidUpdate(this, [this](const Url& folder) { refreshFolder(folder); });
  Notifications::observeRemoteConnectionsDidChange(
      this, [this] { QTimer::singleShot(0, this, &SidebarViewController::rebuildKeepingSelection); });
  Notifications::observeRemoteConnectionStateDidChange(this, [this](const QUuid&, const ConnectionState&) {
    QTimer::singleShot(0, this, &SidebarViewController::updateConnectionColors);
  });
  Notifications::observeCloudAccountsDidUpdate(
      this, [this] { QTimer::singleShot(0, this, &SidebarViewController::rebuildKeepingSelection); });
}

SidebarViewController::~SidebarViewController() {
  // The command handler watches the outline view's focus. It goes first: the children die after this
  // destructor, with the QWidget base, and the outline view's end sends it a focus event, which would
  // then be read through a sidebar that is no longer one.
  delete actionHandler_;
}

const FileItemList& SidebarViewController::items() const {
  return model_->items();
}

void SidebarViewController::reloadSidebar() {
  quickAccessPaths_ = QuickAccessStore::shared().paths();
  const bool showHidden = Settings::showsHiddenFiles();
  const QList<StandardFolder> standard = standardFolders();
  FileItemList rows;

  rows.push_back(
      structuralRow(QStringLiteral("/SpacerTop"), QString(), QStringLiteral("SpacerTop"), QStringLiteral("Spacer")));
  FileItemPtr recents = structuralRow(QStringLiteral("/Recents"), QStringLiteral("Recents"), QStringLiteral("Recents"),
                                      QStringLiteral("Smart Folder"));
  recents->cachedIcon = sidebarIcon(QStringLiteral("clock.arrow.circlepath"), systemColor(SystemColor::orange));
  rows.push_back(recents);
  rows.push_back(structuralRow(QStringLiteral("/SpacerBottom"), QString(), QStringLiteral("SpacerBottom"),
                               QStringLiteral("Spacer")));
  rows.push_back(structuralRow(QStringLiteral("/quickaccess"), QStringLiteral("QUICK ACCESS"),
                               QStringLiteral("QUICK ACCESS"), QStringLiteral("Header")));

  for (const QString& path : quickAccessPaths_) {
    QString name = Url::fromLocalFile(path).lastPathComponent();
    QString symbol = QStringLiteral("folder.fill");
    QColor colour = folderSymbolColor();
    for (const StandardFolder& folder : standard) {
      if (folder.path != path) continue;
      name = folder.name;
      symbol = folder.symbol;
      colour = folder.colour;
      break;
    }
    // A pinned folder that is gone (or hidden) has no row now; it stays pinned and comes back
    // when the folder does.
    FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(path), showHidden, name);
    if (!item || !item->isDirectory) continue;
    item->cachedIcon = sidebarIcon(symbol, colour);
    rows.push_back(item);
  }

  // The divider's address is its own: a pinned "/" must not make it part of Quick Access.
  rows.push_back(structuralRow(QStringLiteral("/divider"), kDivider, kDivider, QStringLiteral("Divider")));

  if (CloudServices* cloud = CloudServices::installed()) {
    const std::pair<CloudProvider, QString> drives[] = {{CloudProvider::googleDrive, QStringLiteral("Google Drive")},
                                                        {CloudProvider::oneDrive, QStringLiteral("OneDrive")},
                                                        {CloudProvider::dropbox, QStringLiteral("Dropbox")}};
    for (const auto& [provider, title] : drives) {
      if (!cloud->hasAccessToken(provider)) continue;
      const QString account = cloud->accountID(provider);
      if (account.isEmpty()) continue;
      FileItemPtr item =
          FileItem::fromLocalURL(cloudItemURL(provider, account, QStringLiteral("root|") + title), showHidden, title);
      if (!item) continue;
      item->cachedIcon = sidebarIcon(QStringLiteral("cloud.fill"), systemColor(SystemColor::blue));
      rows.push_back(item);
      if (provider != CloudProvider::googleDrive) continue;
      // Google lists shared drives apart from the user's own files, nowhere inside them: without
      // a row of their own they could not be reached.
      const QString shared = QStringLiteral("Shared Drives");
      if (FileItemPtr sharedRow = FileItem::fromLocalURL(
              cloudItemURL(provider, account, QLatin1String(kGoogleSharedDrivesID) + QLatin1Char('|') + shared),
              showHidden, shared)) {
        sharedRow->cachedIcon = sidebarIcon(QStringLiteral("person.2.fill"), systemColor(SystemColor::blue));
        rows.push_back(sharedRow);
      }
    }
  }

  const Url home = Url::fromLocalFile(QDir::homePath());
  if (FileItemPtr item = FileItem::fromLocalURL(home, true, home.lastPathComponent())) {
    item->cachedIcon = sidebarIcon(QStringLiteral("house"), systemColor(SystemColor::indigo));
    rows.push_back(item);
  }
  // The boot volume: the whole file system.
  if (FileItemPtr item =
          FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/")), true, QStringLiteral("File System"))) {
    item->cachedIcon = sidebarIcon(QStringLiteral("externaldrive"), systemColor(SystemColor::gray));
    rows.push_back(item);
  }
  for (const MountedVolume& volume : VolumeMonitor::shared().volumes()) {
    FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(volume.mountPoint), showHidden);
    if (!item || !item->isDirectory) continue;
    item->cachedIcon = sidebarIcon(QStringLiteral("externaldrive"), systemColor(SystemColor::gray));
    rows.push_back(item);
  }
  const QString trash = trashFilesPath();
  // Made private, as the Trash's own rules and other file managers make it: its items are the user's.
  Trash::ensureHomeTrash();
  if (FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(trash), true, QStringLiteral("Trash"))) {
    item->cachedIcon = sidebarIcon(QStringLiteral("trash"), systemColor(SystemColor::red));
    rows.push_back(item);
  }

  const QList<RemoteServerInfo> servers =
      RemoteServices::installed() ? RemoteServices::installed()->connections() : QList<RemoteServerInfo>();
  if (!servers.isEmpty()) {
    rows.push_back(structuralRow(QStringLiteral("/netdivider"), kDivider, kDivider, QStringLiteral("Divider")));
    rows.push_back(structuralRow(QStringLiteral("/networkheader"), QStringLiteral("NETWORK"), QStringLiteral("NETWORK"),
                                 QStringLiteral("Header")));
    for (const RemoteServerInfo& server : servers) {
      const QString address = QStringLiteral("korvale-remote://") + server.id.toString(QUuid::WithoutBraces).toUpper();
      FileItemPtr item =
          FileItem::make(Url::parse(address), server.displayName.isEmpty() ? server.host : server.displayName, true,
                         std::nullopt, QStringLiteral("Remote Connection"), std::nullopt, address, std::nullopt);
      item->cachedIcon = sidebarIcon(remoteSymbol(server.scheme), systemColor(SystemColor::gray));
      rows.push_back(item);
    }
  }

  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  model_->setShowsHiddenFiles(showHidden);
  model_->setPinnedPaths(quickAccessPaths_);
  model_->setItems(std::move(rows));
  updateConnectionColors();
  reportingSuspended_ = wasSuspended;
}

void SidebarViewController::rebuildKeepingSelection() {
  const FileItemPtr selected = selectedItem();
  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  reloadSidebar();
  if (selected) {
    const QModelIndex index = indexOfRoot(findItem(items(), selected->url.path()));
    if (index.isValid()) outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  reportingSuspended_ = wasSuspended;
}

void SidebarViewController::updateConnectionColors() {
  QHash<QUuid, SidebarModel::ConnectionDot> dots;
  if (RemoteServices* remote = RemoteServices::installed())
    for (const RemoteServerInfo& server : remote->connections())
      dots.insert(server.id, {statusColour(server.state, palette()), connectionStatusText(server.state)});
  model_->setConnectionDots(dots);
}

void SidebarViewController::pinToQuickAccess(const QString& path) {
  QuickAccessStore::shared().pin(path);
}

// ---- Selection ----

FileItemPtr SidebarViewController::itemAtRow(const QModelIndex& index) const {
  return model_->itemAt(index);
}

QModelIndex SidebarViewController::indexOfRoot(const FileItemPtr& item) const {
  if (!item) return {};
  const FileItemList& roots = items();
  for (size_t row = 0; row < roots.size(); ++row)
    if (roots[row] == item) return model_->indexOfRoot(static_cast<int>(row));
  return model_->indexOfItem(item.get());
}

FileItemList SidebarViewController::selectedItems() const {
  QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
    return outlineView_->visualRect(a).top() < outlineView_->visualRect(b).top();
  });
  FileItemList list;
  for (const QModelIndex& index : rows)
    if (FileItemPtr item = model_->itemAt(index)) list.push_back(item);
  return list;
}

FileItemPtr SidebarViewController::selectedItem() const {
  const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
  return rows.size() == 1 ? model_->itemAt(rows.first()) : nullptr;
}

void SidebarViewController::selectItem(const Url& url) {
  // A subfolder row the user chose stays lit while the pane shows its folder.
  const FileItemPtr current = selectedItem();
  if (current && current->url.path() == url.path() && current->url.scheme() == url.scheme()) return;
  selectRoot([&url](const FileItem& item) {
    return SidebarModel::isSelectable(item) && item.url.path() == url.path() && item.url.scheme() == url.scheme();
  });
}

void SidebarViewController::selectConnection(const QUuid& id) {
  const FileItemPtr current = selectedItem();
  if (current && SidebarModel::connectionID(*current) == id) return;
  selectRoot([&id](const FileItem& item) { return SidebarModel::connectionID(item) == id; });
}

void SidebarViewController::selectDriveOf(const Url& url) {
  const auto onDrive = [&url](const FileItem& item) {
    return item.url.scheme() == url.scheme() && item.url.host() == url.host();
  };
  const auto isPlace = [&url](const FileItem& item) {
    return item.url.scheme() == url.scheme() && item.url.path() == url.path();
  };
  const auto listed = std::find_if(items().begin(), items().end(),
                                   [&](const FileItemPtr& item) { return onDrive(*item) && isPlace(*item); });
  if (listed != items().end()) return selectItem(url);
  const FileItemPtr current = selectedItem();
  if (current && onDrive(*current)) return;
  selectRoot([&](const FileItem& item) {
    return onDrive(item) && StorageType::fromUrl(item.url).remoteID == QLatin1String("root");
  });
}

void SidebarViewController::selectRoot(const std::function<bool(const FileItem&)>& shows) {
  // Programmatic selections follow the panes; they are not the user's choice and are not reported.
  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  QModelIndex found;
  const FileItemList& roots = items();
  for (size_t row = 0; row < roots.size(); ++row) {
    if (shows(*roots[row])) {
      found = model_->indexOfRoot(static_cast<int>(row));
      break;
    }
  }
  if (!found.isValid()) {
    outlineView_->selectionModel()->clearSelection();
  } else {
    outlineView_->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    outlineView_->scrollToWhenShown(found);
  }
  reportingSuspended_ = wasSuspended;
}

void SidebarViewController::selectRowOfItem(const FileItemPtr& item) {
  selectItem(item ? item->url : Url());
}

void SidebarViewController::selectionChanged() {
  if (reportingSuspended_) return;
  const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
  // With several rows selected, the row the user touched last counts.
  QModelIndex row = outlineView_->currentIndex();
  if (!rows.contains(row)) row = rows.isEmpty() ? QModelIndex() : rows.first();
  const FileItemPtr item = model_->itemAt(row);
  if (!item) {
    Q_EMIT sidebarDidSelectItem(nullptr);
    return;
  }
  if (const auto id = SidebarModel::connectionID(*item)) {
    Q_EMIT remoteConnectionSelected(*id);
    return;
  }
  const auto kind = SidebarModel::kindOf(*item);
  if (!item->isDirectory && kind != SidebarModel::RowKind::trash && kind != SidebarModel::RowKind::recents) return;
  Q_EMIT sidebarDidSelectItem(item);
}

void SidebarViewController::reclicked(const QModelIndex& index) {
  // The pane may have moved on from the sidebar's place: a second click goes back there.
  const FileItemPtr item = model_->itemAt(index);
  if (!item) return;
  // A server's row names no folder of its own: a second click opens the server as the first did,
  // never its row's address as a folder (which no disk holds).
  if (const auto id = SidebarModel::connectionID(*item)) {
    Q_EMIT remoteConnectionSelected(*id);
    return;
  }
  Q_EMIT sidebarDidSelectItem(item);
}

// ---- Refreshing ----

FileItemPtr SidebarViewController::findItem(const FileItemList& list, const QString& path) {
  const QString target = QDir::cleanPath(path);
  for (const FileItemPtr& item : list) {
    if (item->url.isLocalFile() && QDir::cleanPath(item->url.path()) == target) return item;
    if (item->children)
      if (FileItemPtr found = findItem(*item->children, path)) return found;
  }
  return nullptr;
}

void SidebarViewController::refreshFolder(const Url& folder) {
  if (!folder.isLocalFile()) return;
  const FileItemPtr item = findItem(items(), folder.path());
  if (!item) return;
  invalidateCache(item);
}

void SidebarViewController::invalidateCache(const FileItemPtr& item) {
  if (!item) return;
  const FileItemPtr found = findItem(items(), item->url.path());
  if (!found) return;
  const QModelIndex index = model_->indexOfItem(found.get());
  if (!index.isValid()) return;
  const bool open = outlineView_->isExpanded(index);
  model_->dropChildren(index);
  if (open) model_->fetchMore(index);
}

void SidebarViewController::rowsLoaded(const QModelIndex& folder) {
  // A row opened before its subfolders arrived shows them now, without a second click.
  if (folder.isValid() && outlineView_->isExpanded(folder)) outlineView_->update(folder);
}

void SidebarViewController::removeVolumeRow(const QString& path) {
  const FileItemList& roots = items();
  for (size_t row = 0; row < roots.size(); ++row) {
    if (roots[row]->url.isLocalFile() && roots[row]->url.path() == path) {
      model_->removeRootRow(static_cast<int>(row));
      return;
    }
  }
  rebuildKeepingSelection();
}

// ---- Commands ----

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
  return commands_->clickedRemoteConnectionID();
}

void SidebarViewController::setUndoManager(UndoManager* undoManager) {
  commands_->setUndoManager(undoManager);
}

void SidebarViewController::openRowOnNewSubfolders(const FileItemPtr& item) {
  const QModelIndex index = model_->indexOfItem(item.get());
  if (!index.isValid()) return;
  model_->dropChildren(index);
  outlineView_->expand(index);
  model_->fetchMore(index);
}

void SidebarViewController::leaveEjectedVolume(const QString& path) {
  // Gone: a pane showing it goes to Recents (or home), and its row leaves the sidebar now rather
  // than when the mount table is next read.
  FileItemPtr fallback;
  for (const FileItemPtr& row : items())
    if (SidebarModel::kindOf(*row) == SidebarModel::RowKind::recents) {
      fallback = row;
      break;
    }
  if (!fallback)
    for (const FileItemPtr& row : items())
      if (row->url.isLocalFile() && row->url.path() == QDir::homePath()) {
        fallback = row;
        break;
      }
  const FileItemPtr selected = selectedItem();
  const bool wasOnVolume = selected && selected->url.isLocalFile() &&
                           (selected->url.path() == path || selected->url.path().startsWith(path + QLatin1Char('/')));
  // Taking the selected row out is not a choice of the user's: the fallback below is.
  const bool wasSuspended = reportingSuspended_;
  reportingSuspended_ = true;
  removeVolumeRow(path);
  reportingSuspended_ = wasSuspended;
  if (!wasOnVolume) return;
  if (fallback) {
    selectItem(fallback->url);
    Q_EMIT sidebarDidSelectItem(fallback);
  } else {
    outlineView_->selectionModel()->clearSelection();
    Q_EMIT sidebarDidSelectItem(nullptr);
  }
}

void SidebarViewController::setCommands(CommandRegistry* registry) {
  if (actionHandler_ || !registry) return;
  actionHandler_ = new SidebarActionHandler(*registry, this);
}

void SidebarViewController::setContextMenu(QMenu* menu) {
  contextMenu_ = menu;
  // The chosen command runs after the menu has closed; only then does the clicked row stop counting.
  connect(contextMenu_, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, outlineView_, &ForwardingOutlineView::clearClickedIndex); });
}

}  // namespace korvale

#include "moc_SidebarViewController.cpp"
