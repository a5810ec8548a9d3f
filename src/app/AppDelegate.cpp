#include "app/AppDelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "compare/SnapshotScheduler.h"
#include "files/model/FileItem.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/TemporaryLeftovers.h"
#include "settings/OnboardingViewController.h"
#include "settings/SettingsViewController.h"
#include "settings/WhatsNewManager.h"
#include "sync/SyncScheduler.h"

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
  Responder::setApplicationResponder(this);
  // Closing the last window leaves Korvale running; a reopen brings a window back.
  QApplication::setQuitOnLastWindowClosed(false);
}

AppDelegate::~AppDelegate() {
  if (Responder::applicationResponder() == this) Responder::setApplicationResponder(nullptr);
}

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
  cleanUpUploadLeftovers();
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

void AppDelegate::cleanUpUploadLeftovers() {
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

MainWindow* AppDelegate::makeMainWindow(bool skipInitialTab) {
  auto* window = new MainWindow(new MainWindowViewController(skipInitialTab));
  keepWindow(window);
  return window;
}

void AppDelegate::keepWindow(MainWindow* window) {
  for (const auto& w : windowControllers_)
    if (w == window) return;
  connect(window, &MainWindow::windowWillClose, this, [this](MainWindow* w) { windowWillCloseHandler(w); });
  // Every window's undo manager is the one shared manager; a tab dragged out of a window makes a
  // window that is kept the same way.
  window->setUndoManager(appUndoManager_);
  connect(window->contentViewController(), &MainWindowViewController::detachedWindowCreated, this,
          &AppDelegate::adoptWindow);
  window->setMenuBar(makeMenuBar());
  windowControllers_ << window;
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
  MainWindow* window = makeMainWindow(false);
  window->setWindowTitle(QStringLiteral("Korvale"));
  window->setContentSize(QSize(800, 600));
  window->center();
  if (!nameTaken) window->setFrameAutosaveName(Settings::mainWindowFrame.name);
  appUndoManager_->setGroupsByEvent(false);
  appUndoManager_->setLevelsOfUndo(100);
  bringToFront(window);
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
  MainWindow* window = makeMainWindow(false);
  if (model && !model->isMinimized()) {
    window->resize(model->size());
    window->move(model->pos() + QPoint(kNewWindowCascade, kNewWindowCascade));
  } else {
    window->setContentSize(QSize(800, 600));
    window->center();
  }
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
      new ContentWindow(new SettingsViewController(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                          Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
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
  windowControllers_.removeIf([window](const QPointer<MainWindow>& w) { return !w || w.data() == window; });
  if (settingsWindow_ == window) settingsWindow_ = nullptr;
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

}  // namespace korvale

#include "moc_AppDelegate.cpp"
