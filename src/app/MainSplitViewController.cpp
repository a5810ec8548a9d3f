#include "app/MainSplitViewController.h"

#include <QListView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/RemoteConnectionOpener.h"
#include "browser/DetailView.h"
#include "browser/PaneActionHandler.h"
#include "browser/PaneCommands.h"
#include "browser/ServerCommands.h"
#include "files/seams/CloudTypes.h"
#include "navigation/SidebarCommands.h"
#include "platform/widgets/AfterFirstPaint.h"
#include "tools/BatchRenameViewController.h"
#include "tools/ChecksumRun.h"
#include "tools/ChecksumViewController.h"
#include "tools/DropStackManager.h"

namespace korvale {

namespace {

const QString kRecentsPath = QStringLiteral("/Recents");

// Whether the sidebar row of the pane's folder is found by its path (a folder of the disk).
bool litByPath(const DetailViewController& pane) {
  const FileItemPtr folder = pane.currentFolder();
  return !pane.activeRemoteProvider() && !(folder && isCloudLocation(folder->url));
}

}  // namespace

std::function<DetailViewController*()> MainSplitViewController::paneFactoryForTesting;

MainSplitViewController::MainSplitViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitView_ = new SplitView(Qt::Horizontal, this);
  splitView_->setHandleWidth(1);
  layout->addWidget(splitView_);

  sidebarVC_ = new SidebarViewController;
  connect(sidebarVC_, &SidebarViewController::sidebarDidSelectItem, this,
          &MainSplitViewController::sidebarDidSelectItem);
  connect(sidebarVC_, &SidebarViewController::remoteConnectionSelected, this,
          qOverload<const QUuid&>(&MainSplitViewController::openRemoteConnection));
  // The Trash row's Empty Trash runs in the pane the user works in, with its progress and errors.
  connect(sidebarVC_->commands(), &SidebarCommands::emptyTrashRequested, this, [this] {
    if (activeDetailVC_) activeDetailVC_->commands()->emptyTrash();
  });

  quicklookVC_ = new QuicklookViewController;
  connect(quicklookVC_, &QuicklookViewController::revealInActivePane, this,
          &MainSplitViewController::revealInActivePane);

  dualPaneSplitVC_ = new DualPaneSplitViewController;

  leftDetailVC_ = paneFactoryForTesting ? paneFactoryForTesting() : new DetailViewController;
  connectPane(leftDetailVC_);
  namePane(leftDetailVC_);
  activeDetailVC_ = leftDetailVC_;

  SplitViewItem* left = dualPaneSplitVC_->addItem(leftDetailVC_);
  left->setMinimumThickness(200);
  left->setHoldingPriority(250);
  rightPaneHolder_ = new QWidget;
  auto* holderLayout = new QVBoxLayout(rightPaneHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  holderLayout->setSpacing(0);
  rightPaneSplitItem_ = dualPaneSplitVC_->addItem(rightPaneHolder_);
  rightPaneSplitItem_->setMinimumThickness(200);
  rightPaneSplitItem_->setHoldingPriority(250);
  rightPaneSplitItem_->setCanCollapse(false);
  rightPaneSplitItem_->setCollapsed(true);

  sidebarSplitItem_ = splitView_->addItem(sidebarVC_);
  sidebarSplitItem_->setMinimumThickness(150);
  sidebarSplitItem_->setLeastThickness(kSidebarLeastWidth);
  sidebarSplitItem_->setHoldingPriority(260);
  sidebarSplitItem_->setCanCollapse(false);
  SplitViewItem* panes = splitView_->addItem(dualPaneSplitVC_);
  panes->setMinimumThickness(200);
  panes->setHoldingPriority(200);
  quicklookSplitItem_ = splitView_->addItem(quicklookVC_);
  quicklookSplitItem_->setMinimumThickness(kQuicklookMinimum);
  quicklookSplitItem_->setLeastThickness(kQuicklookLeastWidth);
  quicklookSplitItem_->setHoldingPriority(260);
  quicklookSplitItem_->setCanCollapse(false);
  quicklookSplitItem_->setCollapsed(true);

  splitView_->setPosition(kSidebarWidth, 0);
  connect(splitView_, &SplitView::didResizeSubviews, this, &MainSplitViewController::splitViewDidResizeSubviews);
  // Made before the user can turn two panes on, so that the right pane shows its folder at once.
  AfterFirstPaint::run(this, [this] { makeRightPane(); });
}

DetailViewController* MainSplitViewController::rightDetailVC() {
  makeRightPane();
  return rightDetailVC_;
}

void MainSplitViewController::makeRightPane() {
  if (rightDetailVC_) return;
  rightDetailVC_ = paneFactoryForTesting ? paneFactoryForTesting() : new DetailViewController;
  rightDetailVC_->setRightPane(true);
  connectPane(rightDetailVC_);
  namePane(rightDetailVC_);
  rightDetailVC_->setActive(false);
  if (undoManager_) rightDetailVC_->setUndoManager(undoManager_);
  if (paneActions_) paneActions_->attach(rightDetailVC_);
  rightPaneHolder_->layout()->addWidget(rightDetailVC_);
  // A layout shows a widget added to a visible parent only at the next turn of the event loop.
  if (rightPaneHolder_->isVisible()) rightDetailVC_->show();
  if (rightPaneFolder_) rightDetailVC_->navigateTo(std::exchange(rightPaneFolder_, nullptr), false);
}

void MainSplitViewController::navigateRightPane(const FileItemPtr& item) {
  if (rightDetailVC_)
    rightDetailVC_->navigateTo(item, false);
  else
    rightPaneFolder_ = item;
}

MainSplitViewController::~MainSplitViewController() {
  // The panes outlive nothing that points back here once the split is gone.
  if (leftDetailVC_) disconnect(leftDetailVC_, nullptr, this, nullptr);
  if (rightDetailVC_) disconnect(rightDetailVC_, nullptr, this, nullptr);
  if (sidebarVC_) disconnect(sidebarVC_, nullptr, this, nullptr);
  if (quicklookVC_) disconnect(quicklookVC_, nullptr, this, nullptr);
  disconnect(splitView_, nullptr, this, nullptr);
}

void MainSplitViewController::connectPane(DetailViewController* pane) {
  // The keyboard coming back into the active pane changes nothing: Quick Look keeps what it shows
  // (a selection change reports the item itself, right after).
  connect(pane, &DetailViewController::paneActivated, this, [this, pane] {
    if (pane != activeDetailVC_) setActivePane(pane);
  });
  connect(pane, &DetailViewController::paneDidChangeFolder, this,
          [this, pane](const QString& path) { paneDidChangeFolder(pane, path); });
  pane->setLocalSearchOptions(localSearchOptions_);
  connect(pane, &DetailViewController::localSearchChanged, this, &MainSplitViewController::paneSearchChanged);
  connect(pane, &DetailViewController::paneSelectionDidChange, this,
          [this, pane](const FileItemPtr& item) { paneSelectionDidChange(pane, item); });
  connect(pane->serverCommands(), &ServerCommands::previewFetched, this,
          [this, pane](const FileItemPtr& original, const FileItemPtr& copy) {
            // Only while that file is still the one chosen: a late copy never replaces a newer choice.
            const FileItemPtr selected = pane->selectedItem();
            if (pane == activeDetailVC_ && isQuicklookVisible() && selected && selected->url == original->url)
              feedQuicklook(copy);
          });
  // Space in the list: the Quick Look pane opens on the selection, or closes. The tab's toggle
  // follows through quicklookVisibilityChanged.
  connect(pane->view(), &DetailView::quicklookKeyPressed, this, [this] { toggleQuicklook(); });
  PaneCommands* commands = pane->commands();
  connect(commands, &PaneCommands::addToDropStackRequested, this,
          [](const std::vector<Url>& urls) { DropStackManager::shared().add(urls); });
  connect(commands, &PaneCommands::batchRenameRequested, this, [pane, commands](const FileItemList& items) {
    auto* sheet = new BatchRenameViewController(items, pane);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &BatchRenameViewController::performBatchRename, commands, &PaneCommands::performBatchRename);
    sheet->open();
  });
  connect(commands, &PaneCommands::checksumRequested, this, [pane](const FileItemList& files) {
    auto* sheet = new ChecksumViewController(files, pane);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
  });
  // The folder is compared with the other pane's, each on the side of its pane: from the right
  // pane with the left one, never with the folder it shows itself. The comparison reads the disk:
  // a server's or a drive's folder in the other pane leaves that side to be chosen.
  connect(commands, &PaneCommands::compareWithRightPaneRequested, this, [this, pane](const Url& chosen) {
    const auto shownIn = [](DetailViewController* other) -> std::optional<Url> {
      const FileItemPtr folder = other ? other->currentFolder() : nullptr;
      return folder && folder->url.isLocalFile() ? std::optional<Url>(folder->url) : std::nullopt;
    };
    if (pane->isRightPane())
      Q_EMIT compareFoldersRequested(shownIn(leftDetailVC_), chosen);
    else
      Q_EMIT compareFoldersRequested(chosen, shownIn(rightDetailVC_));
  });
}

void MainSplitViewController::setUndoManager(UndoManager* manager) {
  if (sidebarVC_) sidebarVC_->setUndoManager(manager);
  undoManager_ = manager;
  leftDetailVC_->setUndoManager(manager);
  if (rightDetailVC_) rightDetailVC_->setUndoManager(manager);
}

void MainSplitViewController::setCommands(CommandRegistry* registry, PaneActionHandler* paneActions) {
  if (!registry || !paneActions || paneActions_) return;
  paneActions_ = paneActions;
  paneActions->attach(leftDetailVC_);
  if (rightDetailVC_) paneActions->attach(rightDetailVC_);
  if (sidebarVC_) sidebarVC_->setCommands(registry);
  if (!paneActions->activePane()) claimCommands();
}

void MainSplitViewController::claimCommands() {
  if (paneActions_) paneActions_->setActivePane(activeDetailVC_);
}

void MainSplitViewController::openRemoteConnection(const QUuid& connectionID) {
  openRemoteConnection(connectionID, {});
}

void MainSplitViewController::openRemoteConnection(const QUuid& connectionID,
                                                   std::function<void(bool connected)> outcome) {
  if (!connectionOpener_) connectionOpener_ = new RemoteConnectionOpener(*this);
  connectionOpener_->open(connectionID, std::move(outcome));
}

// ---- Sidebar ----

void MainSplitViewController::sidebarDidSelectItem(const FileItemPtr& item) {
  Q_EMIT sidebarItemWillOpen(item);
  if (!item) {
    leftDetailVC_->navigateTo(nullptr, false);
    if (isQuicklookVisible()) feedQuicklook(nullptr);
    return;
  }
  if (item->url.path() == kRecentsPath) {
    leftDetailVC_->loadRecents();
    selectSidebarRow(item);
  } else {
    navigateLeftPane(item, true);
  }
  if (isQuicklookVisible()) feedQuicklook(item);
}

void MainSplitViewController::selectSidebarRow(const FileItemPtr& item) {
  if (!item || !sidebarVC_) return;
  const QString path = item->url.path();
  for (const FileItemPtr& entry : sidebarVC_->items()) {
    if (entry->url.path() == path) {
      sidebarVC_->selectRowOfItem(entry);
      return;
    }
  }
  // Recents without a Recents row leaves the selection alone; any other place the sidebar does
  // not list clears it.
  if (path == kRecentsPath) return;
  sidebarVC_->selectRowOfItem(item);
}

// ---- Navigation ----

void MainSplitViewController::navigateActivePane(const FileItemPtr& item, bool addToHistory) {
  navigatePane(activeDetailVC_, item, addToHistory);
}

void MainSplitViewController::navigateLeftPane(const FileItemPtr& item, bool addToHistory) {
  navigatePane(leftDetailVC_, item, addToHistory);
}

void MainSplitViewController::navigatePane(DetailViewController* pane, const FileItemPtr& item, bool addToHistory) {
  if (!pane) return;
  pane->navigateTo(item, addToHistory);
}

// Back, Forward and Up are the pane's own; the sidebar follows the folder they show. A server's
// and a drive's rows are lit as the left pane reports its folder (paneDidChangeFolder): their
// paths are no paths of the disk's rows, and a drive's Up arrives later.
void MainSplitViewController::goBack() {
  DetailViewController* pane = activeDetailVC_;
  if (pane && pane->goBack() && litByPath(*pane)) selectSidebarRow(pane->currentFolder());
}

void MainSplitViewController::goForward() {
  DetailViewController* pane = activeDetailVC_;
  if (pane && pane->goForward() && litByPath(*pane)) selectSidebarRow(pane->currentFolder());
}

void MainSplitViewController::goUp() {
  DetailViewController* pane = activeDetailVC_;
  if (pane && pane->goUp() && litByPath(*pane)) selectSidebarRow(pane->currentFolder());
}

// ---- Panes ----

void MainSplitViewController::setActivePane(DetailViewController* pane) {
  if (!pane) return;
  activeDetailVC_ = pane;
  leftDetailVC_->setActive(pane == leftDetailVC_);
  if (rightDetailVC_) rightDetailVC_->setActive(pane == rightDetailVC_);
  // The user works in this tab: its pane is what the commands act on. A pane of a tab out of sight
  // or of a window in the background (a listing there changed its selection) takes nothing.
  if (paneActions_) {
    DetailViewController* target = paneActions_->activePane();
    if (!target || (isVisible() && (window()->isActiveWindow() || target->window() == window()))) claimCommands();
  }
  if (const FileItemPtr folder = pane->currentFolder())
    Q_EMIT folderDidChange(folder->url.path());
  else if (pane->items().empty())
    Q_EMIT folderDidChange(QString());
  if (isQuicklookVisible()) feedQuicklook(pane->selectedItem());
}

void MainSplitViewController::setLocalSearchOptions(std::function<SearchOptions()> options) {
  localSearchOptions_ = std::move(options);
  leftDetailVC_->setLocalSearchOptions(localSearchOptions_);
  if (rightDetailVC_) rightDetailVC_->setLocalSearchOptions(localSearchOptions_);
}

void MainSplitViewController::namePane(DetailViewController* pane) {
  // With two panes a screen reader must tell the lists apart, and say where each one is.
  const QString side = pane == leftDetailVC_ ? QStringLiteral("Left pane") : QStringLiteral("Right pane");
  const FileItemPtr folder = pane->currentFolder();
  const QString name = folder ? side + QStringLiteral(", ") + folder->name : side;
  pane->view()->listView()->setAccessibleName(name);
  pane->view()->iconView()->setAccessibleName(name);
  pane->setPlaceName(side.toLower());
}

void MainSplitViewController::paneDidChangeFolder(DetailViewController* pane, const QString& path) {
  namePane(pane);
  // The sidebar's highlight follows the left pane, so that Home does not stay lit inside Documents,
  // nor Recents on a server. A server's path and a drive's are no paths of the disk: a server's row
  // is its saved connection's, when it has one, and a drive's row its top folder's.
  if (pane == leftDetailVC_ && sidebarVC_) {
    const FileItemPtr folder = pane->currentFolder();
    if (const RemoteFileProviderPtr server = pane->activeRemoteProvider())
      sidebarVC_->selectConnection(server->connectionId());
    else if (folder && isCloudLocation(folder->url))
      sidebarVC_->selectDriveOf(folder->url);
    else if (path == QLatin1String("Recents"))
      sidebarVC_->selectItem(Url::fromLocalFile(kRecentsPath));
    else
      sidebarVC_->selectItem(Url::fromLocalFile(path));
  }
  if (pane == activeDetailVC_) Q_EMIT folderDidChange(path);
}

void MainSplitViewController::paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) {
  if (pane != activeDetailVC_ || !isQuicklookVisible()) return;
  feedQuicklook(item);
  // A server file is shown from a copy the pane fetches (previewFetched).
  if (pane->activeRemoteProvider() && item && !item->isDirectory && !item->url.isLocalFile())
    pane->serverCommands()->preview(item);
}

void MainSplitViewController::revealInActivePane(const Url& url) {
  if (activeDetailVC_) activeDetailVC_->revealItem(url);
}

// ---- Quick Look ----

bool MainSplitViewController::isQuicklookVisible() const {
  return quicklookSplitItem_ && !quicklookSplitItem_->isCollapsed();
}

void MainSplitViewController::feedQuicklook(const FileItemPtr& item) {
  if (quicklookVC_) quicklookVC_->updatePreview(item);
}

bool MainSplitViewController::toggleQuicklook() {
  const bool wasCollapsed = quicklookSplitItem_->isCollapsed();
  if (!wasCollapsed) {
    feedQuicklook(nullptr);
  } else {
    FileItemPtr item = activeDetailVC_ ? activeDetailVC_->selectedItem() : nullptr;
    if (!item && activeDetailVC_) item = activeDetailVC_->currentFolder();
    if (item) feedQuicklook(item);
    if (item && activeDetailVC_->activeRemoteProvider() && !item->isDirectory && !item->url.isLocalFile())
      activeDetailVC_->serverCommands()->preview(item);
    quicklookSplitItem_->setMinimumThickness(kQuicklookOpeningMinimum);
    quicklookSplitItem_->setMaximumThickness(kQuicklookOpeningMaximum);
  }
  quicklookSplitItem_->setCollapsed(!wasCollapsed, /*animated=*/true);
  if (wasCollapsed) {
    QTimer::singleShot(kQuicklookSettleMs, this, [this] {
      quicklookSplitItem_->setMinimumThickness(kQuicklookMinimum);
      quicklookSplitItem_->setMaximumThickness(SplitViewItem::unspecifiedDimension);
    });
  }
  return wasCollapsed;
}

// Each change of the Quick Look pane's collapsed state is reported once, at the first resize that
// shows it.
void MainSplitViewController::splitViewDidResizeSubviews() {
  const bool collapsed = quicklookSplitItem_->isCollapsed();
  if (collapsed == previousQuicklookCollapsedState_) return;
  previousQuicklookCollapsedState_ = collapsed;
  Q_EMIT quicklookVisibilityChanged(!collapsed);
}

}  // namespace korvale

#include "moc_MainSplitViewController.cpp"
