#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailView.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/PaneProgressSheet.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/NotificationNames.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "support/SmallDisk.h"

using namespace korvale;
using namespace korvale::test;

using PaneOperations = PaneTest;

namespace {}  // namespace

TEST_F(PaneOperations, TheWindowsCommandsRunOnThePane) {
  writeFile(root + "/one", "1");
  writeFile(root + "/two", "2");
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* pane = new DetailViewController(&window);
  layout->addWidget(pane);
  pane->setUndoManager(&undo);
  WindowCommands commands(*pane);
  commands.addKeysTo(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  show(*pane, root);
  for (const CommandId command :
       {Commands::reloadFolder, Commands::createNewFolder, Commands::createNewTextFile, Commands::renameItem,
        Commands::deleteSelectedItems, Commands::cut, Commands::copy, Commands::paste, Commands::selectAll,
        Commands::undo, Commands::redo, Commands::createLocalShortcut}) {
    ASSERT_TRUE(commands.action(command)) << command.data();
    EXPECT_EQ(commands.action(command)->objectName(), command.name());
  }
  // Select All's key in the list reaches the pane through the command.
  pane->view()->outlineView()->setFocus();
  QTest::keyClick(pane->view()->outlineView(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(pane->selectedItems().size(), 2u);
  EXPECT_EQ(pane->selectedItem(), nullptr);  // several rows: no single selected item
  // The application's own commands are none of the pane's.
  EXPECT_FALSE(commands.registry.trigger(Commands::newTab));
}

TEST_F(PaneOperations, NewItemsTakeTheFirstFreeNameAndUndoRemovesTheLastOne) {
  struct Case {
    const char* action;
    void (PaneCommands::*command)();
    QString first, second, undoName;
  };
  const Case cases[] = {
      {"createNewFolder:", &PaneCommands::newFolder, "Untitled Folder", "Untitled Folder 2", "Create Folder"},
      {"createNewTextFile:", &PaneCommands::newTextFile, "New Text Document.txt", "New Text Document 2.txt",
       "Create Text File"},
  };
  for (const Case& c : cases) {
    const QString folder = root + "/" + c.action;
    QDir().mkpath(folder);
    DetailViewController pane;
    pane.setUndoManager(&undo);
    show(pane, folder);
    performAndWaitForListing(pane, c.command);
    performAndWaitForListing(pane, c.command);
    EXPECT_TRUE(entries(folder) == QStringList({c.first, c.second}) ||
                entries(folder) == QStringList({c.second, c.first}))
        << c.action;
    EXPECT_EQ(pane.selectedItem()->name, c.second);  // selected, with its name open for editing
    EXPECT_NE(pane.view()->listView()->viewport()->findChild<QLineEdit*>(), nullptr);

    EXPECT_EQ(undo.undoActionName(), c.undoName);
    undo.undo();
    EXPECT_EQ(entries(folder), (QStringList{c.first}));
    EXPECT_EQ(undo.redoActionName(), c.undoName);
    undo.redo();
    EXPECT_EQ(entries(folder).size(), 2);
    undo.undo();  // the redone creation can be undone again
    EXPECT_EQ(entries(folder), (QStringList{c.first}));
    undo.removeAllActions();
  }
}

// The shown folder is gone (a cause that stops root too): each command says so in its own words,
// and nothing is left for undo.
TEST_F(PaneOperations, NewItemsThatCannotBeMadeSayWhy) {
  const std::tuple<const char*, void (PaneCommands::*)(), QString> cases[] = {
      {"createNewFolder:", &PaneCommands::newFolder, "Create folder failed: No such file or directory"},
      {"createNewTextFile:", &PaneCommands::newTextFile, "Could not create text file."},
  };
  for (const auto& [action, command, message] : cases) {
    SCOPED_TRACE(action);
    const QString folder = root + "/" + action;
    QDir().mkpath(folder);
    DetailViewController pane;
    pane.setUndoManager(&undo);
    show(pane, folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
    Alert::clearShownForTesting();
    (pane.commands()->*command)();
    ASSERT_TRUE(Alert::lastShownForTesting());
    EXPECT_EQ(Alert::lastShownForTesting()->informativeText, message);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(QFileInfo::exists(folder));
  }
}

TEST_F(PaneOperations, UndoOfANewFolderKeepsWhatWasPutIntoIt) {
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  performAndWaitForListing(pane, &PaneCommands::newFolder);
  writeFile(root + "/Untitled Folder/precious.txt", "keep me");
  undo.undo();
  EXPECT_TRUE(entries(root).isEmpty());
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + "/.local/share";
  EXPECT_EQ(fileContents(dataHome + "/Trash/files/Untitled Folder/precious.txt"), QByteArray("keep me"));
}

TEST_F(PaneOperations, PasteCopiesThroughTheEngineAndAsksAboutEachConflict) {
  const QString source = root + "/source", destination = root + "/destination";
  writeFile(source + "/a.txt", "new a");
  writeFile(source + "/b.txt", "new b");
  writeFile(destination + "/a.txt", "old a");
  Alert::setTestResponder([](Alert& alert) -> std::optional<int> {
    return alert.messageText() == QLatin1String("File already exists") ? std::optional<int>(0) : std::nullopt;
  });

  DetailViewController pane;

  pane.setUndoManager(&undo);
  pane.show();
  show(pane, source);
  selectNames(pane, {"a.txt", "b.txt"});
  pane.commands()->copy();
  show(pane, destination);
  QStringList updated;
  QObject observer;
  Notifications::observeFileSystemDidUpdate(&observer, [&](const Url& folder) { updated << folder.toString(); });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->paste();
  ASSERT_TRUE(pane.progress()->sheet());
  EXPECT_EQ(pane.progress()->sheet()->findChild<QLabel*>("messageText")->text(), QStringLiteral("Copying..."));
  EXPECT_EQ(pane.progress()->sheet()->findChild<QLabel*>("informativeText")->text(),
            QStringLiteral("Processing 2 items..."));
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));

  EXPECT_EQ(entries(destination), (QStringList{"a 2.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(fileContents(destination + "/a.txt"), QByteArray("old a"));
  EXPECT_EQ(fileContents(destination + "/a 2.txt"), QByteArray("new a"));
  EXPECT_EQ(entries(source), (QStringList{"a.txt", "b.txt"}));
  EXPECT_EQ(pane.progress()->sheet(), nullptr);
  EXPECT_EQ(updated, (QStringList{Url::fromLocalFile(destination).toString()}));

  const std::optional<Alert::Record> asked = Alert::lastShownForTesting();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->informativeText,
            QStringLiteral("An item named \"a.txt\" already exists. Do you want to replace it?"));
  EXPECT_EQ(asked->buttons, (QStringList{"Keep Both", "Skip", "Replace", "Cancel Operation"}));
  EXPECT_EQ(asked->iconSymbol, QStringLiteral("doc.on.doc.fill"));
  EXPECT_EQ(asked->checkBoxTitle, QStringLiteral("Apply to all"));

  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 3; }));  // listed again
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Paste"));
}

// Undo of a paste whose copy the user has edited since keeps the edit and says why in the pane's
// window, rather than leaving the user to find that nothing happened.
TEST_F(PaneOperations, AnUndoThatCannotBeDoneSaysWhy) {
  const QString source = root + "/source", destination = root + "/destination";
  writeFile(source + "/a.txt", "mine");
  QDir().mkpath(destination);
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.show();
  show(pane, source);
  selectNames(pane, {"a.txt"});
  pane.commands()->copy();
  show(pane, destination);
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  writeFile(destination + "/a.txt", "mine, edited");
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  Alert::clearShownForTesting();
  pane.commands()->undo();
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QStringLiteral("Error"));
  EXPECT_EQ(Alert::lastShownForTesting()->informativeText,
            QStringLiteral("The copy \u201Ca.txt\u201D was not moved to the Trash: it was changed after it was made."));
  EXPECT_EQ(fileContents(destination + "/a.txt"), QByteArray("mine, edited"));
}

// A paste moved from another volume and undone: the move back goes on after the undo returned. When
// it fails there (that volume filled up meanwhile), the pane's window says so, naming the item.
TEST_F(PaneOperations, AnUndoneMoveThatFailsLaterOnAnotherVolumeSaysWhy) {
  test::SmallDisk small(1024 * 1024);
  if (!small.error().isEmpty()) GTEST_SKIP() << small.error().toStdString();
  const QByteArray contents(600 * 1024, 'b');
  writeFile(small.path() + "/big.bin", contents);
  const QString destination = root + "/destination";
  QDir().mkpath(destination);
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.show();
  show(pane, small.path());
  selectNames(pane, {"big.bin"});
  pane.commands()->cut();
  show(pane, destination);
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  ASSERT_EQ(fileContents(destination + "/big.bin"), contents);
  writeFile(small.path() + "/filler", contents);
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  Alert::clearShownForTesting();
  pane.commands()->undo();
  ASSERT_TRUE(waitUntil([] { return Alert::lastShownForTesting().has_value(); }, 10000));
  EXPECT_EQ(Alert::lastShownForTesting()->informativeText,
            "\u201Cbig.bin\u201D was not moved to \u201C" + small.path() + "\u201D: there isn't enough space.");
  EXPECT_EQ(fileContents(destination + "/big.bin"), contents);
}

// Paste goes into the one selected folder; with a file, several entries or nothing selected it
// goes into the shown folder.
TEST_F(PaneOperations, PasteGoesIntoTheOneSelectedFolder) {
  writeFile(root + "/from/new.txt", "n");
  struct Case {
    QStringList selected;
    QString receives;  // relative to the shown folder
  };
  const Case cases[] = {{{"inbox"}, "inbox"}, {{"note.txt"}, ""}, {{"inbox", "note.txt"}, ""}, {{}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.join(',').toStdString());
    const QString shown = root + "/shown";
    QDir(shown).removeRecursively();
    QDir().mkpath(shown + "/inbox");
    writeFile(shown + "/note.txt", "x");
    DetailViewController pane;
    pane.show();
    show(pane, root + "/from");
    selectNames(pane, {"new.txt"});
    pane.commands()->copy();
    show(pane, shown);
    selectNames(pane, c.selected);
    QSignalSpy finished(&pane, &DetailViewController::operationFinished);
    pane.commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    const QString into = c.receives.isEmpty() ? shown : shown + "/" + c.receives;
    EXPECT_TRUE(QFileInfo::exists(into + "/new.txt"));
    EXPECT_EQ(QFileInfo::exists(shown + "/new.txt"), c.receives.isEmpty());
  }
}

// Each way of ending the question, with "Apply to all" ticked or not: what happens to two clashing
// files and one that does not clash, and how often the pane asks.
TEST_F(PaneOperations, ConflictAnswersFollowTheButtonAndTheApplyToAllBox) {
  struct Case {
    const char* name;
    int button;  // -1: the alert ended without a button
    bool ticked;
    int asks;
    QByteArray a, b;  // a.txt and b.txt in the destination afterwards
    QStringList entries;
  };
  const QStringList plain{"a.txt", "b.txt", "c.txt"};
  const Case cases[] = {
      {"keep both, all", 0, true, 1, "old a", "old b", {"a 2.txt", "a.txt", "b 2.txt", "b.txt", "c.txt"}},
      {"skip, all", 1, true, 1, "old a", "old b", plain},
      {"replace, all", 2, true, 1, "new a", "new b", plain},
      {"replace, one by one", 2, false, 2, "new a", "new b", plain},
      // The run stops; the box does not carry a cancel over to anything.
      {"cancel operation", 3, true, 1, "old a", "old b", {"a.txt", "b.txt"}},
      {"closed, all", -1, true, 1, "old a", "old b", plain},
      {"closed, one by one", -1, false, 2, "old a", "old b", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString base = root + "/" + QString::fromLatin1(c.name).replace(' ', '_').remove(',');
    const QString source = base + "/source", destination = base + "/destination";
    for (const char* name : {"a", "b", "c"}) writeFile(source + "/" + name + ".txt", QByteArray("new ") + name);
    writeFile(destination + "/a.txt", "old a");
    writeFile(destination + "/b.txt", "old b");
    int asks = 0;
    Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
      if (alert.messageText() != QLatin1String("File already exists")) return std::nullopt;
      ++asks;
      alert.setChecked(c.ticked);
      return c.button;
    });
    DetailViewController pane;
    pane.setUndoManager(&undo);
    QSignalSpy finished(&pane, &DetailViewController::operationFinished);
    std::vector<Url> urls;
    for (const char* name : {"a", "b", "c"}) urls.push_back(Url::fromLocalFile(source + "/" + name + ".txt"));
    pane.commands()->copyOrMoveURLs(urls, Url::fromLocalFile(destination), false);
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(fileContents(destination + "/a.txt"), c.a);
    EXPECT_EQ(fileContents(destination + "/b.txt"), c.b);
    EXPECT_EQ(entries(destination), c.entries);
  }
}

TEST_F(PaneOperations, PasteAfterCutMovesOnce) {
  const QString source = root + "/source", destination = root + "/destination";
  writeFile(source + "/moved.txt", "m");
  QDir().mkpath(destination);
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, source);
  selectNames(pane, {"moved.txt"});
  pane.commands()->cut();
  show(pane, destination);
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->paste();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(entries(destination), (QStringList{"moved.txt"}));
  EXPECT_TRUE(entries(source).isEmpty());
  EXPECT_TRUE(FileClipboard::read().urls.empty());
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Move"));
}

// Every undone paste, move and drop can be done again with Redo: the command is enabled as soon as
// the step is undone, and does it again in one step. One that replaced an item (answered "Replace")
// takes nothing away for good: Undo puts the replaced item back in its place, Redo replaces it again.
TEST_F(PaneOperations, UndoneMovesCopiesAndDropsAreRedone) {
  enum class Way { cutAndPaste, copyAndPaste, dragOntoAFolder };
  const struct Case {
    const char* name;
    Way way;
    bool replacing;
  } cases[] = {{"cut and paste", Way::cutAndPaste, false},
               {"copy and paste", Way::copyAndPaste, false},
               {"a drag onto a folder of the list", Way::dragOntoAFolder, false},
               {"copy and paste, replacing", Way::copyAndPaste, true},
               {"a drag onto a folder of the list, replacing", Way::dragOntoAFolder, true}};
  Alert::setTestResponder([](Alert& alert) -> std::optional<int> {
    return alert.messageText() == QLatin1String("File already exists") ? std::optional<int>(2) : std::nullopt;
  });
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool move = c.way != Way::copyAndPaste;
    const QString folder = root + QString("/redo%1").arg(round++);
    const QString destination = folder + "/Dest";
    writeFile(folder + "/f.txt", "f");
    QDir().mkpath(destination);
    if (c.replacing) writeFile(destination + "/f.txt", "replaced");
    const QStringList before = c.replacing ? QStringList{"f.txt"} : QStringList();
    DetailViewController pane;
    pane.setUndoManager(&undo);
    WindowCommands commands(pane);
    show(pane, folder);
    selectNames(pane, {"f.txt"});
    QSignalSpy finished(&pane, &DetailViewController::operationFinished);
    if (c.way == Way::dragOntoAFolder) {
      DropRequest request;
      request.source = DropRequest::Source::thisView;
      request.placement = DropRequest::Placement::onItem;
      for (const FileItemPtr& item : pane.items())
        if (item->name == "Dest") request.item = item;
      request.urls = {Url::fromLocalFile(folder + "/f.txt")};
      ASSERT_TRUE(pane.dragAndDrop()->performDrop(request));
    } else {
      if (move)
        pane.commands()->cut();
      else
        pane.commands()->copy();
      selectNames(pane, {"Dest"});  // paste goes into the one selected folder
      pane.commands()->paste();
    }
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    const QStringList done = move ? QStringList{"Dest"} : QStringList{"Dest", "f.txt"};
    EXPECT_EQ(entries(folder), done);
    EXPECT_EQ(entries(destination), QStringList{"f.txt"});
    EXPECT_EQ(fileContents(destination + "/f.txt"), QByteArray("f"));

    const auto undone = [&] {
      return entries(destination) == before && entries(folder).contains("f.txt") &&
             (!c.replacing || fileContents(destination + "/f.txt") == "replaced");
    };
    commands.action(Commands::undo)->trigger();
    EXPECT_TRUE(waitUntil(undone));
    QAction* redo = commands.action(Commands::redo);
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), move ? QStringLiteral("Redo Move") : QStringLiteral("Redo Paste"));
    redo->trigger();
    EXPECT_TRUE(waitUntil([&] { return fileContents(destination + "/f.txt") == "f"; }));
    EXPECT_EQ(entries(destination), QStringList{"f.txt"});
    EXPECT_EQ(entries(folder), done);
    EXPECT_FALSE(redo->isEnabled());
    ASSERT_TRUE(commands.action(Commands::undo)->isEnabled());
    if (c.replacing) {
      commands.action(Commands::undo)->trigger();
      EXPECT_TRUE(waitUntil(undone));
    }
  }
}

TEST_F(PaneOperations, CancelStopsOnlyThePanesOwnRun) {
  // Each pane copies three files whose first one conflicts, so each run waits at its first item.
  struct Side {
    QString source, destination;
    DetailViewController pane;
  };
  Side left, right;
  for (auto [side, tag] : {std::pair{&left, QStringLiteral("l")}, std::pair{&right, QStringLiteral("r")}}) {
    side->source = root + "/" + tag + "-source";
    side->destination = root + "/" + tag + "-destination";
    for (int i = 1; i <= 3; ++i) writeFile(side->source + QStringLiteral("/%1%2.txt").arg(tag).arg(i), "new");
    writeFile(side->destination + "/" + tag + "1.txt", "old");
    side->pane.setUndoManager(&undo);
    side->pane.show();
    show(side->pane, side->destination);
  }
  QString stoppingLabel;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    if (alert.informativeText().contains("\"l1.txt\"")) {
      QTest::mouseClick(left.pane.progress()->sheet()->findChild<QPushButton*>(), Qt::LeftButton);
      stoppingLabel = left.pane.progress()->label()->text();
      EXPECT_EQ(left.pane.progress()->bar()->maximum(), 0);  // indeterminate
    }
    return 1;  // Skip
  });
  QSignalSpy leftDone(&left.pane, &DetailViewController::operationFinished);
  QSignalSpy rightDone(&right.pane, &DetailViewController::operationFinished);
  std::vector<Url> leftUrls, rightUrls;
  for (int i = 1; i <= 3; ++i) {
    leftUrls.push_back(Url::fromLocalFile(left.source + QStringLiteral("/l%1.txt").arg(i)));
    rightUrls.push_back(Url::fromLocalFile(right.source + QStringLiteral("/r%1.txt").arg(i)));
  }
  left.pane.commands()->copyOrMoveURLs(leftUrls, Url::fromLocalFile(left.destination), false);
  right.pane.commands()->copyOrMoveURLs(rightUrls, Url::fromLocalFile(right.destination), false);
  ASSERT_TRUE(waitUntil([&] { return leftDone.count() > 0 && rightDone.count() > 0; }));

  EXPECT_EQ(stoppingLabel, QStringLiteral("Stopping... please wait."));
  EXPECT_EQ(entries(left.destination), (QStringList{"l1.txt"}));
  EXPECT_EQ(entries(right.destination), (QStringList{"r1.txt", "r2.txt", "r3.txt"}));
  EXPECT_EQ(fileContents(right.destination + "/r1.txt"), QByteArray("old"));
}

TEST_F(PaneOperations, DeleteAsksFirstThenMovesTheSelectionToTheTrash) {
  writeFile(root + "/doomed.txt", "d");
  writeFile(root + "/kept.txt", "k");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  selectNames(pane, {"doomed.txt"});

  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });  // Cancel
  pane.commands()->moveToTrash();
  EXPECT_EQ(entries(root), (QStringList{"doomed.txt", "kept.txt"}));
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QStringLiteral("Move \"doomed.txt\" to Trash?"));
  EXPECT_EQ(Alert::lastShownForTesting()->buttons, (QStringList{"Move to Trash", "Cancel"}));
  // One item by its name, several by their count.
  selectNames(pane, {"doomed.txt", "kept.txt"});
  pane.commands()->moveToTrash();
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QStringLiteral("Move 2 items to Trash?"));
  EXPECT_EQ(entries(root), (QStringList{"doomed.txt", "kept.txt"}));
  selectNames(pane, {"doomed.txt"});

  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->moveToTrash();
  ASSERT_TRUE(pane.progress()->sheet());
  EXPECT_EQ(pane.progress()->sheet()->findChild<QLabel*>("informativeText")->text(),
            QStringLiteral("Preparing to delete 1 items..."));
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(entries(root), (QStringList{"kept.txt"}));
  undo.undo();
  EXPECT_TRUE(waitUntil([&] { return entries(root) == QStringList{"doomed.txt", "kept.txt"}; }));
}

// After Undo of a Move to Trash the Edit menu offers Redo, which moves the items to the Trash again
// and offers Undo once more.
TEST_F(PaneOperations, AnUndoneMoveToTrashIsRedoneFromTheEditMenu) {
  writeFile(root + "/doomed.txt", "d");
  writeFile(root + "/kept.txt", "k");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  WindowCommands commands(pane);
  show(pane, root);
  selectNames(pane, {"doomed.txt"});
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  QSignalSpy finished(&pane, &DetailViewController::operationFinished);
  pane.commands()->moveToTrash();
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  QAction* undoAction = commands.action(Commands::undo);
  QAction* redo = commands.action(Commands::redo);
  const auto shown = [&] {
    return QStringList{undoAction->isEnabled() ? undoAction->text() : "off", redo->isEnabled() ? redo->text() : "off"};
  };
  EXPECT_EQ(shown(), (QStringList{"Undo Delete 1 Items", "off"}));

  undoAction->trigger();
  ASSERT_TRUE(waitUntil([&] { return entries(root) == QStringList({"doomed.txt", "kept.txt"}); }));
  EXPECT_EQ(shown(), (QStringList{"off", "Redo Delete 1 Items"}));

  redo->trigger();
  ASSERT_TRUE(waitUntil([&] { return entries(root) == QStringList{"kept.txt"}; }));
  EXPECT_EQ(shown(), (QStringList{"Undo Delete 1 Items", "off"}));
  undoAction->trigger();
  ASSERT_TRUE(waitUntil([&] { return entries(root) == QStringList({"doomed.txt", "kept.txt"}); }));
}

// Undo of a Move to Trash selects what came back in the panes that show its folder, so that a
// second Delete acts on it again; a pane showing another folder keeps its own selection.
TEST_F(PaneOperations, UndoOfAMoveToTrashSelectsWhatCameBack) {
  writeFile(root + "/one.txt", "1");
  writeFile(root + "/two.txt", "2");
  writeFile(root + "/kept.txt", "k");
  writeFile(root + "/other/inside.txt", "i");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  DetailViewController elsewhere;
  elsewhere.setUndoManager(&undo);
  show(pane, root);
  show(elsewhere, root + "/other");
  selectNames(elsewhere, {"inside.txt"});
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const auto selectedNames = [](const DetailViewController& p) {
    QStringList list;
    for (const FileItemPtr& item : p.selectedItems()) list << item->name;
    list.sort();
    return list;
  };

  for (const QStringList& trashed : {QStringList{"one.txt", "two.txt"}, QStringList{"kept.txt"}}) {
    SCOPED_TRACE(trashed.join(u',').toStdString());
    // A fresh listing: none of the last case's is still on its way to put its selection back.
    show(pane, root);
    selectNames(pane, trashed);
    QSignalSpy finished(&pane, &DetailViewController::operationFinished);
    pane.commands()->moveToTrash();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !names(pane).contains(trashed[0]); }));
    EXPECT_TRUE(pane.selectedItems().empty());

    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return selectedNames(pane) == trashed; }));
    EXPECT_EQ(selectedNames(elsewhere), QStringList{"inside.txt"});
    // The second Delete acts on what came back, without a row chosen first.
    pane.commands()->moveToTrash();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 1; }));
    for (const QString& name : trashed) EXPECT_FALSE(QFileInfo::exists(root + "/" + name)) << name.toStdString();
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return selectedNames(pane) == trashed; }));
  }
}

TEST_F(PaneOperations, InlineRenameRenamesOneItemWithUndoAndNeverReplaces) {
  writeFile(root + "/old.txt", "o");
  writeFile(root + "/taken.txt", "t");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.show();
  show(pane, root);
  selectNames(pane, {"old.txt"});
  pane.commands()->rename();
  auto* editor = pane.view()->listView()->viewport()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->selectAll();
  QTest::keyClicks(editor, "new.txt");
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  EXPECT_EQ(editor->text(), QStringLiteral("new.txt"));
  QTest::keyClick(editor, Qt::Key_Return);  // the view commits on its next turn
  ASSERT_TRUE(waitUntil([&] { return entries(root) == QStringList{"new.txt", "taken.txt"}; }));
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rename"));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("new.txt"));

  // A taken name is refused with an error that says so; nothing is overwritten.
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  EXPECT_FALSE(pane.commands()->renameItem(pane.selectedItem(), "taken.txt"));
  EXPECT_EQ(fileContents(root + "/taken.txt"), QByteArray("t"));
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QStringLiteral("Error"));
  EXPECT_EQ(Alert::lastShownForTesting()->informativeText,
            QStringLiteral("Rename failed.\n\nThe name \u201Ctaken.txt\u201D is already taken. Please choose a "
                           "different name."));
  for (const char* invalid : {"../escape.txt", "a:b", ""}) {
    EXPECT_FALSE(pane.commands()->renameItem(pane.selectedItem(), invalid)) << invalid;
    EXPECT_EQ(Alert::lastShownForTesting()->informativeText, QStringLiteral("Invalid name.")) << invalid;
  }

  // Undone, the step that does it again names the new name; done again, Undo reads "Rename" again.
  undo.undo();
  EXPECT_EQ(entries(root), (QStringList{"old.txt", "taken.txt"}));
  EXPECT_EQ(undo.redoActionName(), QStringLiteral("Rename new.txt"));
  undo.redo();
  EXPECT_EQ(entries(root), (QStringList{"new.txt", "taken.txt"}));
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rename"));
}

// A refused name is told in an alert; once the user has closed it, the keyboard is back in the list
// (where the next F2 or arrow key goes), not in the widget before it in the window, the sidebar.
TEST_F(PaneOperations, AfterARefusedNameTheKeyboardIsBackInTheList) {
  writeFile(root + "/old.txt", "o");
  writeFile(root + "/taken.txt", "t");
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* sidebar = new QTreeView;  // stands for the sidebar: before the pane in the Tab order
  auto* pane = new DetailViewController;
  column->addWidget(sidebar);
  column->addWidget(pane, 1);
  pane->setUndoManager(&undo);
  window.resize(800, 600);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  show(*pane, root);
  QAbstractItemView* list = pane->view()->currentView();
  const auto focused = [&]() -> std::string {
    QWidget* widget = QApplication::focusWidget();
    if (!widget) return "nothing";
    if (widget == list) return "list";
    if (widget == sidebar) return "sidebar";
    return widget->metaObject()->className();
  };
  struct Case {
    const char* typed;
    QString told;  // the start of the alert's text
  };
  const Case cases[] = {{"a/b.txt", QStringLiteral("Invalid name.")}, {"taken.txt", QStringLiteral("Rename failed.")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    selectNames(*pane, {"old.txt"});
    pane->commands()->rename();
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    // The alert is really shown, and closed as a user closes it, with Return.
    QString told;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) return;
      look.stop();
      const auto* informative = shown->findChild<QLabel*>("alertInformative");
      told = informative ? informative->text() : QStringLiteral("(no text)");
      QTest::keyClick(shown, Qt::Key_Return);
    });
    look.start(10);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty() && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(waitUntil([&] { return !pane->view()->isEditingName(); }));
    QTest::qWait(50);
    EXPECT_TRUE(told.startsWith(c.told)) << told.toStdString();
    EXPECT_EQ(focused(), "list");
    EXPECT_EQ(entries(root), (QStringList{"old.txt", "taken.txt"}));
  }
}

TEST_F(PaneOperations, ProgressSheetLayoutAndBar) {
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.show();
  const JobPtr job = Job::create(QStringLiteral("Compressing"));
  pane.trackJob(job, "Compressing...", "Working");
  ASSERT_TRUE(pane.progress()->sheet() && pane.progress()->label() && pane.progress()->bar());
  EXPECT_TRUE(pane.progress()->sheet()->isVisible());
  EXPECT_EQ(pane.progress()->sheet()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(pane.progress()->label()->text(), QStringLiteral("Preparing..."));
  EXPECT_EQ(pane.progress()->label()->font().pointSize(), 11);
  EXPECT_EQ(pane.progress()->bar()->width(), 290);
  EXPECT_EQ(pane.progress()->label()->parentWidget()->size(), QSize(300, 60));
  EXPECT_EQ(pane.progress()->bar()->maximum(), 1);

  job->setFraction(0.42);  // on the main thread: heard at once
  EXPECT_EQ(pane.progress()->bar()->maximum(), 100);
  EXPECT_EQ(pane.progress()->bar()->value(), 42);
  pane.progress()->dismiss();
  EXPECT_EQ(pane.progress()->sheet(), nullptr);
  EXPECT_EQ(pane.progress()->bar(), nullptr);
  job->setFraction(0.5);  // no sheet: nothing happens
}

// Menu validation on real files: the commands that need a selection, the titles that say what
// Rename and Undo would do, and a folder with nothing in it. The same answers serve the Edit menu
// and the context menu.
TEST_F(PaneOperations, MenuValidationFollowsTheSelectionAndTheUndoHistory) {
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  WindowCommands commands(pane);
  show(pane, root);
  // "action=on" or "action=off", with the title when the rule sets one. The commands' own actions
  // (in the menu bar, the toolbar and the context menu) show the same state at every moment.
  auto states = [&](const QList<CommandId>& actions) {
    QStringList shown;
    for (const CommandId action : actions) {
      const MenuState::Item answer = commands.handler.menuState().validate(action);
      EXPECT_EQ(commands.action(action)->isEnabled(), answer.enabled) << action.data();
      if (answer.title) {
        EXPECT_EQ(commands.action(action)->text(), *answer.title) << action.data();
      }
      shown << action.name() + (answer.enabled ? "on" : "off") + (answer.title ? " " + *answer.title : QString());
    }
    return shown;
  };
  using namespace Commands;
  const QList<CommandId> selectionCommands{cut, copy, deleteSelectedItems, renameItem};

  selectNames(pane, {});
  EXPECT_EQ(states(selectionCommands),
            (QStringList{"cut:off", "copy:off", "deleteSelectedItems:off", "renameItem:off Rename"}));
  EXPECT_EQ(states({reloadFolder, selectAll, createNewFolder, createNewTextFile}),
            (QStringList{"reloadFolder:on", "selectAll:on", "createNewFolder:on", "createNewTextFile:on"}));

  selectNames(pane, {"a.txt"});
  EXPECT_EQ(states(selectionCommands),
            (QStringList{"cut:on", "copy:on", "deleteSelectedItems:on", "renameItem:on Rename"}));
  selectNames(pane, {"a.txt", "b.txt"});
  EXPECT_EQ(states(selectionCommands),
            (QStringList{"cut:on", "copy:on", "deleteSelectedItems:on", "renameItem:on Rename 2 Items..."}));

  // Paste needs files on the clipboard.
  FileClipboard::write({}, false);
  EXPECT_EQ(states({paste}), QStringList{"paste:off"});
  pane.commands()->copy();
  EXPECT_EQ(states({paste}), QStringList{"paste:on"});
  // Nothing selected again: the title the selection before left goes with it.
  selectNames(pane, {});
  EXPECT_EQ(commands.action(renameItem)->text(), "Rename");

  // Undo and Redo name what they would do; with nothing to do they read plain and are off.
  EXPECT_EQ(states({Commands::undo, Commands::redo}), (QStringList{"undo:off Undo", "redo:off Redo"}));
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.commands()->newFolder();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(states({Commands::undo, Commands::redo}), (QStringList{"undo:on Undo Create Folder", "redo:off Redo"}));
  undo.undo();
  EXPECT_EQ(states({Commands::undo, Commands::redo}), (QStringList{"undo:off Undo", "redo:on Redo Create Folder"}));

  // An empty folder: nothing to select, nothing to act on.
  QDir().mkpath(root + "/empty");
  show(pane, root + "/empty");
  EXPECT_EQ(states({selectAll, cut, copy}), (QStringList{"selectAll:off", "cut:off", "copy:off"}));
}

// New Folder from a toolbar (the focus elsewhere): the name opens for typing at once, a change on
// disk meanwhile does not close it, and after Return the keyboard stays in the list on the item.
TEST_F(PaneOperations, ANewItemsNameIsTypedAtOnceAndTheKeyboardStaysInTheList) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* toolbarField = new QLineEdit(&window);
  auto* pane = new DetailViewController(&window);
  layout->addWidget(toolbarField);
  layout->addWidget(pane);
  pane->setUndoManager(&undo);
  window.resize(700, 400);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  show(*pane, root);
  toolbarField->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == toolbarField; }));

  pane->commands()->newFolder();
  const auto editor = [&] {
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return field && pane->view()->listView()->viewport()->isAncestorOf(field) ? field : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return editor() != nullptr; }));
  EXPECT_EQ(editor()->selectedText(), QStringLiteral("Untitled Folder"));

  // Another program adds a file while the user types: the editor stays, the listing waits.
  QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
  writeFile(root + "/from elsewhere.txt", "x");
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  QTest::qWait(150);
  ASSERT_NE(editor(), nullptr);
  QTest::keyClicks(editor(), "Reports");
  QTest::keyClick(editor(), Qt::Key_Return);

  ASSERT_TRUE(
      waitUntil([&] { return names(*pane).contains("Reports") && names(*pane).contains("from elsewhere.txt"); }));
  ASSERT_TRUE(waitUntil([&] { return pane->selectedItem() && pane->selectedItem()->name == "Reports"; }));
  EXPECT_EQ(QApplication::focusWidget(), pane->view()->listView());
  // The keys work on the new item at once: Ctrl+C copies it.
  FileClipboard::write({}, false);
  QTest::keyClick(pane->view()->listView(), Qt::Key_C, Qt::ControlModifier);
  pane->commands()->copy();
  EXPECT_EQ(FileClipboard::read().urls, std::vector<Url>{Url::fromLocalFile(root + "/Reports")});
}

// Rename opens the name with the part a user changes selected.
TEST_F(PaneOperations, RenameSelectsTheNameWithoutItsExtension) {
  struct Case {
    QString name;
    bool folder;
    QString selected;
    int cursor;
  };
  const Case cases[] = {{"archive.tar.gz", false, "archive.tar", 11},
                        {"my.folder", true, "my.folder", 9},
                        {"README", false, "README", 6},
                        {".profile", false, "", 0}};
  for (const Case& c : cases) {
    if (c.folder)
      QDir().mkpath(root + "/" + c.name);
    else
      writeFile(root + "/" + c.name, "x");
  }
  Settings::setValue(Settings::showHiddenFiles, true);
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  for (const Case& c : cases) {
    selectNames(pane, {c.name});
    pane.commands()->rename();
    QLineEdit* editor = nullptr;
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (pane.items()[row]->name == c.name)
        editor = qobject_cast<QLineEdit*>(pane.view()->listView()->indexWidget(pane.view()->model()->index(row, 0)));
    ASSERT_TRUE(editor) << c.name.toStdString();
    EXPECT_EQ(editor->selectedText(), c.selected) << c.name.toStdString();
    EXPECT_EQ(editor->cursorPosition(), c.cursor) << c.name.toStdString();
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !pane.view()->isEditingName(); }));
  }
}

// Undo of a new folder, text document or shortcut: the folder and document go to the Trash (never
// deleted), a shortcut's link is removed; redo makes the folder and document again.
TEST_F(PaneOperations, UndoOfNewItemsTrashesThemAndOfAShortcutRemovesTheLink) {
  writeFile(root + "/target.pdf", "t");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + "/.local/share";
  const QString trash = dataHome + "/Trash/files/";

  performAndWaitForListing(pane, &PaneCommands::newFolder);
  performAndWaitForListing(pane, &PaneCommands::newTextFile);
  undo.undo();
  EXPECT_FALSE(QFileInfo::exists(root + "/New Text Document.txt"));
  EXPECT_TRUE(QFileInfo(trash + "New Text Document.txt").isFile());
  undo.undo();
  EXPECT_FALSE(QFileInfo::exists(root + "/Untitled Folder"));
  EXPECT_TRUE(QFileInfo(trash + "Untitled Folder").isDir());
  undo.redo();
  EXPECT_TRUE(QFileInfo(root + "/Untitled Folder").isDir());

  // The shortcut's target is chosen in a file dialog.
  QTimer chooser;
  chooser.setInterval(20);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    chooser.stop();
    // Typed into the name field and accepted, as a user does.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    field->setText(root + "/target.pdf");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  chooser.start();
  performAndWaitForListing(pane, &PaneCommands::createLocalShortcut);
  const QString link = root + "/target shortcut";
  ASSERT_TRUE(QFileInfo(link).isSymLink()) << entries(root).join(", ").toStdString();
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Create Shortcut"));
  ASSERT_TRUE(waitUntil([&] { return pane.view()->isEditingName(); }));
  EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("target shortcut"));
  undo.undo();
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo(root + "/target.pdf").isFile());
  EXPECT_FALSE(undo.canRedo());

  // A file put under the link's name from outside is never removed by the undo.
  chooser.start();
  performAndWaitForListing(pane, &PaneCommands::createLocalShortcut);
  ASSERT_TRUE(QFile::remove(link));
  writeFile(link, "mine now");
  undo.undo();
  EXPECT_EQ(fileContents(link), QByteArray("mine now"));
}

// A folder is a shortcut's target as much as a file: selected in the panel, the accept button still
// reads "Create Shortcut" and makes a link that opens as the folder (a plain file dialog's button
// turns into "Open" and only looks inside the folder).
TEST_F(PaneOperations, AShortcutToAFolderIsMadeBySelectingTheFolder) {
  writeFile(root + "/Photos/beach.jpg", "j");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  QString label;
  bool stayedOpen = false;
  QTimer chooser;
  chooser.setInterval(20);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    chooser.stop();
    dialog->setDirectory(root);
    // A click on the folder in the panel's list, once the list shows it.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QModelIndex photos;
    const bool listed = list && waitUntil([&] {
                          for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                            if (index.data().toString() == QLatin1String("Photos")) photos = index;
                          }
                          return photos.isValid();
                        });
    if (!listed) return dialog->reject();
    list->scrollTo(photos);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(photos).center());
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!accept) return dialog->reject();
    label = accept->text();
    accept->click();
    if (dialog->isVisible()) {
      stayedOpen = true;
      dialog->reject();
    }
  });
  chooser.start();
  pane.commands()->createLocalShortcut();
  EXPECT_EQ(label, QStringLiteral("Create Shortcut"));
  EXPECT_FALSE(stayedOpen) << "the button looked inside the folder instead of choosing it";
  const QFileInfo link(root + "/Photos shortcut");
  ASSERT_TRUE(link.isSymLink()) << entries(root).join(", ").toStdString();
  EXPECT_EQ(link.symLinkTarget(), root + "/Photos");
  EXPECT_EQ(entries(link.filePath()), QStringList{"beach.jpg"});
  EXPECT_EQ(undo.undoActionName(), QStringLiteral("Create Shortcut"));
}

TEST_F(PaneOperations, CuttingTrashingOrRenamingAWellKnownFolderAsksFirst) {
  // The user's Desktop and Documents (this test's private home) beside an ordinary folder.
  const QString home = QDir::homePath();
  for (const char* name : {"Desktop", "Documents", "Plain"}) QDir(home).mkdir(name);
  resetSpecialFolderURLsForTesting();
  ASSERT_TRUE(specialFolderURLs().contains(Url::fromLocalFile(home + "/Documents")));
  FileClipboard::write({}, false);
  DetailViewController pane;
  pane.setUndoManager(&undo);
  WindowCommands commands(pane);
  commands.addKeysTo(&pane);  // F2 is the Rename command's key
  show(pane, home);
  pane.resize(600, 400);
  pane.show();
  pane.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));

  // Answers the questions in turn (0 = the first button), recording their texts.
  QList<int> answers;
  QStringList asked;
  Alert::setTestResponder([&](Alert& alert) -> std::optional<int> {
    asked << alert.messageText() + " | " + alert.informativeText();
    return answers.isEmpty() ? 1 : answers.takeFirst();
  });
  const QString documentsQuestion =
      "Modify special folder? | \"Documents\" is a special folder. Are you sure you want to %1 it?";

  // Cut: cancelled, the clipboard is left alone; continued, both folders are on it to be moved.
  selectNames(pane, {"Desktop", "Documents"});
  answers = {1};
  pane.commands()->cut();
  EXPECT_EQ(asked, (QStringList{"Modify special folders? | \"Desktop, Documents\" is a special folder. Are you sure "
                                "you want to move them?"}));
  EXPECT_TRUE(FileClipboard::read().urls.empty());
  asked.clear();
  answers = {0};
  pane.commands()->cut();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_TRUE(FileClipboard::read().cut);
  EXPECT_EQ(FileClipboard::read().urls.size(), 2u);
  FileClipboard::write({}, false);

  // The Delete key: cancelled, the Trash question never comes; continued, it does (and is cancelled).
  selectNames(pane, {"Documents"});
  asked.clear();
  answers = {1};
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Delete);
  EXPECT_EQ(asked, (QStringList{documentsQuestion.arg("delete")}));
  asked.clear();
  answers = {0, 1};
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_Delete);
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], documentsQuestion.arg("delete"));
  EXPECT_TRUE(asked[1].startsWith("Move \"Documents\" to Trash?"));
  EXPECT_TRUE(QFileInfo(home + "/Documents").isDir());

  // Rename in place: the new name is asked about when it is committed; cancelled, nothing moves.
  asked.clear();
  answers = {1};
  QTest::keyClick(pane.view()->outlineView(), Qt::Key_F2);
  auto* editor = pane.view()->listView()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Papers");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
  EXPECT_EQ(asked, (QStringList{documentsQuestion.arg("rename")}));
  EXPECT_TRUE(QFileInfo(home + "/Documents").isDir());
  EXPECT_FALSE(QFileInfo::exists(home + "/Papers"));
  answers = {0};
  const auto documents = std::find_if(pane.items().begin(), pane.items().end(),
                                      [](const FileItemPtr& item) { return item->name == "Documents"; });
  ASSERT_NE(documents, pane.items().end());
  ASSERT_TRUE(pane.commands()->renameItem(*documents, "Papers"));
  EXPECT_TRUE(QFileInfo(home + "/Papers").isDir());

  // An ordinary folder, or the question turned off in the settings: nothing is asked.
  asked.clear();
  selectNames(pane, {"Plain"});
  pane.commands()->cut();
  EXPECT_EQ(FileClipboard::read().urls.size(), 1u);
  UserDefaults::standard().setBool(QStringLiteral("SpecialFolderWarningsEnabled"), false);
  selectNames(pane, {"Desktop"});
  pane.commands()->cut();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(FileClipboard::read().urls, (std::vector<Url>{Url::fromLocalFile(home + "/Desktop")}));
  FileClipboard::write({}, false);
  resetSpecialFolderURLsForTesting();
}

// Icons are chosen the way a user chooses them: a click, a Ctrl-click, Shift with an arrow key. What
// they choose is the selection every command acts on.
TEST_F(PaneOperations, IconsChosenWithTheMouseOrTheKeysAreWhatCommandsActOn) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(root + "/" + name, "x");
  DetailViewController pane;
  WindowCommands commands(pane);
  commands.addKeysTo(&pane);  // F2 is the Rename command's key
  pane.resize(600, 300);
  pane.show();
  pane.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  show(pane, root);
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  QListView* icons = pane.view()->iconView();
  const auto click = [&](const QString& name, Qt::KeyboardModifiers modifiers) {
    for (int row = 0; row < static_cast<int>(pane.items().size()); ++row)
      if (pane.items()[row]->name == name)
        QTest::mouseClick(icons->viewport(), Qt::LeftButton, modifiers,
                          icons->visualRect(pane.view()->model()->index(row, 0)).center());
  };
  const auto selectedNames = [&] {
    QStringList list;
    for (const FileItemPtr& item : pane.selectedItems()) list << item->name;
    return list;
  };

  click("a.txt", Qt::NoModifier);
  EXPECT_EQ(selectedNames(), QStringList{"a.txt"});
  EXPECT_TRUE(pane.statusBar()->text().startsWith("1 selected")) << pane.statusBar()->text().toStdString();
  click("c.txt", Qt::ControlModifier);
  EXPECT_EQ(selectedNames(), (QStringList{"a.txt", "c.txt"}));
  click("a.txt", Qt::NoModifier);
  QTest::keyClick(icons, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(selectedNames(), (QStringList{"a.txt", "b.txt"}));

  // F2 on a clicked icon opens its name for editing.
  click("b.txt", Qt::NoModifier);
  QTest::keyClick(icons, Qt::Key_F2);
  ASSERT_TRUE(pane.view()->isEditingName());
  auto* editor = qobject_cast<QLineEdit*>(icons->indexWidget(pane.view()->model()->index(1, 0)));
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->selectedText(), "b");
  QTest::keyClick(editor, Qt::Key_Escape);
}
