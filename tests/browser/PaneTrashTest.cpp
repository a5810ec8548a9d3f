// The pane showing the Trash: trashed items with where they came from and when, Delete there
// deleting for good after the stronger question, and items leaving the Trash with their records.
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/DropRouter.h"
#include "browser/FileCommands.h"
#include "browser/PaneDragAndDrop.h"
#include "files/model/TrashedItem.h"
#include "files/operations/FileClipboard.h"
#include "platform/Trash.h"
#include "platform/widgets/Workspace.h"
#include "ui/ItemInfoWindow.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class PaneTrash : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    trash = QFile::decodeName(Trash::homeTrashPath());
  }
  void TearDown() override {
    QDir(trash + "/files").removeRecursively();
    QDir(trash + "/info").removeRecursively();
    QDir(root).removeRecursively();
    PaneTest::TearDown();
  }
  // Trashes the paths one after the other through a pane, as the Delete command does.
  void trashThrough(DetailViewController& pane, const QStringList& paths) {
    for (const QString& path : paths) {
      QSignalSpy finished(&pane, &DetailViewController::operationFinished);
      pane.commands()->moveItemsToTrash({Url::fromLocalFile(path)});
      ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    }
  }
  // The Trash as the sidebar's row opens it.
  void showTrash(DetailViewController& pane) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(trash + "/files"), true, QStringLiteral("Trash")), false);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  static QString cell(const DetailViewController& pane, const QString& name, int column) {
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (pane.items()[size_t(row)]->name == name) return pane.view()->model()->index(row, column).data().toString();
    return QStringLiteral("<no row>");
  }
  QString trash;
};

TEST_F(PaneTrash, TheTrashListsItemsWithWhereTheyCameFromAndWhenTheyWereTrashed) {
  writeFile(root + "/Projects/old.txt", "o");
  writeFile(root + "/Letters/new.txt", "n");
  // Modified long ago, trashed last: the Trash orders and dates it by the trashing.
  const struct utimbuf longAgo { 978307200, 978307200 };
  ::utime(QFile::encodeName(root + "/Projects/old.txt").constData(), &longAgo);
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/Letters/new.txt", root + "/Projects/old.txt"});
  // new.txt was trashed years before (both go within the same second here).
  writeFile(trash + "/info/new.txt.trashinfo",
            "[Trash Info]\nPath=" + QFile::encodeName(root + "/Letters/new.txt").toPercentEncoding("/") +
                "\nDeletionDate=2020-03-04T05:06:07\n");

  showTrash(pane);
  auto* list = pane.view()->listView();
  EXPECT_FALSE(list->isColumnHidden(DetailItemModel::LocationColumn));
  EXPECT_EQ(pane.view()->model()->headerData(DetailItemModel::DateColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Date Deleted");
  EXPECT_EQ(cell(pane, "old.txt", DetailItemModel::LocationColumn), "~/work/Projects");
  EXPECT_EQ(cell(pane, "new.txt", DetailItemModel::LocationColumn), "~/work/Letters");
  const FileItemPtr old = pane.items().front()->name == "old.txt" ? pane.items().front() : pane.items().back();
  const TrashedItem* trashed = TrashedItem::of(*old);
  ASSERT_NE(trashed, nullptr);
  ASSERT_TRUE(trashed->deletionDate);
  EXPECT_LE(qAbs(trashed->deletionDate->secsTo(QDateTime::currentDateTime())), 300);
  EXPECT_NE(cell(pane, "old.txt", DetailItemModel::DateColumn),
            QLocale().toString(QDateTime::fromSecsSinceEpoch(978307200), QLocale::ShortFormat));

  const FileItemPtr newer = pane.items().front() == old ? pane.items().back() : pane.items().front();
  EXPECT_EQ(TrashedItem::of(*newer)->deletionDate, QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7)));
  // Newest first by the date shown: the item trashed last leads, though its file is the oldest.
  pane.commands()->setSortKey(FolderModel::SortKey::dateModified);
  ASSERT_TRUE(waitUntil([&] { return names(pane) == QStringList({"old.txt", "new.txt"}); }));
  // By location: the folders they came from, A to Z.
  pane.folderModel()->setSortDescriptor(SortDescriptor{ItemSorter::locationKey, true});
  ASSERT_TRUE(waitUntil([&] { return names(pane) == QStringList({"new.txt", "old.txt"}); }));

  // A folder of its own is listed as before.
  show(pane, root);
  EXPECT_TRUE(list->isColumnHidden(DetailItemModel::LocationColumn));
  EXPECT_EQ(pane.view()->model()->headerData(DetailItemModel::DateColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
            "Date Modified");
}

TEST_F(PaneTrash, DeleteInTheTrashAsksTheStrongerQuestionAndDeletesForGood) {
  writeFile(root + "/gone.txt", "g");
  writeFile(root + "/Folder/inner.txt", "i");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/gone.txt", root + "/Folder"});
  undo.removeAllActions();
  showTrash(pane);
  selectNames(pane, {"gone.txt", "Folder"});

  QStringList asked;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + " | " + alert.informativeText() + " | " + alert.buttons().join(", ");
    return 1;  // Cancel
  });
  pane.commands()->moveToTrash();
  EXPECT_EQ(asked, QStringList({"Permanently delete 2 items? | The items will be deleted immediately. This cannot be "
                                "undone. | Delete Permanently, Cancel"}));
  EXPECT_EQ(entries(trash + "/files"), QStringList({"Folder", "gone.txt"}));

  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->moveToTrash();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(entries(trash + "/files"), QStringList());
  EXPECT_EQ(entries(trash + "/info"), QStringList());
  // No "Failed to trash" error, nothing to undo, and the Trash is listed again empty.
  EXPECT_NE(Alert::lastShownForTesting()->messageText, "Error");
  EXPECT_FALSE(undo.canUndo());
  EXPECT_TRUE(waitUntil([&] { return pane.items().empty(); }));
}

TEST_F(PaneTrash, AnItemCutFromTheTrashAndPastedElsewhereTakesItsRecordAlong) {
  writeFile(root + "/back.txt", "b");
  writeFile(root + "/stays.txt", "s");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/back.txt", root + "/stays.txt"});
  showTrash(pane);
  selectNames(pane, {"back.txt"});
  pane.commands()->cut();
  show(pane, root);
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(fileContents(root + "/back.txt"), "b");
  EXPECT_EQ(entries(trash + "/files"), QStringList({"stays.txt"}));
  EXPECT_EQ(entries(trash + "/info"), QStringList({"stays.txt.trashinfo"}));
}

// Restore puts each item back where it was deleted from, under its name from then: a folder gone
// since is made again, a name taken meanwhile is the conflict question's (Keep Both here), and the
// records leave the Trash with their items. One Undo puts them all back into the Trash and takes
// away the folders the Restore made; Redo makes them again.
TEST_F(PaneTrash, RestorePutsItemsBackWhereTheyWereDeletedFrom) {
  writeFile(root + "/Projects/report.txt", "first");
  writeFile(root + "/Letters/inner.txt", "i");
  writeFile(root + "/Gone/Deeper/away.txt", "a");
  writeFile(root + "/untouched.txt", "u");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/Projects/report.txt", root + "/Letters", root + "/Gone/Deeper/away.txt",
                      root + "/untouched.txt"});
  // Since then: a new report took the old one's name, and the folder of away.txt went.
  writeFile(root + "/Projects/report.txt", "second");
  ASSERT_TRUE(QDir(root + "/Gone").removeRecursively());
  undo.removeAllActions();

  showTrash(pane);
  selectNames(pane, {"report.txt", "Letters", "away.txt"});
  QStringList asked;
  QString shownSizes;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + " | " + alert.informativeText();
    // The report there now, and the one coming back from the Trash.
    if (QWidget* items = alert.accessoryWidget())
      shownSizes = items->findChild<QLabel*>("conflictExistingFacts")->text().section(',', 0, 0) + " | " +
                   items->findChild<QLabel*>("conflictIncomingFacts")->text().section(',', 0, 0);
    return 0;  // Keep Both
  });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->restoreFromTrash();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

  EXPECT_EQ(asked, QStringList({"File already exists | An item named \"report.txt\" already exists. Do you want to "
                                "replace it?"}));
  EXPECT_EQ(shownSizes, "6 bytes | 5 bytes");
  EXPECT_EQ(fileContents(root + "/Projects/report.txt"), "second");
  EXPECT_EQ(fileContents(root + "/Projects/report 2.txt"), "first");
  EXPECT_EQ(fileContents(root + "/Letters/inner.txt"), "i");
  EXPECT_EQ(fileContents(root + "/Gone/Deeper/away.txt"), "a");
  EXPECT_EQ(entries(trash + "/files"), QStringList({"untouched.txt"}));
  EXPECT_EQ(entries(trash + "/info"), QStringList({"untouched.txt.trashinfo"}));
  EXPECT_TRUE(waitUntil([&] { return names(pane) == QStringList({"untouched.txt"}); }));

  // Undo: back into the Trash, records and all, so that a second Restore finds them again.
  ASSERT_TRUE(undo.canUndo());
  EXPECT_EQ(undo.undoActionName(), "Restore");
  undo.undo();
  ASSERT_TRUE(waitUntil([&] { return entries(trash + "/files").size() == 4; }));
  EXPECT_EQ(entries(trash + "/info"), QStringList({"Letters.trashinfo", "away.txt.trashinfo", "report.txt.trashinfo",
                                                   "untouched.txt.trashinfo"}));
  EXPECT_FALSE(QFileInfo::exists(root + "/Projects/report 2.txt"));
  EXPECT_FALSE(QFileInfo::exists(root + "/Gone")) << "the folders the Restore made";

  ASSERT_TRUE(undo.canRedo());
  undo.redo();
  ASSERT_TRUE(waitUntil([&] { return entries(trash + "/files") == QStringList({"untouched.txt"}); }));
  EXPECT_EQ(fileContents(root + "/Gone/Deeper/away.txt"), "a");
  EXPECT_EQ(fileContents(root + "/Letters/inner.txt"), "i");

  // A folder the Restore made that holds something else by the time of the Undo stays, with it.
  writeFile(root + "/Gone/note.txt", "n");
  undo.undo();
  ASSERT_TRUE(waitUntil([&] { return entries(trash + "/files").size() == 4; }));
  EXPECT_EQ(entries(root + "/Gone"), QStringList({"note.txt"}));
}

// An item without a record: nobody knows where it came from, so it stays and the user is told.
TEST_F(PaneTrash, AnItemWithoutARecordIsNotRestoredAndTheUserIsTold) {
  writeFile(root + "/known.txt", "k");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/known.txt"});
  writeFile(trash + "/files/stray.txt", "s");
  showTrash(pane);
  selectNames(pane, {"known.txt", "stray.txt"});
  QStringList told;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    told << alert.informativeText();
    return 0;
  });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->restoreFromTrash();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(fileContents(root + "/known.txt"), "k");
  EXPECT_EQ(entries(trash + "/files"), QStringList({"stray.txt"}));
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told.front().contains(u"\u201Cstray.txt\u201D")) << told.front().toStdString();
}

// Empty Trash asks first, naming the count; Cancel keeps everything, "Empty Trash" deletes every
// item for good, records and stray records too. An empty Trash says so and asks nothing.
TEST_F(PaneTrash, EmptyTrashAsksWithTheCountThenDeletesEverythingForGood) {
  writeFile(root + "/one.txt", "1");
  writeFile(root + "/Two/inner.txt", "2");
  writeFile(root + "/.hidden", "h");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/one.txt", root + "/Two", root + "/.hidden"});
  undo.removeAllActions();
  writeFile(trash + "/info/long-gone.txt.trashinfo", "[Trash Info]\nPath=/nowhere/long-gone.txt\n");
  showTrash(pane);

  QStringList asked;
  int answer = 1;  // Cancel
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + " | " + alert.buttons().join(", ");
    return answer;
  });
  pane.commands()->emptyTrash();
  EXPECT_EQ(asked, QStringList({"Permanently delete the 3 items in the Trash? | Empty Trash, Cancel"}));
  EXPECT_EQ(entries(trash + "/files").size(), 3);

  answer = 0;
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->emptyTrash();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(entries(trash + "/files"), QStringList());
  EXPECT_EQ(entries(trash + "/info"), QStringList());
  EXPECT_FALSE(undo.canUndo());
  EXPECT_TRUE(waitUntil([&] { return pane.items().empty(); }));

  asked.clear();
  pane.commands()->emptyTrash();
  EXPECT_EQ(asked, QStringList({"The Trash is empty. | OK"}));
}

// A question that deletes for good names what goes, and a Return typed into it (a moment too late,
// meant for the list) answers Cancel: nothing is deleted.
TEST_F(PaneTrash, AReturnInAQuestionThatDeletesForGoodKeepsEverything) {
  writeFile(root + "/notes.txt", "n");
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  writeFile(root + "/trashed.txt", "t");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  trashThrough(pane, {root + "/trashed.txt"});
  show(pane, root);
  struct Case {
    QString asked;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"Permanently delete \"\u2068notes.txt\u2069\"?",
       [&] {
         selectNames(pane, {"notes.txt"});
         pane.commands()->deletePermanently();
       }},
      {"Permanently delete 3 items?",
       [&] {
         selectNames(pane, {"notes.txt", "a.txt", "b.txt"});
         pane.commands()->deletePermanently();
       }},
      {"Permanently delete \"\u2068trashed.txt\u2069\" from the Trash?", [&] { pane.commands()->emptyTrash(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.toStdString());
    QString message;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) return;
      look.stop();
      message = shown->findChild<QLabel*>("alertMessage")->text();
      // Typed as a user types it: to what has the keyboard in the question.
      QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown, Qt::Key_Return);
    });
    look.start(10);
    c.ask();
    EXPECT_EQ(message, c.asked);
    QTest::qWait(50);
    EXPECT_EQ(entries(root), QStringList({"a.txt", "b.txt", "notes.txt"}));
    EXPECT_EQ(entries(trash + "/files"), QStringList({"trashed.txt"}));
  }
}

// Inside the Trash only what a Trash can do: its keys and its context menu make, rename, pack or
// paste nothing there (an entry without a record would be one Restore cannot place), an archive
// opens rather than unpacking there, its Properties are the Trash's, and a drop on it trashes.
TEST_F(PaneTrash, TheTrashOffersOnlyWhatATrashCanDo) {
  writeFile(root + "/notes.txt", "n");
  writeFile(root + "/Pack/inner.txt", "i");
  ASSERT_EQ(run("zip", {"-qr", "pack.zip", "Pack"}, nullptr, root), 0);
  ASSERT_TRUE(QDir(root + "/Pack").removeRecursively());
  const QString dropped = writeFile(root + "/dropped.txt", "d");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  WindowCommands commands(pane);
  commands.addKeysTo(&pane);
  // Two entries selected in a folder before: Rename read "Rename 2 Items...".
  writeFile(root + "/kept.txt", "k");
  show(pane, root);
  selectNames(pane, {"dropped.txt", "kept.txt"});
  ASSERT_EQ(commands.action(Commands::renameItem)->text(), "Rename 2 Items...");
  trashThrough(pane, {root + "/notes.txt", root + "/pack.zip"});
  showTrash(pane);
  pane.resize(700, 400);
  pane.show();
  pane.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  const QStringList trashed{"notes.txt", "pack.zip"};

  // Keys: Duplicate, Rename, New Folder, Paste.
  FileClipboard::write({Url::fromLocalFile(dropped)}, false);
  selectNames(pane, {"notes.txt"});
  pane.view()->outlineView()->setFocus();
  for (const QKeyCombination key :
       {Qt::CTRL | Qt::Key_D, QKeyCombination(Qt::Key_F2), Qt::CTRL | Qt::SHIFT | Qt::Key_N, Qt::CTRL | Qt::Key_V}) {
    QTest::keyClick(pane.view()->outlineView(), key.key(), key.keyboardModifiers());
    QTest::qWait(30);
  }
  EXPECT_FALSE(pane.view()->isEditingName());
  EXPECT_EQ(entries(trash + "/files"), trashed);
  EXPECT_EQ(entries(trash + "/info"), QStringList({"notes.txt.trashinfo", "pack.zip.trashinfo"}));

  // The context menu: what a Trash does, and nothing that makes an entry.
  prepareContextMenu(pane);
  QStringList enabled;
  for (QAction* entry : pane.contextMenu()->actions())
    if (entry->isVisible() && entry->isEnabled() && !entry->isSeparator()) enabled << entry->text();
  EXPECT_EQ(enabled, QStringList({"Open", "Restore", "Empty Trash\u2026", "Cut", "Copy", "Delete", "Properties"}));
  // What a Trash cannot do is left out rather than shown disabled: only Go to Containing Folder,
  // which serves a search, is; no disabled Download either.
  const auto shown = [&pane] {
    QStringList titles;
    for (QAction* entry : pane.contextMenu()->actions())
      if (entry->isVisible())
        titles << (entry->isSeparator() ? QStringLiteral("—") : (entry->isEnabled() ? "" : "-") + entry->text());
    return titles;
  };
  EXPECT_EQ(shown(), QStringList({"Open", "-Go to Containing Folder", "Restore", "Empty Trash\u2026", "—", "Cut",
                                  "Copy", "—", "Delete", "—", "Properties"}));
  // The menu bar keeps its entries, disabled, and Rename reads for the one item selected.
  EXPECT_FALSE(commands.action(Commands::renameItem)->isEnabled());
  EXPECT_EQ(commands.action(Commands::renameItem)->text(), "Rename");

  // An archive opens as a file: nothing is unpacked into the Trash.
  Workspace::clearRecordedUrlsForTesting();
  selectNames(pane, {"pack.zip"});
  pane.commands()->openFile();
  QTest::qWait(200);
  EXPECT_EQ(entries(trash + "/files"), trashed);

  // Properties of the Trash itself are titled as the Trash.
  selectNames(pane, {});
  pane.commands()->showProperties();
  const QList<ItemInfoWindow*> info = pane.findChildren<ItemInfoWindow*>();
  ASSERT_EQ(info.size(), 1);
  EXPECT_EQ(info.front()->windowTitle(), "\u2068Trash\u2069 Info");
  EXPECT_EQ(info.front()->findChild<QLabel*>("itemInfoName")->text(), "Trash");
  qDeleteAll(info);

  // A drop of a file of the disk moves it to the Trash, with its record; one from inside the Trash
  // is refused.
  DropRequest drop;
  drop.source = DropRequest::Source::elsewhereHere;
  drop.urls = {Url::fromLocalFile(dropped)};
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  ASSERT_TRUE(pane.dragAndDrop()->performDrop(drop));
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_FALSE(QFileInfo::exists(dropped));
  EXPECT_EQ(entries(trash + "/files"), QStringList({"dropped.txt", "notes.txt", "pack.zip"}));
  EXPECT_TRUE(QFileInfo::exists(trash + "/info/dropped.txt.trashinfo"));
  DropRequest within;
  within.source = DropRequest::Source::thisView;
  within.urls = {Url::fromLocalFile(trash + "/files/notes.txt")};
  EXPECT_EQ(pane.dragAndDrop()->decideDrop(within).road, DropDecision::Road::refuse);
}

}  // namespace
