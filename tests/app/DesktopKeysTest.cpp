// The desktop's keys in a real main window of the application delegate: each key, the command it
// runs and what that does, as one table. Keys are typed where a user types them, into the list of the
// active pane, with the window active (window shortcuts only count there).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "files/operations/FileClipboard.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SidebarViewController.h"
#include "platform/Settings.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "support/TestSupport.h"
#include "tools/QuicklookViewController.h"
#include "ui/ItemInfoWindow.h"

namespace korvale {
namespace {

using test::waitUntil;
using test::writeFile;

class DesktopKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Alert::clearShownForTesting();
    // Every question is answered Cancel (the second button): what was asked shows what ran.
    Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
    UserDefaults::standard().remove(Settings::deleteKeyBehavior.name);
    docs = QDir::homePath() + "/Docs";
    writeFile(docs + "/a.txt", "a");
    QDir().mkpath(docs + "/Sub/Deeper");
    FileClipboard::write({}, false);

    delegate.openMainWindow();
    window = delegate.windowControllers().last();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Which window commands the keys set off.
    for (QAction* action : delegate.commands().actions())
      QObject::connect(action, &QAction::triggered, &recorder, [this, action] { ran << action->objectName(); });
  }
  void TearDown() override {
    Alert::setTestResponder({});
    UserDefaults::standard().remove(Settings::deleteKeyBehavior.name);
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MainWindowViewController* content() const { return window->contentViewController(); }
  DetailViewController* pane() const { return content()->activeTab()->mainSplitVC()->activeDetailVC(); }

  // The first tab's pane shows the folders in turn (each a step of its history), then goes back
  // `back` steps; `selected` is selected and the list has the keyboard.
  void stand(const QStringList& folders, int back, const QString& selected) {
    content()->selectTab(0);
    DetailViewController* p = pane();
    for (const QString& folder : folders) {
      QSignalSpy loaded(p, &DetailViewController::folderLoaded);
      p->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), true);
      ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    }
    for (int i = 0; i < back; ++i) {
      QSignalSpy loaded(p, &DetailViewController::folderLoaded);
      ASSERT_TRUE(p->goBack());
      ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    }
    if (!selected.isEmpty())
      ASSERT_TRUE(waitUntil([&] { return p->view()->selectItemAtPath(Url::fromLocalFile(selected)); }));
    else
      p->view()->outlineView()->clearSelection();
    p->view()->currentView()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == p->view()->currentView(); }));
  }
  // Where the first tab's pane is, once its listing has arrived.
  std::string shownFolder() const {
    DetailViewController* p = pane();
    waitUntil([&] { return p->currentFolder() && !p->folderModel()->isLoading(); });
    return p->currentFolder() ? QDir(QDir::homePath()).relativeFilePath(p->currentFolder()->url.path()).toStdString()
                              : "nothing";
  }
  std::string asked() const {
    const auto last = Alert::lastShownForTesting();
    return last ? "asked: " + last->messageText.toStdString() : "asked nothing";
  }

  AppDelegate delegate;
  MainWindow* window = nullptr;
  QString docs;
  QObject recorder;
  QStringList ran;
};

TEST_F(DesktopKeysTest, EachKeyRunsItsCommandAndDoesWhatItSays) {
  const QString a = docs + "/a.txt";
  const QString sub = docs + "/Sub";
  const QString deeper = sub + "/Deeper";
  const auto tabs = [this](int count, int active) {
    while (static_cast<int>(content()->tabControllers().size()) < count) content()->addTab();
    content()->selectTab(active);
    pane()->view()->currentView()->setFocus(Qt::OtherFocusReason);
  };
  const auto activeTab = [this] { return "tab " + std::to_string(content()->activeIndex()); };
  const auto deleteSetting = [](int value) { Settings::setValue(Settings::deleteKeyBehavior, value); };

  struct Row {
    const char* keys;
    QKeyCombination key;
    // The command the key runs: a window command's name when the key is one of its shortcuts, else
    // the pane's own handling of the key in its list (which runs that command itself).
    const char* command;
    std::function<void()> before;
    std::function<std::string()> effect;
    std::string expected;
  };
  const Row rows[] = {
      {"Alt+Left", Qt::ALT | Qt::Key_Left, "goBack:",
       [&] {
         stand({docs, sub}, 0, {});
       },
       [&] { return shownFolder(); }, "Docs"},
      {"Backspace", QKeyCombination(Qt::Key_Backspace), "goBack:",
       [&] {
         stand({docs, sub}, 0, {});
       },
       [&] { return shownFolder(); }, "Docs"},
      {"Alt+Right", Qt::ALT | Qt::Key_Right, "goForward:",
       [&] {
         stand({docs, sub}, 1, {});
       },
       [&] { return shownFolder(); }, "Docs/Sub"},
      {"Alt+Up", Qt::ALT | Qt::Key_Up, "goUp:", [&] { stand({deeper}, 0, {}); }, [&] { return shownFolder(); },
       "Docs/Sub"},
      {"Ctrl+L", Qt::CTRL | Qt::Key_L, "editLocation:", [&] { stand({sub}, 0, {}); },
       [&] {
         waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; });
         auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
         const bool address = field && field == content()->activeTab()->globalHeader()->pathAddressBar()->editor();
         return address ? "typing in the address: " + field->selectedText().toStdString() : std::string("elsewhere");
       },
       "typing in the address: " + sub.toStdString()},
      {"Ctrl+Tab", Qt::CTRL | Qt::Key_Tab, "selectNextTab:", [&] { tabs(3, 1); }, activeTab, "tab 2"},
      {"Ctrl+PgDn", Qt::CTRL | Qt::Key_PageDown, "selectNextTab:", [&] { tabs(3, 2); }, activeTab, "tab 0"},
      {"Ctrl+Shift+Tab", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, "selectPreviousTab:", [&] { tabs(3, 0); }, activeTab,
       "tab 2"},
      {"Ctrl+PgUp", Qt::CTRL | Qt::Key_PageUp, "selectPreviousTab:", [&] { tabs(3, 2); }, activeTab, "tab 1"},
      {"F5", QKeyCombination(Qt::Key_F5), "reloadFolder:", [&] { stand({docs}, 0, {}); }, [&] { return shownFolder(); },
       "Docs"},
      {"Ctrl+R", Qt::CTRL | Qt::Key_R, "reloadFolder:", [&] { stand({docs}, 0, {}); }, [&] { return shownFolder(); },
       "Docs"},
      {"Ctrl+H", Qt::CTRL | Qt::Key_H, "toggleHiddenFiles:", [&] { stand({docs}, 0, {}); }, [&] { return asked(); },
       "asked: Show Hidden Files?"},
      {"Ctrl+Shift+.", Qt::CTRL | Qt::SHIFT | Qt::Key_Period, "toggleHiddenFiles:", [&] { stand({docs}, 0, {}); },
       [&] { return asked(); }, "asked: Show Hidden Files?"},
      {"F2", QKeyCombination(Qt::Key_F2), "renameItem:", [&] { stand({docs}, 0, a); },
       [&] { return pane()->view()->isEditingName() ? std::string("editing the name") : std::string("not editing"); },
       "editing the name"},
      {"Return", QKeyCombination(Qt::Key_Return), "openFile:", [&] { stand({docs}, 0, sub); },
       [&] { return shownFolder(); }, "Docs/Sub"},
      {"Delete", QKeyCombination(Qt::Key_Delete), "deleteSelectedItems:", [&] { stand({docs}, 0, a); },
       [&] { return asked(); }, "asked: Move \"a.txt\" to Trash?"},
      {"Delete, set to go back", QKeyCombination(Qt::Key_Delete), "goBack:",
       [&] {
         deleteSetting(1);
         stand({docs, sub}, 0, deeper);
       },
       [&] { return shownFolder() + ", " + asked(); }, "Docs, asked nothing"},
      {"Ctrl+Delete, set to go back", Qt::CTRL | Qt::Key_Delete, "deleteSelectedItems:",
       [&] {
         deleteSetting(1);
         stand({docs}, 0, a);
       },
       [&] { return asked(); }, "asked: Move \"a.txt\" to Trash?"},
      {"Shift+Delete", Qt::SHIFT | Qt::Key_Delete, "deleteSelectedItemsPermanently:", [&] { stand({docs}, 0, a); },
       [&] { return asked(); }, "asked: Permanently delete \"a.txt\"?"},
      {"Ctrl+Backspace", Qt::CTRL | Qt::Key_Backspace, "deleteSelectedItems:",
       [&] {
         stand({docs, sub}, 0, deeper);
       },
       [&] { return shownFolder() + ", " + asked(); }, "Docs/Sub, asked: Move \"Deeper\" to Trash?"},
      {"Escape", QKeyCombination(Qt::Key_Escape), "clearPendingCut",
       [&] {
         stand({docs}, 0, a);
         pane()->commands()->cut();
       },
       [&] { return FileClipboard::read().cut ? std::string("still cut") : std::string("cut dropped"); },
       "cut dropped"},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    row.before();
    if (HasFatalFailure()) return;
    Alert::clearShownForTesting();
    ran.clear();
    QWidget* typedInto = QApplication::focusWidget();
    ASSERT_TRUE(typedInto);
    QTest::keyClick(typedInto, row.key.key(), row.key.keyboardModifiers());
    EXPECT_EQ(row.effect(), row.expected);
    // A window command's key sets off that command; the others are the list's own and set off none.
    const QAction* command = delegate.commands().action(CommandId(row.command));
    // Shift+Tab arrives as Backtab; the shortcut is declared with Tab.
    const QKeyCombination declared =
        row.key.key() == Qt::Key_Backtab ? QKeyCombination(row.key.keyboardModifiers(), Qt::Key_Tab) : row.key;
    // (A key only shown beside a command, such as Delete, is the views' to decide.)
    const bool windowKey = command && command->shortcutContext() != Qt::WidgetShortcut &&
                           command->shortcuts().contains(QKeySequence(declared));
    EXPECT_EQ(ran, windowKey ? QStringList{row.command} : QStringList{});
    UserDefaults::standard().remove(Settings::deleteKeyBehavior.name);
    if (pane()->view()->isEditingName()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (auto* field = content()->activeTab()->globalHeader()->pathAddressBar(); field->isEditing())
      field->exitEditMode();
  }
  EXPECT_TRUE(QFile::exists(docs + "/a.txt"));
}

// The keyboard reaches every command: the context menus open from the keyboard wherever a right
// click would open them, the commands only a context menu offered have keys or menu-bar items, and
// Tab walks the places a user types into. One row per key: where the keyboard is, the key, what
// happens.
TEST_F(DesktopKeysTest, TheKeyboardReachesEveryCommandFromWhereTheFocusIs) {
  const QString a = docs + "/a.txt";
  SidebarViewController* sidebar = content()->activeTab()->mainSplitVC()->sidebarVC();
  const auto inSidebar = [&](const QString& path) {
    stand({docs}, 0, {});
    sidebar->selectItem(Url::fromLocalFile(path));
    sidebar->outlineView()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sidebar->outlineView(); }));
  };
  // The menu that opened, where it opened (at the selected row, or at the top of the list) and
  // whether the entries that tell menus apart are there.
  const auto menu = [&] {
    waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return std::string("no menu");
    QStringList shown;
    for (QAction* entry : popup->actions())
      if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator() &&
          QStringList({"Open", "Paste", "Empty Trash\u2026", "Properties"}).contains(entry->text()))
        shown << entry->text();
    std::string where = "elsewhere";
    const QAbstractItemView* list = pane()->view()->currentView();
    if (QApplication::focusWidget() == sidebar->outlineView() || popup->parentWidget() == sidebar) {
      where = "the sidebar";
    } else if (const QModelIndex row = list->currentIndex(); row.isValid() && list->selectionModel()->isSelected(row)) {
      const QRect rect(list->viewport()->mapToGlobal(list->visualRect(row).topLeft()), list->visualRect(row).size());
      if (popup->geometry().top() >= rect.top() - 2 && popup->geometry().top() <= rect.bottom() + 2) where = "its row";
    } else if (list->viewport()->rect().contains(list->viewport()->mapFromGlobal(popup->geometry().topLeft()))) {
      where = "the list's empty space";
    }
    popup->close();
    return "menu at " + where + ": " + shown.join(", ").toStdString();
  };
  const auto focused = [&] {
    QWidget* widget = QApplication::focusWidget();
    NavigationHeaderView* header = content()->activeTab()->globalHeader();
    if (widget == header->pathAddressBar()->editor()) return std::string("typing in the address");
    if (widget == header->searchField()) return std::string("search box");
    if (widget == pane()->view()->currentView()) return std::string("list");
    if (widget == sidebar->outlineView()) return std::string("sidebar");
    return std::string(widget ? widget->metaObject()->className() : "nothing");
  };
  const auto inAddress = [&] {
    stand({docs}, 0, {});
    content()->activeTab()->globalHeader()->pathAddressBar()->enterEditMode();
    ASSERT_TRUE(waitUntil([&] { return focused() == "typing in the address"; }));
  };

  struct Row {
    const char* focus;
    std::function<void()> stand;
    const char* keys;
    QKeyCombination key;
    std::function<std::string()> effect;
    std::string expected;
  };
  const Row rows[] = {
      {"list, a.txt selected", [&] { stand({docs}, 0, a); }, "Shift+F10", Qt::SHIFT | Qt::Key_F10, menu,
       "menu at its row: Open, Properties"},
      {"list, a.txt selected", [&] { stand({docs}, 0, a); }, "Menu", QKeyCombination(Qt::Key_Menu), menu,
       "menu at its row: Open, Properties"},
      {"list, nothing selected", [&] { stand({docs}, 0, {}); }, "Shift+F10", Qt::SHIFT | Qt::Key_F10, menu,
       "menu at the list's empty space: Properties"},
      {"sidebar, Trash row", [&] { inSidebar(QFile::decodeName(Trash::homeTrashPath()) + "/files"); }, "Shift+F10",
       Qt::SHIFT | Qt::Key_F10, menu, "menu at the sidebar: Empty Trash\u2026, Properties"},
      {"sidebar, Home row", [&] { inSidebar(QDir::homePath()); }, "Menu", QKeyCombination(Qt::Key_Menu), menu,
       "menu at the sidebar: Properties"},
      {"list, a.txt selected", [&] { stand({docs}, 0, a); }, "Alt+Return", Qt::ALT | Qt::Key_Return,
       [&] {
         const auto shownInfo = [] {
           for (QWidget* w : QApplication::topLevelWidgets())
             if (auto* info = qobject_cast<ItemInfoWindow*>(w); info && info->isVisible()) return info;
           return static_cast<ItemInfoWindow*>(nullptr);
         };
         waitUntil([&] { return shownInfo() != nullptr; });
         ItemInfoWindow* info = shownInfo();
         const std::string shown = info ? "information of " + QFileInfo(info->path()).fileName().toStdString()
                                        : std::string("no information window");
         if (info) info->close();
         return shown;
       },
       "information of a.txt"},
      {"list, a.txt selected", [&] { stand({docs}, 0, a); }, "Ctrl+D", Qt::CTRL | Qt::Key_D,
       [&] {
         return waitUntil([&] { return QFile::exists(docs + "/a copy.txt"); }) ? std::string("a copy.txt made")
                                                                               : std::string("no copy");
       },
       "a copy.txt made"},
      {"list, a.txt selected", [&] { stand({docs}, 0, a); }, "Space", QKeyCombination(Qt::Key_Space),
       [&] {
         MainSplitViewController* split = content()->activeTab()->mainSplitVC();
         waitUntil([&] { return !split->quicklookSplitItem()->isCollapsed(); });
         const FileItemPtr item = split->quicklookVC()->item();
         const std::string shown = split->quicklookSplitItem()->isCollapsed()
                                       ? std::string("Quick Look hidden")
                                       : "Quick Look on " + (item ? item->name.toStdString() : std::string("nothing"));
         content()->activeTab()->toggleQuicklookPane();
         return shown;
       },
       "Quick Look on a.txt"},
      {"sidebar", [&] { inSidebar(QDir::homePath()); }, "Tab", QKeyCombination(Qt::Key_Tab), focused,
       "typing in the address"},
      {"address", inAddress, "Tab", QKeyCombination(Qt::Key_Tab), focused, "list"},
      {"address", inAddress, "Shift+Tab", Qt::SHIFT | Qt::Key_Backtab, focused, "sidebar"},
      {"list", [&] { stand({docs}, 0, {}); }, "Tab", QKeyCombination(Qt::Key_Tab), focused, "search box"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.focus) + ", " + row.keys);
    row.stand();
    if (HasFatalFailure()) return;
    QTest::keyClick(QApplication::focusWidget(), row.key.key(), row.key.keyboardModifiers());
    // What a key starts may take a turn of the event loop (an address field opens, then takes the
    // keyboard).
    QTest::qWait(50);
    EXPECT_EQ(row.effect(), row.expected);
    // A window or sheet a row opened may have taken the window's activation: the next row starts
    // in the main window.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (auto* field = content()->activeTab()->globalHeader()->pathAddressBar(); field->isEditing())
      field->exitEditMode();
  }
}

}  // namespace
}  // namespace korvale
