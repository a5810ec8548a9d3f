#include "app/MainSplitViewController.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/RootViewController.h"

namespace korvale {

namespace {

const QString kRecentsPath = QStringLiteral("/Recents");

// The server path one level up: "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "".
QString parentRemotePath(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QString();
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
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
  sidebarVC_->delegate = this;
  QPointer<MainSplitViewController> weakSelf(this);
  sidebarVC_->onRemoteConnectionSelected = [weakSelf](const QUuid& id) {
    if (weakSelf) weakSelf->openRemoteConnection(id);
  };

  quicklookVC_ = new QuicklookViewController;
  quicklookVC_->delegate = this;

  dualPaneSplitVC_ = new DualPaneSplitViewController;

  auto makePane = [] { return paneFactoryForTesting ? paneFactoryForTesting() : new DetailViewController; };
  leftDetailVC_ = makePane();
  rightDetailVC_ = makePane();
  leftDetailVC_->delegate = this;
  rightDetailVC_->delegate = this;
  activeDetailVC_ = leftDetailVC_;

  SplitViewItem* left = dualPaneSplitVC_->addItem(leftDetailVC_);
  left->setMinimumThickness(200);
  left->setHoldingPriority(250);
  rightPaneSplitItem_ = dualPaneSplitVC_->addItem(rightDetailVC_);
  rightPaneSplitItem_->setMinimumThickness(200);
  rightPaneSplitItem_->setHoldingPriority(250);
  rightPaneSplitItem_->setCanCollapse(false);
  rightPaneSplitItem_->setCollapsed(true);

  sidebarSplitItem_ = splitView_->addItem(sidebarVC_);
  sidebarSplitItem_->setMinimumThickness(150);
  sidebarSplitItem_->setHoldingPriority(260);
  sidebarSplitItem_->setCanCollapse(false);
  SplitViewItem* panes = splitView_->addItem(dualPaneSplitVC_);
  panes->setMinimumThickness(200);
  panes->setHoldingPriority(200);
  quicklookSplitItem_ = splitView_->addItem(quicklookVC_);
  quicklookSplitItem_->setMinimumThickness(kQuicklookMinimum);
  quicklookSplitItem_->setHoldingPriority(260);
  quicklookSplitItem_->setCanCollapse(false);
  quicklookSplitItem_->setCollapsed(true);

  splitView_->setPosition(kSidebarWidth, 0);
  connect(splitView_, &SplitView::didResizeSubviews, this, &MainSplitViewController::splitViewDidResizeSubviews);
}

MainSplitViewController::~MainSplitViewController() {
  // The panes outlive nothing that points back here once the split is gone.
  if (leftDetailVC_) leftDetailVC_->delegate = nullptr;
  if (rightDetailVC_) rightDetailVC_->delegate = nullptr;
  if (sidebarVC_) sidebarVC_->delegate = nullptr;
  if (quicklookVC_) quicklookVC_->delegate = nullptr;
  disconnect(splitView_, nullptr, this, nullptr);
}

void MainSplitViewController::openRemoteConnection(const QUuid&) {}

// ---- Sidebar ----

void MainSplitViewController::sidebarDidSelectItem(const FileItemPtr& item) {
  if (auto* root = qobject_cast<RootViewController*>(parentWidget())) root->clearSearch();
  if (!item) {
    leftDetailVC_->navigateToFolder(nullptr);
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
  pane->navigateToFolder(item);
  if (!addToHistory) return;
  const int last = int(pane->history.size()) - 1;
  if (pane->historyIndex < last) pane->history.resize(size_t(std::max(0, pane->historyIndex + 1)));
  pane->history.push_back(item);
  pane->historyIndex += 1;
}

void MainSplitViewController::showHistoryEntry(DetailViewController* pane, int index) {
  const FileItemPtr entry = pane->history[size_t(index)];
  selectSidebarRow(entry);
  pane->historyIndex = index;
  pane->navigateToFolder(entry);
}

void MainSplitViewController::goBack() {
  DetailViewController* pane = activeDetailVC_;
  if (!pane) return;
  if (pane->activeRemoteProvider()) {
    pane->remoteGoBack();
    return;
  }
  if (pane->historyIndex > 0 && pane->historyIndex - 1 < int(pane->history.size()))
    showHistoryEntry(pane, pane->historyIndex - 1);
}

void MainSplitViewController::goForward() {
  DetailViewController* pane = activeDetailVC_;
  if (!pane || pane->activeRemoteProvider()) return;
  if (pane->historyIndex >= -1 && pane->historyIndex + 1 < int(pane->history.size()))
    showHistoryEntry(pane, pane->historyIndex + 1);
}

void MainSplitViewController::goUp() {
  DetailViewController* pane = activeDetailVC_;
  if (!pane) return;
  if (pane->activeRemoteProvider()) {
    const QString current = pane->activeRemotePath();
    const QString parent = parentRemotePath(current);
    if (parent != current && !parent.isEmpty()) pane->remoteNavigate(parent);
    return;
  }
  const FileItemPtr folder = pane->currentFolder();
  if (!folder) return;
  const Url parentUrl = folder->url.deletingLastPathComponent();
  if (parentUrl == folder->url) return;
  const FileItemPtr parent = FileItem::fromLocalURL(parentUrl);
  if (!parent) return;
  selectSidebarRow(parent);
  navigateActivePane(parent, true);
}

// ---- Panes ----

void MainSplitViewController::setActivePane(DetailViewController* pane) {
  if (!pane) return;
  activeDetailVC_ = pane;
  if (delegate) {
    if (const FileItemPtr folder = pane->currentFolder())
      delegate->folderDidChange(folder->url.path());
    else if (pane->items().empty())
      delegate->folderDidChange(QString());
  }
  if (isQuicklookVisible()) feedQuicklook(pane->selectedItems());
}

void MainSplitViewController::paneDidChangeFolder(DetailViewController* pane, const QString& path) {
  if (pane == activeDetailVC_ && delegate) delegate->folderDidChange(path);
}

void MainSplitViewController::paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) {
  if (pane == activeDetailVC_ && isQuicklookVisible()) feedQuicklook(item);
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
    FileItemPtr item = activeDetailVC_ ? activeDetailVC_->selectedItems() : nullptr;
    if (!item && activeDetailVC_) item = activeDetailVC_->currentFolder();
    if (item) feedQuicklook(item);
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
  if (onQuicklookVisibilityChanged) onQuicklookVisibilityChanged(!collapsed);
}

}  // namespace korvale
