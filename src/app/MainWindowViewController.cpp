#include "app/MainWindowViewController.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "files/model/FileItem.h"
#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "platform/Trash.h"
#include "ui/AppTheme.h"
#include "ui/Appearance.h"
#include "ui/WidgetText.h"

namespace korvale {

// The window's backdrop behind the strip and around the tab: the solid window colour, or in the
// glass theme a translucent material under a black tint.
class ChromeBackgroundView : public QWidget {
 public:
  explicit ChromeBackgroundView(QWidget* parent) : QWidget(parent) { applyTheme(); }

  void applyTheme() {
    glass_ = AppThemeManager::shared().isGlass();
    update();
  }
  bool isGlass() const { return glass_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool dark = Appearance::isDark(this);
    if (glass_) {
      painter.fillRect(rect(), glassMaterialColor(palette()));
      painter.fillRect(rect(), tintOverlayColor(dark));
    } else {
      painter.fillRect(rect(), solidWindowColor(palette()));
    }
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChangeEvent(event)) applyTheme();
  }

 private:
  static QColor tintOverlayColor(bool dark) { return QColor::fromRgbF(0, 0, 0, dark ? 0.08f : 0.12f); }
  bool glass_ = false;
};

namespace {

// The strip under the content: the sidebar material over the chrome.
class BottomFillerView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), glassMaterialColor(palette()));
  }
};

QString resolvedPath(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Whether `path` is `folder` or lies below it (whole path components only).
bool isWithin(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  if (path == folder) return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

QString applicationTitle() {
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("Korvale") : name;
}

}  // namespace

MainWindowViewController::MainWindowViewController(bool skipInitialTab, QWidget* parent, Contents contents)
    : QWidget(parent), skipInitialTab_(skipInitialTab) {
  if (contents == Contents::now) makeContents();
}

void MainWindowViewController::makeContents() {
  if (std::exchange(built_, true)) return;
  buildContent();
}

MainWindowViewController::~MainWindowViewController() {
  Notifications::stopObserving(this);
}

void MainWindowViewController::showNotice(const QStringList& lines) {
  if (lines.isEmpty()) return;
  if (noticeBar_) noticeBar_->deleteLater();
  noticeBar_ = new NoticeBar(lines.join(QLatin1Char('\n')), chrome_);
  // Under the tab strip, above the tab's content.
  static_cast<QVBoxLayout*>(chrome_->layout())->insertWidget(1, noticeBar_);
  noticeBar_->show();
}

void MainWindowViewController::buildContent() {
  resize(detachedWindowSize);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  chrome_ = new ChromeBackgroundView(this);
  outer->addWidget(chrome_);

  // Created bottom to top, so later ones lie above earlier ones.
  bottomFiller_ = new BottomFillerView(chrome_);
  tabBar_ = new WindowsTabBarView(chrome_);
  contentContainer_ = new QWidget(chrome_);
  // The title bar is drawn by the window manager here, and it already shows the window title;
  // the application name label that would sit in it is kept but not shown.
  appTitleLabel_ = new QLabel(applicationTitle(), chrome_);
  QFont titleFont = appTitleLabel_->font();
  titleFont.setPixelSize(12);
  titleFont.setWeight(QFont::DemiBold);
  appTitleLabel_->setFont(titleFont);
  appTitleLabel_->hide();

  tabBar_->setFixedHeight(36);
  bottomFiller_->setFixedHeight(4);
  auto* column = new QVBoxLayout(chrome_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(tabBar_);
  column->addWidget(contentContainer_, 1);
  column->addWidget(bottomFiller_);

  contentLayout_ = new QGridLayout(contentContainer_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(0);

  connect(tabBar_, &WindowsTabBarView::selectTabRequested, this, &MainWindowViewController::selectTab);
  connect(tabBar_, &WindowsTabBarView::closeTabRequested, this, &MainWindowViewController::closeTab);
  connect(tabBar_, &WindowsTabBarView::newTabRequested, this, [this] { addTab(); });
  connect(tabBar_, &WindowsTabBarView::detachTabRequested, this, &MainWindowViewController::detachTab);

  chrome_->applyTheme();
  for (WindowsTabItemView* item : tabBar_->tabItemViews()) item->updateAppearance();
  Notifications::observeAppThemeDidChange(this, [this] { handleThemeDidChange(); });
  if (!skipInitialTab_) addTab();
}

RootViewController* MainWindowViewController::activeTab() const {
  if (activeIndex_ < 0 || activeIndex_ >= int(tabControllers_.size())) return nullptr;
  return tabControllers_[size_t(activeIndex_)];
}

void MainWindowViewController::applyTheme() {
  chrome_->applyTheme();
  for (WindowsTabItemView* item : tabBar_->tabItemViews()) item->updateAppearance();
  for (RootViewController* tab : tabControllers_) tab->applyTheme();
}

void MainWindowViewController::handleThemeDidChange() {
  applyTheme();
}

void MainWindowViewController::installFolderCallback(RootViewController* tab) {
  connect(tab, &RootViewController::folderNameDidChange, this, &MainWindowViewController::refreshTabBar);
}

void MainWindowViewController::insertTabView(RootViewController* tab) {
  tab->hide();
  contentLayout_->addWidget(tab, 0, 0);
}

void MainWindowViewController::addTab(std::optional<Url> folder) {
  auto* tab = new RootViewController(contentContainer_);
  tab->setUndoManager(undoManager_);
  tab->setCommands(commands_, paneActions_);
  installFolderCallback(tab);
  insertTabView(tab);
  tabControllers_.push_back(tab);
  tab->applyTheme();
  if (folder) {
    // A folder that yields no item (a hidden one while hidden files are off) leaves the tab on its
    // default folder.
    if (FileItemPtr item = FileItem::fromLocalURL(*folder, Settings::showsHiddenFiles())) {
      MainSplitViewController* split = tab->mainSplitVC();
      if (split && split->leftDetailVC()) split->leftDetailVC()->navigateTo(item, false);
      if (split) split->navigateRightPane(item);
    }
  }
  selectTab(int(tabControllers_.size()) - 1);
}

void MainWindowViewController::selectTab(int index) {
  if (index < 0 || index >= int(tabControllers_.size())) return;
  for (RootViewController* tab : tabControllers_) tab->hide();
  activeIndex_ = index;
  RootViewController* shown = tabControllers_[size_t(index)];
  shown->show();
  refreshTabBar();

  MainSplitViewController* split = shown->mainSplitVC();
  QWidget* host = window();
  DetailViewController* active = split ? split->activeDetailVC() : nullptr;
  if (active && active->currentFolder()) {
    const FileItemPtr folder = active->currentFolder();
    host->setWindowTitle(WidgetText::shownName(folder->name));
    host->setWindowFilePath(folder->url.toLocalFile());
  } else {
    host->setWindowTitle(QStringLiteral("Korvale"));
  }
  // The left pane's view (its list, or its icons) takes the focus, whichever pane was active.
  if (split && split->leftDetailVC()) split->leftDetailVC()->view()->currentView()->setFocus(Qt::OtherFocusReason);
}

RootViewController* MainWindowViewController::removeTabAt(int index) {
  RootViewController* tab = tabControllers_[size_t(index)];
  contentLayout_->removeWidget(tab);
  tab->hide();
  disconnect(tab, &RootViewController::folderNameDidChange, this, nullptr);
  tabControllers_.erase(tabControllers_.begin() + index);
  return tab;
}

void MainWindowViewController::closeTab(int index) {
  if (tabControllers_.size() < 2) {
    // The last tab closes its window; the window's own closing path runs.
    window()->close();
    return;
  }
  if (index < 0 || index >= int(tabControllers_.size())) return;
  RootViewController* tab = removeTabAt(index);
  tab->deleteLater();
  // The tab that moved into the closed position, or the new last one.
  selectTab(std::min(index, int(tabControllers_.size()) - 1));
}

QPoint MainWindowViewController::detachedWindowTopLeft(QPoint pointer, std::optional<QRect> available) {
  // The window's top edge sits 46 points above the pointer and its left edge 108 points to the
  // left, so the tab comes out under the pointer.
  const int w = detachedWindowSize.width();
  const int h = detachedWindowSize.height();
  QPoint topLeft(pointer.x() - 108, pointer.y() + 604 - h);
  if (!available) return topLeft;
  const QRect& v = *available;
  const int right = v.x() + v.width();
  const int bottom = v.y() + v.height();
  // Kept inside the available area; on a screen too small for the window its left and bottom
  // edges win.
  topLeft.setX(std::max(v.x(), std::min(right - w, topLeft.x())));
  topLeft.setY(std::min(bottom - h, std::max(v.y(), topLeft.y())));
  return topLeft;
}

void MainWindowViewController::detachTab(int index, QPoint globalPoint) {
  if (tabControllers_.size() < 2 || index < 0 || index >= int(tabControllers_.size())) return;
  RootViewController* tab = removeTabAt(index);
  selectTab(std::min(index, int(tabControllers_.size()) - 1));

  auto* controller = new MainWindowViewController(true);
  auto* window = new MainWindow(controller);
  controller->setMinimumSize(minimumContentSize);
  // Adopted before it is sized: adopting gives the window its menu bar, which the content size
  // must leave room for.
  Q_EMIT detachedWindowCreated(window);
  window->setContentSize(detachedWindowSize);
  QScreen* screen = QGuiApplication::screenAt(globalPoint);
  if (!screen) screen = QGuiApplication::primaryScreen();
  std::optional<QRect> available;
  if (screen) available = screen->availableGeometry();
  window->move(detachedWindowTopLeft(globalPoint, available));
  // The place is worked out for the contents alone; with its menu bar, title bar and borders the
  // window reached past the screen's right and bottom edges.
  window->fitIntoScreen();
  window->show();
  window->raise();
  window->activateWindow();
  controller->adoptTab(tab);
}

void MainWindowViewController::setUndoManager(UndoManager* manager) {
  undoManager_ = manager;
  for (RootViewController* tab : tabControllers_) tab->setUndoManager(manager);
}

void MainWindowViewController::setCommands(CommandRegistry* registry, PaneActionHandler* paneActions) {
  commands_ = registry;
  paneActions_ = paneActions;
  for (RootViewController* tab : tabControllers_) tab->setCommands(registry, paneActions);
}

void MainWindowViewController::adoptTab(RootViewController* tab) {
  if (!tab) return;
  tab->setUndoManager(undoManager_);
  tab->setCommands(commands_, paneActions_);
  installFolderCallback(tab);
  tab->setParent(contentContainer_);
  insertTabView(tab);
  tabControllers_.push_back(tab);
  selectTab(int(tabControllers_.size()) - 1);
}

void MainWindowViewController::focusSearchField() {
  RootViewController* tab = activeTab();
  if (!tab) return;
  // Two panes hide the tab's own header, search box included: each pane searches in its own
  // header, and Find goes to the active pane's box rather than to one nobody can see.
  NavigationHeaderView* header = tab->globalHeader();
  DetailViewController* pane = tab->mainSplitVC() ? tab->mainSplitVC()->activeDetailVC() : nullptr;
  if (tab->toolbarState()->isDualPaneActive() && pane && pane->localHeader()) header = pane->localHeader();
  if (header) header->searchState()->setShouldFocus(true);
}

void MainWindowViewController::refreshTabBar() {
  QStringList titles;
  QList<QIcon> icons;
  for (RootViewController* tab : tabControllers_) {
    MainSplitViewController* split = tab->mainSplitVC();
    DetailViewController* pane = split ? split->activeDetailVC() : nullptr;
    const FileItemPtr folder = pane ? pane->currentFolder() : nullptr;
    titles << (folder ? folder->name : QStringLiteral("Korvale"));
    icons << tabIcon(folder ? folder->url : Url::fromLocalFile(QDir::homePath()));
  }
  tabBar_->setTabs(titles, icons, activeIndex_);
}

MainWindowViewController::TabSymbol MainWindowViewController::tabSymbol(const Url& folder) {
  const QString path = folder.isLocalFile() ? resolvedPath(folder.path()) : folder.path();
  const QString home = QDir::homePath();
  struct Row {
    const char* relative;
    const char* symbol;
    SystemColor color;
  };
  static const Row rows[] = {
      {"Desktop", "desktopcomputer", SystemColor::teal},
      {"Documents", "doc.text.fill", SystemColor::blue},
      {"Downloads", "arrow.down.circle.fill", SystemColor::green},
      {"Movies", "film.fill", SystemColor::purple},
      {"Music", "music.note", SystemColor::pink},
      {"Pictures", "photo.fill", SystemColor::orange},
      {"", "house.fill", SystemColor::indigo},
  };
  for (const Row& row : rows) {
    const QString candidate = *row.relative ? home + QLatin1Char('/') + QLatin1String(row.relative) : home;
    if (path == resolvedPath(candidate)) return {QString::fromLatin1(row.symbol), systemColor(row.color)};
  }
  // The Trash as the sidebar shows it is the files/ folder of the freedesktop home Trash.
  const QString trash = QString::fromLocal8Bit(Trash::homeTrashPath());
  if (!trash.isEmpty() && (path == resolvedPath(trash) || path == resolvedPath(trash + QStringLiteral("/files"))))
    return {QStringLiteral("trash.fill"), systemColor(SystemColor::red)};
  if (isWithin(path, resolvedPath(home + QStringLiteral("/Library/Mobile Documents"))))
    return {QStringLiteral("icloud.fill"), systemColor(SystemColor::blue)};
  if (isWithin(path, resolvedPath(home)) || isWithin(path, QStringLiteral("/private")))
    return {QStringLiteral("folder.fill"), folderSymbolColor()};
  return {QStringLiteral("externaldrive.fill"), systemColor(SystemColor::gray)};
}

QIcon MainWindowViewController::tabIcon(const Url& folder) {
  const TabSymbol chosen = tabSymbol(folder);
  return tabSymbolImage(chosen.symbol, chosen.color);
}

QIcon MainWindowViewController::tabSymbolImage(const QString& symbolName, const QColor& color) {
  const QString name = Symbols::exists(symbolName) ? symbolName : QStringLiteral("folder.fill");
  return Symbols::tintedIcon(name, color);
}

void MainWindowViewController::setMinimumContentSize(QSize size) {
  minimumContentSize_ = size;
  updateGeometry();
}

QSize MainWindowViewController::minimumSizeHint() const {
  return QWidget::minimumSizeHint().expandedTo(minimumContentSize_);
}

}  // namespace korvale

#include "moc_MainWindowViewController.cpp"
