// The entry point. Korvale takes no command-line options: its arguments are folders handed to it.
// One Korvale runs per user; a later start hands its folders to the running one (or asks it to
// reopen a window when it names none) and exits.
//
// Three environment switches exist for measurement and end-to-end tests only:
//   KORVALE_EXIT_AFTER_FIRST_WINDOW=1  exit as soon as the first main window is on screen, after
//                                      printing "first-frame-at SECONDS" (the wall clock) on stdout
//                                      (bench/startup measures start-up time with it);
//   KORVALE_TEST_HOOKS=1               print "ready", "window-opened N" and "pane-folder PATH" lines
//                                      on stdout, and close every window on a "close-windows" line
//                                      on stdin;
//   KORVALE_TRACE_STARTUP=1            print the milliseconds of each start-up phase on stderr.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "cloud/KeychainManager.h"
#include "cloud/StorageRouter.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "platform/IconThemeCache.h"
#include "platform/NativeFileSystem.h"
#include "platform/SingleInstance.h"
#include "platform/StartupTrace.h"
#include "platform/StartupWarmUp.h"
#include "platform/Symbols.h"
#include "platform/launcher/HeapTunables.h"
#include "platform/launcher/InstanceProtocol.h"
#include "platform/widgets/AccessibleApplication.h"
#include "platform/widgets/DialogFocusReturn.h"
#include "platform/widgets/PlainToolTips.h"
#include "remote/ServerTrustDialog.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "transfers/TransferManager.h"
#include "ui/FolderChooser.h"

namespace {

using korvale::AppDelegate;
using korvale::MainWindow;
using korvale::SingleInstance;

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void printError(const QString& text) {
  std::fprintf(stderr, "korvale: %s\n", text.toLocal8Bit().constData());
}

// Says which handed-over paths cannot be opened; answers whether there were any.
bool reportNonFolders(const QStringList& paths) {
  bool any = false;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) continue;
    any = true;
    printError(path + QLatin1String(info.exists() ? korvale::instance::kNotAFolder : korvale::instance::kDoesNotExist));
  }
  return any;
}

// Runs `action` once the first main window is on screen.
class WhenExposed : public QObject {
 public:
  WhenExposed(QWindow* window, std::function<void()> action) : QObject(window), action_(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (action_ && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
      std::exchange(action_, nullptr)();
    return false;
  }

 private:
  std::function<void()> action_;
};

void whenFirstWindowExposed(AppDelegate& delegate, std::function<void()> action) {
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(&delegate, &AppDelegate::mainWindowOpened, qApp, [connection, action](MainWindow* window) {
        QObject::disconnect(*connection);
        QWindow* handle = window->windowHandle();
        if (handle && handle->isExposed())
          action();
        else if (handle)
          handle->installEventFilter(new WhenExposed(handle, action));
      });
}

void exitAfterFirstWindow(AppDelegate& delegate) {
  whenFirstWindowExposed(delegate, [] {
    // Queued behind the expose, which paints and flushes the frame: the time printed is the frame's,
    // on the wall clock a bench reads at exec, so that it can tell the start from the tear-down.
    QTimer::singleShot(0, qApp, [] {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::fprintf(stdout, "first-frame-at %.6f\n", std::chrono::duration<double>(now).count());
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
}

// The phases after main(): the window made, its first frame, and the next turn of the event loop
// (what was queued behind the first frame has run by then).
void traceFirstWindow(AppDelegate& delegate) {
  QObject::connect(&delegate, &AppDelegate::mainWindowOpened, qApp,
                   [] { korvale::StartupTrace::mark("main window made"); });
  whenFirstWindowExposed(delegate, [] {
    korvale::StartupTrace::mark("first frame");
    QTimer::singleShot(0, qApp, [] { korvale::StartupTrace::mark("first turn after the frame"); });
  });
}

void printLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void installTestHooks(AppDelegate& delegate) {
  // Tests on a platform without a tray ask for the behaviour of a desktop that has one.
  if (qEnvironmentVariable("KORVALE_TEST_TRAY") == QLatin1String("1"))
    AppDelegate::systemTrayForTesting = [] { return true; };
  QObject::connect(&delegate, &AppDelegate::mainWindowOpened, qApp, [&delegate](MainWindow*) {
    printLine(QStringLiteral("window-opened %1").arg(delegate.windowControllers().size()));
  });
  QObject::connect(&delegate, &AppDelegate::folderOpenedInPane, qApp, [](korvale::MainSplitViewController* split) {
    korvale::DetailViewController* pane = split->activeDetailVC();
    const QString path = pane && pane->currentFolder() ? pane->currentFolder()->url.path() : QString();
    printLine(QStringLiteral("pane-folder ") + path);
  });
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input->setEnabled(false);
      return;
    }
    const QByteArray command(buffer, static_cast<int>(n));
    if (command.contains("close-windows")) {
      const auto windows = QApplication::topLevelWidgets();
      for (QWidget* w : windows)
        if (w->isVisible()) w->close();
      printLine(QStringLiteral("windows-closed"));
    }
    // "background-then-quit PATH": work still running in the background when Korvale quits writes
    // PATH once it is done; the file shows whether the exit waited for it.
    static const QByteArray backgroundThenQuit = QByteArrayLiteral("background-then-quit ");
    if (const qsizetype at = command.indexOf(backgroundThenQuit); at >= 0) {
      const QString path = korvale::NativeFileSystem::decode(command.mid(at + backgroundThenQuit.size()).trimmed());
      korvale::runInBackground([path] {
        QThread::msleep(400);
        QFile marker(path);
        if (marker.open(QIODevice::WriteOnly)) marker.write("done");
      });
      QCoreApplication::quit();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Started otherwise than by the launcher: once more, with the heap the launcher gives (a user's
  // glibc.malloc.hugetlb=0 keeps a heap without huge pages).
  const bool hugePages = korvale::heap::startWithKorvalesHeap(argv);
  korvale::StartupTrace::mark("main");
  korvale::HeapPolicy::setUpForStart(hugePages);
  if (!hasDisplay()) {
    printError(
        QStringLiteral("Korvale needs a graphical display: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set. "
                       "Start it from a desktop session."));
    return 1;
  }

  // Every argument is a folder; none reaches Qt, so no argument is taken as one of Qt's options.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << korvale::NativeFileSystem::decode(argv[i]);
  const SingleInstance::Request request = SingleInstance::requestFromArguments(arguments);
  const bool hadNonFolders = reportNonFolders(request.folderPaths);

  // A later start hands its folders to the running Korvale before it makes an application of its
  // own: connecting to the display and loading the platform plugin, fonts and accessibility would
  // cost several times the hand-over. Nobody listening, it goes on and starts as the first.
  if (SingleInstance running; const std::optional<SingleInstance::Role> role = running.handOverToRunning(arguments)) {
    // The running Korvale ignores what is not a folder; say so with the exit status too.
    if (*role == SingleInstance::Role::HandedOver) return hadNonFolders ? 1 : 0;
    // It listens but did not take the request (it refused or did not answer): say so rather than
    // run a second one beside it.
    printError(running.errorString());
    return 1;
  }
  korvale::StartupTrace::mark("no running instance");

  int qtArgc = 1;
  // Before the application exists, so that assistive tools meet our application node from the start.
  korvale::AccessibleApplication::install();
  QApplication app(qtArgc, argv);
  // The window's first text has Qt read every installed font through fontconfig (its
  // configuration, its caches, each face): about 34 million instructions, nearly half of the first
  // window's own work. Read while the single-instance check, the services and the session bus run.
  korvale::StartupWarmUp fonts("font database", [] { static_cast<void>(QFontDatabase::families()); });
  // Any look at the clipboard (what Paste would paste) asks Qt which image formats it can read, and
  // Qt loads every image plugin to answer (SVG, GIF, ICO, JPEG and their libraries): about 6 ms the
  // first window would otherwise wait for. Qt's plugin loader hands each plugin to the main thread.
  korvale::StartupWarmUp imageFormats("image formats", [] {
    static_cast<void>(QImageReader::supportedImageFormats());
    static_cast<void>(QImageReader::supportedMimeTypes());
  });
  // Again now that the toolkit's own accessibility factory exists: our window roles go before it.
  korvale::AccessibleApplication::install();
  QApplication::setApplicationName(QStringLiteral("Korvale"));
  QApplication::setApplicationVersion(QStringLiteral(KORVALE_VERSION));
  app.setProperty("korvaleBuildVersion", QStringLiteral(KORVALE_BUILD));
  QGuiApplication::setDesktopFileName(QStringLiteral("korvale"));
  korvale::Symbols::setUpThemeFallback();
  QApplication::setWindowIcon(korvale::IconThemeCache::iconForCurrentTheme(QStringLiteral("korvale")));
  korvale::DialogFocusReturn::install(&app);
  korvale::PlainToolTips::install(&app);
  korvale::StartupTrace::mark("application");

  // Another start may have become the running Korvale since the look above: start() looks again
  // under the start lock, so that exactly one of several starts at once listens.
  SingleInstance instance;
  switch (instance.start(arguments)) {
    case SingleInstance::Role::HandedOver:
      return hadNonFolders ? 1 : 0;
    case SingleInstance::Role::Failed: {
      // A Korvale that listens but did not take the request: say so rather than run a second one
      // beside it. With nobody listening, run on our own.
      QLocalSocket probe;
      probe.connectToServer(instance.socketPath());
      if (!instance.socketPath().isEmpty() && probe.waitForConnected(1000)) {
        printError(instance.errorString());
        return 1;
      }
      printError(instance.errorString() + QStringLiteral(" Korvale runs on its own."));
      break;
    }
    case SingleInstance::Role::Primary:
      break;
  }

  korvale::StartupTrace::mark("single instance");
  // The file model hands cloud listings and uploads to these services.
  korvale::StorageRouter::installAsCloudServices();
  // A drive's first listing would otherwise begin with the keyring's library and two session-bus
  // round trips for its token; read aside while the window is built.
  korvale::KeychainManager::shared().readAheadSignedInTokens();
  korvale::TransferManager::installAsTransferQueueService();
  // The panes and the sidebar reach saved servers and their providers through these.
  korvale::RemoteServicesBridge::installAsRemoteServices();
  korvale::ServerTrustDialog::install();
  // Folder choosers open at the folder the window shows.
  korvale::FolderChooser::setShownFolderProvider(&korvale::RootViewController::shownFolderFor);

  korvale::StartupTrace::mark("services");
  AppDelegate delegate;
  korvale::StartupTrace::mark("delegate");
  whenFirstWindowExposed(delegate, &korvale::HeapPolicy::startDone);
  if (korvale::StartupTrace::enabled()) traceFirstWindow(delegate);
  if (qEnvironmentVariable("KORVALE_EXIT_AFTER_FIRST_WINDOW") == QLatin1String("1")) exitAfterFirstWindow(delegate);
  const bool testHooks = qEnvironmentVariable("KORVALE_TEST_HOOKS") == QLatin1String("1");
  if (testHooks) installTestHooks(delegate);

  QObject::connect(&instance, &SingleInstance::foldersReceived, &delegate, [&delegate](const QStringList& paths) {
    delegate.openPaths(paths);
    // A later start with a folder is also the user asking for a window: running without one (all
    // closed), the folder would otherwise wait unseen for the next start. The new window opens it.
    // Only a main window shows a folder: another window left open (What's New) does not count.
    if (std::any_of(paths.begin(), paths.end(), [](const QString& path) { return QFileInfo(path).isDir(); }))
      delegate.handleReopen(!delegate.windowControllers().isEmpty());
  });
  QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                   [&delegate] { delegate.handleReopen(!delegate.windowControllers().isEmpty()); });

  // Folders this start was given wait for the first main window like any early hand-over.
  delegate.openPaths(request.folderPaths);
  QTimer::singleShot(0, &delegate, [&delegate, &instance, testHooks] {
    korvale::StartupTrace::mark("event loop");
    delegate.startUp();
    korvale::StartupTrace::mark("start-up done");
    instance.setReady();
    if (testHooks) printLine(QStringLiteral("ready"));
  });
  const int status = app.exec();
  // A listing still running in the background must not outlive the objects it reports to.
  korvale::waitForBackgroundWork(3000);
  return status;
}
