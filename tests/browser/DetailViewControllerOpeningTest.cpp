// The pane as a user drives it: keys, double clicks, the selection with mouse and keyboard, the
// context menu and the commands that hand items to the desktop (opening, Open With, the terminal,
// properties) or to the tools around the pane (tags, Quick Access, Drop Stack, compare, checksum).
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/PaneCommands.h"
#include "files/model/FinderTags.h"
#include "files/model/QuickAccessStore.h"
#include "files/operations/FileClipboard.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Workspace.h"
#include "ui/ApplicationChooser.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class PaneOpening : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    Workspace::clearRecordedUrlsForTesting();
    FileClipboard::write({}, false);
    // An application for the files the tests open, as an installed one would be (tests that list
    // applications put their own folders in its place).
    savedDataDirs_ = qgetenv("XDG_DATA_DIRS");
    writeFile(privateHome() + "/installed/applications/viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;image/png;\n");
    // Unset means the default folders, which hold the MIME database.
    const QByteArray system = savedDataDirs_.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : savedDataDirs_;
    qputenv("XDG_DATA_DIRS", privateHome().toUtf8() + "/installed:" + system);
  }
  void TearDown() override {
    if (savedDataDirs_.isEmpty())
      qunsetenv("XDG_DATA_DIRS");
    else
      qputenv("XDG_DATA_DIRS", savedDataDirs_);
    PaneTest::TearDown();
  }
  QByteArray savedDataDirs_;

  static QStringList selectedNames(const DetailViewController& pane) {
    QStringList list;
    for (const FileItemPtr& item : pane.selectedItems()) list << item->name;
    return list;
  }
  static QPoint centerOfRow(DetailViewController& pane, int row) {
    return pane.view()->listView()->visualRect(pane.view()->model()->index(row, 0)).center();
  }
  // The context menu's entry of the command (with that argument), or the submenu of that title.
  static QAction* entry(DetailViewController& pane, const QString& action, const QString& argument = {}) {
    for (QAction* item : menuEntries(pane.contextMenu()))
      if ((item->objectName() == action && (argument.isEmpty() || item->data().toString() == argument)) ||
          (item->menu() && item->text() == action))
        return item;
    return nullptr;
  }
  static QMenu* submenu(DetailViewController& pane, const QString& title) {
    QAction* item = entry(pane, title);
    return item ? item->menu() : nullptr;
  }
  static QStringList titles(QMenu* menu) {
    QStringList list;
    for (QAction* item : menu->actions())
      list << (item->isSeparator() ? QStringLiteral("---") : item->text() + (item->isEnabled() ? "" : " (off)"));
    return list;
  }
};

// ---- Keys

TEST_F(PaneOpening, ReturnOpensTheOneSelectedEntryAndAModifiedReturnNeverOpens) {
  writeFile(root + "/notes.txt", "n");
  writeFile(root + "/other.txt", "o");
  QDir().mkpath(root + "/Folder");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  pane.navigationHistory().push(pane.url());

  // Ctrl+Enter of the keypad, as X11 delivers the old Rename key: nothing opens.
  selectNames(pane, {"notes.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());

  // Several selected: no single entry, nothing opens.
  selectNames(pane, {"notes.txt", "other.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return);
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());

  selectNames(pane, {"notes.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return);
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(root + "/notes.txt")});

  // The keypad's Enter opens like Return; a folder is entered and recorded in the history.
  selectNames(pane, {"Folder"});
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(pane.currentFolder()->url.path(), root + "/Folder");
  EXPECT_EQ(pane.navigationHistory().historyIndex(), 1);
}

TEST_F(PaneOpening, AFileNoApplicationOpensIsNotHandedOnAndTheUserIsTold) {
  writeFile(root + "/notes.txt", "n");
  writeFile(root + "/model.korvale-test-data", QByteArray("\x00\x01\x02\xff", 4));
  // Only the test's applications: the viewer opens text, nothing opens the other file.
  QTemporaryDir system;
  QDir().mkpath(system.path() + "/share");
  QFile::link("/usr/share/mime", system.path() + "/share/mime");
  qputenv("XDG_DATA_DIRS", (system.path() + "/share:" + privateHome() + "/installed").toUtf8());
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  DetailViewController pane;
  show(pane, root);

  selectNames(pane, {"model.korvale-test-data"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return);
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  const auto alert = Alert::lastShownForTesting();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->messageText, "No Application Found");
  EXPECT_TRUE(alert->informativeText.contains("\u201Cmodel.korvale-test-data\u201D"))
      << alert->informativeText.toStdString();

  Alert::clearShownForTesting();
  selectNames(pane, {"notes.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Return);
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(root + "/notes.txt")});
  EXPECT_FALSE(Alert::lastShownForTesting().has_value());
}

TEST_F(PaneOpening, F2RenamesTheSelectedEntryInPlace) {
  writeFile(root + "/draft.txt", "d");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  WindowCommands commands(pane);
  commands.addKeysTo(&pane);  // F2 is the Rename command's key, as in the window's menu bar
  show(pane, root);
  pane.resize(600, 400);
  pane.show();
  pane.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  selectNames(pane, {"draft.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_F2);
  auto* editor = pane.view()->listView()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(pane.view()->isEditingName());
  // While the name is edited, Return commits the name and opens nothing.
  editor->selectAll();
  QTest::keyClicks(editor, "final.txt");
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(entries(root), QStringList{"final.txt"});
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
}

TEST_F(PaneOpening, DeleteDeletesOrGoesBackAsTheSettingSays) {
  writeFile(root + "/a/keep.txt", "k");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  pane.navigationHistory().push(pane.url());
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(root + "/a")), true);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));

  // The answer "Cancel": the question shows that the Delete command ran.
  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
  const struct {
    const char* what;
    std::optional<int> setting;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool asks;
    QString folderAfter;
  } cases[] = {
      {"no setting: Delete deletes", std::nullopt, Qt::Key_Delete, Qt::NoModifier, true, "/a"},
      {"setting 0 deletes", 0, Qt::Key_Delete, Qt::NoModifier, true, "/a"},
      {"setting 1: Ctrl+Delete still deletes", 1, Qt::Key_Delete, Qt::ControlModifier, true, "/a"},
      // For keyboards without a Delete key.
      {"setting 1: Ctrl+Backspace deletes too", 1, Qt::Key_Backspace, Qt::ControlModifier, true, "/a"},
      {"setting 1: Delete goes back", 1, Qt::Key_Delete, Qt::NoModifier, false, ""},
      {"setting 1: at the first entry nothing happens", 1, Qt::Key_Delete, Qt::NoModifier, false, ""},
      // Backspace is no Delete key here: with either setting it only ever goes back.
      {"setting 0: Backspace at the first entry does nothing", 0, Qt::Key_Backspace, Qt::NoModifier, false, ""},
  };
  for (const auto& c : cases) {
    if (c.setting)
      Settings::setValue(Settings::deleteKeyBehavior, *c.setting);
    else
      UserDefaults::standard().remove(Settings::deleteKeyBehavior.name);
    selectNames(pane, {"keep.txt"});
    Alert::clearShownForTesting();
    QTest::keyClick(pane.view()->outlineView(), c.key, c.modifiers);
    EXPECT_EQ(Alert::lastShownForTesting().has_value(), c.asks) << c.what;
    if (c.asks) {
      EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Move \"keep.txt\" to Trash?") << c.what;
    }
    EXPECT_EQ(pane.currentFolder()->url.path(), root + c.folderAfter) << c.what;
  }
  EXPECT_TRUE(QFile::exists(root + "/a/keep.txt"));
  // A pane on its own (no window Back command to take the key) goes back with Backspace itself.
  QSignalSpy forward(&pane, &DetailViewController::folderLoaded);
  ASSERT_TRUE(pane.goForward());
  ASSERT_TRUE(waitUntil([&] { return forward.count() > 0; }));
  ASSERT_EQ(pane.currentFolder()->url.path(), root + "/a");
  Alert::clearShownForTesting();
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Backspace);
  EXPECT_FALSE(Alert::lastShownForTesting().has_value());
  EXPECT_EQ(pane.currentFolder()->url.path(), root);
}

TEST_F(PaneOpening, EscapeDropsAPendingCut) {
  writeFile(root + "/moving.txt", "m");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  selectNames(pane, {"moving.txt"});
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Escape);  // nothing cut: swallowed, nothing changes
  EXPECT_TRUE(FileClipboard::read().urls.empty());
  pane.commands()->cut();
  ASSERT_TRUE(FileClipboard::read().cut);
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Escape);
  EXPECT_FALSE(FileClipboard::read().cut);
  EXPECT_TRUE(FileClipboard::read().urls.empty());
  // A plain copy is not a pending cut: Escape leaves it alone.
  pane.commands()->copy();
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Escape);
  EXPECT_EQ(FileClipboard::read().urls.size(), 1u);
}

// ---- Mouse and selection

TEST_F(PaneOpening, DoubleClickOpensTheClickedRowNotTheSelection) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  DetailViewController pane;
  show(pane, root);
  pane.resize(600, 400);
  pane.show();
  selectNames(pane, {"a.txt"});
  // A double click as the window system delivers it: a click, then the second press.
  QTest::mouseClick(pane.view()->listView()->viewport(), Qt::LeftButton, {}, centerOfRow(pane, 1));
  QTest::mouseDClick(pane.view()->listView()->viewport(), Qt::LeftButton, {}, centerOfRow(pane, 1));
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(root + "/b.txt")});
  // Below the last row: nothing.
  Workspace::clearRecordedUrlsForTesting();
  const QPoint below(50, pane.view()->listView()->viewport()->height() - 5);
  QTest::mouseClick(pane.view()->listView()->viewport(), Qt::LeftButton, {}, below);
  QTest::mouseDClick(pane.view()->listView()->viewport(), Qt::LeftButton, {}, below);
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
}

TEST_F(PaneOpening, ShiftExtendsFromTheAnchorAndCtrlToggles) {
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) writeFile(root + "/" + name, "x");
  DetailViewController pane;
  show(pane, root);
  pane.resize(600, 400);
  pane.show();
  QWidget* viewport = pane.view()->listView()->viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, {}, centerOfRow(pane, 1));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, centerOfRow(pane, 3));
  EXPECT_EQ(selectedNames(pane), (QStringList{"2.txt", "3.txt", "4.txt"}));
  // The anchor stays where the plain click put it: a second Shift-click re-spans from there.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, centerOfRow(pane, 0));
  EXPECT_EQ(selectedNames(pane), (QStringList{"1.txt", "2.txt"}));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centerOfRow(pane, 4));
  EXPECT_EQ(selectedNames(pane), (QStringList{"1.txt", "2.txt", "5.txt"}));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centerOfRow(pane, 0));
  EXPECT_EQ(selectedNames(pane), (QStringList{"2.txt", "5.txt"}));
  EXPECT_EQ(pane.selectedItem(), nullptr);

  // The keyboard: a plain arrow moves the one selected row, Shift+arrow extends from the anchor.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, centerOfRow(pane, 2));
  QTest::keyClick(pane.view()->listView(), Qt::Key_Down);
  EXPECT_EQ(selectedNames(pane), QStringList{"4.txt"});
  QTest::keyClick(pane.view()->listView(), Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(pane.view()->listView(), Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(selectedNames(pane), (QStringList{"2.txt", "3.txt", "4.txt"}));
  QTest::keyClick(pane.view()->listView(), Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(selectedNames(pane), (QStringList{"4.txt", "5.txt"}));
}

TEST_F(PaneOpening, SeveralSelectedIconsAreNoSingleItem) {
  writeFile(root + "/a.png", "a");
  writeFile(root + "/b.png", "b");
  DetailViewController pane;
  show(pane, root);
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  selectNames(pane, {"a.png", "b.png"});
  EXPECT_EQ(pane.selectedItems().size(), 2u);
  EXPECT_EQ(pane.selectedItem(), nullptr);
  selectNames(pane, {"b.png"});
  ASSERT_NE(pane.selectedItem(), nullptr);
  EXPECT_EQ(pane.selectedItem()->name, "b.png");
  // Return in the icon view opens the one selected icon as in the list.
  QTest::keyClick(pane.view()->iconView(), Qt::Key_Return);
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(root + "/b.png")});
}

// ---- The context menu

TEST_F(PaneOpening, ContextMenuShowsWhatTheSelectionAllows) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  QDir().mkpath(root + "/Sub");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.setUndoManager(&undo);
  show(pane, root);
  auto enabled = [&](const QStringList& actions) {
    prepareContextMenu(pane);
    QStringList on;
    for (const QString& action : actions) {
      QAction* item = entry(pane, action);
      if (!item) {
        on << action + " missing";
        continue;
      }
      if (item->isEnabled() && item->isVisible()) on << action;
    }
    return on;
  };
  const QStringList all{"openFile:",
                        "openInTerminal:",
                        "cut:",
                        "copy:",
                        "paste:",
                        "renameItem:",
                        "deleteSelectedItems:",
                        "showProperties:",
                        "showChecksum:",
                        "Open With",
                        "Send To",
                        "addToDropStack:",
                        "compareWithRightPane:",
                        "createNewFolder:",
                        "createNewTextFile:",
                        "goToContainingFolder:",
                        "Tags",
                        "Compress"};

  selectNames(pane, {});
  // Nothing to add to the Drop Stack, tag or pack.
  EXPECT_EQ(enabled(all), (QStringList{"openInTerminal:", "showProperties:", "compareWithRightPane:",
                                       "createNewFolder:", "createNewTextFile:"}));
  selectNames(pane, {"a.txt", "b.txt"});
  EXPECT_EQ(enabled(all),
            (QStringList{"cut:", "copy:", "renameItem:", "deleteSelectedItems:", "showChecksum:", "Send To",
                         "addToDropStack:", "createNewFolder:", "createNewTextFile:", "Tags", "Compress"}));
  EXPECT_EQ(entry(pane, "renameItem:")->text(), "Rename 2 Items...");
  pane.commands()->copy();
  selectNames(pane, {"Sub"});
  EXPECT_EQ(enabled(all),
            (QStringList{"openFile:", "openInTerminal:", "cut:", "copy:", "paste:", "renameItem:",
                         "deleteSelectedItems:", "showProperties:", "Send To", "addToDropStack:",
                         "compareWithRightPane:", "createNewFolder:", "createNewTextFile:", "Tags", "Compress"}));
  EXPECT_EQ(entry(pane, "renameItem:")->text(), "Rename");
  EXPECT_TRUE(entry(pane, "pinToQuickAccess:")->isEnabled());
  // Entries a server pane copied come down into a folder of the disk: Paste is available.
  FileClipboard::write({Url::make("sftp", "server.example", "/srv/a.txt")}, false);
  EXPECT_TRUE(enabled({"paste:"}).contains("paste:"));
}

// A right click on empty space is a click on the folder: the selection goes, and the menu that
// opens is the folder's own (no Open, Cut or Delete of an entry the user did not point at). On an
// entry it opens that entry's menu; on one of several selected entries, the selection's.
TEST_F(PaneOpening, ARightClickOnEmptySpaceClearsTheSelectionAndShowsTheFoldersMenu) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  DetailViewController pane;
  WindowCommands commands(pane);
  pane.setUndoManager(&undo);
  pane.resize(700, 500);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  show(pane, root);
  enum class Where { emptySpace, unselectedEntry, selectedEntry };
  const struct Case {
    const char* name;
    DetailView::ViewMode mode;
    Where where;
    QStringList selectedAfter;
  } cases[] = {
      {"list, empty space", DetailView::ViewMode::list, Where::emptySpace, {}},
      {"icons, empty space", DetailView::ViewMode::icons, Where::emptySpace, {}},
      {"list, another entry", DetailView::ViewMode::list, Where::unselectedEntry, {"b.txt"}},
      {"icons, another entry", DetailView::ViewMode::icons, Where::unselectedEntry, {"b.txt"}},
      {"list, one of the selected entries", DetailView::ViewMode::list, Where::selectedEntry, {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane.commands()->setViewMode(c.mode);
    QAbstractItemView* view = pane.view()->currentView();
    view->doItemsLayout();
    selectNames(pane, c.where == Where::selectedEntry ? QStringList{"a.txt", "b.txt"} : QStringList{"a.txt"});
    FileItemPtr reported;
    QObject receiver;
    QObject::connect(&pane, &DetailViewController::paneSelectionDidChange, &receiver,
                     [&](const FileItemPtr& item) { reported = item; });
    QPoint at(view->viewport()->width() - 10, view->viewport()->height() - 10);
    if (c.where != Where::emptySpace) at = view->visualRect(pane.view()->model()->index(1, 0)).center();
    ASSERT_EQ(view->indexAt(at).isValid(), c.where != Where::emptySpace);
    // A right click as the window system delivers it: the press, then the menu's own event; the
    // release goes to the menu that has opened, never to the view.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menuEvent);
    ASSERT_TRUE(pane.contextMenu()->isVisible());
    QStringList selected;
    for (const FileItemPtr& item : pane.selectedItems()) selected << item->name;
    EXPECT_EQ(selected, c.selectedAfter);
    // The menu as it shows: the folder's commands on empty space, the entries' on entries.
    const bool onFolder = c.where == Where::emptySpace;
    EXPECT_EQ(commands.action(Commands::openFile)->isEnabled(), c.selectedAfter.size() == 1);
    EXPECT_EQ(commands.action(Commands::deleteSelectedItems)->isEnabled(), !onFolder);
    EXPECT_EQ(commands.action(Commands::showProperties)->isEnabled(), c.selectedAfter.size() < 2);
    EXPECT_EQ(commands.action(Commands::openInTerminal)->isEnabled(), onFolder);
    if (onFolder) {
      // The owner hears that the folder is what is chosen now (Quick Look shows it).
      EXPECT_EQ(reported, pane.currentFolder());
    }
    pane.contextMenu()->hide();
  }
}

TEST_F(PaneOpening, TagsFlipOnEachEntryAndClearAllClearsThem) {
  const QString a = writeFile(root + "/a.txt", "a");
  const QString b = writeFile(root + "/b.txt", "b");
  if (!setFinderTagNames({"Red"}, Url::fromLocalFile(a))) GTEST_SKIP() << "no user extended attributes here";
  DetailViewController pane;
  WindowCommands commands(pane);
  show(pane, root);
  selectNames(pane, {"a.txt", "b.txt"});
  prepareContextMenu(pane);
  QAction* red = entry(pane, "toggleTagOnSelection:", "Red");
  ASSERT_NE(red, nullptr);
  EXPECT_FALSE(red->isChecked());  // only one of the two carries it
  red->trigger();
  EXPECT_EQ(finderTagNames(Url::fromLocalFile(a)), QStringList{});
  EXPECT_EQ(finderTagNames(Url::fromLocalFile(b)), QStringList{"Red"});
  setFinderTagNames({"red", "Blue"}, Url::fromLocalFile(a));
  prepareContextMenu(pane);
  EXPECT_TRUE(red->isChecked());  // both carry it, in any letter case
  EXPECT_TRUE(entry(pane, "clearTagsOnSelection:")->isEnabled());
  entry(pane, "clearTagsOnSelection:")->trigger();
  EXPECT_TRUE(finderTagNames(Url::fromLocalFile(a)).isEmpty());
  EXPECT_TRUE(finderTagNames(Url::fromLocalFile(b)).isEmpty());
  prepareContextMenu(pane);
  EXPECT_FALSE(entry(pane, "clearTagsOnSelection:")->isEnabled());
}

// The tag dots are only painted: a screen reader hears each row's tags (all of them, also those
// past the fifth dot) with the row, in the list and in the icon view, and hears a change of them.
TEST_F(PaneOpening, AScreenReaderHearsTheTagsTheDotsShow) {
  writeFile(root + "/plain.txt", "p");
  const QString red = writeFile(root + "/red.txt", "r");
  const QString many = writeFile(root + "/many.txt", "m");
  if (!setFinderTagNames({"Red"}, Url::fromLocalFile(red))) GTEST_SKIP() << "no user extended attributes here";
  setFinderTagNames({"Red", "Orange", "Yellow", "Green", "Blue", "Work"}, Url::fromLocalFile(many));

  DetailViewController pane;
  WindowCommands commands(pane);
  pane.resize(900, 400);
  pane.show();
  show(pane, root);

  struct Case {
    QString name;
    QString description;
  };
  const Case cases[] = {
      {"plain.txt", ""},
      {"red.txt", "Tags: Red"},
      {"many.txt", "Tags: Red, Orange, Yellow, Green, Blue, Work"},
  };
  const auto cellOf = [&](QAbstractItemView* view, const QString& name) -> QAccessibleInterface* {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface()) return nullptr;
    for (int row = 0; row < view->model()->rowCount(); ++row)
      if (view->model()->index(row, 0).data().toString() == name)
        return table->tableInterface()->cellAt(row, DetailItemModel::NameColumn);
    return nullptr;
  };
  const auto expectHeard = [&](QAbstractItemView* view) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name.toStdString());
      QAccessibleInterface* cell = cellOf(view, c.name);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->text(QAccessible::Name), c.name);
      EXPECT_EQ(cell->text(QAccessible::Description), c.description);
    }
  };
  {
    SCOPED_TRACE("list");
    expectHeard(pane.view()->listView());
  }
  {
    SCOPED_TRACE("icons");
    pane.commands()->setViewMode(DetailView::ViewMode::icons);
    expectHeard(pane.view()->iconView());
  }

  // Tagged from the menu: the row says so at once.
  selectNames(pane, {"plain.txt"});
  prepareContextMenu(pane);
  QAction* blue = entry(pane, "toggleTagOnSelection:", "Blue");
  ASSERT_NE(blue, nullptr);
  blue->trigger();
  EXPECT_TRUE(waitUntil([&] {
    QAccessibleInterface* cell = cellOf(pane.view()->iconView(), "plain.txt");
    return cell && cell->text(QAccessible::Description) == "Tags: Blue";
  }));
}

// ---- Open With, terminal, properties

TEST_F(PaneOpening, OpenWithListsTheDesktopEntriesForTheFileAndRunsTheChosenOne) {
  QTemporaryDir system;
  const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
  const QByteArray savedConfigDirs = qgetenv("XDG_CONFIG_DIRS");
  // Only the test's applications; the MIME database stays the system's.
  QDir().mkpath(system.path() + "/share");
  QFile::link("/usr/share/mime", system.path() + "/share/mime");
  qputenv("XDG_DATA_DIRS", (system.path() + "/share").toUtf8());
  qputenv("XDG_CONFIG_DIRS", (system.path() + "/etc").toUtf8());
  const QString apps = privateHome() + "/.local/share/applications";
  writeFile(apps + "/writer.desktop",
            "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer --open %f\nMimeType=text/plain;\n");
  writeFile(apps + "/Zed.desktop", "[Desktop Entry]\nType=Application\nName=Zed\nExec=zed %U\nMimeType=text/plain;\n");
  writeFile(apps + "/broken.desktop",
            "[Desktop Entry]\nType=Application\nName=Broken\nExec=broken \"%f\nMimeType=text/plain;\n");
  writeFile(privateHome() + "/.config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n");
  const QString file = writeFile(root + "/read me.txt", "text");
  QDir().mkpath(root + "/Sub");

  DetailViewController pane;

  WindowCommands commands(pane);
  show(pane, root);
  QMenu* openWith = submenu(pane, "Open With");
  ASSERT_NE(openWith, nullptr);
  selectNames(pane, {"read me.txt"});
  Q_EMIT openWith->aboutToShow();
  EXPECT_EQ(titles(openWith), (QStringList{"Writer (Default)", "---", "Zed", "---", "Other..."}));
  openWith->actions().at(0)->trigger();
  openWith->actions().at(2)->trigger();
  const auto launches = Workspace::recordedLaunchesForTesting();
  ASSERT_EQ(launches.size(), 2);
  EXPECT_EQ(launches[0].command, (QStringList{"writer", "--open", file}));
  EXPECT_EQ(launches[0].workingDirectory, root);
  EXPECT_EQ(launches[1].command, (QStringList{"zed", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}));

  // "Other..." offers the installed applications by name (a file dialog of desktop entry files
  // before); the one chosen opens the file.
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<ApplicationChooser*>(QApplication::activeModalWidget());
    if (!chooser) return;
    offered = chooser->shownNames();
    chooser->filterField()->setText("ze");
    chooser->buttons()->button(QDialogButtonBox::Open)->click();
  });
  openWith->actions().last()->trigger();
  EXPECT_EQ(offered, (QStringList{"Writer", "Zed"}));  // the entry that cannot start is not offered
  ASSERT_EQ(Workspace::recordedLaunchesForTesting().size(), 3);
  EXPECT_EQ(Workspace::recordedLaunchesForTesting()[2].command.first(), "zed");

  for (const QStringList& selection : {QStringList{"Sub"}, QStringList{"read me.txt", "Sub"}, QStringList{}}) {
    selectNames(pane, selection);
    Q_EMIT openWith->aboutToShow();
    EXPECT_EQ(titles(openWith), QStringList{"No file selected (off)"}) << selection.join(",").toStdString();
  }
  qputenv("XDG_DATA_DIRS", savedDirs);
  qputenv("XDG_CONFIG_DIRS", savedConfigDirs);
}

TEST_F(PaneOpening, TerminalAndPropertiesActOnTheSelectedFolderOrTheShownOne) {
  writeFile(root + "/file.txt", "f");
  QDir().mkpath(root + "/Sub");
  DetailViewController pane;
  show(pane, root);
  const struct {
    QStringList selection;
    QString terminalFolder;    // empty: no terminal
    QString propertiesTarget;  // empty: no information window
  } cases[] = {
      {{}, root, root},
      {{"Sub"}, root + "/Sub", root + "/Sub"},
      {{"file.txt"}, "", root + "/file.txt"},
      {{"file.txt", "Sub"}, "", ""},
  };
  for (const auto& c : cases) {
    Workspace::clearRecordedUrlsForTesting();
    selectNames(pane, c.selection);
    pane.commands()->openInTerminal();
    pane.commands()->showProperties();
    const auto launches = Workspace::recordedLaunchesForTesting();
    if (c.terminalFolder.isEmpty()) {
      EXPECT_TRUE(launches.isEmpty()) << c.selection.join(",").toStdString();
    } else {
      ASSERT_EQ(launches.size(), 1);
      EXPECT_EQ(launches[0].command, QStringList{"x-terminal-emulator"});
      EXPECT_EQ(launches[0].workingDirectory, c.terminalFolder);
    }
    // Properties is Korvale's own information window; no other file manager is asked.
    EXPECT_EQ(Workspace::recordedFileManagerCallsForTesting(), QStringList{});
    const QList<ItemInfoWindow*> info = pane.findChildren<ItemInfoWindow*>();
    QStringList shown;
    for (const ItemInfoWindow* window : info) shown << window->path();
    EXPECT_EQ(shown, c.propertiesTarget.isEmpty() ? QStringList{} : QStringList{c.propertiesTarget})
        << c.selection.join(",").toStdString();
    qDeleteAll(info);
  }
  // The configured terminal is used instead of the system's.
  Workspace::clearRecordedUrlsForTesting();
  Settings::setValue(Settings::terminalApplication, "/opt/bin/my-term");
  selectNames(pane, {});
  pane.commands()->openInTerminal();
  ASSERT_EQ(Workspace::recordedLaunchesForTesting().size(), 1);
  EXPECT_EQ(Workspace::recordedLaunchesForTesting()[0].command, QStringList{"/opt/bin/my-term"});
}

// ---- The tools around the pane

TEST_F(PaneOpening, HandsTheSelectionToTheToolsAroundThePane) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  QDir().mkpath(root + "/Sub");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  QSignalSpy dropStack(pane.commands(), &PaneCommands::addToDropStackRequested);
  QSignalSpy compare(pane.commands(), &PaneCommands::compareWithRightPaneRequested);
  QSignalSpy checksum(pane.commands(), &PaneCommands::checksumRequested);

  selectNames(pane, {"a.txt", "Sub", "b.txt"});
  pane.commands()->addToDropStack();
  ASSERT_EQ(dropStack.count(), 1);
  EXPECT_EQ(dropStack.at(0).at(0).value<std::vector<Url>>().size(), 3u);
  pane.commands()->showChecksum();  // the folder is left out
  ASSERT_EQ(checksum.count(), 1);
  FileItemList files = checksum.at(0).at(0).value<FileItemList>();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->name, "a.txt");
  EXPECT_EQ(files[1]->name, "b.txt");
  pane.commands()->compareWithRightPane();  // several selected: no folder to compare
  EXPECT_EQ(compare.count(), 0);

  selectNames(pane, {"Sub"});
  pane.commands()->showChecksum();  // only a folder: no sheet
  EXPECT_EQ(checksum.count(), 1);
  pane.commands()->compareWithRightPane();
  ASSERT_EQ(compare.count(), 1);
  EXPECT_EQ(compare.at(0).at(0).value<Url>().path(), root + "/Sub");
  selectNames(pane, {});
  pane.commands()->compareWithRightPane();
  ASSERT_EQ(compare.count(), 2);
  EXPECT_EQ(compare.at(1).at(0).value<Url>().path(), root);

  // Pin, then Undo unpins and Redo pins again, under the name "Pin Sub".
  QuickAccessStore& quickAccess = QuickAccessStore::shared();
  const QString sub = root + "/Sub";
  selectNames(pane, {"Sub"});
  pane.commands()->pinToQuickAccess();
  EXPECT_TRUE(quickAccess.paths().contains(sub));
  EXPECT_EQ(undo.undoActionName(), "Pin Sub");
  undo.undo();
  EXPECT_FALSE(quickAccess.paths().contains(sub));
  EXPECT_EQ(undo.redoActionName(), "Pin Sub");
  undo.redo();
  EXPECT_TRUE(quickAccess.paths().contains(sub));
  EXPECT_EQ(undo.undoActionName(), "Pin Sub");

  // Pinning a folder pinned already adds no step: Undo then leaves it pinned.
  undo.removeAllActions();
  pane.commands()->pinToQuickAccess();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_EQ(quickAccess.paths().count(sub), 1);
  selectNames(pane, {"a.txt"});
  const QStringList before = quickAccess.paths();
  pane.commands()->pinToQuickAccess();  // not a folder
  EXPECT_EQ(quickAccess.paths(), before);
}

}  // namespace
