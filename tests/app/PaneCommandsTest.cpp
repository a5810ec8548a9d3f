// The pane's commands in a real main window: every entry of the navigation bar, the menu bar and the
// context menu runs its command on the active pane (chosen on each of two panes in turn), and a
// command that cannot run is disabled in all three places at once.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "RootViewControllerTestSupport.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/ToolbarDropdownButton.h"
#include "app/ToolbarSimpleIconButton.h"
#include "browser/PaneActionHandler.h"
#include "browser/PaneProgressSheet.h"
#include "files/operations/FileClipboard.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "ui/ApplicationChooser.h"
#include "ui/Commands.h"

namespace korvale {
namespace {

using test::waitUntil;
using test::writeFile;

// What a pane is left showing before each entry is chosen: one file selected, one folder selected,
// or a search with one result selected. A command is chosen in the first of these that enables it.
enum class Scene { file, folder, searchResult };

class PaneCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace::startRecordingForTesting();
    // Every question is answered with its second button: Cancel, Skip.
    Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
    // A dialog that asks for a file (the shortcut's target, another application) is given up.
    QObject::connect(&dialogCloser_, &QTimer::timeout, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(widget) || qobject_cast<ApplicationChooser*>(widget))
          if (widget->isVisible()) static_cast<QDialog*>(widget)->reject();
    });
    dialogCloser_.start(20);

    delegate_.openMainWindow();
    window_ = delegate_.windowControllers().last();
    activate();
    tab_ = window_->contentViewController()->activeTab();
    tab_->toggleDualPaneMode();
    for (DetailViewController* pane : panes()) {
      const QString folder = QDir::homePath() + (pane == tab_->mainSplitVC()->leftDetailVC() ? "/Left" : "/Right");
      writeFile(folder + "/a.txt", "a");
      QDir().mkpath(folder + "/Sub");
      folders_[pane] = folder;
      show(pane, folder);
    }
    QObject::connect(&delegate_.paneActions(), &PaneActionHandler::commandTriggered,
                     [this](const QString& command, DetailViewController* pane) { ran_ << qMakePair(command, pane); });
  }
  void TearDown() override {
    dialogCloser_.stop();
    Alert::setTestResponder({});
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QList<DetailViewController*> panes() const {
    return {tab_->mainSplitVC()->leftDetailVC(), tab_->mainSplitVC()->rightDetailVC()};
  }
  void activate() {
    window_->activateWindow();
    QApplication::setActiveWindow(window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }
  static void show(DetailViewController* pane, const QString& folder) {
    QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
    pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }

  // Brings the pane to the scene, as the user would: its list has the keyboard (which makes it the
  // active pane), no name is being edited and no sheet or dialog is open.
  void setScene(DetailViewController* pane, Scene scene) {
    ASSERT_TRUE(waitUntil([&] { return !pane->progress()->sheet(); }, 20000));
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(widget) && widget->isVisible()) widget->close();
    if (!window_->isActiveWindow()) activate();
    if (pane->view()->isEditingName() && QApplication::focusWidget())
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    const QString folder = folders_[pane];
    if (pane->isSearching()) pane->searchInCurrentFolder(QString(), {});
    if (!pane->currentFolder() || pane->currentFolder()->url.path() != folder) show(pane, folder);
    pane->view()->outlineView()->setFocus();
    ASSERT_EQ(tab_->mainSplitVC()->activeDetailVC(), pane);
    if (scene == Scene::searchResult) {
      pane->searchInCurrentFolder(QStringLiteral("a.txt"), {});
      ASSERT_TRUE(waitUntil([&] { return pane->isSearching() && !pane->items().empty(); }));
    }
    // Until that entry itself is selected: the entry of the scene before stays selected while the
    // folder is listed again (after a command that changed it), and would stand in for it.
    const QString wanted = folder + (scene == Scene::folder ? QStringLiteral("/Sub") : QStringLiteral("/a.txt"));
    ASSERT_TRUE(waitUntil([&] {
      pane->view()->selectItemAtPath(Url::fromLocalFile(wanted));
      const FileItemPtr selected = pane->selectedItem();
      return selected && selected->url.path() == wanted;
    }));
    FileClipboard::write({Url::fromLocalFile(folder + "/a.txt")}, false);
  }

  // Chooses the entry found by `find` in the first scene that enables it (with `press` when the
  // entry is a button's); answers whether it could.
  bool choose(DetailViewController* pane, const std::function<QAction*()>& find,
              const std::function<void()>& press = {}) {
    for (const Scene scene : {Scene::file, Scene::folder, Scene::searchResult}) {
      setScene(pane, scene);
      QAction* entry = find();
      if (!entry || !entry->isEnabled() || !entry->isVisible()) continue;
      ran_.clear();
      if (press)
        press();
      else
        entry->trigger();
      return true;
    }
    return false;
  }

  // The commands whose last run was not on this pane, or that did not run at all.
  void expectRanOn(DetailViewController* pane, const QString& command) {
    ASSERT_FALSE(ran_.isEmpty()) << command.toStdString();
    EXPECT_EQ(ran_.last(), qMakePair(command, pane)) << command.toStdString();
  }

  QMenu* barMenu(const QString& title) const {
    for (QAction* top : window_->menuBar()->actions())
      if (top->menu() && top->menu()->title().remove(u'&') == title) return top->menu();
    return nullptr;
  }
  ToolbarDropdownButton* dropdown(const QString& title) const {
    for (auto* button : tab_->navigationBar()->findChildren<ToolbarDropdownButton*>())
      if (button->title() == title) return button;
    return nullptr;
  }

  AppDelegate delegate_;
  MainWindow* window_ = nullptr;
  RootViewController* tab_ = nullptr;
  QHash<DetailViewController*, QString> folders_;
  QList<QPair<QString, DetailViewController*>> ran_;
  QTimer dialogCloser_;
};

TEST_F(PaneCommandsTest, EveryNavigationBarEntryRunsOnTheActivePane) {
  for (DetailViewController* pane : panes()) {
    SCOPED_TRACE(pane == panes().first() ? "left pane" : "right pane");
    // The edit buttons.
    for (auto* button : tab_->navigationBar()->findChildren<ToolbarSimpleIconButton*>()) {
      SCOPED_TRACE(button->toolTip().toStdString());
      ASSERT_TRUE(button->command());
      ASSERT_TRUE(choose(
          pane, [button] { return button->command(); }, [button] { QTest::mouseClick(button, Qt::LeftButton); }));
      expectRanOn(pane, button->command()->objectName());
    }
    // The New, Sort and View menus, each entry as the menu is built when it opens.
    for (const char* title : {"New", "Sort", "View"}) {
      ToolbarDropdownButton* button = dropdown(QString::fromLatin1(title));
      ASSERT_TRUE(button);
      button->showMenu();
      QStringList entries;
      for (QAction* action : button->menu()->actions())
        if (!action->isSeparator()) entries << action->text();
      button->menu()->hide();
      ASSERT_FALSE(entries.isEmpty()) << title;
      for (const QString& text : entries) {
        SCOPED_TRACE(text.toStdString());
        QString command;
        ASSERT_TRUE(choose(pane, [&]() -> QAction* {
          button->showMenu();
          button->menu()->hide();
          for (QAction* action : button->menu()->actions())
            if (action->text() == text) {
              command = action->objectName();
              return action;
            }
          return nullptr;
        }));
        expectRanOn(pane, command);
      }
    }
  }
}

TEST_F(PaneCommandsTest, EveryMenuBarEntryOfThePaneRunsOnTheActivePane) {
  // Something to undo and to redo, twice over.
  UndoManager* undo = window_->undoManager();
  for (int i = 0; i < 4; ++i) undo->registerUndo(window_, [undo, this] { undo->registerUndo(window_, [] {}); });
  undo->undo();
  undo->undo();
  const QSet<QString> paneCommands{
      "reloadFolder:", "createNewFolder:", "createNewTextFile:", "undo:",      "redo:", "cut:",
      "copy:",         "paste:",           "selectAll:",         "renameItem:"};
  QSet<QString> chosen;
  for (DetailViewController* pane : panes()) {
    SCOPED_TRACE(pane == panes().first() ? "left pane" : "right pane");
    for (const char* title : {"File", "Edit", "View"}) {
      QMenu* menu = barMenu(QString::fromLatin1(title));
      ASSERT_TRUE(menu);
      for (QAction* action : menu->actions()) {
        if (!paneCommands.contains(action->objectName())) continue;
        SCOPED_TRACE(action->objectName().toStdString());
        // As a user chooses it: the menu opens (and validates), then the entry is chosen.
        ASSERT_TRUE(choose(pane, [&] {
          menu->popup(QPoint(0, 0));
          menu->hide();
          return action;
        }));
        expectRanOn(pane, action->objectName());
        chosen << action->objectName();
      }
    }
  }
  EXPECT_EQ(chosen, paneCommands);
}

TEST_F(PaneCommandsTest, EveryContextMenuEntryRunsOnTheActivePane) {
  // An application for text files, so that Open With has an entry.
  writeFile(QDir::homePath() + "/.local/share/applications/viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
  QSet<QString> chosen;
  QStringList never;
  for (DetailViewController* pane : panes()) {
    SCOPED_TRACE(pane == panes().first() ? "left pane" : "right pane");
    QMenu* menu = pane->contextMenu();
    ASSERT_TRUE(menu);
    // The entries by their place: the path of titles down the menu and its submenus, as the menu
    // shows them when it opens with a file selected.
    setScene(pane, Scene::file);
    Q_EMIT menu->aboutToShow();
    QStringList paths;
    const std::function<void(QMenu*, const QString&)> collect = [&](QMenu* from, const QString& prefix) {
      Q_EMIT from->aboutToShow();
      for (QAction* action : from->actions()) {
        if (action->isSeparator()) continue;
        if (action->menu())
          collect(action->menu(), prefix + action->text() + " > ");
        else if (!action->objectName().isEmpty())
          paths << prefix + action->text();
      }
    };
    collect(menu, {});
    ASSERT_GT(paths.size(), 30);
    for (const QString& path : paths) {
      SCOPED_TRACE(path.toStdString());
      QString command;
      const bool ran = choose(pane, [&]() -> QAction* {
        // Opened as a user opens it: validated, its submenus filled as they open.
        Q_EMIT menu->aboutToShow();
        QMenu* level = menu;
        const QStringList steps = path.split(" > ");
        for (int i = 0; i < steps.size(); ++i) {
          Q_EMIT level->aboutToShow();
          QAction* found = nullptr;
          for (QAction* action : level->actions())
            if (action->text() == steps[i]) found = action;
          if (!found) return nullptr;
          if (i + 1 < steps.size()) {
            if (!found->menu() || !found->isEnabled()) return nullptr;
            level = found->menu();
            continue;
          }
          command = found->objectName();
          return found;
        }
        return nullptr;
      });
      if (!ran) {
        never << path;
        continue;
      }
      expectRanOn(pane, command);
      chosen << command;
    }
  }
  // Restore and Empty Trash are the Trash's, Download is for a cloud file without a copy at hand,
  // and the server's own entries for a server folder: a local folder never offers them.
  const QStringList notHere = {"Restore",
                               "Empty Trash\u2026",
                               "Download",
                               "Set Permissions\u2026",
                               "Create Symlink\u2026",
                               "Search Here\u2026",
                               "Transfer to Another Server\u2026",
                               "Download to Downloads Folder",
                               "Open SSH Terminal",
                               "Sync Folder with Local\u2026",
                               "Bookmark This Path",
                               "Copy Remote Path"};
  EXPECT_EQ(never, notHere + notHere);
  EXPECT_TRUE(chosen.contains("goToContainingFolder:"));
  EXPECT_TRUE(chosen.contains("openFileWithApplication:"));
  EXPECT_TRUE(chosen.contains("toggleTagOnSelection:"));
  EXPECT_TRUE(chosen.contains("pinToQuickAccess:"));
}

// A pane's context menu is made at its first right click, not with the window: the keys of the
// commands it holds work before it exists, and each later click shows the same menu.
TEST_F(PaneCommandsTest, AContextMenuIsMadeAtItsFirstRightClickAndItsKeysWorkBeforeIt) {
  for (DetailViewController* pane : panes()) EXPECT_FALSE(pane->hasContextMenu());
  DetailViewController* pane = panes().last();
  QAbstractItemView* list = pane->view()->outlineView();
  // Rename's key, and the key of the command the menu's New > Folder stands for.
  struct Key {
    QKeyCombination key;
    const char* command;
  };
  for (const Key& key :
       {Key{QKeyCombination(Qt::Key_F2), "renameItem:"}, Key{Qt::CTRL | Qt::SHIFT | Qt::Key_N, "createNewFolder:"}}) {
    SCOPED_TRACE(key.command);
    setScene(pane, Scene::file);
    ran_.clear();
    QTest::keyClick(list, key.key.key(), key.key.keyboardModifiers());
    ASSERT_FALSE(ran_.isEmpty());
    EXPECT_EQ(ran_.last(), qMakePair(QString::fromLatin1(key.command), pane));
  }
  for (DetailViewController* each : panes()) EXPECT_FALSE(each->hasContextMenu());

  setScene(pane, Scene::file);
  QMenu* first = nullptr;
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click == 0 ? "first right click" : "second right click");
    // The menu's own event on the selected row, with no button press: a press left without its
    // release would hold the test's mouse down for the tests after this one.
    const QPoint at = list->visualRect(list->currentIndex()).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &menuEvent);
    ASSERT_TRUE(pane->hasContextMenu());
    QMenu* menu = pane->contextMenu();
    if (!first) first = menu;
    EXPECT_EQ(menu, first);
    EXPECT_TRUE(menu->isVisible());
    QStringList shown;
    for (QAction* entry : menu->actions())
      if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) shown << entry->text();
    EXPECT_TRUE(shown.contains("Rename")) << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains("Delete")) << shown.join(", ").toStdString();
    menu->hide();
  }
  EXPECT_FALSE(panes().first()->hasContextMenu());
}

// A screen reader reads each pane's context menu as that menu: every item a child of it, at its own
// place, shown, also the nine commands the menu bar holds too, and also when the reader walks the
// menu bar while the context menu is open (as a reader walking the whole window does).
TEST_F(PaneCommandsTest, AScreenReaderReadsEachContextMenuAsItself) {
  const QStringList shared = {
      "Open", "Cut", "Copy", "Paste", "Rename", "Delete", "Duplicate", "Properties", "Get Checksum\u2026"};
  const auto walkMenuBar = [&] {
    for (QAction* top : window_->menuBar()->actions()) {
      if (!top->menu()) continue;
      QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(top->menu());
      for (int i = 0; menu && i < menu->childCount(); ++i) menu->child(i);
    }
  };
  for (DetailViewController* pane : panes()) {
    SCOPED_TRACE(pane == panes().first() ? "left pane" : "right pane");
    setScene(pane, Scene::file);
    walkMenuBar();
    QAbstractItemView* list = pane->view()->outlineView();
    const QPoint at = list->visualRect(list->currentIndex()).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &menuEvent);
    QMenu* menu = pane->contextMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    walkMenuBar();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->childCount(), menu->actions().size());
    QStringList read;
    for (int index = 0; index < node->childCount(); ++index) {
      QAction* action = menu->actions().at(index);
      if (action->isSeparator() || !action->isVisible()) continue;
      QAccessibleInterface* item = node->child(index);
      ASSERT_TRUE(item);
      SCOPED_TRACE(item->text(QAccessible::Name).toStdString());
      read << item->text(QAccessible::Name);
      ASSERT_TRUE(item->parent());
      EXPECT_EQ(item->parent()->object(), menu);
      EXPECT_EQ(node->indexOfChild(item), index);
      EXPECT_FALSE(item->state().invisible) << "read as not showing";
    }
    for (const QString& title : shared) EXPECT_TRUE(read.contains(title)) << title.toStdString();
    menu->hide();
  }
}

// On a local folder the server's own entries and the Trash's are hidden: a screen reader, told of
// every item a menu holds, hears no separator that the menu does not draw (two in a row around a
// hidden group, or one first or last), in the context menu of a file, of the folder's empty space,
// and in the menu bar's File menu.
TEST_F(PaneCommandsTest, AScreenReaderHearsNoSeparatorBesideHiddenEntries) {
  DetailViewController* pane = panes().first();
  QAbstractItemView* list = pane->view()->outlineView();
  const auto openContextMenu = [&](bool onTheFile) -> QMenu* {
    setScene(pane, Scene::file);
    if (!onTheFile) list->clearSelection();
    const QPoint at = onTheFile ? list->visualRect(list->currentIndex()).center()
                                : QPoint(list->viewport()->width() / 2, list->viewport()->height() - 5);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &menuEvent);
    return pane->contextMenu();
  };
  const auto openFileMenu = [&]() -> QMenu* {
    setScene(pane, Scene::file);
    QMenu* file = barMenu(QStringLiteral("File"));
    if (file) file->popup(window_->mapToGlobal(QPoint(10, 30)));
    return file;
  };
  struct Case {
    const char* name;
    std::function<QMenu*()> open;
  } cases[] = {
      {"a file's menu", [&] { return openContextMenu(true); }},
      {"the empty space's menu", [&] { return openContextMenu(false); }},
      {"the File menu", openFileMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMenu* menu = c.open();
    ASSERT_TRUE(menu && menu->isVisible());
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(node);
    QStringList read;
    for (int index = 0; index < node->childCount(); ++index) {
      QAccessibleInterface* item = node->child(index);
      if (item && !item->state().invisible)
        read << (item->role() == QAccessible::Separator ? QStringLiteral("-") : item->text(QAccessible::Name));
    }
    const QString heard = read.join(QStringLiteral(" | "));
    EXPECT_NE(read.value(0), QStringLiteral("-")) << heard.toStdString();
    EXPECT_NE(read.value(read.size() - 1), QStringLiteral("-")) << heard.toStdString();
    EXPECT_FALSE(heard.contains(QStringLiteral("- | -"))) << heard.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("Set Permissions…"))) << heard.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("Restore"))) << heard.toStdString();
    menu->hide();
  }
}

// Nothing selected and nothing on the clipboard: Cut, Copy, Paste, Rename and Delete are disabled on
// the navigation bar, in the menu bar and in the context menu alike; a selection enables them all
// again, and Paste follows the clipboard everywhere.
TEST_F(PaneCommandsTest, ADisabledCommandIsDisabledInEveryPlace) {
  DetailViewController* pane = panes().first();
  setScene(pane, Scene::file);
  QGuiApplication::clipboard()->clear();
  pane->view()->outlineView()->clearSelection();
  ASSERT_TRUE(pane->selectedItems().empty());

  const auto states = [&](const QString& command) {
    QStringList where;
    for (auto* button : tab_->navigationBar()->findChildren<ToolbarSimpleIconButton*>())
      if (button->command() && button->command()->objectName() == command)
        where << QStringLiteral("bar ") + (button->isEnabled() ? "on" : "off");
    for (const char* title : {"File", "Edit"})
      for (QAction* action : barMenu(QString::fromLatin1(title))->actions())
        if (action->objectName() == command) where << QStringLiteral("menu ") + (action->isEnabled() ? "on" : "off");
    Q_EMIT pane->contextMenu()->aboutToShow();
    for (QAction* action : pane->contextMenu()->actions())
      if (action->objectName() == command) where << QStringLiteral("context ") + (action->isEnabled() ? "on" : "off");
    return where;
  };
  EXPECT_EQ(states("cut:"), (QStringList{"bar off", "menu off", "context off"}));
  EXPECT_EQ(states("copy:"), (QStringList{"bar off", "menu off", "context off"}));
  EXPECT_EQ(states("paste:"), (QStringList{"bar off", "menu off", "context off"}));
  EXPECT_EQ(states("renameItem:"), (QStringList{"bar off", "menu off", "context off"}));
  EXPECT_EQ(states("deleteSelectedItems:"), (QStringList{"bar off", "menu off", "context off"}));

  pane->view()->selectItemAtPath(Url::fromLocalFile(folders_[pane] + "/a.txt"));
  EXPECT_EQ(states("cut:"), (QStringList{"bar on", "menu on", "context on"}));
  EXPECT_EQ(states("renameItem:"), (QStringList{"bar on", "menu on", "context on"}));
  EXPECT_EQ(states("deleteSelectedItems:"), (QStringList{"bar on", "menu on", "context on"}));
  pane->commands()->copy();
  EXPECT_EQ(states("paste:"), (QStringList{"bar on", "menu on", "context on"}));
}

// The pane's commands as the keys and the toolbar find them, right after each change of what they
// read (the selection, the folder shown, the clipboard, the undo history): a change that leaves the
// rest as it was keeps every other answer too.
TEST_F(PaneCommandsTest, ThePanesCommandsFollowEachOfTheirInputsAtOnce) {
  DetailViewController* pane = panes().first();
  setScene(pane, Scene::file);
  CommandRegistry& registry = delegate_.commands();
  const auto states = [&] {
    QStringList on;
    for (const CommandId command : {Commands::renameItem, Commands::paste, Commands::selectAll, Commands::undo})
      if (registry.action(command)->isEnabled()) on << command.name();
    return on.join(u' ').toStdString();
  };
  const QString folder = folders_[pane];
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string enabled;
  };
  const Step steps[] = {
      {"a file selected, files copied", [] {}, "renameItem: paste: selectAll:"},
      {"nothing selected", [&] { pane->view()->outlineView()->clearSelection(); }, "paste: selectAll:"},
      {"the clipboard emptied", [] { QGuiApplication::clipboard()->clear(); }, "selectAll:"},
      {"the file selected", [&] { pane->view()->selectItemAtPath(Url::fromLocalFile(folder + "/a.txt")); },
       "renameItem: selectAll:"},
      {"copied", [&] { pane->commands()->copy(); }, "renameItem: paste: selectAll:"},
      {"an empty folder shown",
       [&] {
         show(pane, folder + "/Sub");
         pane->view()->outlineView()->clearSelection();
       },
       "paste:"},
      {"something done", [&] { pane->undoManager()->registerUndo(pane, [] {}); }, "paste: undo:"},
      {"undone", [&] { pane->undoManager()->undo(); }, "paste:"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(states(), step.enabled);
  }
}

// A command another owner has taken over (the sidebar's Cut while it has the focus) is that owner's
// to validate: a pane's changes do not ask it again, and it comes back with the pane's answer.
TEST_F(PaneCommandsTest, ACommandTakenOverIsNotAskedAgainByThePanesChanges) {
  DetailViewController* pane = panes().first();
  setScene(pane, Scene::file);
  CommandRegistry& registry = delegate_.commands();
  QObject owner;
  int asked = 0;
  registry.setOverride(
      &owner, Commands::renameItem, [] {},
      [&asked](QAction*) {
        ++asked;
        return false;
      });
  ASSERT_FALSE(registry.action(Commands::renameItem)->isEnabled());
  asked = 0;
  show(pane, folders_[pane] + "/Sub");
  show(pane, folders_[pane]);
  pane->view()->selectItemAtPath(Url::fromLocalFile(folders_[pane] + "/a.txt"));
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(registry.action(Commands::renameItem)->isEnabled());
  registry.clearOverrides(&owner);
  EXPECT_TRUE(registry.action(Commands::renameItem)->isEnabled());
}

}  // namespace
}  // namespace korvale
