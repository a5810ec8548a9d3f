#include "app/RootViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/NavigationBarLayout.h"
#include "app/ToolbarDropdownButton.h"
#include "app/ToolbarIconButton.h"
#include "app/ToolbarIconToggleButton.h"
#include "app/ToolbarSimpleIconButton.h"
#include "browser/FolderSource.h"
#include "browser/PaneActionHandler.h"
#include "browser/ServerCommands.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/FolderSnapshotToolbarButton.h"
#include "navigation/AddressBarView.h"
#include "navigation/SearchFiltersBarView.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/QuickConnectToolbarButton.h"
#include "remote/RemoteConnectionManager.h"
#include "sync/FolderSyncToolbarButton.h"
#include "tools/DropStackToolbarButton.h"
#include "transfers/TransferStatusBarView.h"
#include "ui/AppTheme.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/Commands.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/SeparatorLine.h"
#include "ui/ToolbarPopoverButton.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

QFrame* makeSeparatorLine() {
  return new SeparatorLine(Qt::Horizontal);
}

std::optional<Url> folderURL(const DetailViewController* pane) {
  if (!pane || !pane->currentFolder()) return std::nullopt;
  return pane->currentFolder()->url;
}

// The folder a pane shows as a side of a new sync: its local folder, its server folder on the
// pane's connection, or its drive folder; SyncEndpoint::none() for a folder no sync can take (the
// list of shared drives); nullopt when it shows no folder.
std::optional<SyncEndpoint> syncSideOf(const DetailViewController* pane) {
  if (!pane || !pane->currentFolder()) return std::nullopt;
  const FileItem& folder = *pane->currentFolder();
  if (folder.url.isLocalFile()) return SyncEndpoint::local(folder.url.toLocalFile());
  if (const RemoteFileProviderPtr provider = pane->activeRemoteProvider())
    return SyncEndpoint::remote(provider->connectionId(), pane->activeRemotePath());
  const StorageType type = StorageType::fromUrl(folder.url);
  if (!type.isCloud() || type.provider == CloudProvider::mockCloud || type.accountID.isEmpty() ||
      type.remoteID == QLatin1String(kGoogleSharedDrivesID))
    return SyncEndpoint::none();
  SyncEndpoint side = SyncEndpoint::cloud(type.provider, type.accountID, type.remoteID);
  if (type.remoteID != QLatin1String("root")) side.shownPath = folder.name;
  return side;
}

// What the address bar shows for the pane's folder (a cloud folder by its name).
std::optional<Url> shownAddressOf(const DetailViewController* pane) {
  if (!pane || !pane->currentFolder()) return std::nullopt;
  return AddressBarView::shownURL(*pane->currentFolder());
}

QRect lerp(const QRect& a, const QRect& b, double t) {
  auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

}  // namespace

RootViewController::RootViewController(QWidget* parent) : QWidget(parent) {
  // The parts of the tab; buildToolbar() puts the bars into the container.
  topBarsContainerView_ = new DynamicBackgroundView(this);
  navGlassVEV_ = new DynamicBackgroundView(topBarsContainerView_);
  navGlassVEV_->hide();
  navLightTintOverlay_ = new DynamicBackgroundView(topBarsContainerView_);
  navLightTintOverlay_->hide();
  middleDividerLine_ = makeSeparatorLine();
  toolbarState_ = new ToolbarState(this);
  mainSplitVC_ = new MainSplitViewController(this);
  transferStatusBar_ = new TransferStatusBarView(this);
  searchOptionsState_ = new SearchOptionsState(this);
  dividerLine_ = makeSeparatorLine();
  navigationBar_ = new DynamicBackgroundView;
  separator1_ = new SeparatorLine(Qt::Vertical);
  separator2_ = new SeparatorLine(Qt::Vertical);
  dropStackSep_ = new SeparatorLine(Qt::Vertical);
  dropStackBtn_ = new DropStackToolbarButton;
  compareBtn_ = new FolderComparisonToolbarButton;
  separator3_ = new SeparatorLine(Qt::Vertical);
  globalHeader_ = new NavigationHeaderView;

  // Top bars, split, transfer bar from top to bottom; the container's height follows its bars.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(topBarsContainerView_);
  column->addWidget(mainSplitVC_, 1);
  column->addWidget(transferStatusBar_);
  topBarsContainerView_->installEventFilter(this);

  connect(mainSplitVC_, &MainSplitViewController::folderDidChange, this, &RootViewController::folderDidChange);
  connect(mainSplitVC_, &MainSplitViewController::quicklookVisibilityChanged, this,
          &RootViewController::quicklookVisibilityChanged);
  // A place chosen in the sidebar is shown whole: the search ends first.
  connect(mainSplitVC_, &MainSplitViewController::sidebarItemWillOpen, this, &RootViewController::clearSearch);
  connect(mainSplitVC_, &MainSplitViewController::compareFoldersRequested, this,
          [this](const std::optional<Url>& left, const std::optional<Url>& right) {
            auto engine = std::make_unique<FolderComparisonEngine>();
            engine->setLeftURL(left);
            engine->setRightURL(right);
            compareBtn_->showComparison(std::move(engine));
          });

  buildToolbar();
  connect(globalHeader_, &NavigationHeaderView::headerGoBack, this, &RootViewController::headerGoBack);
  connect(globalHeader_, &NavigationHeaderView::headerGoForward, this, &RootViewController::headerGoForward);
  connect(globalHeader_, &NavigationHeaderView::headerGoUp, this, &RootViewController::headerGoUp);
  connect(globalHeader_, &NavigationHeaderView::headerSearchChanged, this, &RootViewController::headerSearchChanged);
  connect(globalHeader_, &NavigationHeaderView::headerPathEntered, this, &RootViewController::headerPathEntered);
  // In dual-pane mode each pane searches from its own header; the filter bar serves them too.
  mainSplitVC_->setLocalSearchOptions([state = QPointer<SearchOptionsState>(searchOptionsState_)] {
    return state ? state->options() : SearchOptions{};
  });
  connect(mainSplitVC_, &MainSplitViewController::paneSearchChanged, this, &RootViewController::paneSearchChanged);
  layoutTopBars();
  applyTheme();

  if (const FileItemPtr home =
          FileItem::fromLocalURL(Url::fromLocalFile(QDir::homePath()), Settings::showsHiddenFiles())) {
    mainSplitVC_->leftDetailVC()->navigateTo(home, false);
    mainSplitVC_->navigateRightPane(home);
  }
  restoreToolbarState();
}

RootViewController::~RootViewController() {
  stopTopBarsAnimation();
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  disconnect(mainSplitVC_, nullptr, this, nullptr);
  disconnect(globalHeader_, nullptr, this, nullptr);
}

// ---- Theme ----

void RootViewController::setUndoManager(UndoManager* manager) {
  mainSplitVC_->setUndoManager(manager);
  compareBtn_->setUndoManager(manager);
}

void RootViewController::setCommands(CommandRegistry* registry, PaneActionHandler* paneActions) {
  commands_ = registry;
  paneActions_ = paneActions;
  for (const auto& [button, command] : commandButtons_)
    button->setCommand(registry ? registry->action(command) : nullptr);
  mainSplitVC_->setCommands(registry, paneActions);
}

void RootViewController::claimCommandsIfInFront() {
  // The tab in front of the active window is where the user works; so is the one shown in the
  // window whose pane the commands act on now (a window the desktop has not activated yet).
  if (!paneActions_ || !isVisible()) return;
  const DetailViewController* target = paneActions_->activePane();
  if (window()->isActiveWindow() || !target || target->window() == window()) mainSplitVC_->claimCommands();
}

void RootViewController::applyTheme() {
  const bool glass = AppThemeManager::shared().currentTheme() == AppTheme::glass;
  const bool dark = Appearance::isDark(this);
  topBarsContainerView_->setBgColor(DynamicColor::fixed(glass ? QColor(Qt::transparent) : solidChromeColor(palette())));
  navigationBar_->setBgColor(DynamicColor::role(QPalette::Base));
  if (glass) {
    navGlassVEV_->setBgColor(DynamicColor::fixed(glassMaterialColor(palette())));
    QColor veil(Qt::white);
    veil.setAlphaF(dark ? 0.06f : 0.15f);
    navLightTintOverlay_->setBgColor(DynamicColor::fixed(veil));
  }
  navGlassVEV_->setVisible(glass);
  navLightTintOverlay_->setVisible(glass);
}

void RootViewController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new appearance repaints the bars; once per burst of palette events.
  if (Appearance::isAppearanceChangeEvent(event) && !themePending_) {
    themePending_ = true;
    QTimer::singleShot(0, this, [this] {
      themePending_ = false;
      applyTheme();
    });
  }
}

// ---- Top-bar layout ----

RootViewController::TopBarsGeometry RootViewController::targetTopBarsGeometry() const {
  TopBarsGeometry g;
  const int width = topBarsContainerView_->width();
  const int headerHeight = globalHeader_->heightConstant();
  g.header = QRect(kHeaderInset, kHeaderTop, std::max(0, width - 2 * kHeaderInset), headerHeight);
  // In dual-pane mode there is no tab-wide header: the filter bar opens at the top, above the
  // navigation bar, for the panes' own search fields.
  const int filterTop = navBarAttachedToHeader_ ? kHeaderTop + headerHeight : kNavigationBarTopInDualPane;
  g.filterBar = QRect(0, filterTop, width, filterBarHeight_);
  const int filterBottom = filterTop + filterBarHeight_;
  g.middleDivider = QRect(0, filterBottom + middleDividerTop_, width, kDividerHeight);
  const int navTop = filterBottom;
  g.navigationBar = QRect(0, navTop, width, kNavigationBarHeight);
  g.divider = QRect(0, navTop + kNavigationBarHeight, width, kDividerHeight);
  g.containerHeight = g.divider.bottom() + 1;
  return g;
}

RootViewController::TopBarsGeometry RootViewController::currentTopBarsGeometry() const {
  TopBarsGeometry g;
  g.header = globalHeader_->geometry();
  g.filterBar = filterBarHostingView_->geometry();
  g.middleDivider = middleDividerLine_->geometry();
  g.navigationBar = navigationBar_->geometry();
  g.divider = dividerLine_->geometry();
  g.containerHeight = topBarsContainerView_->minimumHeight();
  return g;
}

void RootViewController::applyTopBarsGeometry(const TopBarsGeometry& g) {
  globalHeader_->setGeometry(g.header);
  filterBarHostingView_->setGeometry(g.filterBar);
  // The filter bar keeps its full height inside its host, which clips it while it opens. Closed, it
  // is hidden too: clipped away it is out of sight, but a screen reader would still read its controls.
  if (filterBar_) {
    filterBar_->setGeometry(0, 0, g.filterBar.width(), kFilterBarHeight);
    filterBar_->setVisible(g.filterBar.height() > 0);
  }
  middleDividerLine_->setGeometry(g.middleDivider);
  navigationBar_->setGeometry(g.navigationBar);
  dividerLine_->setGeometry(g.divider);
  topBarsContainerView_->setFixedHeight(g.containerHeight);
  const QRect all(0, 0, topBarsContainerView_->width(), g.containerHeight);
  navGlassVEV_->setGeometry(all);
  navLightTintOverlay_->setGeometry(all);
}

void RootViewController::stopTopBarsAnimation() {
  if (!topBarsAnimation_) return;
  QVariantAnimation* animation = topBarsAnimation_;
  topBarsAnimation_ = nullptr;
  animation->stop();
  animation->deleteLater();
}

void RootViewController::layoutTopBars(int animationMs, QEasingCurve curve) {
  stopTopBarsAnimation();
  const TopBarsGeometry target = targetTopBarsGeometry();
  if (animationMs <= 0 || !isVisible()) {
    applyTopBarsGeometry(target);
    return;
  }
  animationFrom_ = currentTopBarsGeometry();
  animationTo_ = target;
  topBarsAnimation_ = new QVariantAnimation(this);
  topBarsAnimation_->setDuration(animationMs);
  topBarsAnimation_->setEasingCurve(curve);
  topBarsAnimation_->setStartValue(0.0);
  topBarsAnimation_->setEndValue(1.0);
  connect(topBarsAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (!topBarsAnimation_) return;
    const double t = value.toDouble();
    TopBarsGeometry g;
    g.header = lerp(animationFrom_.header, animationTo_.header, t);
    g.filterBar = lerp(animationFrom_.filterBar, animationTo_.filterBar, t);
    g.middleDivider = lerp(animationFrom_.middleDivider, animationTo_.middleDivider, t);
    g.navigationBar = lerp(animationFrom_.navigationBar, animationTo_.navigationBar, t);
    g.divider = lerp(animationFrom_.divider, animationTo_.divider, t);
    g.containerHeight = int(std::lround(animationFrom_.containerHeight +
                                        (animationTo_.containerHeight - animationFrom_.containerHeight) * t));
    applyTopBarsGeometry(g);
  });
  connect(topBarsAnimation_, &QVariantAnimation::finished, this, [this] {
    stopTopBarsAnimation();
    applyTopBarsGeometry(targetTopBarsGeometry());
  });
  topBarsAnimation_->start();
}

bool RootViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == topBarsContainerView_ && event->type() == QEvent::Resize) {
    // A new width lays the bars out again at once; height changes are the bars' own doing.
    if (topBarsContainerView_->width() != laidOutWidth_) {
      laidOutWidth_ = topBarsContainerView_->width();
      layoutTopBars();
    }
  } else if (watched == watchedWindow_ && event->type() == QEvent::ActivationChange) {
    if (watchedWindow_->isActiveWindow()) claimCommandsIfInFront();
  } else if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
    const bool fullScreen = watchedWindow_->isFullScreen();
    if (fullScreen != windowFullScreen_) {
      windowFullScreen_ = fullScreen;
      if (fullScreen)
        handleWillEnterFullScreen();
      else
        handleDidExitFullScreen();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Coming on screen, full screen ----

void RootViewController::watchWindow(QWidget* window) {
  if (watchedWindow_ == window) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = window;
  if (window) window->installEventFilter(this);
}

// Coming on screen means being placed in a window (a first window, or a new one after the tab was
// moved); a tab shown again after another tab of the same window was in front has not left it.
void RootViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  claimCommandsIfInFront();
  QWidget* w = window();
  if (w == watchedWindow_) return;
  watchWindow(w);
  // A folder listed before the tab was placed in this window could not name the window then.
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC(); pane && pane->currentFolder())
    folderDidChange(pane->currentFolder()->url.path());
  windowFullScreen_ = w->isFullScreen();
  if (windowFullScreen_) handleWillEnterFullScreen();
  QTimer::singleShot(0, this, [this] {
    if (SidebarViewController* sidebar = mainSplitVC_->sidebarVC())
      sidebar->selectItem(Url::fromLocalFile(QDir::homePath()));
    // The keyboard starts where the files are: typed letters find a name, Delete acts on a file the
    // list shows, never on a sidebar row nobody chose.
    focusActivePane();
  });
}

void RootViewController::focusActivePane() {
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC())
    pane->view()->currentView()->setFocus(Qt::OtherFocusReason);
}

void RootViewController::handleWillEnterFullScreen() {
  globalHeader_->setHeight(kFullScreenHeaderHeight);
  middleDividerTop_ = 0;
  layoutTopBars();
}

void RootViewController::handleDidExitFullScreen() {
  globalHeader_->setHeight(kHeaderHeight);
  middleDividerTop_ = kMiddleDividerOffset;
  layoutTopBars();
}

// ---- Keyboard focus ----

QList<QWidget*> RootViewController::focusStops() const {
  QList<QWidget*> stops;
  auto add = [this, &stops](QWidget* widget) {
    if (widget && widget->isVisibleTo(this) && widget->isEnabled()) stops << widget;
  };
  if (SidebarViewController* sidebar = mainSplitVC_->sidebarVC()) add(sidebar->outlineView());
  if (!globalHeader_->isHidden()) {
    add(globalHeader_->pathAddressBar());
    add(mainSplitVC_->leftDetailVC()->view()->outlineView());
    add(globalHeader_->searchField());
    // While a search runs, its filter bar lies right below the box: its pickers come next, in
    // the bar's own order, so that the search can be narrowed without the mouse.
    if (filterBar_ && filterBar_->isVisibleTo(this)) {
      for (QWidget* w = filterBar_->nextInFocusChain(); w && w != filterBar_; w = w->nextInFocusChain())
        if (filterBar_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) add(w);
    }
    return stops;
  }
  // In dual-pane mode each pane has its own header above its list.
  for (DetailViewController* pane : {mainSplitVC_->leftDetailVC(), mainSplitVC_->rightDetailVC()}) {
    NavigationHeaderView* header = pane->localHeader();
    if (header) add(header->pathAddressBar());
    add(pane->view()->outlineView());
    if (header) add(header->searchField());
  }
  return stops;
}

// Tab from anywhere in the tab walks the stops, never the dozen buttons of the bars in between.
bool RootViewController::focusNextPrevChild(bool next) {
  const QList<QWidget*> stops = focusStops();
  if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
  QWidget* focused = QApplication::focusWidget();
  qsizetype at = -1;
  for (qsizetype i = 0; i < stops.size(); ++i)
    if (focused && (stops[i] == focused || stops[i]->isAncestorOf(focused))) at = i;
  qsizetype target = 0;
  if (at < 0)
    target = next ? 0 : stops.size() - 1;
  else
    target = (at + (next ? 1 : stops.size() - 1)) % stops.size();
  // An address bar is reached as its field, the path selected for typing over.
  if (auto* address = qobject_cast<AddressBarView*>(stops[target]))
    address->enterEditMode();
  else
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// ---- Toggles ----

void RootViewController::restoreToolbarState() {
  if (Settings::value(Settings::isDualPaneActive)) toggleDualPaneMode();
  if (Settings::value(Settings::isQuicklookActive)) {
    const bool shown = mainSplitVC_->toggleQuicklook();
    toolbarState_->setQuicklookActive(shown);
    Settings::setValue(Settings::isQuicklookActive, shown);
  }
  // A stored value that is not a Boolean (or a number) counts as true.
  const bool transferBar = Settings::convertibleValue(Settings::isTransferBarEnabled);
  toolbarState_->setTransferBarEnabled(transferBar);
  transferStatusBar_->setUserEnabled(transferBar);
}

void RootViewController::toggleDualPaneMode() {
  // The right pane is in place before it slides in.
  DetailViewController* right = mainSplitVC_->rightDetailVC();
  SplitViewItem* rightPane = mainSplitVC_->rightPaneSplitItem();
  const bool wasCollapsed = rightPane->isCollapsed();
  rightPane->setCollapsed(!wasCollapsed, /*animated=*/true);
  toolbarState_->setDualPaneActive(wasCollapsed);
  Settings::setValue(Settings::isDualPaneActive, wasCollapsed);

  DetailViewController* left = mainSplitVC_->leftDetailVC();
  if (wasCollapsed) {
    globalHeader_->hide();
    middleDividerLine_->hide();
    navBarAttachedToHeader_ = false;
    left->updateHeader(true);
    right->updateHeader(true);
    if (NavigationHeaderView* header = right->localHeader())
      header->pathAddressBar()->updatePath(shownAddressOf(right));
  } else {
    globalHeader_->show();
    middleDividerLine_->show();
    navBarAttachedToHeader_ = true;
    left->updateHeader(false);
    right->updateHeader(false);
    // The right pane is going out of sight: commands, typed paths and the title follow the pane
    // the user can see, and so does the keyboard, rather than a hidden pane's folder and selection.
    if (mainSplitVC_->activeDetailVC() != left) {
      const QWidget* focused = QApplication::focusWidget();
      if (focused && right->isAncestorOf(focused)) left->view()->currentView()->setFocus(Qt::OtherFocusReason);
      mainSplitVC_->setActivePane(left);
    }
    globalHeader_->pathAddressBar()->updatePath(shownAddressOf(left));
    clearSearch();
  }
  layoutTopBars(kTopBarsSlideMs, QEasingCurve::InOutQuad);
}

void RootViewController::toggleQuicklookPane() {
  const bool shown = mainSplitVC_->toggleQuicklook();
  toolbarState_->setQuicklookActive(shown);
  Settings::setValue(Settings::isQuicklookActive, shown);
}

void RootViewController::quicklookVisibilityChanged(bool visible) {
  toolbarState_->setQuicklookActive(visible);
  Settings::setValue(Settings::isQuicklookActive, visible);
}

void RootViewController::toggleTransferBar() {
  const bool enabled = !toolbarState_->isTransferBarEnabled();
  toolbarState_->setTransferBarEnabled(enabled);
  Settings::setValue(Settings::isTransferBarEnabled, enabled);
  transferStatusBar_->setUserEnabled(enabled);
}

// ---- Filter bar and search ----

SearchFiltersBarView* RootViewController::filterBar() {
  if (!filterBar_) {
    filterBar_ = new SearchFiltersBarView(searchOptionsState_, filterBarHostingView_);
    filterBar_->setGeometry(0, 0, filterBarHostingView_->width(), kFilterBarHeight);
    filterBar_->setVisible(filterBarHostingView_->height() > 0);
  }
  return filterBar_;
}

void RootViewController::setFilterBarVisible(bool visible, bool animated) {
  const int target = visible ? kFilterBarHeight : 0;
  if (filterBarHeight_ == target) return;
  if (visible) filterBar();
  filterBarHeight_ = target;
  middleDividerTop_ = visible ? 0 : kMiddleDividerOffset;
  layoutTopBars(animated ? kFilterBarAnimationMs : 0, QEasingCurve::InOutQuad);
}

void RootViewController::updateRegexError(const QString& text, SearchOptions::PatternMode mode) {
  std::optional<QString> error;
  if (mode == SearchOptions::PatternMode::regex && !text.isEmpty()) {
    const QRegularExpression expression(text);
    if (!expression.isValid()) error = expression.errorString();
  }
  searchOptionsState_->setRegexError(error);
}

void RootViewController::headerSearchChanged(const QString& text) {
  const SearchOptions options = searchOptionsState_->options();
  updateRegexError(text, options.patternMode);
  setFilterBarVisible(!text.isEmpty() && !toolbarState_->isDualPaneActive(), true);
  // The search runs even with an invalid pattern; the pane reports what it finds.
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->searchInCurrentFolder(text, options);
}

void RootViewController::searchOptionsChanged(const SearchOptions& options) {
  if (toolbarState_->isDualPaneActive()) {
    // Each pane that searches applies the filters at once (what it types next reads them too).
    for (DetailViewController* pane : {mainSplitVC_->leftDetailVC(), mainSplitVC_->rightDetailVC()}) {
      const QString text = pane->localHeader()->searchState()->text();
      if (text.isEmpty()) continue;
      if (pane == mainSplitVC_->activeDetailVC()) updateRegexError(text, options.patternMode);
      pane->searchInCurrentFolder(text, options);
    }
    return;
  }
  const QString text = globalHeader_->searchState()->text();
  if (text.isEmpty()) return;
  updateRegexError(text, options.patternMode);
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->searchInCurrentFolder(text, options);
}

void RootViewController::paneSearchChanged(const QString& text) {
  if (!toolbarState_->isDualPaneActive()) return;
  updateRegexError(text, searchOptionsState_->options().patternMode);
  // Open while either pane searches: the filters apply to both.
  bool searching = false;
  for (DetailViewController* pane : {mainSplitVC_->leftDetailVC(), mainSplitVC_->rightDetailVC()})
    searching = searching || !pane->localHeader()->searchState()->text().isEmpty();
  setFilterBarVisible(searching, true);
}

void RootViewController::clearSearch() {
  globalHeader_->searchState()->setText(QString());
  setFilterBarVisible(false, true);
  DetailViewController* active = mainSplitVC_->activeDetailVC();
  if (!active) return;
  // A pane's own search box empties with its search, so that it never shows a search that no
  // longer filters the list.
  const auto endSearch = [](DetailViewController* pane) {
    if (NavigationHeaderView* header = pane->localHeader()) header->searchState()->setText(QString());
    pane->searchInCurrentFolder(QString(), SearchOptions{});
  };
  endSearch(active);
  if (toolbarState_->isDualPaneActive())
    endSearch(active == mainSplitVC_->leftDetailVC() ? mainSplitVC_->rightDetailVC() : mainSplitVC_->leftDetailVC());
}

// ---- Header ----

void RootViewController::headerGoBack() {
  clearSearch();
  mainSplitVC_->goBack();
}

void RootViewController::headerGoForward() {
  clearSearch();
  mainSplitVC_->goForward();
}

void RootViewController::headerGoUp() {
  clearSearch();
  mainSplitVC_->goUp();
}

void RootViewController::editLocation() {
  NavigationHeaderView* header = globalHeader_;
  if (header->isHidden()) {
    DetailViewController* pane = mainSplitVC_->activeDetailVC();
    header = pane ? pane->localHeader() : nullptr;
  }
  if (header) header->pathAddressBar()->enterEditMode();
}

void RootViewController::headerPathEntered(const Url& url) {
  // A server folder is the active pane's to find on its server.
  if (FolderSource::kindOf(url) == FolderSource::Kind::server) {
    if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->serverCommands()->openTypedPath(url);
    focusActivePane();
    return;
  }
  const FileItemPtr item = FileItem::fromLocalURL(url, Settings::showsHiddenFiles());
  if (!item) return;
  clearSearch();
  mainSplitVC_->navigateActivePane(item, true);
  // The user goes on in the folder opened, not in the bar that opened it.
  focusActivePane();
}

// ---- Folder changes ----

void RootViewController::folderDidChange(const QString& path) {
  DetailViewController* pane = mainSplitVC_->activeDetailVC();
  // A pane that shows another place has ended its search: the tab's box empties, and the filter bar
  // closes with it, whichever way the pane got there (a folder opened from the results, Back, a key).
  if (pane && !pane->isSearching()) globalHeader_->searchState()->setText(QString());
  if (!toolbarState_->isDualPaneActive()) globalHeader_->pathAddressBar()->updatePath(shownAddressOf(pane));
  // A tab not yet placed in a window has no title to set; its owner is told all the same.
  QWidget* w = window() != this || isVisible() ? window() : nullptr;
  const FileItemPtr folder = pane ? pane->currentFolder() : nullptr;
  if (!folder) {
    if (path != QLatin1String("Recents")) return;
    if (w) {
      w->setWindowTitle(path);
      w->setWindowFilePath(QString());
    }
    Q_EMIT folderNameDidChange(path);
    return;
  }
  if (w) {
    // The desktop draws the title: the folder's name as the pane draws it, its controls shown.
    w->setWindowTitle(WidgetText::shownName(folder->name));
    w->setWindowFilePath(folder->url.isLocalFile() ? folder->url.toLocalFile() : QString());
  }
  Q_EMIT folderNameDidChange(folder->name);
}

// ---- Commands of the navigation bar ----

FolderComparisonToolbarButton::FolderPair RootViewController::comparisonFolders() const {
  // The comparison reads folders of the disk: a pane on a server or a drive leaves its side empty.
  const auto onDisk = [](const std::optional<Url>& url) { return url && url->isLocalFile() ? url : std::nullopt; };
  return {onDisk(folderURL(mainSplitVC_->leftDetailVC())), onDisk(folderURL(mainSplitVC_->rightDetailVC()))};
}

QString RootViewController::shownFolderFor(const QWidget* widget) {
  // A panel opened from the navigation bar is a window of its own whose parent is the bar's button.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const auto* tab = qobject_cast<const RootViewController*>(w);
    if (!tab) continue;
    const DetailViewController* pane = tab->mainSplitVC_ ? tab->mainSplitVC_->activeDetailVC() : nullptr;
    const FileItemPtr folder = pane ? pane->currentFolder() : nullptr;
    return folder && folder->url.isLocalFile() ? folder->url.toLocalFile() : QString();
  }
  return {};
}

void RootViewController::connectQuickConnection(const RemoteConnection& connection, const QString& password,
                                                bool saveAsConnection) {
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  if (manager.isSaved(connection.id)) {
    if (!password.isEmpty())
      if (const std::optional<Error> error = manager.savePassword(password, connection))
        KeychainFailureAlert::passwordNotSaved(*error, this);
    mainSplitVC_->openRemoteConnection(connection.id);
    return;
  }
  // Kept for this run only until it has connected: opening it, its retries and its provider find
  // it (and its password), while nothing reaches the defaults or the keychain. Only then does
  // "Save as connection" save it: an attempt that fails (a wrong password, a typo in the host)
  // leaves nothing behind, and the corrected one is the only one saved.
  if (!manager.connection(connection.id) || !password.isEmpty()) manager.keepForSession(connection, password);
  QPointer<RootViewController> self(this);
  const QUuid id = connection.id;
  mainSplitVC_->openRemoteConnection(id, [self, id, saveAsConnection](bool connected) {
    RemoteConnectionManager& store = RemoteConnectionManager::shared();
    if (!connected) return store.forgetSessionConnection(id);
    if (!saveAsConnection) return;
    if (const std::optional<Error> error = store.saveSessionConnection(id))
      KeychainFailureAlert::passwordNotSaved(*error, self);
  });
}

// ---- The top bars: header, search filter bar, navigation bar with its controls ----
namespace {

constexpr int kBarInset = 16;
constexpr int kGap = 10;
constexpr int kToolGap = 6;
constexpr int kToolSide = 28;
constexpr int kEditSpacing = 4;
constexpr int kSortViewSpacing = 10;

struct MenuEntry {
  const char* title;
  const char* symbol;
};

// An entry of one of the bar's menus: a face of a window command, with the bar's own symbol tinted
// like the bar's buttons.
void addCommandEntry(QMenu* menu, QAction* entry, const char* symbol) {
  entry->setIcon(Symbols::tintedIcon(QString::fromLatin1(symbol), labelColor(menu->palette())));
  entry->setIconVisibleInMenu(true);
  menu->addAction(entry);
}

// An entry of the overflow menu that does what the hidden control's click does: the control's own
// name and symbol, and a click on the control (a popover then opens under the overflow button,
// where the layout keeps the hidden control).
void addOverflowEntry(QMenu* menu, QWidget* control) {
  auto* button = qobject_cast<QAbstractButton*>(control);
  QString symbol;
  if (auto* popover = qobject_cast<ToolbarPopoverButton*>(control)) {
    button = popover->button();
    symbol = popover->symbolName();
  } else if (auto* icon = qobject_cast<ToolbarIconButton*>(control)) {
    symbol = icon->iconName();
  }
  if (!button) return;
  const QString title = button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName();
  QAction* action = menu->addAction(Symbols::icon(symbol), title);
  action->setIconVisibleInMenu(true);
  QObject::connect(action, &QAction::triggered, button, [button = QPointer<QAbstractButton>(button)] {
    if (button) button->click();
  });
}

struct SortEntry {
  MenuEntry entry;
  FolderModel::SortKey key;
};
struct ViewEntry {
  MenuEntry entry;
  DetailView::ViewMode mode;
};
constexpr SortEntry kSortEntries[] = {{{"Name", "text.alignleft"}, FolderModel::SortKey::name},
                                      {{"Date Modified", "calendar"}, FolderModel::SortKey::dateModified},
                                      {{"Type", "doc.text"}, FolderModel::SortKey::kind},
                                      {{"Size", "tray.full"}, FolderModel::SortKey::size}};
constexpr ViewEntry kViewEntries[] = {{{"Details", "list.bullet"}, DetailView::ViewMode::list},
                                      {{"Medium Icons", "square.grid.2x2"}, DetailView::ViewMode::icons},
                                      {{"Large Icons", "square.grid.3x2"}, DetailView::ViewMode::largeIcons}};

}  // namespace

void RootViewController::addSortEntries(QMenu* menu, CommandRegistry& registry) {
  for (const SortEntry& e : kSortEntries)
    addCommandEntry(menu, registry.entry(Commands::sortBy, QString::fromLatin1(e.entry.title), int(e.key), menu),
                    e.entry.symbol);
}

void RootViewController::addViewEntries(QMenu* menu, CommandRegistry& registry) {
  for (const ViewEntry& e : kViewEntries)
    addCommandEntry(menu, registry.entry(Commands::viewAs, QString::fromLatin1(e.entry.title), int(e.mode), menu),
                    e.entry.symbol);
}

void RootViewController::openToolPanel(CommandId command) {
  for (const auto& [button, id] : toolButtons_)
    if (id == command && button) button->click();
}

// The separators are SeparatorLines: they paint themselves in the palette's separator colour.
void RootViewController::styleToolbarSeparator(QWidget* view) {
  view->setParent(navigationBar_);
}

void RootViewController::buildToolbar() {
  QPointer<RootViewController> weakSelf(this);

  QWidget* container = topBarsContainerView_;
  globalHeader_->setParent(container);
  middleDividerLine_->setParent(container);
  middleDividerLine_->hide();
  navigationBar_->setParent(container);
  dividerLine_->setParent(container);

  // Controls that move into the overflow first in a narrow bar have the lowest rank: the tools
  // used now and then before the edit commands, which have menu entries and keys of their own.
  enum Rank {
    kSnapshotRank,
    kSyncRank,
    kCompareRank,
    kDropStackRank,
    kQuickConnectRank,
    kTransferBarRank,
    kRenameRank,
    kPasteRank,
    kCopyRank,
    kCutRank,
    kDeleteRank
  };
  using Group = NavigationBarLayout::Group;
  auto* bar = new NavigationBarLayout(navigationBar_);
  bar->setEdgeInset(kBarInset);
  auto separator = [this, bar](QWidget* view) {
    styleToolbarSeparator(view);
    view->setFixedSize(1, 20);
    bar->addSeparator(view, Group::left, kGap);
  };
  auto compactDropdown = [](ToolbarDropdownButton* button) {
    return [button](bool compact) { button->setShowsTitle(!compact); };
  };

  // Left group.
  auto* newButton = new ToolbarDropdownButton(QStringLiteral("New"), QStringLiteral("plus"), [weakSelf](QMenu* menu) {
    if (!weakSelf || !weakSelf->commands_) return;
    CommandRegistry& r = *weakSelf->commands_;
    addCommandEntry(menu, r.alias(Commands::createNewFolder, QStringLiteral("Folder"), {}, menu, false), "folder");
    addCommandEntry(menu, r.alias(Commands::createNewTextFile, QStringLiteral("Text Document"), {}, menu, false),
                    "doc.plaintext");
    menu->addSeparator();
    addCommandEntry(menu, r.alias(Commands::createLocalShortcut, QStringLiteral("Shortcut"), {}, menu, false),
                    "arrow.triangle.branch");
  });
  bar->addControl(newButton, Group::left, kBarInset, NavigationBarLayout::kStays, compactDropdown(newButton));
  separator(separator1_);

  struct EditCommand {
    const char* symbol;
    const char* tooltip;
    CommandId command;
    Rank rank;
  };
  static constexpr EditCommand editCommands[] = {
      {"scissors", "Cut", Commands::cut, kCutRank},
      {"doc.on.doc", "Copy", Commands::copy, kCopyRank},
      {"doc.on.clipboard", "Paste", Commands::paste, kPasteRank},
      {"character.cursor.ibeam", "Rename", Commands::renameItem, kRenameRank},
      {"trash", "Delete", Commands::deleteSelectedItems, kDeleteRank},
  };
  bool firstEdit = true;
  for (const EditCommand& command : editCommands) {
    auto* button =
        new ToolbarSimpleIconButton(QString::fromLatin1(command.symbol), QString::fromLatin1(command.tooltip), {});
    commandButtons_.emplace_back(button, command.command);
    bar->addControl(button, Group::left, firstEdit ? kGap : kEditSpacing, command.rank);
    firstEdit = false;
  }
  separator(separator2_);

  auto sortMenu = [weakSelf](QMenu* menu) {
    if (weakSelf && weakSelf->commands_) addSortEntries(menu, *weakSelf->commands_);
  };
  auto viewMenu = [weakSelf](QMenu* menu) {
    if (weakSelf && weakSelf->commands_) addViewEntries(menu, *weakSelf->commands_);
  };
  auto* sortButton = new ToolbarDropdownButton(QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"), sortMenu);
  auto* viewButton = new ToolbarDropdownButton(QStringLiteral("View"), QStringLiteral("text.justify"), viewMenu);
  bar->addControl(sortButton, Group::left, kGap, NavigationBarLayout::kStays, compactDropdown(sortButton));
  bar->addControl(viewButton, Group::left, kSortViewSpacing, NavigationBarLayout::kStays, compactDropdown(viewButton));
  separator(separator3_);

  const auto panelOf = [this](ToolbarPopoverButton* tool, CommandId command) {
    toolButtons_.emplace_back(tool->button(), command);
  };
  auto* folderSync = new FolderSyncToolbarButton(navigationBar_);
  panelOf(folderSync, Commands::showFolderSync);
  folderSync->setFixedSize(kToolSide, kToolSide);
  folderSync->paneEndpoints = [weakSelf]() -> FolderSyncToolbarButton::PaneSides {
    if (!weakSelf) return {};
    return {syncSideOf(weakSelf->mainSplitVC_->leftDetailVC()), syncSideOf(weakSelf->mainSplitVC_->rightDetailVC())};
  };
  bar->addControl(folderSync, Group::left, kGap, kSyncRank);
  auto* folderSnapshot = new FolderSnapshotToolbarButton(navigationBar_);
  panelOf(folderSnapshot, Commands::showFolderSnapshot);
  panelOf(dropStackBtn_, Commands::showDropStack);
  panelOf(compareBtn_, Commands::showFolderComparison);
  folderSnapshot->setFixedSize(kToolSide, kToolSide);
  bar->addControl(folderSnapshot, Group::left, kToolGap, kSnapshotRank);

  separator(dropStackSep_);
  dropStackBtn_->setFixedSize(kToolSide, kToolSide);
  bar->addControl(dropStackBtn_, Group::left, kGap, kDropStackRank);
  compareBtn_->setFixedSize(kToolSide, kToolSide);
  compareBtn_->getFolders = [weakSelf]() -> FolderComparisonToolbarButton::FolderPair {
    if (!weakSelf) return {std::nullopt, std::nullopt};
    return weakSelf->comparisonFolders();
  };
  bar->addControl(compareBtn_, Group::left, kToolGap, kCompareRank);

  // What no longer fits waits behind this button.
  auto* overflowButton = new ToolbarDropdownButton(QString(), QStringLiteral("ellipsis"), [bar](QMenu* menu) {
    for (QWidget* widget : bar->overflowedWidgets()) addOverflowEntry(menu, widget);
  });
  overflowButton->setShowsTitle(false);
  overflowButton->setAccessibleName(QStringLiteral("More Tools"));
  overflowButton->setToolTip(QStringLiteral("More Tools"));
  bar->setOverflowButton(overflowButton, kGap);

  // Right group, left to right: Quick Connect, transfer, dual pane, details. Nothing ties it to the
  // left group; the space between them is free.
  ToolbarState* state = toolbarState_;
  auto* dualPaneToggle = new ToolbarIconToggleButton(
      QStringLiteral("square.split.2x1"), QStringLiteral("Toggle Dual Pane"),
      [state] { return state->isDualPaneActive(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleDualPaneMode();
      },
      navigationBar_);
  // Named as the View menu names what it shows: a screen reader's user hears one name for it.
  auto* detailsToggle = new ToolbarIconToggleButton(
      QStringLiteral("sidebar.right"), QStringLiteral("Quick Look"), [state] { return state->isQuicklookActive(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleQuicklookPane();
      },
      navigationBar_);
  auto* transferToggle = new ToolbarIconToggleButton(
      QStringLiteral("arrow.up.arrow.down.circle.fill"), QStringLiteral("Show / Hide Transfer Manager"),
      [state] { return state->isTransferBarEnabled(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleTransferBar();
      },
      navigationBar_);
  // The toggles show whatever the flags say; they read them again when a flag changes.
  connect(state, &ToolbarState::isDualPaneActiveChanged, dualPaneToggle, &ToolbarIconToggleButton::refresh);
  connect(state, &ToolbarState::isQuicklookActiveChanged, detailsToggle, &ToolbarIconToggleButton::refresh);
  connect(state, &ToolbarState::isTransferBarEnabledChanged, transferToggle, &ToolbarIconToggleButton::refresh);

  auto* quickConnect = new QuickConnectToolbarButton(navigationBar_);
  panelOf(quickConnect, Commands::showQuickConnect);
  quickConnect->setFixedSize(kToolSide, kToolSide);
  connect(quickConnect, &QuickConnectToolbarButton::connectRequested, this,
          &RootViewController::connectQuickConnection);
  bar->addControl(quickConnect, Group::right, 0, kQuickConnectRank);
  bar->addControl(transferToggle, Group::right, kGap, kTransferBarRank);
  bar->addControl(dualPaneToggle, Group::right, kGap);
  bar->addControl(detailsToggle, Group::right, kGap);

  // The search filter bar under the header, closed at first; its host clips it while it opens.
  // A start shows it closed, so the bar itself (a dozen controls whose texts are measured) is made
  // when it first opens; it reads the search options from their state then.
  filterBarHostingView_ = new QWidget(container);
  connect(searchOptionsState_, &SearchOptionsState::optionsChanged, this, &RootViewController::searchOptionsChanged);
  filterBarHeight_ = 0;
  middleDividerTop_ = kMiddleDividerOffset;
  navBarAttachedToHeader_ = true;
}

}  // namespace korvale

#include "moc_RootViewController.cpp"
