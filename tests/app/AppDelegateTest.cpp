// Start-up, first run, main windows, hand-overs, reopen and the settings window, driven through the
// real application delegate with real windows on the offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/NoAccessView.h"
#include "compare/SnapshotScheduler.h"
#include "files/seams/NotificationNames.h"
#include "navigation/SidebarViewController.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "remote/ConnectionManagerView.h"
#include "settings/GeneralDetailVC.h"
#include "settings/OnboardingViewController.h"
#include "settings/SettingsViewController.h"
#include "settings/ShortcutsDetailVC.h"
#include "settings/WhatsNewManager.h"
#include "support/ChildScenario.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "sync/SyncScheduler.h"
#include "tools/QuicklookViewController.h"
#include "transfers/TransferManager.h"
#include "ui/AppTheme.h"
#include "ui/NoticeBar.h"
#include "ui/SegmentedControl.h"

namespace korvale {
namespace {

using test::privateHome;
using test::waitUntil;
using test::writeFile;

const QString kVersion = QStringLiteral("2.3.0");

QString defaultsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/defaults.json");
}

// Puts a defaults file in place as an earlier run would have left it.
void writeDefaults(const QByteArray& contents) {
  writeFile(defaultsPath(), contents);
  UserDefaults::resetStandardForTesting();
}

QString mkdir(const QString& relative) {
  const QString path = privateHome() + QLatin1Char('/') + relative;
  QDir().mkpath(path);
  return path;
}

Url folderUrl(const QString& path) {
  return Url::fromLocalFile(path + QLatin1Char('/'));
}

// The folder shown by the active pane of a window's first tab ("" when none).
QString paneFolder(MainWindow* window) {
  if (!window || window->contentViewController()->tabControllers().empty()) return {};
  DetailViewController* pane =
      window->contentViewController()->tabControllers().front()->mainSplitVC()->activeDetailVC();
  return pane && pane->currentFolder() ? pane->currentFolder()->url.path() : QString();
}

// Runs everything queued on the main thread so far, and what that queues in turn.
void drainMainQueue() {
  bool done = false;
  runOnMain([&] { runOnMain([&] { done = true; }); });
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

void activate(QWidget* window) {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() { QCoreApplication::setApplicationVersion(kVersion); }
  ~AppDelegateTest() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MainWindow* onlyWindow() {
    const auto windows = delegate.windowControllers();
    EXPECT_EQ(windows.size(), 1);
    return windows.isEmpty() ? nullptr : windows.first();
  }

  AppDelegate delegate;
};

// First run or not ---------------------------------------------------------------------------------

struct FirstRunCase {
  const char* name;
  const char* defaults;  // null: no defaults file at all
  bool firstRun;
};

void PrintTo(const FirstRunCase& c, std::ostream* os) {
  *os << c.name;
}

class AppDelegateFirstRunTest : public AppDelegateTest, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(AppDelegateFirstRunTest, StartUpShowsOnboardingOnlyUntilSetupWasCompleted) {
  const FirstRunCase& c = GetParam();
  if (c.defaults) writeDefaults(c.defaults);

  delegate.startUp();

  if (c.firstRun) {
    ASSERT_TRUE(delegate.onboardingWindowController());
    EXPECT_TRUE(delegate.onboardingWindowController()->isVisible());
    EXPECT_EQ(delegate.onboardingWindowController()->windowTitle(), "Welcome to Korvale");
    // Not closable by the title bar: the last step closes it.
    EXPECT_FALSE(delegate.onboardingWindowController()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(delegate.windowControllers().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(Settings::lastSeenVersion.name));
  } else {
    EXPECT_FALSE(delegate.onboardingWindowController());
    MainWindow* window = onlyWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QFileInfo(QDir::homePath()).fileName());  // its tab's folder
    // No notes for this version: What's New marks it seen at once.
    EXPECT_EQ(UserDefaults::standard().stringValue(Settings::lastSeenVersion.name), kVersion);
  }
}

INSTANTIATE_TEST_SUITE_P(Defaults, AppDelegateFirstRunTest,
                         ::testing::Values(FirstRunCase{"NoDefaultsFile", nullptr, true},
                                           FirstRunCase{"FlagFalse", R"({"hasCompletedFirstRunSetup": false})", true},
                                           FirstRunCase{"FlagOfAnotherType", R"({"hasCompletedFirstRunSetup": "yes"})",
                                                        true},
                                           FirstRunCase{"DefaultsNotJson", "{ this is not JSON", true},
                                           FirstRunCase{"FlagTrue", R"({"hasCompletedFirstRunSetup": true})", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppDelegateTest, AnUnreadableDefaultsFileIsKeptAsideAndTheFirstWindowSaysSoOnce) {
  writeDefaults("{ this is not JSON");
  delegate.startUp();
  const QString aside = UserDefaults::standard().setAsidePath();
  ASSERT_FALSE(aside.isEmpty());
  QFile kept(aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{ this is not JSON");

  // The settings start afresh, so the welcome comes first; the main window after it tells why.
  auto* onboarding = delegate.onboardingWindowController()->findChild<OnboardingViewController*>();
  ASSERT_TRUE(onboarding);
  QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);  // the folder access check
  ASSERT_TRUE(onboarding->nextButton()->isEnabled());
  QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
  QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  NoticeBar* notice = window->contentViewController()->noticeBar();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->isVisible());
  const QString told = "The settings could not be read and were set aside as \u201C" + aside + "\u201D.";
  EXPECT_EQ(notice->text(), told);
  // A screen reader reads it, and its button.
  EXPECT_EQ(notice->accessibleName(), "Notice");
  EXPECT_EQ(notice->accessibleDescription(), told);
  EXPECT_EQ(notice->dismissButton()->accessibleName(), "Dismiss");
  // Between the tab strip and the tab.
  EXPECT_LT(notice->mapTo(window, QPoint()).y(),
            window->contentViewController()->contentContainer()->mapTo(window, QPoint()).y());
  QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(notice->isVisible());

  // Once: a second window says nothing more.
  delegate.openMainWindow();
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  EXPECT_FALSE(delegate.windowControllers().last()->contentViewController()->noticeBar());
}

// The disk of the settings fills up: the window says that the settings could not be saved, and
// why, once; the choice stays for this run.
TEST_F(AppDelegateTest, SettingsThatCannotBeSavedAreToldInTheWindow) {
  writeDefaults(R"({"hasCompletedFirstRunSetup": true})");
  delegate.startUp();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->contentViewController()->noticeBar());
  // A full disk under the settings' folder (a tiny file system mounted over it for this test).
  const QString folder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
  ASSERT_EQ(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", folder}), 0)
      << "this case needs the right to mount a file system (root)";
  const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"--lazy", folder}); });
  QFile filler(folder + "/filler");
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
  while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
  }
  filler.close();

  const bool shown = Settings::showsHiddenFiles();
  Settings::setValue(Settings::showHiddenFiles, !shown);
  NoticeBar* notice = window->contentViewController()->noticeBar();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->text().startsWith("The settings could not be saved to \u201C" +
                                        UserDefaults::standard().filePath() + "\u201D: "))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("No space left on device")) << notice->text().toStdString();
  EXPECT_EQ(Settings::showsHiddenFiles(), !shown);
  // Told once while the disk stays full.
  QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
  Settings::setValue(Settings::showHiddenFiles, shown);
  EXPECT_FALSE(window->contentViewController()->noticeBar() &&
               window->contentViewController()->noticeBar()->isVisible());
}

// A write of the settings that fails while no main window is open (the welcome's end on a disk that
// is full from the start; a choice made with every window closed) is told by the next window.
TEST_F(AppDelegateTest, SettingsNotSavedWhileNoWindowWasOpenAreToldByTheNextWindow) {
  const QString folder = QFileInfo(defaultsPath()).absolutePath();
  const auto fillDisk = [&] {
    QFile filler(folder + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
    }
  };
  const auto toldInWindow = [](MainWindow* window) {
    NoticeBar* notice = window ? window->contentViewController()->noticeBar() : nullptr;
    return notice && notice->isVisible() ? notice->text() : QString();
  };
  const QString told =
      "The settings could not be saved to \u201C" + defaultsPath() + "\u201D: No space left on device.";

  {
    SCOPED_TRACE("the first run on a full disk");
    const test::SmallDisk disk(8192, folder);
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    fillDisk();
    UserDefaults::resetStandardForTesting();
    delegate.startUp();
    auto* onboarding = delegate.onboardingWindowController()->findChild<OnboardingViewController*>();
    ASSERT_TRUE(onboarding);
    QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);
    QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    MainWindow* window = onlyWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(toldInWindow(window).startsWith(told)) << toldInWindow(window).toStdString();
    // Told once: the next window says nothing more while the disk stays full.
    delegate.openMainWindow();
    EXPECT_EQ(toldInWindow(delegate.windowControllers().last()), QString());
  }
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  {
    SCOPED_TRACE("a choice made with every window closed");
    AppDelegate::systemTrayForTesting = [] { return true; };
    const auto noTray = qScopeGuard([] { AppDelegate::systemTrayForTesting = nullptr; });
    writeDefaults(R"({"hasCompletedFirstRunSetup": true})");
    delegate.startUp();
    ASSERT_TRUE(onlyWindow());
    onlyWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(delegate.windowControllers().isEmpty());
    const test::SmallDisk disk(8192, folder);
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    fillDisk();
    Settings::setValue(Settings::showHiddenFiles, !Settings::showsHiddenFiles());
    EXPECT_TRUE(delegate.handleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_TRUE(toldInWindow(onlyWindow()).startsWith(told)) << toldInWindow(onlyWindow()).toStdString();
  }
}

TEST_F(AppDelegateTest, FinishingOnboardingOpensTheMainWindowWithTheFolderHandedOverMeanwhile) {
  const QString folder = mkdir("Projects");
  delegate.startUp();
  QPointer<QWidget> onboarding = delegate.onboardingWindowController();
  ASSERT_TRUE(onboarding);
  auto* controller = onboarding->findChild<OnboardingViewController*>();
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->currentStep(), OnboardingStep::fileAccess);
  EXPECT_TRUE(controller->nextButton()->isEnabled());  // the folders were checked as it opened

  // A folder handed over during the first run waits for the main window.
  delegate.openURLs({folderUrl(folder)});
  EXPECT_EQ(delegate.pendingOpenURL(), folderUrl(folder));

  QTest::mouseClick(controller->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(controller->nextButton()->isEnabled());
  QTest::mouseClick(controller->nextButton(), Qt::LeftButton);
  EXPECT_EQ(controller->currentStep(), OnboardingStep::rightClickInfo);
  EXPECT_EQ(controller->nextButton()->text(), "Finish && Launch Korvale");
  EXPECT_TRUE(delegate.windowControllers().isEmpty());
  QTest::mouseClick(controller->nextButton(), Qt::LeftButton);

  EXPECT_FALSE(delegate.onboardingWindowController());
  EXPECT_TRUE(!onboarding || !onboarding->isVisible());
  EXPECT_EQ(UserDefaults::standard().boolValue("hasCompletedFirstRunSetup"), true);
  EXPECT_EQ(UserDefaults::standard().stringValue(Settings::lastSeenVersion.name), kVersion);
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(delegate.pendingOpenURL());
  EXPECT_TRUE(waitUntil([&] { return paneFolder(window) == folder; }));
}

// The welcome has no close button, but a window manager can still close it: with no finished first
// run there is nothing else to show, so Korvale ends instead of running on with no window, and the
// welcome comes back at the next start.
TEST_F(AppDelegateTest, ClosingTheWelcomeWindowEndsKorvaleAndTheWelcomeComesBack) {
  delegate.startUp();
  QPointer<QWidget> onboarding = delegate.onboardingWindowController();
  ASSERT_TRUE(onboarding);
  QTimer::singleShot(0, onboarding, [onboarding] { onboarding->close(); });
  QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(7); });  // Korvale never ended
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(delegate.windowControllers().isEmpty());
  EXPECT_NE(UserDefaults::standard().boolValue("hasCompletedFirstRunSetup"), true);

  AppDelegate nextStart;
  nextStart.startUp();
  ASSERT_TRUE(nextStart.onboardingWindowController());
  EXPECT_TRUE(nextStart.onboardingWindowController()->isVisible());
}

TEST_F(AppDelegateTest, WhatsNewAppearsOnceForAVersionWithNotes) {
  WhatsNewManager::shared().entries.append(
      WhatsNewVersion{kVersion,
                      QStringLiteral("What's New in Korvale ") + kVersion,
                      {{QStringLiteral("rectangle.on.rectangle"), Qt::blue, QStringLiteral("Tabs"),
                        QStringLiteral("Tabs can be dragged out of the strip.")}},
                      std::nullopt});
  writeDefaults(R"({"hasCompletedFirstRunSetup": true, "com.velmorath.korvale.lastSeenVersion": "2.2.0"})");
  delegate.startUp();
  // Shown a moment after the main window, which marks the version seen.
  EXPECT_FALSE(WhatsNewManager::shared().window());
  ASSERT_TRUE(waitUntil([] { return WhatsNewManager::shared().window() != nullptr; }));
  EXPECT_TRUE(WhatsNewManager::shared().window()->isVisible());
  EXPECT_EQ(WhatsNewManager::shared().window()->windowTitle(), QStringLiteral("What's New in Korvale ") + kVersion);
  EXPECT_EQ(UserDefaults::standard().stringValue(Settings::lastSeenVersion.name), kVersion);
  WhatsNewManager::shared().window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Seen now: asking again schedules nothing. A later task runs after any showing would have.
  WhatsNewManager::shared().showIfNeeded();
  bool later = false;
  runOnMainAfter(600, [&] { later = true; });
  ASSERT_TRUE(waitUntil([&] { return later; }));
  EXPECT_FALSE(WhatsNewManager::shared().window());
  WhatsNewManager::shared().entries = WhatsNewManager::releaseNotes();
}

// Leftovers of an earlier run -------------------------------------------------------------------------

TEST_F(AppDelegateTest, LeftoversOfAnEarlierRunAreRemovedWithoutFollowingLinks) {
  const auto tmp = TempFolder::path();
  ASSERT_TRUE(tmp);
  const QString outside = mkdir("outside");
  writeFile(outside + "/victim.txt", "keep me");
  const QString outsideToo = mkdir("outside-too");
  writeFile(outsideToo + "/victim.txt", "keep me too");

  writeFile(*tmp + "/korvale_upload_A1B2.bin", "partial upload");
  writeFile(*tmp + "/korvale_upload_dir/part/chunk", "x");
  ASSERT_TRUE(QFile::link(outsideToo, *tmp + "/korvale_upload_dir/escape"));
  ASSERT_TRUE(QFile::link(outside, *tmp + "/korvale_upload_x"));
  writeFile(*tmp + "/Korvale-Archive-1234/a.txt", "a compression's staging");
  writeFile(*tmp + "/Korvale-Unzip-5678/a.txt", "an extraction's staging of an earlier version");
  writeFile(*tmp + "/KorvaleLiveEdit_9ABC/notes.txt", "an edit not uploaded yet");
  writeFile(*tmp + "/my_korvale_upload_notes", "prefix not at the start");
  // An askpass script of an earlier version, with a password in it.
  writeFile(*tmp + "/korvale_askpass_0A1B.sh", "#!/bin/sh\nprintf '%s\\n' 'secret'\n");

  delegate.cleanUpLeftovers();

  const QStringList left =
      QDir(*tmp).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, QStringList({"KorvaleLiveEdit_9ABC", "my_korvale_upload_notes"}));
  EXPECT_TRUE(QFile::exists(outside + "/victim.txt"));
  EXPECT_TRUE(QFile::exists(outsideToo + "/victim.txt"));
}

TEST_F(AppDelegateTest, TheCleanUpLeavesATemporaryFolderThatIsALinkAlone) {
  // Someone replaced the private folder by a link into other files: nothing there is touched.
  const QString elsewhere = mkdir("elsewhere");
  writeFile(elsewhere + "/korvale_upload_1", "not ours to delete");
  const QString cache = privateHome() + "/.cache/Korvale";
  QDir().mkpath(cache);
  ASSERT_TRUE(QFile::link(elsewhere, cache + "/tmp"));

  delegate.cleanUpLeftovers();

  EXPECT_TRUE(QFile::exists(elsewhere + "/korvale_upload_1"));
}

// What a start writes and makes --------------------------------------------------------------------

// Every file under the private home with its inode: files are written whole into a new file that
// replaces the old one, so a file written again has a new inode.
QMap<QString, quint64> filesAndInodes() {
  QMap<QString, quint64> files;
  QDirIterator it(privateHome(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) files.insert(path, status.st_ino);
  }
  return files;
}

TEST_F(AppDelegateTest, AStartThatChangesNothingWritesNoFileAndLeavesTheHiddenPartsUnmade) {
  writeDefaults(R"({"hasCompletedFirstRunSetup": true})");
  TransferManager::resetSharedForTesting();
  // The first start records what it has to (the version seen, the window's frame as it closes).
  delegate.startUp();
  MainWindow* first = onlyWindow();
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  drainMainQueue();
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QMap<QString, quint64> before = filesAndInodes();

  // The next start reads everything again and finds nothing to change.
  UserDefaults::resetStandardForTesting();
  TransferManager::resetSharedForTesting();
  delegate.startUp();
  MainWindow* next = onlyWindow();
  ASSERT_TRUE(next);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
  drainMainQueue();
  // A closed Quick Look pane and the No Access pages of readable folders are made when first needed.
  MainSplitViewController* split = next->contentViewController()->tabControllers().front()->mainSplitVC();
  EXPECT_TRUE(split->quicklookVC()->findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(split->leftDetailVC()->findChild<NoAccessView*>(), nullptr);
  EXPECT_EQ(split->rightDetailVC()->findChild<NoAccessView*>(), nullptr);
  // The search filter bar, closed, is made when it first opens.
  EXPECT_FALSE(next->contentViewController()->tabControllers().front()->hasFilterBar());
  // The panes' context menus are made at their first right click.
  EXPECT_FALSE(split->leftDetailVC()->hasContextMenu());
  EXPECT_FALSE(split->rightDetailVC()->hasContextMenu());
  next->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(filesAndInodes(), before);
}

// Main windows -------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheMainWindowHasItsSizeLimitsAndSharedUndoSettings) {
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Named after the folder its tab shows, as it comes on screen.
  EXPECT_EQ(window->windowTitle(), QFileInfo(QDir::homePath()).fileName());
  EXPECT_EQ(window->centralWidget()->size(), QSize(800, 600));
  window->resize(100, 100);
  EXPECT_GE(window->centralWidget()->width(), 650);
  EXPECT_GE(window->centralWidget()->height(), 420);
  EXPECT_EQ(window->undoManager(), delegate.appUndoManager());
  // The panes register their undo on the same shared manager.
  MainSplitViewController* split = window->contentViewController()->tabControllers().front()->mainSplitVC();
  EXPECT_EQ(split->leftDetailVC()->undoManager(), delegate.appUndoManager());
  EXPECT_EQ(split->rightDetailVC()->undoManager(), delegate.appUndoManager());
  EXPECT_EQ(delegate.appUndoManager()->levelsOfUndo(), 100);
  EXPECT_FALSE(delegate.appUndoManager()->groupsByEvent());
  EXPECT_TRUE(window->menuBar());
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(AppDelegateTest, TheFirstMainWindowGetsBackItsSavedFrame) {
  delegate.openMainWindow();
  MainWindow* first = onlyWindow();
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  first->setGeometry(QRect(40, 50, 710, 690));  // within the test screen of 800 x 800
  const QRect frame = first->geometry();

  // A second window neither takes nor saves the frame.
  delegate.openNewTabOrWindow(false);
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  MainWindow* second = delegate.windowControllers().at(1);
  EXPECT_TRUE(second->frameAutosaveName().isEmpty());
  second->close();
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(delegate.windowControllers().isEmpty());
  EXPECT_TRUE(UserDefaults::standard().dataValue("KorvaleMainWindow"));

  // The next run reads the frame from the defaults file.
  UserDefaults::resetStandardForTesting();
  delegate.openMainWindow();
  MainWindow* again = onlyWindow();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->geometry(), frame);
}

TEST_F(AppDelegateTest, ClosingTheLastWindowKeepsRunningAndReopenBringsOneBackWithoutNewSchedulers) {
  // A desktop with a tray: the process goes on behind its icon.
  AppDelegate::systemTrayForTesting = [] { return true; };
  int quits = 0;
  AppDelegate::quitForTesting = [&quits] { ++quits; };
  delegate.openMainWindow();
  ASSERT_TRUE(waitUntil([] { return SyncScheduler::shared().timer && SnapshotScheduler::shared().timer; }));
  ASSERT_TRUE(waitUntil([] { return SyncScheduler::shared().checkCount() == 1; }));
  ASSERT_TRUE(waitUntil([] { return SnapshotScheduler::shared().checkCount() == 1; }));
  EXPECT_FALSE(SnapshotScheduler::shared().isLaunchCheck);
  QTimer* syncTimer = SyncScheduler::shared().timer;
  EXPECT_EQ(syncTimer->interval(), 60000);
  EXPECT_FALSE(syncTimer->isSingleShot());
  EXPECT_TRUE(syncTimer->isActive());

  // Visible windows: a reopen does nothing.
  EXPECT_TRUE(delegate.handleReopen(AppDelegate::hasVisibleWindows()));
  EXPECT_EQ(delegate.windowControllers().size(), 1);

  QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
  onlyWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(delegate.windowControllers().isEmpty());
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  QCoreApplication::processEvents();
  EXPECT_EQ(quitting.count(), 0);
  EXPECT_EQ(quits, 0);
  // The tray icon shows the running process, with a way back and a way out.
  ASSERT_TRUE(delegate.trayIcon());
  EXPECT_TRUE(delegate.trayIcon()->isVisible());
  QStringList entries;
  for (QAction* entry : delegate.trayIcon()->contextMenu()->actions())
    if (!entry->isSeparator()) entries << entry->text();
  EXPECT_EQ(entries, QStringList({"New Window", "Quit Korvale"}));

  EXPECT_FALSE(AppDelegate::hasVisibleWindows());
  EXPECT_TRUE(delegate.handleReopen(AppDelegate::hasVisibleWindows()));
  MainWindow* reopened = onlyWindow();
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->isVisible());
  EXPECT_TRUE(reopened->menuBar());
  drainMainQueue();
  EXPECT_EQ(SyncScheduler::shared().timer, syncTimer);
  EXPECT_EQ(SyncScheduler::shared().findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(SnapshotScheduler::shared().findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(SyncScheduler::shared().checkCount(), 1);
  EXPECT_EQ(SnapshotScheduler::shared().checkCount(), 1);
  // A window is back: the icon goes; its Quit ends the process.
  EXPECT_FALSE(delegate.trayIcon()->isVisible());
  delegate.trayIcon()->contextMenu()->actions().last()->trigger();
  EXPECT_EQ(quits, 1);
  AppDelegate::systemTrayForTesting = nullptr;
  AppDelegate::quitForTesting = nullptr;
}

// Without a tray nothing would show a process left without a window: closing the last window
// quits, and asks first while transfers run (Cancel keeps the window). Closing one of two windows
// neither asks nor quits.
TEST_F(AppDelegateTest, WithoutATrayClosingTheLastWindowQuitsAskingFirstWhileTransfersRun) {
  AppDelegate::systemTrayForTesting = [] { return false; };
  int quits = 0;
  AppDelegate::quitForTesting = [&quits] { ++quits; };
  QStringList asked;
  int answer = 1;  // Cancel
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + " | " + alert.buttons().join(", ");
    return answer;
  });
  TransferTask running;
  running.status = TransferStatus::transferring;
  TransferManager::shared().replaceTasksForTesting({running});

  delegate.openMainWindow();
  delegate.openNewTabOrWindow(false);
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  delegate.windowControllers().last()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(delegate.windowControllers().size(), 1);
  EXPECT_EQ(asked, QStringList());
  EXPECT_EQ(quits, 0);

  MainWindow* last = onlyWindow();
  EXPECT_FALSE(last->close());
  EXPECT_EQ(asked, QStringList({"Quit Korvale? | Quit, Cancel"}));
  EXPECT_TRUE(last->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(quits, 0);

  answer = 0;  // Quit
  EXPECT_TRUE(last->close());
  EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
  EXPECT_FALSE(delegate.trayIcon());

  // Nothing running: the last window closes and Korvale quits without a question.
  TransferManager::shared().replaceTasksForTesting({});
  asked.clear();
  delegate.openMainWindow();
  onlyWindow()->close();
  EXPECT_TRUE(waitUntil([&] { return quits == 2; }));
  EXPECT_EQ(asked, QStringList());

  Alert::setTestResponder({});
  AppDelegate::systemTrayForTesting = nullptr;
  AppDelegate::quitForTesting = nullptr;
}

TEST_F(AppDelegateTest, ANewWindowOpensAtTheSizeOfTheWindowInUseNotAtTheMinimum) {
  delegate.openMainWindow();
  MainWindow* first = onlyWindow();
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  first->resize(731, 677);  // within the test screen of 800 x 800
  activate(first);

  delegate.openNewTabOrWindow(false);
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  MainWindow* second = delegate.windowControllers().at(1);
  EXPECT_EQ(second->size(), first->size());
  EXPECT_GT(second->centralWidget()->width(), 650);
  // Not stacked exactly on the first one, where it would hide it.
  EXPECT_NE(second->pos(), first->pos());

  // With no main window left, a new one gets the first window's content size.
  second->close();
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(delegate.windowControllers().isEmpty());
  delegate.openNewTabOrWindow(false);
  MainWindow* alone = onlyWindow();
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->centralWidget()->size(), QSize(800, 600));
}

// A new window whose model fills the screen (maximized) takes the model's own size, not the
// screen's; wherever the step below and to the right takes it, its whole frame stays on the screen;
// and it has a name for a screen reader from the start.
TEST_F(AppDelegateTest, ANewWindowStaysOnTheScreenAndHasAName) {
  delegate.openMainWindow();
  MainWindow* first = onlyWindow();
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  const QRect screen = first->screen()->availableGeometry();
  struct Case {
    const char* name;
    std::function<void()> place;
  };
  const Case cases[] = {
      {"maximized",
       [&] {
         first->setGeometry(QRect(screen.left() + 50, screen.top() + 50, 700, 600));
         first->showMaximized();
       }},
      {"at the screen's far corner",
       [&] {
         first->showNormal();
         first->setGeometry(QRect(screen.right() - 700, screen.bottom() - 600, 700, 600));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.place();
    activate(first);
    delegate.openNewTabOrWindow(false);
    MainWindow* second = delegate.windowControllers().last();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->windowTitle(), QFileInfo(QDir::homePath()).fileName());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name), second->windowTitle());
    // The window and its title bar; a border's pixel may lie beyond the edge.
    const QRect inner = second->geometry();
    EXPECT_TRUE(screen.contains(inner)) << inner.x() << "," << inner.y() << " " << inner.width() << "x"
                                        << inner.height() << " on " << screen.width() << "x" << screen.height();
    EXPECT_GE(second->frameGeometry().top(), screen.top());
    EXPECT_LT(second->width(), screen.width());
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Run by TheFirstWindowFitsTheScreenAndUsesTheRoomItHas, on the screen its parent gives it.
TEST(AppDelegateChild, DISABLED_TellsWhereTheFirstWindowOpens) {
  if (!test::isChildScenario()) GTEST_SKIP();
  AppDelegate delegate;
  delegate.openMainWindow();
  MainWindow* window = delegate.windowControllers().value(0);
  ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
  QTest::qWait(100);
  const QRect inner = window->geometry(), frame = window->frameGeometry();
  const QRect screen = window->screen()->availableGeometry();
  const QSize content = window->centralWidget()->size();
  test::tellParent(QStringLiteral("WINDOW %1 %2 %3 %4 FRAMETOP %5 CONTENT %6 %7 SCREEN %8 %9 %10 %11")
                       .arg(inner.x())
                       .arg(inner.y())
                       .arg(inner.width())
                       .arg(inner.height())
                       .arg(frame.top())
                       .arg(content.width())
                       .arg(content.height())
                       .arg(screen.x())
                       .arg(screen.y())
                       .arg(screen.width())
                       .arg(screen.height()));
}

// The first window (no frame saved) opens whole on the screen, title bar and all: 800 x 600 of
// content where the screen has that room and four fifths of a larger screen, so that a sidebar and
// two panes each get room; a screen 600 high gets a window that fits it, not one 624 high whose
// title bar lies above the screen.
TEST(AppDelegateScreens, TheFirstWindowFitsTheScreenAndUsesTheRoomItHas) {
  struct Case {
    QSize screen;
    QSize leastContent;
  };
  const Case cases[] = {{{800, 600}, {790, 500}}, {{1366, 768}, {1090, 560}}, {{1920, 1080}, {1530, 800}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
    const QString screens = writeFile(
        privateHome() + QStringLiteral("/screen.json"),
        QStringLiteral(R"({"screens": [{"name": "S", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96,)"
                       R"( "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(c.screen.width())
            .arg(c.screen.height())
            .toUtf8());
    test::ChildScenario child(QStringLiteral("AppDelegateChild.DISABLED_TellsWhereTheFirstWindowOpens"),
                              {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens}});
    const std::optional<QString> line = child.waitForLine(QStringLiteral("WINDOW "));
    ASSERT_TRUE(line.has_value()) << child.output().toStdString();
    const QStringList n = line->split(QLatin1Char(' '));
    // "<x> <y> <w> <h> FRAMETOP <top> CONTENT <w> <h> SCREEN <x> <y> <w> <h>", after "WINDOW ".
    ASSERT_EQ(n.size(), 14) << line->toStdString();
    const QRect inner(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
    const QRect screen(n[10].toInt(), n[11].toInt(), n[12].toInt(), n[13].toInt());
    // Whole on the screen; a border's pixel or two may lie beyond its edge.
    EXPECT_TRUE(screen.adjusted(-4, 0, 4, 4).contains(inner)) << line->toStdString();
    EXPECT_GE(n[5].toInt(), screen.top()) << "the title bar is on the screen";
    EXPECT_GE(n[7].toInt(), c.leastContent.width()) << line->toStdString();
    EXPECT_GE(n[8].toInt(), c.leastContent.height()) << line->toStdString();
  }
}

TEST_F(AppDelegateTest, ReopenWithOnlyHiddenWindowsShowsTheOldestOne) {
  delegate.openMainWindow();
  delegate.openNewTabOrWindow(false);
  const auto windows = delegate.windowControllers();
  ASSERT_EQ(windows.size(), 2);
  for (MainWindow* w : windows) w->hide();
  EXPECT_TRUE(delegate.handleReopen(AppDelegate::hasVisibleWindows()));
  EXPECT_EQ(delegate.windowControllers(), windows);
  EXPECT_TRUE(windows.at(0)->isVisible());
  EXPECT_FALSE(windows.at(1)->isVisible());
}

TEST_F(AppDelegateTest, NewTabGoesToTheKeyMainWindowAndBecomesAWindowElsewhere) {
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  activate(window);
  delegate.openNewTabOrWindow(true);
  EXPECT_EQ(window->contentViewController()->tabControllers().size(), 2u);
  EXPECT_EQ(delegate.windowControllers().size(), 1);

  delegate.showSettings();
  activate(delegate.settingsWindow());
  delegate.openNewTabOrWindow(true);
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  MainWindow* made = delegate.windowControllers().at(1);
  EXPECT_TRUE(made->isVisible());
  EXPECT_EQ(made->contentViewController()->tabControllers().size(), 1u);
  EXPECT_TRUE(made->menuBar());
}

TEST_F(AppDelegateTest, AWindowMadeFromADetachedTabIsKeptUntilItCloses) {
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  window->contentViewController()->addTab();
  window->contentViewController()->detachTab(1, window->geometry().center());
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  MainWindow* detached = delegate.windowControllers().at(1);
  EXPECT_EQ(detached->contentViewController()->tabControllers().size(), 1u);
  EXPECT_TRUE(detached->menuBar());
  EXPECT_EQ(detached->undoManager(), delegate.appUndoManager());
  // The content gets the whole 650 high; the menu bar comes on top of it, not out of it. Its 900
  // wide is more than this screen's 800: the window is made as wide as the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(detached));
  EXPECT_EQ(detached->contentViewController()->size(), QSize(detached->screen()->availableGeometry().width(),
                                                             MainWindowViewController::detachedWindowSize.height()));

  detached->close();
  EXPECT_EQ(delegate.windowControllers(), QList<MainWindow*>{window});
}

// Folders handed over ------------------------------------------------------------------------------

TEST_F(AppDelegateTest, OnlyTheFirstFolderOfAHandOverOpens) {
  const QString first = mkdir("first");
  const QString second = mkdir("second");
  const QString file = writeFile(privateHome() + "/notes.txt", "text");
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();

  delegate.openURLs({Url::fromLocalFile(file), folderUrl(first), folderUrl(second)});
  EXPECT_EQ(paneFolder(window), first);

  // Without any folder URL nothing happens.
  delegate.openURLs({Url::fromLocalFile(file)});
  EXPECT_EQ(paneFolder(window), first);
}

TEST_F(AppDelegateTest, HandOversBeforeTheFirstWindowWaitAndTheLastOneWins) {
  const QString first = mkdir("first");
  const QString last = mkdir("last");
  delegate.openURLs({folderUrl(first)});
  delegate.openURLs({folderUrl(last)});
  EXPECT_EQ(delegate.pendingOpenURL(), folderUrl(last));

  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  EXPECT_FALSE(delegate.pendingOpenURL());
  // Opened after a short delay, not while the window is being made.
  EXPECT_NE(paneFolder(window), last);
  EXPECT_TRUE(waitUntil([&] { return paneFolder(window) == last; }));
}

TEST_F(AppDelegateTest, AHandOverWhileRunningOpensInTheOldestWindowNotTheKeyWindow) {
  const QString folder = mkdir("target");
  delegate.openMainWindow();
  delegate.openNewTabOrWindow(false);
  const auto windows = delegate.windowControllers();
  ASSERT_EQ(windows.size(), 2);
  activate(windows.at(1));
  const QString before = paneFolder(windows.at(1));

  delegate.openURLs({folderUrl(folder)});

  EXPECT_EQ(paneFolder(windows.at(0)), folder);
  EXPECT_EQ(paneFolder(windows.at(1)), before);
  // The step is in the pane's history.
  DetailViewController* pane =
      windows.at(0)->contentViewController()->tabControllers().front()->mainSplitVC()->activeDetailVC();
  EXPECT_EQ(pane->currentFolder()->name, "target");
  EXPECT_TRUE(pane->currentFolder()->isDirectory);
  EXPECT_EQ(pane->currentFolder()->kind, "Folder");
}

struct OpenFileCase {
  const char* name;
  std::function<QString()> make;  // answers the path handed over
  bool opens;
};

void PrintTo(const OpenFileCase& c, std::ostream* os) {
  *os << c.name;
}

class AppDelegateOpenFileTest : public AppDelegateTest, public ::testing::WithParamInterface<OpenFileCase> {};

TEST_P(AppDelegateOpenFileTest, OnlyExistingFoldersAreAccepted) {
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  const QString before = paneFolder(window);
  const QString path = GetParam().make();

  EXPECT_EQ(delegate.openFile(path), GetParam().opens);

  if (GetParam().opens)
    EXPECT_EQ(paneFolder(window), QFileInfo(path).absoluteFilePath());
  else
    EXPECT_EQ(paneFolder(window), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AppDelegateOpenFileTest,
    ::testing::Values(OpenFileCase{"Folder", [] { return mkdir("Music"); }, true},
                      OpenFileCase{"FolderWithSpaces", [] { return mkdir("My Files/2024 (old)"); }, true},
                      OpenFileCase{"LinkToFolder",
                                   [] {
                                     QFile::link(mkdir("real"), privateHome() + "/link");
                                     return privateHome() + "/link";
                                   },
                                   true},
                      OpenFileCase{"File", [] { return writeFile(privateHome() + "/a.txt", "x"); }, false},
                      OpenFileCase{"Missing", [] { return privateHome() + "/not-there"; }, false},
                      OpenFileCase{"RelativePath", [] { return QStringLiteral("Music"); }, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Settings window ----------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheSettingsWindowIsKeptOnceAndForgottenWhenClosed) {
  delegate.showSettings();
  QPointer<QWidget> settings = delegate.settingsWindow();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->windowTitle(), "Korvale Settings");
  // Made 760 wide; on coming up it takes the General panel's height (within the screen's).
  EXPECT_EQ(settings->width(), 760);
  const int screenLimit = int(settings->screen()->availableGeometry().height() * 0.9);
  EXPECT_EQ(settings->frameGeometry().height(), std::min(560, screenLimit));
  EXPECT_EQ(settings->minimumSize(), QSize(640, 380));
  EXPECT_FALSE(settings->windowFlags() & Qt::WindowMinimizeButtonHint);
  auto* content = settings->findChild<SettingsViewController*>();
  ASSERT_TRUE(content);
  EXPECT_EQ(content->selectedTitle(), "General");

  delegate.showSettings();
  EXPECT_EQ(delegate.settingsWindow(), settings.data());

  settings->close();
  EXPECT_FALSE(delegate.settingsWindow());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(settings);
  delegate.showSettings();
  ASSERT_TRUE(delegate.settingsWindow());
  EXPECT_EQ(delegate.settingsWindow()->findChild<SettingsViewController*>()->selectedTitle(), "General");
}

TEST_F(AppDelegateTest, TheConnectionManagerPanelHoldsTheConnectionManager) {
  delegate.showSettings();
  auto* settings = delegate.settingsWindow()->findChild<SettingsViewController*>();
  ASSERT_TRUE(settings);
  settings->showPanel("Connection Manager");
  ASSERT_TRUE(settings->currentDetailVC());
  EXPECT_TRUE(settings->currentDetailVC()->findChild<ConnectionManagerView*>());
}

TEST_F(AppDelegateTest, SettingsChangeTheThemeAndTheWarningsAndShowWhatIsStoredAtEachShowing) {
  delegate.showSettings();
  auto* settings = delegate.settingsWindow()->findChild<SettingsViewController*>();
  ASSERT_TRUE(settings);
  int themeChanges = 0;
  QObject observer;
  Notifications::observeAppThemeDidChange(&observer, [&] { ++themeChanges; });
  auto general = [&] { return qobject_cast<GeneralDetailVC*>(settings->currentDetailVC()); };
  ASSERT_TRUE(general());

  EXPECT_EQ(general()->themeControl()->selectedSegment(), 0);
  EXPECT_EQ(general()->themeControl()->button(0)->text(), "Solid Color");
  QTest::mouseClick(general()->themeControl()->button(1), Qt::LeftButton);
  EXPECT_EQ(AppThemeManager::shared().currentTheme(), AppTheme::glass);
  EXPECT_EQ(themeChanges, 1);

  EXPECT_TRUE(general()->specialFolderWarningsCheckBox()->isChecked());
  // On the box itself: the row is wider than the box and its label.
  QTest::mouseClick(general()->specialFolderWarningsCheckBox(), Qt::LeftButton, {},
                    QPoint(6, general()->specialFolderWarningsCheckBox()->height() / 2));
  EXPECT_EQ(UserDefaults::standard().boolValue("SpecialFolderWarningsEnabled"), false);

  // Changed elsewhere: the next showing of the panel reads it afresh.
  AppThemeManager::shared().setCurrentTheme(AppTheme::solid);
  UserDefaults::standard().setBool("SpecialFolderWarningsEnabled", true);
  settings->tableView()->setCurrentRow(1);
  settings->tableView()->setCurrentRow(0);
  ASSERT_TRUE(general());
  EXPECT_EQ(general()->themeControl()->selectedSegment(), 0);
  EXPECT_TRUE(general()->specialFolderWarningsCheckBox()->isChecked());
}

TEST_F(AppDelegateTest, TheKeyboardShortcutsPanelListsTheKeysTheMenusHold) {
  delegate.openMainWindow();
  delegate.showSettings();
  auto* settings = delegate.settingsWindow()->findChild<SettingsViewController*>();
  ASSERT_TRUE(settings);
  settings->tableView()->setCurrentRow(3);
  auto* panel = qobject_cast<ShortcutsDetailVC*>(settings->currentDetailVC());
  ASSERT_TRUE(panel);
  // Every row of the sheet is there: each command it names has a key in this application; the
  // other commands with keys follow.
  size_t sheetRows = 0;
  for (const ShortcutsDetailVC::Row& row : panel->rows()) {
    if (row.section != "More Commands") ++sheetRows;
    if (row.commandID.isEmpty()) continue;
    SCOPED_TRACE(row.commandID.toStdString());
    QAction* action = nullptr;
    for (QAction* candidate : delegate.commands().actions())
      if (delegate.commands().idOf(candidate) == row.commandID) action = candidate;
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->shortcut().isEmpty());
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
    EXPECT_EQ(row.keys, keys.join(" or "));
  }
  EXPECT_EQ(sheetRows, 19u);
}

TEST_F(AppDelegateTest, TheActivePanesListHasTheKeyboardAsSoonAsAWindowShows) {
  // Every new window starts with the keyboard in the list of the folder it shows: typed letters
  // find a name at once, and Delete acts on a file there, never on the sidebar's row of the home
  // folder, which stays lit.
  auto focusedName = [] {
    QWidget* focused = QApplication::focusWidget();
    return std::string(focused ? focused->metaObject()->className() : "nothing");
  };
  for (int opened = 1; opened <= 2; ++opened) {
    SCOPED_TRACE(opened);
    const QList<MainWindow*> before = delegate.windowControllers();
    delegate.openMainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return delegate.windowControllers().size() == opened; }));
    MainWindow* window = nullptr;
    for (MainWindow* w : delegate.windowControllers())
      if (!before.contains(w)) window = w;
    ASSERT_TRUE(window);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    MainSplitViewController* split = window->contentViewController()->activeTab()->mainSplitVC();
    EXPECT_TRUE(test::waitUntil(
        [&] { return QApplication::focusWidget() == split->activeDetailVC()->view()->currentView(); }, 2000))
        << focusedName();
    ASSERT_TRUE(split->sidebarVC()->selectedItem());
    EXPECT_EQ(split->sidebarVC()->selectedItem()->url.path(), QDir::homePath());
  }
}

}  // namespace
}  // namespace korvale
