// The main menu: its items, their key equivalents, validation, the commands the application
// delegate answers and the pane's commands, which run on the active pane (the sidebar answering
// those it shares while it has the focus). Driven with real windows, menus and key presses on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTimer>
#include <QTreeView>
#include <QUrlQuery>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "app/ToolbarState.h"
#include "browser/PaneActionHandler.h"
#include "compare/FolderComparisonToolbarButton.h"
#include "files/model/FinderTags.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/NotificationNames.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SidebarActionHandler.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/transfers/RemoteTransferStatusWindowController.h"
#include "support/TestSupport.h"
#include "tools/DropStackToolbarButton.h"
#include "ui/Commands.h"
#include "ui/TagDotsView.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {
namespace {

using test::waitUntil;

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
      if (top->menu() && top->menu()->title().remove(u'&') == title) return top->menu();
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
        rows << top->menu()->title().remove(u'&') + " | " + (a->isSeparator() ? "-" : a->text()) + " | " +
                    a->shortcut().toString(QKeySequence::PortableText) + " | " + a->objectName();
    }
    return rows;
  }

  // The active pane of the window's shown tab, showing the test's home with one file selected.
  static DetailViewController* readyPane(MainWindow* window) {
    writeFile(QDir::homePath() + "/a.txt", "a");
    DetailViewController* pane = window->contentViewController()->activeTab()->mainSplitVC()->activeDetailVC();
    pane->reloadFolder();
    EXPECT_TRUE(waitUntil([&] {
      pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/a.txt"));
      return pane->selectedItem() != nullptr;
    }));
    return pane;
  }
  static SidebarViewController* sidebarOf(MainWindow* window) {
    return window->contentViewController()->activeTab()->mainSplitVC()->sidebarVC();
  }
  // The commands that ran on a pane, in order.
  void recordCommands() {
    QObject::connect(&delegate.paneActions(), &PaneActionHandler::commandTriggered,
                     [this](const QString& command, DetailViewController* pane) { ran << qMakePair(command, pane); });
  }

  AppDelegate delegate;
  QList<QPair<QString, DetailViewController*>> ran;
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
      "File | Close Tab | Ctrl+W | closeTab:",
      "File | - |  | ",
      "File | New Folder | Ctrl+Shift+N | createNewFolder:",
      "File | New Text Document |  | createNewTextFile:",
      "File | New Shortcut |  | createLocalShortcut:",
      "File | - |  | ",
      "File | Open |  | openFile:",
      "File | Open With |  | openFileWithApplication:",
      "File | - |  | ",
      "File | Duplicate | Ctrl+D | duplicateSelectedItems:",
      "File | Compress |  | ",
      "File | Tags |  | ",
      QString::fromUtf8("File | Get Checksum\u2026 |  | showChecksum:"),
      "File | Properties | Alt+Return | showProperties:",
      "File | - |  | ",
      "File | Restore |  | restoreFromTrash:",
      QString::fromUtf8("File | Empty Trash\u2026 |  | emptyTrash:"),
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
      "Edit | Find... | Ctrl+F | focusSearchField:",
      "Edit | Rename | F2 | renameItem:",
      "Edit | Delete | Del | deleteSelectedItems:",
      "Edit | Delete Permanently | Shift+Del | deleteSelectedItemsPermanently:",
      "View | Reload Folder | Ctrl+R | reloadFolder:",
      "View | - |  | ",
      "View | Show Hidden Files | Ctrl+Shift+. | toggleHiddenFiles:",
      "View | - |  | ",
      "View | Sort By |  | ",
      "View | View As |  | ",
      "View | - |  | ",
      "View | Quick Look | Space | toggleQuicklook:",
      "View | Dual Pane |  | toggleDualPane:",
      "View | Transfer Manager |  | toggleTransferBar:",
      "View | - |  | ",
      QString::fromUtf8("View | Folder Sync\u2026 |  | showFolderSync:"),
      QString::fromUtf8("View | Folder Snapshot\u2026 |  | showFolderSnapshot:"),
      QString::fromUtf8("View | Drop Stack\u2026 |  | showDropStack:"),
      QString::fromUtf8("View | Folder Comparison\u2026 |  | showFolderComparison:"),
      QString::fromUtf8("View | Quick Connect\u2026 |  | showQuickConnect:"),
      "Go | Back | Alt+Left | goBack:",
      "Go | Forward | Alt+Right | goForward:",
      "Go | Enclosing Folder | Alt+Up | goUp:",
      "Go | - |  | ",
      QString::fromUtf8("Go | Go to Location\u2026 | Ctrl+L | editLocation:"),
      "Go | - |  | ",
      "Go | Show Next Tab | Ctrl+Tab | selectNextTab:",
      "Go | Show Previous Tab | Ctrl+Shift+Tab | selectPreviousTab:",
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

// The navigation bar's buttons take no keyboard focus: the View menu reaches what each does, on the
// shown tab (its toggles ticked as they stand, its panels opened as a click on the button opens them).
TEST_F(MainMenuTest, TheViewMenuReachesTheNavigationBarsToolsOnTheShownTab) {
  MainWindow* window = openActiveWindow();
  RootViewController* tab = window->contentViewController()->activeTab();
  ToolbarState* state = tab->toolbarState();
  struct Toggle {
    const char* title;
    std::function<bool()> on;
  };
  const Toggle toggles[] = {
      {"Dual Pane", [&] { return state->isDualPaneActive(); }},
      {"Quick Look", [&] { return state->isQuicklookActive(); }},
      {"Transfer Manager", [&] { return state->isTransferBarEnabled(); }},
  };
  for (const Toggle& toggle : toggles) {
    SCOPED_TRACE(toggle.title);
    QAction* entry = item(window, "View", toggle.title);
    const bool before = toggle.on();
    openAndClose(menu(window, "View"), [&] { EXPECT_EQ(entry->isChecked(), before); });
    entry->trigger();
    EXPECT_EQ(toggle.on(), !before);
    openAndClose(menu(window, "View"), [&] { EXPECT_EQ(entry->isChecked(), !before); });
  }
  for (ToolbarPopoverButton* button : {static_cast<ToolbarPopoverButton*>(tab->dropStackBtn()),
                                       static_cast<ToolbarPopoverButton*>(tab->compareBtn())}) {
    const QString title = button->button()->toolTip();
    SCOPED_TRACE(title.toStdString());
    ASSERT_FALSE(button->isPopoverShown());
    item(window, "View", title + QString::fromUtf8("\u2026"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return button->isPopoverShown(); }));
    button->closePopover();
  }
}

// The keyboard reaches every menu: Alt and the underlined letter of its title opens it, and no two
// titles share the letter.
TEST_F(MainMenuTest, AltAndTheUnderlinedLetterOpensEachMenu) {
  MainWindow* window = openActiveWindow();
  QSet<QChar> letters;
  for (QAction* top : window->menuBar()->actions()) {
    if (!top->menu()) continue;
    const QString title = top->menu()->title();
    SCOPED_TRACE(title.toStdString());
    const qsizetype amp = title.indexOf(u'&');
    ASSERT_TRUE(amp >= 0 && amp + 1 < title.size());
    const QChar letter = title.at(amp + 1).toUpper();
    EXPECT_FALSE(letters.contains(letter));
    letters.insert(letter);
    QTest::keyClick(window, Qt::Key(letter.unicode()), Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == top->menu(); }));
    top->menu()->close();
  }
  EXPECT_GE(letters.size(), 5);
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

TEST_F(MainMenuTest, TheHiddenFilesSwitchAsksOnceBeforeShowingAndNotBeforeHiding) {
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

  // The warning was read and accepted once: showing them again asks nothing, also after a new start
  // (the answer is kept with the settings).
  QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Alert::shownForTesting().size(), 2u);
  EXPECT_EQ(UserDefaults::standard().boolValue("ShowHiddenFiles"), true);
  EXPECT_EQ(UserDefaults::standard().boolValue("HiddenFilesWarningAccepted"), true);
  EXPECT_EQ(posted, 3);
}

struct ChainCase {
  const char* menu;
  const char* item;
  const char* action;   // what the active pane runs
  QKeyCombination key;  // Qt::Key_unknown: no key equivalent
  bool sidebarTakesIt;  // while the sidebar has the focus, it answers the command itself
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.item;
}

class MainMenuChainTest : public MainMenuTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MainMenuChainTest, CommandsReachTheActivePaneAndNoOtherPane) {
  const ChainCase& c = GetParam();
  MainWindow* window = openActiveWindow();
  recordCommands();
  DetailViewController* pane = readyPane(window);
  QAction* command = item(window, c.menu, c.item);
  ASSERT_TRUE(command);
  // A file on the clipboard, whose paste is skipped when asked about, and three steps to undo and
  // three to redo (by the item, by its key, and once more with the sidebar focused).
  FileClipboard::write({Url::fromLocalFile(QDir::homePath() + "/a.txt")}, false);
  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
  UndoManager* undo = window->undoManager();
  for (int i = 0; i < 6; ++i) undo->registerUndo(window, [undo, window] { undo->registerUndo(window, [] {}); });
  for (int i = 0; i < 3; ++i) undo->undo();

  QSignalSpy finished(pane, &DetailViewController::operationFinished);
  const auto settle = [&] {
    // A paste runs as a job under its sheet: the next command waits for its end.
    // Its sheet had the window's keyboard meanwhile: the user is back in the list.
    if (QString::fromLatin1(c.action) == "paste:") {
      EXPECT_TRUE(waitUntil([&] { return finished.count() > 0; }));
      activate(window);
      pane->view()->outlineView()->setFocus();
    }
    finished.clear();
  };
  pane->view()->outlineView()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), pane->view()->outlineView());
  openAndClose(menu(window, c.menu), [&] { EXPECT_TRUE(command->isEnabled()); });
  command->trigger();
  settle();
  QList<QPair<QString, DetailViewController*>> expected{qMakePair(QString::fromLatin1(c.action), pane)};
  if (c.key.key() != Qt::Key_unknown) {
    QWidget* typedInto = QApplication::focusWidget() ? QApplication::focusWidget() : pane->view()->outlineView();
    QTest::keyClick(typedInto, c.key.key(), c.key.keyboardModifiers());
    settle();
    expected << qMakePair(QString::fromLatin1(c.action), pane);
  }
  EXPECT_EQ(ran, expected);

  // With the sidebar focused, the commands it shares are its own; the others stay the active pane's.
  ran.clear();
  SidebarViewController* places = sidebarOf(window);
  places->outlineView()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return places->actionHandler()->hasCommands(); }));
  if (command->isEnabled()) command->trigger();
  if (!c.sidebarTakesIt) settle();
  if (c.sidebarTakesIt)
    EXPECT_TRUE(ran.isEmpty());
  else
    EXPECT_EQ(ran, QList{qMakePair(QString::fromLatin1(c.action), pane)});
  Alert::setTestResponder({});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MainMenuChainTest,
    ::testing::Values(ChainCase{"View", "Reload Folder", "reloadFolder:", Qt::CTRL | Qt::Key_R, false},
                      ChainCase{"File", "New Folder", "createNewFolder:", Qt::CTRL | Qt::SHIFT | Qt::Key_N, false},
                      ChainCase{"File", "New Text Document", "createNewTextFile:", QKeyCombination(), false},
                      ChainCase{"Edit", "Rename", "renameItem:", QKeyCombination(Qt::Key_F2), false},
                      ChainCase{"Edit", "Undo", "undo:", Qt::CTRL | Qt::Key_Z, false},
                      ChainCase{"Edit", "Redo", "redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, false},
                      ChainCase{"Edit", "Cut", "cut:", Qt::CTRL | Qt::Key_X, true},
                      ChainCase{"Edit", "Copy", "copy:", Qt::CTRL | Qt::Key_C, true},
                      ChainCase{"Edit", "Paste", "paste:", Qt::CTRL | Qt::Key_V, true},
                      ChainCase{"Edit", "Select All", "selectAll:", Qt::CTRL | Qt::Key_A, false}),
    [](const auto& testCase) {
      std::string name = testCase.param.item;
      std::erase(name, ' ');
      return name;
    });

// With nothing to undo, nothing on the clipboard and nothing selected, the Edit items that would act
// on them are disabled, the focus in the sidebar or not; they keep that state closed, so that a
// toolbar holding the same actions shows it too.
TEST_F(MainMenuTest, EditItemsAreDisabledWhileThereIsNothingForThem) {
  MainWindow* window = openActiveWindow();
  QGuiApplication::clipboard()->clear();
  sidebarOf(window)->outlineView()->setFocus();
  openAndClose(menu(window, "Edit"), [&] {
    EXPECT_FALSE(item(window, "Edit", "Undo")->isEnabled());
    EXPECT_FALSE(item(window, "Edit", "Paste")->isEnabled());
    EXPECT_FALSE(item(window, "Edit", "Rename")->isEnabled());
    // The application's own.
    EXPECT_TRUE(item(window, "Edit", "Find...")->isEnabled());
  });
  EXPECT_FALSE(item(window, "Edit", "Undo")->isEnabled());
  EXPECT_TRUE(item(window, "Edit", "Find...")->isEnabled());
}

// Undo and Redo name what they would do and are disabled with nothing to do; Cut and Copy follow the
// active pane's selection. Checked in the open menu and through the keys.
TEST_F(MainMenuTest, EditItemsFollowTheUndoHistoryAndTheSelection) {
  MainWindow* window = openActiveWindow();
  recordCommands();
  DetailViewController* pane = readyPane(window);
  QWidget* list = pane->view()->outlineView();
  list->setFocus();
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
  auto commandsRan = [&] {
    QStringList names;
    for (const auto& [command, on] : ran) names << command;
    return names;
  };

  EXPECT_EQ(titles(), (QStringList{"Undo (disabled)", "Redo (disabled)", "Cut", "Copy"}));
  QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(ran.isEmpty());

  // A named action, undone: its redo carries the same name.
  bool undone = false;
  undo->beginUndoGrouping();
  undo->registerUndo(window, [undo, window, &undone] {
    undone = true;
    undo->registerUndo(window, [] {});
    undo->setActionName("Create Folder");
  });
  undo->setActionName("Create Folder");
  undo->endUndoGrouping();
  EXPECT_EQ(titles(), (QStringList{"Undo Create Folder", "Redo (disabled)", "Cut", "Copy"}));
  QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(commandsRan(), QStringList{"undo:"});
  EXPECT_TRUE(undone);
  EXPECT_EQ(titles(), (QStringList{"Undo (disabled)", "Redo Create Folder", "Cut", "Copy"}));

  // An unnamed action reads plain "Undo", enabled.
  undo->registerUndo(window, [] {});
  EXPECT_EQ(titles().first(), "Undo");
  EXPECT_TRUE(undo->canUndo());

  // Nothing selected: Cut and Copy are disabled, and their keys do nothing.
  pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/none"));
  pane->view()->outlineView()->clearSelection();
  ASSERT_TRUE(pane->selectedItems().empty());
  ran.clear();
  EXPECT_EQ(titles().mid(2), (QStringList{"Cut (disabled)", "Copy (disabled)"}));
  QTest::keyClick(list, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(ran.isEmpty());
  pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/a.txt"));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(commandsRan(), QStringList{"copy:"});
}

// Every window's menu bar holds the same actions, made once.
TEST_F(MainMenuTest, MenuBarsShareTheCommandsActions) {
  MainWindow* first = openActiveWindow();
  delegate.openNewTabOrWindow(false);
  MainWindow* second = delegate.windowControllers().last();
  ASSERT_NE(first, second);
  // Separators belong to their menu; every command is the one action. A submenu (Open With, Tags,
  // Sort By) is each bar's own, and so are its entries that carry an argument (a tag colour), but
  // they stand for the same commands.
  std::function<QStringList(QMenu*)> commandsOf = [&](QMenu* m) {
    QStringList found;
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      if (a->menu())
        found << "submenu " + a->text() + ": " + commandsOf(a->menu()).join(", ");
      else if (a == delegate.commands().action(CommandId(a->objectName().toLatin1().constData())))
        found << QString::number(reinterpret_cast<quintptr>(a), 16);
      else
        found << "entry " + delegate.commands().idOf(a) + " " + a->data().toString();
    }
    return found;
  };
  for (const char* title : {"Korvale", "File", "Edit", "View", "Help"}) {
    EXPECT_FALSE(commandsOf(menu(first, title)).isEmpty()) << title;
    EXPECT_EQ(commandsOf(menu(first, title)), commandsOf(menu(second, title))) << title;
  }
  EXPECT_EQ(item(first, "Edit", "Copy"), delegate.commands().action(Commands::copy));
}

// The tag colours' dots are drawn when the Tags menu first opens, not while the window is made for
// its first frame; every entry shows its colour from then on.
TEST_F(MainMenuTest, TheTagsMenuDrawsItsDotsWhenItOpens) {
  MainWindow* window = openActiveWindow();
  readyPane(window);
  QMenu* tags = nullptr;
  for (QAction* a : menu(window, "File")->actions())
    if (a->menu() && a->text() == "Tags") tags = a->menu();
  ASSERT_TRUE(tags);
  QList<QAction*> colours;
  for (QAction* a : tags->actions())
    if (delegate.commands().idOf(a) == Commands::toggleTagOnSelection.name()) colours << a;
  ASSERT_EQ(colours.size(), 7);
  for (QAction* colour : colours) EXPECT_TRUE(colour->icon().isNull()) << colour->text().toStdString();
  openAndClose(tags, [&] {
    for (QAction* colour : colours) {
      SCOPED_TRACE(colour->text().toStdString());
      const QImage dot = colour->icon().pixmap(QSize(14, 14), 1.0).toImage();
      ASSERT_FALSE(dot.isNull());
      const QColor wanted = finderTagColor(finderTagColorNamed(colour->data().toString()));
      const QColor drawn = dot.pixelColor(7, 7);
      EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green()) +
                    std::abs(drawn.blue() - wanted.blue()),
                6);
    }
  });
  for (QAction* colour : colours) EXPECT_FALSE(colour->icon().isNull());
}

// A screen reader reads the sidebar's context menu as that menu, also after it walked the menu bar
// (which holds Cut, Copy, Paste, Empty Trash… and Properties too): each entry a child of the menu,
// at its own place, shown, enabled as the row allows, and no separator without an entry on each side.
TEST_F(MainMenuTest, AScreenReaderReadsTheSidebarsContextMenuAsItself) {
  MainWindow* window = openActiveWindow();
  QGuiApplication::clipboard()->clear();
  const auto walkMenuBar = [&] {
    for (QAction* top : window->menuBar()->actions()) {
      if (!top->menu()) continue;
      QAccessibleInterface* m = QAccessible::queryAccessibleInterface(top->menu());
      for (int i = 0; m && i < m->childCount(); ++i) m->child(i);
    }
  };
  SidebarViewController* places = sidebarOf(window);
  QTreeView* view = places->outlineView();
  const auto rowOf = [&](SidebarModel::RowKind kind) {
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (const FileItemPtr item = places->model()->itemAt(index); item && SidebarModel::kindOf(*item) == kind)
        return index;
    }
    return QModelIndex();
  };
  const struct {
    const char* row;
    SidebarModel::RowKind kind;
    QStringList read;  // "—" a separator, "-" before a disabled entry's name
  } cases[] = {
      {"Trash",
       SidebarModel::RowKind::trash,
       {"-Cut", "-Copy", "-Paste", "—", "-Unpin from Quick Access", "Empty Trash\u2026", "—", "Properties"}},
      {"Recents",
       SidebarModel::RowKind::recents,
       {"-Cut", "-Copy", "-Paste", "—", "-Unpin from Quick Access", "—", "-Properties"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    walkMenuBar();
    const QModelIndex index = rowOf(c.kind);
    ASSERT_TRUE(index.isValid());
    // A right-click as the window system delivers it: the press, then the menu's own event.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menuEvent);
    QMenu* contextMenu = places->contextMenu();
    ASSERT_TRUE(contextMenu && contextMenu->isVisible());
    walkMenuBar();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(contextMenu);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->childCount(), contextMenu->actions().size());
    QStringList read;
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* entry = node->child(i);
      ASSERT_TRUE(entry && entry->parent());
      EXPECT_EQ(entry->parent()->object(), contextMenu);
      EXPECT_EQ(node->indexOfChild(entry), i);
      if (entry->state().invisible) continue;
      read << (entry->role() == QAccessible::Separator
                   ? QStringLiteral("—")
                   : (entry->state().disabled ? QStringLiteral("-") : QString()) + entry->text(QAccessible::Name));
    }
    EXPECT_EQ(read, c.read);
    contextMenu->hide();
    QTest::qWait(0);
  }
}

TEST_F(MainMenuTest, UndoRegisteredInOneWindowIsUndoneFromAnother) {
  MainWindow* first = openActiveWindow();
  bool undone = false;
  first->undoManager()->registerUndo(first, [&] { undone = true; });

  delegate.openNewTabOrWindow(false);
  MainWindow* second = delegate.windowControllers().last();
  ASSERT_NE(second, first);
  activate(second);
  recordCommands();
  DetailViewController* pane = second->contentViewController()->activeTab()->mainSplitVC()->activeDetailVC();
  pane->view()->outlineView()->setFocus();
  QTest::keyClick(pane->view()->outlineView(), Qt::Key_Z, Qt::ControlModifier);

  EXPECT_EQ(ran, QList{qMakePair(QStringLiteral("undo:"), pane)});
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
  // It stays disabled with the menu closed, so its key does nothing; fired anyway, nothing happens.
  EXPECT_FALSE(closeTab->isEnabled());
  closeTab->trigger();
  EXPECT_FALSE(delegate.commands().trigger(Commands::closeTab));
  // There the key closes the settings window itself, and no tab.
  QTest::keyClick(delegate.settingsWindow(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(content->tabControllers().size(), 2u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(delegate.settingsWindow());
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
