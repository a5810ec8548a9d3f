#include "app/AppDelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/ConnectionManagerPanelFactory.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/NavigationActionHandler.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/PaneActionHandler.h"
#include "browser/PaneStatusBar.h"
#include "compare/SnapshotScheduler.h"
#include "files/model/FileItem.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/SetAsideFiles.h"
#include "platform/Settings.h"
#include "platform/Symbols.h"
#include "platform/TemporaryLeftovers.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/WindowSurface.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/liveedit/RemoteLiveEditRecovery.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/RemoteTransferStatusWindowController.h"
#include "remote/servers/transfers/UnfinishedServerTransfers.h"
#include "settings/OnboardingViewController.h"
#include "settings/SettingsViewController.h"
#include "settings/WhatsNewManager.h"
#include "sync/FolderSyncEngine.h"
#include "sync/SyncScheduler.h"
#include "transfers/TransferManager.h"
#include "ui/Colors.h"
#include "ui/Commands.h"

namespace korvale {
namespace {

constexpr int kSchedulerIntervalMs = 60 * 1000;
constexpr int kPendingFolderDelayMs = 150;
// How far a new window sits below and to the right of the window it takes its size from.
constexpr int kNewWindowCascade = 28;

// A top-level window around one content widget that reports when it has closed.
class ContentWindow : public QWidget {
 public:
  ContentWindow(QWidget* content, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  }
  std::function<void(QWidget*)> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (event->isAccepted() && onClose) onClose(this);
  }
};

void centerOnScreen(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(), window->size());
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

void bringToFront(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), appUndoManager_(new UndoManager(this)) {
  // Closing the last window leaves Korvale running; a reopen brings a window back.
  QApplication::setQuitOnLastWindowClosed(false);
}

AppDelegate::~AppDelegate() = default;

QString AppDelegate::shortVersionString() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString AppDelegate::bundleVersion() {
  const QVariant build = QCoreApplication::instance()->property("korvaleBuildVersion");
  return build.typeId() == QMetaType::QString && !build.toString().isEmpty() ? build.toString() : QStringLiteral("1");
}

QList<MainWindow*> AppDelegate::windowControllers() const {
  QList<MainWindow*> windows;
  for (const auto& w : windowControllers_)
    if (w) windows << w.data();
  return windows;
}

// Start-up ---------------------------------------------------------------------------------------

void AppDelegate::startUp() {
  cleanUpLeftovers();
  connect(&UserDefaults::standard(), &UserDefaults::writeFailed, this, &AppDelegate::settingsNotSaved,
          Qt::UniqueConnection);
  if (Settings::value(Settings::hasCompletedFirstRunSetup)) {
    openMainWindow();
    WhatsNewManager::shared().showIfNeeded();
    return;
  }
  QPointer<AppDelegate> self(this);
  showOnboarding([self] {
    Settings::setValue(Settings::hasCompletedFirstRunSetup, true);
    if (self) self->openMainWindow();
    WhatsNewManager::shared().markCurrentVersionSeen();
  });
  // Linux asks nobody before a program posts desktop notifications: nothing to request here.
}

void AppDelegate::settingsNotSaved(const QString& reason) {
  // The window in use, else the newest: a choice made in Settings is told where the user looks.
  auto* shown = qobject_cast<MainWindow*>(QApplication::activeWindow());
  const QList<MainWindow*> windows = windowControllers();
  if (!shown && !windows.isEmpty()) shown = windows.last();
  const QString sentence =
      QStringLiteral(
          "The settings could not be saved to \u201C%1\u201D: %2. Changes made now last only until "
          "Korvale quits.")
          .arg(UserDefaults::standard().filePath(), reason);
  // The store tells a failure once, until a write succeeds again: with no window to tell it now (the
  // welcome's end, every window closed), the next window does.
  if (!shown) {
    untoldSettingsFailure_ = sentence;
    return;
  }
  shown->contentViewController()->showNotice({sentence});
}

void AppDelegate::cleanUpLeftovers() {
  TemporaryLeftovers::removeAll();
}

void AppDelegate::showOnboarding(std::function<void()> completion) {
  if (onboardingWindow_) {
    bringToFront(onboardingWindow_);
    return;
  }
  auto* controller = new OnboardingViewController();
  if (completion) connect(controller, &OnboardingViewController::completed, this, std::move(completion));
  // Titled but without a close button: the last step closes it.
  auto* window = new ContentWindow(controller, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window->setWindowTitle(QStringLiteral("Welcome to Korvale"));
  window->adjustSize();
  centerOnScreen(window);
  // The window has no close button, but a window manager can still close it. Without a finished
  // first run there is nothing else to show, so Korvale ends (and shows the welcome again next time)
  // rather than running on with no window.
  // The window may outlive this delegate (it is a top-level window of its own).
  window->onClose = [self = QPointer<AppDelegate>(this),
                     finished = QPointer<OnboardingViewController>(controller)](QWidget* closed) {
    if (self && self->onboardingWindow_ == closed && finished && !finished->isFinished()) QCoreApplication::quit();
  };
  onboardingWindow_ = window;
  bringToFront(window);
}

MainWindow* AppDelegate::makeMainWindow(bool skipInitialTab, const std::function<void(MainWindow*)>& place) {
  auto* content = new MainWindowViewController(skipInitialTab, nullptr, MainWindowViewController::Contents::later);
  auto* window = new MainWindow(content);
  // Placed first, so that the surface its first frame is drawn into is made at its size and
  // readied on another thread while the contents (most of a window's making) are built here.
  std::optional<WindowSurface> surface;
  if (place) {
    place(window);
    surface.emplace(window);
  }
  content->makeContents();
  keepWindow(window);
  // Placed again with the contents and the menu bar in: their least sizes bound the window's.
  if (place) place(window);
  return window;
}

void AppDelegate::keepWindow(MainWindow* window) {
  for (const auto& w : windowControllers_)
    if (w == window) return;
  connect(window, &MainWindow::windowWillClose, this, [this](MainWindow* w) { windowWillCloseHandler(w); });
  // Every window's undo manager is the one shared manager; a tab dragged out of a window makes a
  // window that is kept the same way.
  window->setUndoManager(appUndoManager_);
  CommandRegistry& registry = commands();  // made with the pane's handler on first use
  window->setCommands(&registry, paneActions_);
  connect(window->contentViewController(), &MainWindowViewController::detachedWindowCreated, this,
          &AppDelegate::adoptWindow);
  window->setMenuBar(makeMenuBar());
  window->setCloseGuard([this, guarded = QPointer<MainWindow>(window)] { return mayCloseMainWindow(guarded); });
  windowControllers_ << window;
  // A window is back: the tray icon has done its work.
  if (trayIcon_) trayIcon_->hide();
}

void AppDelegate::openMainWindow() {
  if (onboardingWindow_) {
    // Closing it also destroys it; forget it either way.
    QPointer<QWidget> onboarding = onboardingWindow_;
    onboardingWindow_ = nullptr;
    onboarding->close();
  }
  buildMainMenu();
  runOnMain([self = QPointer<AppDelegate>(this)] {
    if (self) self->startSchedulers();
  });

  // Only one window at a time owns the saved frame, as with the desktop's autosave names.
  bool nameTaken = false;
  for (MainWindow* w : windowControllers())
    nameTaken = nameTaken || w->frameAutosaveName() == Settings::mainWindowFrame.name;
  MainWindow* window = makeMainWindow(false, [nameTaken](MainWindow* made) {
    made->setWindowTitle(QStringLiteral("Korvale"));
    made->setContentSize(made->defaultContentSize());
    made->center();
    made->fitIntoScreen();
    if (!nameTaken) made->setFrameAutosaveName(Settings::mainWindowFrame.name);
  });
  appUndoManager_->setGroupsByEvent(false);
  appUndoManager_->setLevelsOfUndo(100);
  bringToFront(window);
  // Files of ours that could not be read at start were set aside, and server transfers of an earlier
  // run that ended without them were dropped with its queue: the first window says so, once.
  QStringList notices;
  for (const SetAsideFiles::Entry& entry : SetAsideFiles::takeAll()) notices << SetAsideFiles::sentence(entry);
  if (const QString unfinished = UnfinishedServerTransfers::takeNotice(); !unfinished.isEmpty()) notices << unfinished;
  // Unless a write has gone through since.
  const QString settingsFailure = std::exchange(untoldSettingsFailure_, QString());
  if (!settingsFailure.isEmpty() && !UserDefaults::standard().lastWriteSucceeded()) notices << settingsFailure;
  window->contentViewController()->showNotice(notices);
  askAboutUnsentLiveEdits(window);
  Q_EMIT mainWindowOpened(window);

  if (pendingOpenURL_) {
    const Url folder = *std::exchange(pendingOpenURL_, std::nullopt);
    runOnMainAfter(kPendingFolderDelayMs, [self = QPointer<AppDelegate>(this), folder] {
      if (!self) return;
      if (MainSplitViewController* split = self->activeSplitController()) self->openFolderInPane(folder, split);
    });
  }
}

void AppDelegate::startSchedulers() {
  SyncScheduler& sync = SyncScheduler::shared();
  if (!sync.timer) {
    runOnMain([] { SyncScheduler::shared().checkDueProfiles(); });
    auto* timer = new QTimer(&sync);
    timer->setInterval(kSchedulerIntervalMs);
    connect(timer, &QTimer::timeout, &sync, [] { runOnMain([] { SyncScheduler::shared().checkDueProfiles(); }); });
    timer->start();
    sync.timer = timer;
  }
  SnapshotScheduler& snapshots = SnapshotScheduler::shared();
  if (!snapshots.timer) {
    runOnMain([] { SnapshotScheduler::shared().checkAtLaunch(); });
    auto* timer = new QTimer(&snapshots);
    timer->setInterval(kSchedulerIntervalMs);
    connect(timer, &QTimer::timeout, &snapshots,
            [] { runOnMain([] { SnapshotScheduler::shared().checkDueConfigs(); }); });
    timer->start();
    snapshots.timer = timer;
  }
}

void AppDelegate::openNewTabOrWindow(bool asTab) {
  if (asTab) {
    if (auto* key = qobject_cast<MainWindow*>(QApplication::activeWindow()); key && key->contentViewController()) {
      key->contentViewController()->addTab(std::nullopt);
      return;
    }
  }
  // A plain window without a saved frame. It takes the size of the window the user is working in
  // (the key main window, else the one opened last), a step down and to the right of it, rather
  // than the content's minimum; with no main window open, the first window's size, centred.
  MainWindow* model = qobject_cast<MainWindow*>(QApplication::activeWindow());
  if (!model && !windowControllers().isEmpty()) model = windowControllers().last();
  if (model && model->isMinimized()) model = nullptr;
  MainWindow* window = makeMainWindow(false, [model = QPointer<MainWindow>(model)](MainWindow* made) {
    // Named from the start, as the first window is: the tab's folder names it as it comes on
    // screen, and a screen reader meeting the window before that heard no name at all.
    made->setWindowTitle(QStringLiteral("Korvale"));
    if (model) {
      // A maximized or full-screen window's size is the whole screen's: the new window takes the
      // size the model has when it is not, and stays on the screen however far the step takes it.
      const bool filling = model->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
      made->resize(filling ? model->normalGeometry().size() : model->size());
      made->move(model->pos() + QPoint(kNewWindowCascade, kNewWindowCascade));
    } else {
      made->setContentSize(made->defaultContentSize());
      made->center();
    }
    made->fitIntoScreen();
  });
  bringToFront(window);
}

void AppDelegate::adoptWindow(MainWindow* window) {
  if (window) keepWindow(window);
}

void AppDelegate::showSettings() {
  if (settingsWindow_) {
    bringToFront(settingsWindow_);
    return;
  }
  auto* window =
      new ContentWindow(new SettingsViewController(&commands(), std::make_unique<ConnectionManagerPanelFactory>()),
                        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMaximizeButtonHint);
  window->setWindowTitle(QStringLiteral("Korvale Settings"));
  window->resize(760, 460);
  window->setMinimumSize(640, 380);
  centerOnScreen(window);
  window->onClose = [self = QPointer<AppDelegate>(this)](QWidget* w) {
    if (self) self->windowWillCloseHandler(w);
  };
  settingsWindow_ = window;
  bringToFront(window);
}

void AppDelegate::windowWillCloseHandler(QWidget* window) {
  if (!window) return;
  const bool mainWindow = windowControllers_.contains(QPointer<MainWindow>(qobject_cast<MainWindow*>(window)));
  windowControllers_.removeIf([window](const QPointer<MainWindow>& w) { return !w || w.data() == window; });
  if (settingsWindow_ == window) settingsWindow_ = nullptr;
  // Looked at once the close is over: a tab dragged out of its window's last place makes a window
  // of its own just after the old one closes.
  if (mainWindow)
    QTimer::singleShot(0, this, [self = QPointer<AppDelegate>(this)] {
      if (self && self->windowControllers().isEmpty()) self->lastMainWindowClosed();
    });
}

// ---- Closing the last window --------------------------------------------------------------------

bool AppDelegate::hasSystemTray() {
  return systemTrayForTesting ? systemTrayForTesting() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool AppDelegate::isBackgroundWorkRunning() {
  for (const TransferTask& task : TransferManager::shared().tasks())
    if (task.status == TransferStatus::pending || task.status == TransferStatus::transferring) return true;
  return RemoteTransferQueue::shared().isProcessing() || FolderSyncEngine::isAnyRunning();
}

bool AppDelegate::mayCloseMainWindow(MainWindow* window) {
  for (MainWindow* other : windowControllers())
    if (other != window) return true;
  if (hasSystemTray() || !isBackgroundWorkRunning()) return true;
  Alert alert(QStringLiteral("Quit Korvale?"),
              QStringLiteral("Transfers or a folder sync are still running. Closing the last window quits Korvale "
                             "and stops them; scheduled syncs run again at the next start."),
              {QStringLiteral("Quit"), QStringLiteral("Cancel")}, Alert::Style::Warning);
  return alert.runModal(window) == 0;
}

void AppDelegate::lastMainWindowClosed() {
  // Without a tray a process with no window could be neither seen nor ended.
  if (hasSystemTray())
    showTrayIcon();
  else
    quitApplication();
}

void AppDelegate::showTrayIcon() {
  if (!trayIcon_) {
    trayIcon_ = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("korvale"), QApplication::windowIcon()), this);
    if (trayIcon_->icon().isNull()) trayIcon_->setIcon(Symbols::icon(QStringLiteral("folder.fill")));
    trayIcon_->setToolTip(QStringLiteral("Korvale"));
    auto* menu = new QMenu();
    connect(trayIcon_, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(QStringLiteral("New Window"), this, [this] { handleReopen(false); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Korvale"), this, &AppDelegate::quitApplication);
    trayIcon_->setContextMenu(menu);
    // A click on the icon brings a window back, as New Window does.
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) handleReopen(false);
    });
  }
  trayIcon_->show();
}

void AppDelegate::quitApplication() {
  if (quitForTesting)
    quitForTesting();
  else
    QApplication::quit();
}

// Reopen and folders handed over ------------------------------------------------------------------

bool AppDelegate::hasVisibleWindows() {
  const auto windows = QApplication::topLevelWidgets();
  for (QWidget* w : windows) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop) return true;
  }
  return false;
}

bool AppDelegate::handleReopen(bool hasVisibleWindows) {
  if (hasVisibleWindows) return true;
  const QList<MainWindow*> windows = windowControllers();
  if (windows.isEmpty())
    openMainWindow();
  else
    bringToFront(windows.first());
  return true;
}

void AppDelegate::askAboutUnsentLiveEdits(MainWindow* window) {
  // Once a run: a save the user left for later is asked about at the next start, not at every
  // window opened meanwhile.
  if (std::exchange(askedAboutUnsentLiveEdits_, true)) return;
  QPointer<AppDelegate> self(this);
  // The copy is shown, selected, in the window's pane; the sessions taken up again speak in its
  // status line.
  RemoteLiveEditRecovery::askAboutUnsentSaves(
      window,
      [self](const QString& copy) {
        if (MainSplitViewController* split = self ? self->activeSplitController() : nullptr)
          if (DetailViewController* pane = split->activeDetailVC()) pane->revealItem(Url::fromLocalFile(copy));
      },
      [self](const QString& text) {
        if (MainSplitViewController* split = self ? self->activeSplitController() : nullptr)
          if (DetailViewController* pane = split->activeDetailVC()) pane->statusBar()->setText(text);
      });
}

MainSplitViewController* AppDelegate::activeSplitController() const {
  for (MainWindow* window : windowControllers()) {
    MainWindowViewController* content = window->contentViewController();
    if (!content || content->tabControllers().empty()) continue;
    return content->tabControllers().front()->mainSplitVC();
  }
  return nullptr;
}

void AppDelegate::openFolderInPane(const Url& folder, MainSplitViewController* split) {
  if (!split) return;
  // The item's URL names the folder without the trailing "/" that marked it as one.
  QString path = folder.path();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  const Url url = folder.isLocalFile() ? Url::fromLocalFile(path) : Url::make(folder.scheme(), folder.host(), path);
  QString name = url.lastPathComponent();
  if (name.isEmpty()) name = QStringLiteral("/");
  const FileItemPtr item =
      FileItem::make(url, name, true, std::nullopt, QStringLiteral("Folder"), std::nullopt, std::nullopt, std::nullopt);
  split->navigateActivePane(item, true);
  Q_EMIT folderOpenedInPane(split);
}

void AppDelegate::openURLs(const QList<Url>& urls) {
  const auto folder = std::find_if(urls.begin(), urls.end(), [](const Url& u) { return u.hasDirectoryPath(); });
  if (folder == urls.end()) return;
  if (MainSplitViewController* split = activeSplitController()) {
    if (QWidget* window = split->window()) bringToFront(window);
    openFolderInPane(*folder, split);
  } else {
    pendingOpenURL_ = *folder;
  }
}

bool AppDelegate::openFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isAbsolute() || !info.isDir()) return false;
  QString folder = info.absoluteFilePath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  openURLs({Url::fromLocalFile(folder)});
  return true;
}

void AppDelegate::openPaths(const QStringList& paths) {
  QList<Url> urls;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.isAbsolute()) continue;
    QString p = info.absoluteFilePath();
    if (info.isDir() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    urls << Url::fromLocalFile(p);
  }
  openURLs(urls);
}

// ---- The main menu and the application's own commands ----
namespace {

const QString kShowHiddenTitle = QStringLiteral("Show Hidden Files/Folders");
const QString kHideHiddenTitle = QStringLiteral("Hide Hidden Files/Folders");

MainWindowViewController* keyMainWindowContent() {
  auto* key = qobject_cast<MainWindow*>(QApplication::activeWindow());
  return key ? key->contentViewController() : nullptr;
}

}  // namespace

// Commands ---------------------------------------------------------------------------------------

CommandRegistry& AppDelegate::commands() {
  if (!commands_) {
    commands_ = new CommandRegistry(this);
    Commands::addAll(*commands_);
    registerCommands();
    // The pane's commands act on the active pane of the tab the user works in.
    paneActions_ = new PaneActionHandler(*commands_, this);
    new NavigationActionHandler(*commands_, *paneActions_, this);
  }
  return *commands_;
}

PaneActionHandler& AppDelegate::paneActions() {
  commands();
  return *paneActions_;
}

void AppDelegate::registerCommands() {
  CommandRegistry& r = *commands_;
  namespace C = Commands;
  r.setHandler(C::showAboutPanel, this, &AppDelegate::showAbout);
  r.setHandler(C::showSettingsWindow, this, &AppDelegate::showSettings);
  r.setHandler(C::terminate, this, &AppDelegate::quitApplication);
  r.setHandler(C::newTab, [this] { openNewTabOrWindow(true); });
  r.setHandler(C::newWindow, [this] { openNewTabOrWindow(false); });
  r.setHandler(C::closeTab, [] {
    if (MainWindowViewController* content = keyMainWindowContent()) content->closeTab(content->activeIndex());
  });
  // Only while a main window is key: with the settings window key, Close Tab and its key do nothing.
  r.setValidator(C::closeTab, [](QAction*) { return keyMainWindowContent() != nullptr; });
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { commands_->validate(Commands::closeTab); });
  r.setHandler(C::showTransferStatus, this, &AppDelegate::showTransferStatus);
  r.setHandler(C::focusSearchField, [] {
    if (MainWindowViewController* content = keyMainWindowContent()) content->focusSearchField();
  });
  // The shown tab's toggles and panels, as its navigation bar's buttons have them.
  const auto onShownTab = [](std::function<void(RootViewController&)> run) {
    return [run = std::move(run)] {
      MainWindowViewController* content = keyMainWindowContent();
      if (RootViewController* tab = content ? content->activeTab() : nullptr) run(*tab);
    };
  };
  r.setHandler(C::toggleQuicklook, onShownTab([](RootViewController& tab) { tab.toggleQuicklookPane(); }));
  r.setHandler(C::toggleDualPane, onShownTab([](RootViewController& tab) { tab.toggleDualPaneMode(); }));
  r.setHandler(C::toggleTransferBar, onShownTab([](RootViewController& tab) { tab.toggleTransferBar(); }));
  for (const CommandId panel :
       {C::showFolderSync, C::showFolderSnapshot, C::showDropStack, C::showFolderComparison, C::showQuickConnect})
    r.setHandler(panel, onShownTab([panel](RootViewController& tab) { tab.openToolPanel(panel); }));
  // Ticked as the shown tab's toggles are; only while a main window is key.
  const auto tick = [](bool (ToolbarState::*flag)() const) {
    return [flag](QAction* action) {
      MainWindowViewController* content = keyMainWindowContent();
      RootViewController* tab = content ? content->activeTab() : nullptr;
      action->setCheckable(true);
      action->setChecked(tab && (tab->toolbarState()->*flag)());
      return tab != nullptr;
    };
  };
  r.setValidator(C::toggleQuicklook, tick(&ToolbarState::isQuicklookActive));
  r.setValidator(C::toggleDualPane, tick(&ToolbarState::isDualPaneActive));
  r.setValidator(C::toggleTransferBar, tick(&ToolbarState::isTransferBarEnabled));
  r.setHandler(C::toggleHiddenFiles, this, &AppDelegate::toggleHiddenFilesSetting);
  r.setValidator(C::toggleHiddenFiles, [](QAction* item) {
    const bool shown = Settings::showsHiddenFiles();
    item->setText(shown ? kHideHiddenTitle : kShowHiddenTitle);
    item->setIcon(Symbols::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye.fill")));
    return true;
  });
  Notifications::observeToggleHiddenFiles(this, [this] { commands_->validate(Commands::toggleHiddenFiles); });
  r.setHandler(C::openFeedbackWebsite, this, &AppDelegate::composeFeedbackMail);
  // There is no self-update here: the command says where updates come from.
  r.setHandler(C::checkForUpdates, this, &AppDelegate::checkForUpdates);
}

// Building -----------------------------------------------------------------------------------------

QMenuBar* AppDelegate::makeMenuBar() {
  CommandRegistry& r = commands();
  PaneActionHandler& pane = *paneActions_;
  namespace C = Commands;
  // The menus of the bar, each entry a command, a submenu or a separator. Every command a context
  // menu or a toolbar button offers is here too, so that the keyboard reaches it (Alt opens the bar).
  using Entry = std::function<void(QMenu*)>;
  const auto command = [&r](CommandId id) -> Entry { return [&r, id](QMenu* menu) { menu->addAction(r.action(id)); }; };
  const Entry separator = [](QMenu* menu) { menu->addSeparator(); };
  const Entry openWith = [&pane](QMenu* menu) { pane.addOpenWithMenu(menu); };
  const Entry tags = [&pane](QMenu* menu) { pane.addTagsMenu(menu); };
  const Entry compress = [&pane](QMenu* menu) { pane.addCompressMenu(menu); };
  const Entry sortBy = [&r](QMenu* menu) {
    RootViewController::addSortEntries(menu->addMenu(r.action(C::sortBy)->text()), r);
  };
  const Entry viewAs = [&r](QMenu* menu) {
    RootViewController::addViewEntries(menu->addMenu(r.action(C::viewAs)->text()), r);
  };
  const std::vector<std::pair<QString, std::vector<Entry>>> menus = {
      {QStringLiteral("Korvale"),
       {command(C::showAboutPanel), separator, command(C::showSettingsWindow), separator, command(C::terminate)}},
      {QStringLiteral("File"),
       {command(C::newTab),
        command(C::newWindow),
        separator,
        command(C::closeTab),
        separator,
        command(C::createNewFolder),
        command(C::createNewTextFile),
        command(C::createLocalShortcut),
        separator,
        command(C::openFile),
        openWith,
        separator,
        command(C::duplicateSelectedItems),
        compress,
        tags,
        command(C::showChecksum),
        command(C::showProperties),
        separator,
        command(C::restoreFromTrash),
        command(C::emptyTrash),
        separator,
        command(C::showTransferStatus)}},
      {QStringLiteral("Edit"),
       {command(C::undo), command(C::redo), separator, command(C::cut), command(C::copy), command(C::paste),
        command(C::selectAll), separator, command(C::focusSearchField), command(C::renameItem),
        command(C::deleteSelectedItems), command(C::deleteSelectedItemsPermanently)}},
      {QStringLiteral("View"),
       {command(C::reloadFolder), separator, command(C::toggleHiddenFiles), separator, sortBy, viewAs, separator,
        command(C::toggleQuicklook), command(C::toggleDualPane), command(C::toggleTransferBar), separator,
        command(C::showFolderSync), command(C::showFolderSnapshot), command(C::showDropStack),
        command(C::showFolderComparison), command(C::showQuickConnect)}},
      {QStringLiteral("Go"),
       {command(C::goBack), command(C::goForward), command(C::goUp), separator, command(C::editLocation), separator,
        command(C::selectNextTab), command(C::selectPreviousTab)}},
      {QStringLiteral("Help"), {command(C::openFeedbackWebsite), separator, command(C::checkForUpdates)}},
  };
  auto* bar = new QMenuBar();
  for (const auto& [title, entries] : menus) {
    // Alt and the title's first letter opens the menu: the titles' first letters differ.
    auto* menu = new QMenu(QLatin1Char('&') + title, bar);
    for (const Entry& entry : entries) entry(menu);
    r.validateWhenShown(menu);
    bar->addMenu(menu);
  }
  return bar;
}

void AppDelegate::buildMainMenu() {
  for (MainWindow* window : windowControllers()) window->setMenuBar(makeMenuBar());
}

// Commands ----------------------------------------------------------------------------------------

void AppDelegate::toggleHiddenFilesSetting() {
  const bool shown = Settings::showsHiddenFiles();
  // The warning is read once: asked at every switch it would only train the user to click it away.
  if (!shown && !Settings::value(Settings::hiddenFilesWarningAccepted)) {
    Alert alert(QStringLiteral("Show Hidden Files?"),
                QStringLiteral("Enabling hidden files will reveal critical system data.\n\n"
                               "Modifying, renaming, or deleting these files may affect system stability or "
                               "application performance.\n\nPlease proceed with caution."),
                {QStringLiteral("Show Hidden Files"), QStringLiteral("Cancel")}, Alert::Style::Warning);
    if (alert.runModal() != 0) return;
    Settings::setValue(Settings::hiddenFilesWarningAccepted, true);
  }
  Settings::setValue(Settings::showHiddenFiles, !shown);
  Notifications::postToggleHiddenFiles();
}

void AppDelegate::showAbout() {
  if (aboutPanel_) {
    aboutPanel_->show();
    aboutPanel_->raise();
    return;
  }
  auto* panel = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Korvale"), QString(), QMessageBox::Ok);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setModal(false);
  panel->setTextFormat(Qt::RichText);
  const QString credit = secondaryLabelColor(panel->palette()).name();
  panel->setText(QStringLiteral("<p><b style=\"font-size:15pt\">Korvale</b></p>"
                                "<p>Version %1 (%2)</p>"
                                "<p style=\"font-size:11pt; color:%3\">A dual-pane file manager for the Linux "
                                "desktop, built with Qt.</p>")
                     .arg(shortVersionString().toHtmlEscaped(), bundleVersion().toHtmlEscaped(), credit));
  const QIcon icon = QIcon::fromTheme(QStringLiteral("korvale"), QApplication::windowIcon());
  if (!icon.isNull()) panel->setIconPixmap(icon.pixmap(64, 64));
  aboutPanel_ = panel;
  panel->show();
}

QString AppDelegate::feedbackMailUrl() {
  const QString version = shortVersionString();
  const QString build = bundleVersion();
  const QString subject = QStringLiteral("[Korvale] Bug Report / Feedback - v") + version + QStringLiteral(" (Build ") +
                          build + QLatin1Char(')');
  const QString body = QStringLiteral("Hi Korvale Support Team,\n\nApp Version: ") + version +
                       QStringLiteral(" (Build ") + build + QStringLiteral(")\nOS Version: ") +
                       QSysInfo::prettyProductName() +
                       QStringLiteral(
                           "\n\nDescribe your issue or feedback here:\n\n\nSteps to reproduce (if it's a bug):\n1. "
                           "\n2. \n3. \n\nAdditional info / Screenshot:\n(You can attach screenshot or file "
                           "here)\n\nThank you!\n[Your Name]");
  // The characters a query may hold, less "&", "=" and "+", which would end or change a value.
  const QByteArray keep = QByteArrayLiteral("!$'()*,/:;?@");
  return QStringLiteral("mailto:") + supportAddress + QStringLiteral("?subject=") +
         QString::fromLatin1(QUrl::toPercentEncoding(subject, keep)) + QStringLiteral("&body=") +
         QString::fromLatin1(QUrl::toPercentEncoding(body, keep));
}

void AppDelegate::composeFeedbackMail() {
  const QUrl url = QUrl::fromEncoded(feedbackMailUrl().toLatin1(), QUrl::StrictMode);
  if (!url.isValid()) return;
  // Handing a mail link to the desktop with no mail program set up does nothing visible at all.
  if (Workspace::hasApplicationFor(url) && Workspace::openUrl(url)) return;
  auto* alert = new Alert(QStringLiteral("No Mail Program Found"),
                          QStringLiteral("Korvale could not start a message because no mail program is set up. "
                                         "You can write to %1 from any mail program.")
                              .arg(url.path()),
                          {QStringLiteral("OK")}, Alert::Style::Warning);
  alert->beginSheet(QApplication::activeWindow(), [alert](int) { delete alert; });
}

void AppDelegate::showTransferStatus() {
  RemoteTransferStatusWindowController& controller = RemoteTransferStatusWindowController::shared();
  controller.showWindow();
  controller.raise();
  controller.activateWindow();
}

void AppDelegate::checkForUpdates() {
  Alert alert(QStringLiteral("Korvale ") + shortVersionString() + QStringLiteral(" is installed."),
              QStringLiteral("Korvale is installed and updated by your system's package manager. "
                             "Use it to look for a newer version."),
              {QStringLiteral("OK")}, Alert::Style::Informational);
  alert.runModal();
}

}  // namespace korvale

#include "moc_AppDelegate.cpp"
