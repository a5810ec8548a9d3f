// The main menu: its items, their key equivalents, validation, the commands the application
// delegate answers and the responder chain that carries the others to the focused pane. Driven
// with real windows, menus and key presses on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTimer>
#include <QUrlQuery>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "files/seams/NotificationNames.h"
#include "navigation/NavigationHeaderView.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/Responder.h"
#include "platform/widgets/Workspace.h"
#include "remote/providers/RemoteTransferStatusWindowController.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::waitUntil;

// A focused widget that answers the pane's actions and records what reached it.
class FakePane : public QWidget, public ActionResponder {
 public:
  explicit FakePane(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  bool respondsTo(const QString& action) const override { return answers.contains(action); }
  // As the pane does: Cut and Copy need a selection.
  bool validateAction(const QString& action, QAction*) override {
    return selected > 0 || (action != QLatin1String("cut:") && action != QLatin1String("copy:"));
  }
  int selected = 1;
  bool perform(const QString& action, QObject*) override {
    received << action;
    if (action == QLatin1String("undo:")) {
      if (auto* w = qobject_cast<MainWindow*>(window())) w->undoManager()->undo();
    }
    return true;
  }
  QStringList answers{
      "reloadFolder:", "createNewFolder:", "createNewTextFile:", "renameItem:", "undo:", "redo:", "cut:",
      "copy:",         "paste:",           "selectAll:"};
  QStringList received;
};

// A focused widget that answers nothing, like the sidebar for the pane's commands.
class PlainWidget : public QWidget {
 public:
  explicit PlainWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.0"));
    qApp->setProperty("korvaleBuildVersion", QStringLiteral("7"));
    Alert::clearShownForTesting();
  }
  ~MainMenuTest() override {
    Alert::setTestResponder({});
    qApp->setProperty("korvaleBuildVersion", QVariant());
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MainWindow* openActiveWindow() {
    delegate.openMainWindow();
    MainWindow* window = delegate.windowControllers().last();
    activate(window);
    return window;
  }

  static void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }

  static QMenu* menu(MainWindow* window, const QString& title) {
    for (QAction* top : window->menuBar()->actions())
      if (top->menu() && top->menu()->title() == title) return top->menu();
    return nullptr;
  }

  static QAction* item(MainWindow* window, const QString& menuTitle, const QString& title) {
    if (QMenu* m = menu(window, menuTitle))
      for (QAction* a : m->actions())
        if (a->text() == title) return a;
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
  }

  // Shows the menu as a user opening it does (which validates its items), then closes it.
  static void openAndClose(QMenu* m, const std::function<void()>& whileOpen) {
    m->popup(QPoint(0, 0));
    whileOpen();
    m->hide();
  }

  // The menu bar as rows: menu, title ("-" for a separator), key, action.
  static QStringList describe(QMenuBar* bar) {
    QStringList rows;
    for (QAction* top : bar->actions()) {
      if (!top->menu()) continue;
      for (QAction* a : top->menu()->actions())
        rows << top->menu()->title() + " | " + (a->isSeparator() ? "-" : a->text()) + " | " +
                    a->shortcut().toString(QKeySequence::PortableText) + " | " + a->objectName();
    }
    return rows;
  }

  AppDelegate delegate;
};

TEST_F(MainMenuTest, TheMenuBarHoldsEveryMenuItemAndKeyInOrder) {
  MainWindow* window = openActiveWindow();
  const QStringList expected{
      "Korvale | About Korvale |  | showAboutPanel:",
      "Korvale | - |  | ",
      "Korvale | Settings... | Ctrl+, | showSettingsWindow:",
      "Korvale | - |  | ",
      "Korvale | Quit Korvale | Ctrl+Q | terminate:",
      "File | New Tab | Ctrl+T | newTabAction:",
      "File | New Window | Ctrl+N | newWindowAction:",
      "File | - |  | ",
      "File | Close Tab | Ctrl+W | closeTabWrapper:",
      "File | - |  | ",
      "File | New Folder | Ctrl+Shift+N | createNewFolderWrapper:",
      "File | New Text Document |  | createNewTextFileWrapper:",
      "File | - |  | ",
      QString::fromUtf8("File | Transfer Status\u2026 |  | showTransferStatus:"),
      "Edit | Undo | Ctrl+Z | undo:",
      "Edit | Redo | Ctrl+Shift+Z | redo:",
      "Edit | - |  | ",
      "Edit | Cut | Ctrl+X | cut:",
      "Edit | Copy | Ctrl+C | copy:",
      "Edit | Paste | Ctrl+V | paste:",
      "Edit | Select All | Ctrl+A | selectAll:",
      "Edit | - |  | ",
      "Edit | Find... | Ctrl+F | focusSearchFieldWrapper:",
      "Edit | Rename | F2 | renameItemWrapper:",
      "View | Reload Folder | Ctrl+R | reloadFolderWrapper:",
      "View | - |  | ",
      "View | Show Hidden Files | Ctrl+Shift+. | toggleHiddenFiles:",
      "Help | Report a Bug / Give Feedback |  | openFeedbackWebsite:",
      "Help | - |  | ",
      "Help | Check for Updates... |  | checkForUpdates:",
  };
  EXPECT_EQ(describe(window->menuBar()), expected);
  EXPECT_FALSE(item(window, "Help", "Report a Bug / Give Feedback")->icon().isNull());
  // Rename is F2: no Return or Enter, which open (X11 drops the keypad flag of Ctrl+Enter).
  for (const QKeySequence& opening :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter))})
    EXPECT_NE(item(window, "Edit", "Rename")->shortcut(), opening);
}

TEST_F(MainMenuTest, EveryMainWindowGetsAFreshIdenticalMenuBar) {
  MainWindow* first = openActiveWindow();
  const QStringList rows = describe(first->menuBar());
  QPointer<QMenuBar> oldBar = first->menuBar();

  // Opening a main window rebuilds the menu: the old bar is replaced by an identical one.
  delegate.openMainWindow();
  MainWindow* second = delegate.windowControllers().last();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(oldBar);
  EXPECT_EQ(describe(first->menuBar()), rows);
  EXPECT_EQ(describe(second->menuBar()), rows);
  EXPECT_NE(first->menuBar(), second->menuBar());

  // After every window has closed, a reopened one has the same menu.
  first->close();
  second->close();
  delegate.handleReopen(false);
  ASSERT_EQ(delegate.windowControllers().size(), 1);
  EXPECT_EQ(describe(delegate.windowControllers().first()->menuBar()), rows);
}

TEST_F(MainMenuTest, TheHiddenFilesSwitchAsksBeforeShowingAndNotBeforeHiding) {
  MainWindow* window = openActiveWindow();
  QMenu* view = menu(window, "View");
  QAction* toggle = item(window, "View", "Show Hidden Files");
  ASSERT_TRUE(toggle);
  int posted = 0;
  QObject observer;
  Notifications::observeToggleHiddenFiles(&observer, [&] { ++posted; });
  std::optional<int> answer;
  Alert::setTestResponder([&](Alert&) { return answer; });

  openAndClose(view, [&] {
    EXPECT_EQ(toggle->text(), "Show Hidden Files/Folders");
    EXPECT_TRUE(toggle->isEnabled());
  });

  // Cancel: nothing changes and nothing is posted.
  answer = 1;
  QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
  const auto asked = Alert::lastShownForTesting();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->style, Alert::Style::Warning);
  EXPECT_EQ(asked->messageText, "Show Hidden Files?");
  EXPECT_EQ(asked->informativeText,
            "Enabling hidden files will reveal critical system data.\n\nModifying, renaming, or deleting these "
            "files may affect system stability or application performance.\n\nPlease proceed with caution.");
  EXPECT_EQ(asked->buttons, QStringList({"Show Hidden Files", "Cancel"}));
  EXPECT_FALSE(UserDefaults::standard().contains("ShowHiddenFiles"));
  EXPECT_EQ(posted, 0);

  // The first button shows them.
  answer = 0;
  QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Alert::shownForTesting().size(), 2u);
  EXPECT_EQ(UserDefaults::standard().boolValue("ShowHiddenFiles"), true);
  EXPECT_EQ(posted, 1);
  openAndClose(view, [&] { EXPECT_EQ(toggle->text(), "Hide Hidden Files/Folders"); });

  // Hiding asks nothing.
  toggle->trigger();
  EXPECT_EQ(Alert::shownForTesting().size(), 2u);
  EXPECT_EQ(UserDefaults::standard().boolValue("ShowHiddenFiles"), false);
  EXPECT_EQ(posted, 2);
  openAndClose(view, [&] { EXPECT_EQ(toggle->text(), "Show Hidden Files/Folders"); });
}

struct ChainCase {
  const char* menu;
  const char* item;
  const char* action;   // what the focused pane receives
  QKeyCombination key;  // Qt::Key_unknown: no key equivalent
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.item;
}

class MainMenuChainTest : public MainMenuTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MainMenuChainTest, CommandsReachTheFocusedPaneAndNothingElse) {
  const ChainCase& c = GetParam();
  MainWindow* window = openActiveWindow();
  auto* pane = new FakePane(window->contentViewController());
  auto* focusedSidebar = new PlainWidget(window->contentViewController());
  pane->show();
  focusedSidebar->show();
  QAction* command = item(window, c.menu, c.item);
  ASSERT_TRUE(command);

  // Something to undo (twice: by the item and by its key) and something to redo.
  UndoManager* undo = window->undoManager();
  for (int i = 0; i < 3; ++i) undo->registerUndo(window, [undo, window] { undo->registerUndo(window, [] {}); });
  undo->undo();

  pane->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), pane);
  openAndClose(menu(window, c.menu), [&] { EXPECT_TRUE(command->isEnabled()); });
  command->trigger();
  QStringList expected{c.action};
  if (c.key.key() != Qt::Key_unknown) {
    QTest::keyClick(pane, c.key.key(), c.key.keyboardModifiers());
    expected << c.action;
  }
  EXPECT_EQ(pane->received, expected);

  // With a widget focused that answers nothing, the command goes nowhere.
  pane->received.clear();
  focusedSidebar->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), focusedSidebar);
  command->trigger();
  if (c.key.key() != Qt::Key_unknown) QTest::keyClick(focusedSidebar, c.key.key(), c.key.keyboardModifiers());
  EXPECT_TRUE(pane->received.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MainMenuChainTest,
    ::testing::Values(ChainCase{"View", "Reload Folder", "reloadFolder:", Qt::CTRL | Qt::Key_R},
                      ChainCase{"File", "New Folder", "createNewFolder:", Qt::CTRL | Qt::SHIFT | Qt::Key_N},
                      ChainCase{"File", "New Text Document", "createNewTextFile:", QKeyCombination()},
                      ChainCase{"Edit", "Rename", "renameItem:", QKeyCombination(Qt::Key_F2)},
                      ChainCase{"Edit", "Undo", "undo:", Qt::CTRL | Qt::Key_Z},
                      ChainCase{"Edit", "Redo", "redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
                      ChainCase{"Edit", "Cut", "cut:", Qt::CTRL | Qt::Key_X},
                      ChainCase{"Edit", "Copy", "copy:", Qt::CTRL | Qt::Key_C},
                      ChainCase{"Edit", "Paste", "paste:", Qt::CTRL | Qt::Key_V},
                      ChainCase{"Edit", "Select All", "selectAll:", Qt::CTRL | Qt::Key_A}),
    [](const auto& testCase) {
      std::string name = testCase.param.item;
      std::erase(name, ' ');
      return name;
    });

TEST_F(MainMenuTest, EditItemsAreDisabledWhileNoFocusedWidgetAnswersThem) {
  MainWindow* window = openActiveWindow();
  auto* focusedSidebar = new PlainWidget(window->contentViewController());
  focusedSidebar->show();
  focusedSidebar->setFocus();
  openAndClose(menu(window, "Edit"), [&] {
    EXPECT_FALSE(item(window, "Edit", "Undo")->isEnabled());
    EXPECT_FALSE(item(window, "Edit", "Paste")->isEnabled());
    // Answered by the application delegate at the end of every chain.
    EXPECT_TRUE(item(window, "Edit", "Find...")->isEnabled());
    EXPECT_TRUE(item(window, "Edit", "Rename")->isEnabled());
  });
  // Closed again, the items are enabled so that their keys reach validation when pressed.
  EXPECT_TRUE(item(window, "Edit", "Undo")->isEnabled());
}

// Undo and Redo name what they would do and are disabled with nothing to do; Cut and Copy follow the
// focused pane's selection. Checked in the open menu and through the keys.
TEST_F(MainMenuTest, EditItemsFollowTheUndoHistoryAndTheSelection) {
  MainWindow* window = openActiveWindow();
  auto* pane = new FakePane(window->contentViewController());
  pane->show();
  pane->setFocus();
  QMenu* edit = menu(window, "Edit");
  QAction* undoItem = item(window, "Edit", "Undo");
  QAction* redoItem = item(window, "Edit", "Redo");
  QAction* cut = item(window, "Edit", "Cut");
  QAction* copy = item(window, "Edit", "Copy");
  UndoManager* undo = window->undoManager();
  auto titles = [&] {
    QStringList shown;
    openAndClose(edit, [&] {
      for (QAction* a : {undoItem, redoItem, cut, copy})
        shown << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    });
    return shown;
  };

  EXPECT_EQ(titles(), (QStringList{"Undo (disabled)", "Redo (disabled)", "Cut", "Copy"}));
  QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(pane->received.isEmpty());

  // A named action, undone: its redo carries the same name.
  undo->beginUndoGrouping();
  undo->registerUndo(window, [undo, window] {
    undo->registerUndo(window, [] {});
    undo->setActionName("Create Folder");
  });
  undo->setActionName("Create Folder");
  undo->endUndoGrouping();
  EXPECT_EQ(titles(), (QStringList{"Undo Create Folder", "Redo (disabled)", "Cut", "Copy"}));
  QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);  // FakePane undoes through the manager
  EXPECT_EQ(pane->received, QStringList{"undo:"});
  EXPECT_EQ(titles(), (QStringList{"Undo (disabled)", "Redo Create Folder", "Cut", "Copy"}));

  // An unnamed action reads plain "Undo", enabled.
  undo->registerUndo(window, [] {});
  EXPECT_EQ(titles().first(), "Undo");
  EXPECT_TRUE(undo->canUndo());

  // Nothing selected: Cut and Copy are disabled, and their keys do nothing.
  pane->selected = 0;
  pane->received.clear();
  EXPECT_EQ(titles().mid(2), (QStringList{"Cut (disabled)", "Copy (disabled)"}));
  QTest::keyClick(pane, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(pane->received.isEmpty());
  pane->selected = 2;
  QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(pane->received, QStringList{"copy:"});
}

// Every window's menu bar holds the same actions, made once.
TEST_F(MainMenuTest, MenuBarsShareTheCommandsActions) {
  MainWindow* first = openActiveWindow();
  delegate.openNewTabOrWindow(false);
  MainWindow* second = delegate.windowControllers().last();
  ASSERT_NE(first, second);
  // Separators belong to their menu; every command is the one action.
  auto commandsOf = [](QMenu* m) {
    QList<QAction*> found;
    for (QAction* a : m->actions())
      if (!a->isSeparator()) found << a;
    return found;
  };
  for (const char* title : {"Korvale", "File", "Edit", "View", "Help"}) {
    EXPECT_FALSE(commandsOf(menu(first, title)).isEmpty()) << title;
    EXPECT_EQ(commandsOf(menu(first, title)), commandsOf(menu(second, title))) << title;
  }
  EXPECT_EQ(item(first, "Edit", "Copy"), delegate.commands().action("copy:"));
}

TEST_F(MainMenuTest, UndoRegisteredInOneWindowIsUndoneFromAnother) {
  MainWindow* first = openActiveWindow();
  bool undone = false;
  first->undoManager()->registerUndo(first, [&] { undone = true; });

  delegate.openNewTabOrWindow(false);
  MainWindow* second = delegate.windowControllers().last();
  ASSERT_NE(second, first);
  activate(second);
  auto* pane = new FakePane(second->contentViewController());
  pane->show();
  pane->setFocus();
  QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);

  EXPECT_EQ(pane->received, QStringList{"undo:"});
  EXPECT_TRUE(undone);
}

TEST_F(MainMenuTest, CloseTabWorksOnlyWhileAMainWindowIsActive) {
  MainWindow* window = openActiveWindow();
  MainWindowViewController* content = window->contentViewController();
  content->addTab();
  content->addTab();
  ASSERT_EQ(content->tabControllers().size(), 3u);
  QAction* closeTab = item(window, "File", "Close Tab");

  openAndClose(menu(window, "File"), [&] { EXPECT_TRUE(closeTab->isEnabled()); });
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(content->tabControllers().size(), 2u);

  delegate.showSettings();
  activate(delegate.settingsWindow());
  openAndClose(menu(window, "File"), [&] { EXPECT_FALSE(closeTab->isEnabled()); });
  // Fired anyway (its key equivalent while the menu is closed): checked again, nothing happens.
  ASSERT_TRUE(closeTab->isEnabled());
  closeTab->trigger();
  QTest::keyClick(delegate.settingsWindow(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(content->tabControllers().size(), 2u);
  EXPECT_TRUE(delegate.settingsWindow());
}

TEST_F(MainMenuTest, FileCommandsOpenTabsWindowsAndFindFocusesTheShownTabsSearch) {
  MainWindow* window = openActiveWindow();
  MainWindowViewController* content = window->contentViewController();

  QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(content->tabControllers().size(), 2u);
  EXPECT_EQ(content->activeIndex(), 1);

  QSignalSpy hiddenTab(content->tabControllers().at(0)->globalHeader()->searchState(),
                       &SearchState::shouldFocusChanged);
  QSignalSpy shownTab(content->tabControllers().at(1)->globalHeader()->searchState(), &SearchState::shouldFocusChanged);
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(shownTab.count(), 1);
  EXPECT_TRUE(content->tabControllers().at(1)->globalHeader()->searchState()->shouldFocus());
  EXPECT_EQ(hiddenTab.count(), 0);

  QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
  ASSERT_EQ(delegate.windowControllers().size(), 2);
  EXPECT_TRUE(delegate.windowControllers().last()->isVisible());
}

TEST_F(MainMenuTest, SettingsAboutAndUpdateCommandsShowTheirWindows) {
  MainWindow* window = openActiveWindow();

  QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
  ASSERT_TRUE(delegate.settingsWindow());
  EXPECT_EQ(delegate.settingsWindow()->windowTitle(), "Korvale Settings");

  item(window, "Korvale", "About Korvale")->trigger();
  auto* about = qobject_cast<QMessageBox*>(delegate.aboutPanel());
  ASSERT_TRUE(about);
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_TRUE(about->text().contains("Korvale"));
  EXPECT_TRUE(about->text().contains("Version 2.3.0 (7)"));

  Alert::setTestResponder([](Alert&) { return 0; });
  item(window, "Help", "Check for Updates...")->trigger();
  const auto answer = Alert::lastShownForTesting();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->messageText.contains("2.3.0"));
  EXPECT_TRUE(answer->informativeText.contains("package manager"));
  EXPECT_EQ(answer->buttons, QStringList{"OK"});
}

// The machine's own applications stay out of these tests: only the test home's entries count.
class OwnApplicationsOnly {
 public:
  OwnApplicationsOnly() : saved_(qgetenv("XDG_DATA_DIRS")), wasSet_(qEnvironmentVariableIsSet("XDG_DATA_DIRS")) {
    qputenv("XDG_DATA_DIRS", (test::privateHome() + "/no-system-share").toUtf8());
  }
  ~OwnApplicationsOnly() {
    if (wasSet_)
      qputenv("XDG_DATA_DIRS", saved_);
    else
      qunsetenv("XDG_DATA_DIRS");
  }
  static void installMailProgram() {
    test::writeFile(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/mail.desktop",
                    "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\nMimeType=x-scheme-handler/mailto;\n");
  }

 private:
  QByteArray saved_;
  bool wasSet_;
};

TEST_F(MainMenuTest, FeedbackWithoutAMailProgramSaysSo) {
  OwnApplicationsOnly apps;
  MainWindow* window = openActiveWindow();
  Workspace::startRecordingForTesting();
  Workspace::clearRecordedUrlsForTesting();
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });

  item(window, "Help", "Report a Bug / Give Feedback")->trigger();

  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  const auto shown = Alert::lastShownForTesting();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->messageText, "No Mail Program Found");
  EXPECT_TRUE(shown->informativeText.contains("support@korvale.app")) << shown->informativeText.toStdString();
  EXPECT_EQ(shown->buttons, QStringList{"OK"});
  Alert::setTestResponder({});
}

TEST_F(MainMenuTest, FeedbackComposesTheMailWithVersionAndSystem) {
  OwnApplicationsOnly apps;
  OwnApplicationsOnly::installMailProgram();
  MainWindow* window = openActiveWindow();
  Workspace::startRecordingForTesting();
  Workspace::clearRecordedUrlsForTesting();

  item(window, "Help", "Report a Bug / Give Feedback")->trigger();

  const QList<QUrl> opened = Workspace::recordedUrlsForTesting();
  ASSERT_EQ(opened.size(), 1);
  const QUrl mail = opened.first();
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), "support@korvale.app");
  const QUrlQuery query(mail);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "[Korvale] Bug Report / Feedback - v2.3.0 (Build 7)");
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
            "Hi Korvale Support Team,\n\nApp Version: 2.3.0 (Build 7)\nOS Version: " + QSysInfo::prettyProductName() +
                "\n\nDescribe your issue or feedback here:\n\n\nSteps to reproduce (if it's a bug):\n1. \n2. \n3. "
                "\n\nAdditional info / Screenshot:\n(You can attach screenshot or file here)\n\nThank you!\n"
                "[Your Name]");
  EXPECT_EQ(query.queryItems().size(), 2);
}

TEST_F(MainMenuTest, TransferStatusShowsOneWindowKeptWhenClosed) {
  MainWindow* window = openActiveWindow();
  QAction* status = item(window, "File", QString::fromUtf8("Transfer Status\u2026"));
  ASSERT_TRUE(status);

  status->trigger();
  QPointer<RemoteTransferStatusWindowController> shown = &RemoteTransferStatusWindowController::shared();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->windowTitle(), "Transfer Status");
  EXPECT_EQ(shown->transferList()->count(), 0);
  EXPECT_TRUE(shown->placeholderLabel()->isVisible());
  EXPECT_EQ(shown->placeholderLabel()->text(), "No transfers");

  shown->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(shown);
  status->trigger();
  EXPECT_EQ(&RemoteTransferStatusWindowController::shared(), shown.data());
  EXPECT_TRUE(shown->isVisible());
}

TEST_F(MainMenuTest, QuitEndsTheEventLoop) {
  MainWindow* window = openActiveWindow();
  QAction* quit = item(window, "Korvale", "Quit Korvale");
  QTimer::singleShot(0, quit, &QAction::trigger);
  // A safety net so that a broken Quit fails instead of hanging; not a measure of speed.
  QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace korvale
