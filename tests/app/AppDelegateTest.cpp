// Start-up, first run, main windows, hand-overs, reopen and the settings window, driven through the
// real application delegate with real windows on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "compare/SnapshotScheduler.h"
#include "files/seams/NotificationNames.h"
#include "navigation/SidebarViewController.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "settings/OnboardingViewController.h"
#include "settings/SettingsViewController.h"
#include "settings/WhatsNewManager.h"
#include "support/TestSupport.h"
#include "sync/SyncScheduler.h"
#include "ui/AppTheme.h"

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
    EXPECT_EQ(window->windowTitle(), "Korvale");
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

TEST_F(AppDelegateTest, AnUnreadableDefaultsFileIsKeptAsideNotOverwritten) {
  writeDefaults("{ this is not JSON");
  delegate.startUp();
  const QString aside = UserDefaults::standard().setAsidePath();
  ASSERT_FALSE(aside.isEmpty());
  QFile kept(aside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{ this is not JSON");
}

TEST_F(AppDelegateTest, FinishingOnboardingOpensTheMainWindowWithTheFolderHandedOverMeanwhile) {
  const QString folder = mkdir("Projects");
  delegate.startUp();
  QPointer<QWidget> onboarding = delegate.onboardingWindowController();
  ASSERT_TRUE(onboarding);
  auto* controller = onboarding->findChild<OnboardingViewController*>();
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->stepCount(), 2);

  // A folder handed over during the first run waits for the main window.
  delegate.openURLs({folderUrl(folder)});
  EXPECT_EQ(delegate.pendingOpenURL(), folderUrl(folder));

  QTest::mouseClick(controller->nextButton(), Qt::LeftButton);
  EXPECT_EQ(controller->currentStep(), 1);
  EXPECT_EQ(controller->nextButton()->text(), "Get Started");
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
  WhatsNewManager::shared().entries.insert(kVersion, QStringLiteral("Tabs can be dragged out of the strip."));
  writeDefaults(R"({"hasCompletedFirstRunSetup": true, "com.velmorath.korvale.lastSeenVersion": "2.2.0"})");
  delegate.startUp();
  // Shown a moment after the main window, which marks the version seen.
  EXPECT_FALSE(WhatsNewManager::shared().window());
  ASSERT_TRUE(waitUntil([] { return WhatsNewManager::shared().window() != nullptr; }));
  EXPECT_TRUE(WhatsNewManager::shared().window()->isVisible());
  EXPECT_EQ(UserDefaults::standard().stringValue(Settings::lastSeenVersion.name), kVersion);
  WhatsNewManager::shared().window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Seen now: asking again schedules nothing. A later task runs after any showing would have.
  WhatsNewManager::shared().showIfNeeded();
  bool later = false;
  runOnMainAfter(600, [&] { later = true; });
  ASSERT_TRUE(waitUntil([&] { return later; }));
  EXPECT_FALSE(WhatsNewManager::shared().window());
  WhatsNewManager::shared().entries.clear();
}

// Upload leftovers ---------------------------------------------------------------------------------

TEST_F(AppDelegateTest, UploadLeftoversAreRemovedWithoutFollowingLinks) {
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
  writeFile(*tmp + "/Korvale-Archive-1234/a.txt", "other temporary item");
  writeFile(*tmp + "/my_korvale_upload_notes", "prefix not at the start");
  // An askpass script of an earlier version, with a password in it.
  writeFile(*tmp + "/korvale_askpass_0A1B.sh", "#!/bin/sh\nprintf '%s\\n' 'secret'\n");

  delegate.cleanUpUploadLeftovers();

  const QStringList left =
      QDir(*tmp).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, QStringList({"Korvale-Archive-1234", "my_korvale_upload_notes"}));
  EXPECT_TRUE(QFile::exists(outside + "/victim.txt"));
  EXPECT_TRUE(QFile::exists(outsideToo + "/victim.txt"));
}

TEST_F(AppDelegateTest, UploadCleanUpLeavesATemporaryFolderThatIsALinkAlone) {
  // Someone replaced the private folder by a link into other files: nothing there is touched.
  const QString elsewhere = mkdir("elsewhere");
  writeFile(elsewhere + "/korvale_upload_1", "not ours to delete");
  const QString cache = privateHome() + "/.cache/Korvale";
  QDir().mkpath(cache);
  ASSERT_TRUE(QFile::link(elsewhere, cache + "/tmp"));

  delegate.cleanUpUploadLeftovers();

  EXPECT_TRUE(QFile::exists(elsewhere + "/korvale_upload_1"));
}

// Main windows -------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheMainWindowHasItsSizeLimitsAndSharedUndoSettings) {
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), "Korvale");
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
  first->setGeometry(QRect(40, 50, 910, 690));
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
}

TEST_F(AppDelegateTest, ANewWindowOpensAtTheSizeOfTheWindowInUseNotAtTheMinimum) {
  delegate.openMainWindow();
  MainWindow* first = onlyWindow();
  ASSERT_TRUE(first);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
  first->resize(1111, 777);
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
  // The content gets the whole 900 by 650; the menu bar comes on top of it, not out of it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(detached));
  EXPECT_EQ(detached->contentViewController()->size(), MainWindowViewController::detachedWindowSize);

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
  EXPECT_EQ(settings->size(), QSize(760, 460));
  EXPECT_EQ(settings->minimumSize(), QSize(640, 380));
  EXPECT_FALSE(settings->windowFlags() & Qt::WindowMinimizeButtonHint);

  delegate.showSettings();
  EXPECT_EQ(delegate.settingsWindow(), settings.data());

  settings->close();
  EXPECT_FALSE(delegate.settingsWindow());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(settings);
  delegate.showSettings();
  EXPECT_TRUE(delegate.settingsWindow());
}

TEST_F(AppDelegateTest, SettingsChangeTheThemeAndHiddenFilesAndFollowChangesMadeElsewhere) {
  delegate.showSettings();
  auto* settings = delegate.settingsWindow()->findChild<SettingsViewController*>();
  ASSERT_TRUE(settings);
  int themeChanges = 0;
  int hiddenToggles = 0;
  QObject observer;
  Notifications::observeAppThemeDidChange(&observer, [&] { ++themeChanges; });
  Notifications::observeToggleHiddenFiles(&observer, [&] { ++hiddenToggles; });

  EXPECT_EQ(settings->themeChooser()->currentText(), "Solid");
  settings->themeChooser()->setFocus();
  QTest::keyClick(settings->themeChooser(), Qt::Key_Down);
  EXPECT_EQ(AppThemeManager::shared().currentTheme(), AppTheme::glass);
  EXPECT_EQ(themeChanges, 1);

  EXPECT_FALSE(settings->hiddenFilesCheckBox()->isChecked());
  // On the box itself: the row is wider than the box and its label.
  QTest::mouseClick(settings->hiddenFilesCheckBox(), Qt::LeftButton, {},
                    QPoint(6, settings->hiddenFilesCheckBox()->height() / 2));
  EXPECT_EQ(UserDefaults::standard().boolValue("ShowHiddenFiles"), true);
  EXPECT_EQ(hiddenToggles, 1);

  // Changed elsewhere (the View menu, another window): the controls follow.
  AppThemeManager::shared().setCurrentTheme(AppTheme::solid);
  UserDefaults::standard().setBool("ShowHiddenFiles", false);
  Notifications::postToggleHiddenFiles();
  EXPECT_EQ(settings->themeChooser()->currentText(), "Solid");
  EXPECT_FALSE(settings->hiddenFilesCheckBox()->isChecked());
}

TEST_F(AppDelegateTest, TheSidebarHasTheKeyboardAsSoonAsAWindowShows) {
  // A new window starts with the keyboard in its sidebar, on the home folder's row: the arrow keys
  // choose a place at once, without a Tab first.
  delegate.openMainWindow();
  MainWindow* window = onlyWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  MainSplitViewController* split = window->contentViewController()->activeTab()->mainSplitVC();
  auto focusedName = [] {
    QWidget* focused = QApplication::focusWidget();
    return std::string(focused ? focused->metaObject()->className() : "nothing");
  };
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == split->sidebarVC()->outlineView(); }, 2000))
      << focusedName();
}

}  // namespace
}  // namespace korvale
