#include "app/RootViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "compare/FolderComparisonEngine.h"
#include "navigation/SearchFiltersBarView.h"
#include "platform/Settings.h"
#include "remote/KeychainFailureAlert.h"
#include "remote/RemoteConnectionManager.h"
#include "tools/DropStackToolbarButton.h"
#include "transfers/TransferStatusBarView.h"
#include "ui/AppTheme.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/SeparatorLine.h"

namespace korvale {

namespace {

QFrame* makeSeparatorLine() {
  return new SeparatorLine(Qt::Horizontal);
}

std::optional<Url> folderURL(const DetailViewController* pane) {
  if (!pane || !pane->currentFolder()) return std::nullopt;
  return pane->currentFolder()->url;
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
          [this](const Url& left, const std::optional<Url>& right) {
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
  layoutTopBars();
  applyTheme();

  if (const FileItemPtr home =
          FileItem::fromLocalURL(Url::fromLocalFile(QDir::homePath()), Settings::showsHiddenFiles())) {
    mainSplitVC_->leftDetailVC()->navigateToFolder(home);
    mainSplitVC_->rightDetailVC()->navigateToFolder(home);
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
  const int filterTop = kHeaderTop + headerHeight;
  g.filterBar = QRect(0, filterTop, width, filterBarHeight_);
  const int filterBottom = filterTop + filterBarHeight_;
  g.middleDivider = QRect(0, filterBottom + middleDividerTop_, width, kDividerHeight);
  const int navTop = navBarAttachedToHeader_ ? filterBottom : kNavigationBarTopInDualPane;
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
  // The filter bar keeps its full height inside its host, which clips it while it opens.
  filterBar_->setGeometry(0, 0, g.filterBar.width(), kFilterBarHeight);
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
  QWidget* w = window();
  if (w == watchedWindow_) return;
  watchWindow(w);
  windowFullScreen_ = w->isFullScreen();
  if (windowFullScreen_) handleWillEnterFullScreen();
  QTimer::singleShot(0, this, [this] {
    SidebarViewController* sidebar = mainSplitVC_->sidebarVC();
    if (!sidebar) return;
    sidebar->selectItem(Url::fromLocalFile(QDir::homePath()));
    sidebar->outlineView()->setFocus(Qt::OtherFocusReason);
  });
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
  DetailViewController* left = mainSplitVC_->leftDetailVC();
  DetailViewController* right = mainSplitVC_->rightDetailVC();
  add(left->outlineView());
  if (!mainSplitVC_->rightPaneSplitItem()->isCollapsed()) add(right->outlineView());
  if (!globalHeader_->isHidden()) {
    add(globalHeader_->searchField());
  } else if (DetailViewController* active = mainSplitVC_->activeDetailVC()) {
    // In dual-pane mode each pane has its own header; the active pane's search box is the stop.
    if (NavigationHeaderView* header = active->localHeader()) add(header->searchField());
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
  SplitViewItem* rightPane = mainSplitVC_->rightPaneSplitItem();
  const bool wasCollapsed = rightPane->isCollapsed();
  rightPane->setCollapsed(!wasCollapsed, /*animated=*/true);
  toolbarState_->setDualPaneActive(wasCollapsed);
  Settings::setValue(Settings::isDualPaneActive, wasCollapsed);

  DetailViewController* left = mainSplitVC_->leftDetailVC();
  DetailViewController* right = mainSplitVC_->rightDetailVC();
  if (wasCollapsed) {
    globalHeader_->hide();
    filterBarHostingView_->hide();
    middleDividerLine_->hide();
    navBarAttachedToHeader_ = false;
    left->updateHeader(true);
    right->updateHeader(true);
    if (NavigationHeaderView* header = right->localHeader()) header->pathAddressBar()->updatePath(folderURL(right));
  } else {
    globalHeader_->show();
    filterBarHostingView_->show();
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
    globalHeader_->pathAddressBar()->updatePath(folderURL(left));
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

void RootViewController::setFilterBarVisible(bool visible, bool animated) {
  const int target = visible ? kFilterBarHeight : 0;
  if (filterBarHeight_ == target) return;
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
  const QString text = globalHeader_->searchState()->text();
  if (text.isEmpty()) return;
  updateRegexError(text, options.patternMode);
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->searchInCurrentFolder(text, options);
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

void RootViewController::headerPathEntered(const Url& url) {
  const FileItemPtr item = FileItem::fromLocalURL(url, Settings::showsHiddenFiles());
  if (!item) return;
  clearSearch();
  mainSplitVC_->navigateActivePane(item, true);
}

// ---- Folder changes ----

void RootViewController::folderDidChange(const QString& path) {
  DetailViewController* pane = mainSplitVC_->activeDetailVC();
  if (!toolbarState_->isDualPaneActive()) globalHeader_->pathAddressBar()->updatePath(folderURL(pane));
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
    w->setWindowTitle(folder->name);
    w->setWindowFilePath(folder->url.isLocalFile() ? folder->url.toLocalFile() : QString());
  }
  Q_EMIT folderNameDidChange(folder->name);
}

// ---- Commands of the navigation bar ----

void RootViewController::performOnActivePane(const QString& action) {
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->perform(action, nullptr);
}

void RootViewController::createNewShortcut() {
  DetailViewController* pane = mainSplitVC_->activeDetailVC();
  if (!pane) return;
  pane->perform(
      pane->activeRemoteProvider() ? QStringLiteral("createSymlinkAction:") : QStringLiteral("createLocalShortcut:"),
      nullptr);
}

void RootViewController::sortActivePane(FolderModel::SortKey key) {
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->setSortKey(key);
}

void RootViewController::setActivePaneViewMode(DetailView::ViewMode mode) {
  if (DetailViewController* pane = mainSplitVC_->activeDetailVC()) pane->setViewMode(mode);
}

FolderComparisonToolbarButton::FolderPair RootViewController::comparisonFolders() const {
  return {folderURL(mainSplitVC_->leftDetailVC()), folderURL(mainSplitVC_->rightDetailVC())};
}

void RootViewController::connectQuickConnection(const RemoteConnection& connection, const QString& password,
                                                bool saveAsConnection) {
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  if (saveAsConnection) {
    if (!manager.isSaved(connection.id)) manager.addConnection(connection);
    if (!password.isEmpty())
      if (const std::optional<Error> error = manager.savePassword(password, connection))
        KeychainFailureAlert::passwordNotSaved(*error, this);
  } else if (!manager.connection(connection.id)) {
    // Not asked to keep: nothing reaches the defaults or the keychain, yet opening the connection,
    // its retries and its provider find it (and its password) for the rest of this run.
    manager.keepForSession(connection, password);
  }
  mainSplitVC_->openRemoteConnection(connection.id);
}

}  // namespace korvale

#include "moc_RootViewController.cpp"
