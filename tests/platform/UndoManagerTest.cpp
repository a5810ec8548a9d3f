#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/UndoManager.h"
#include "support/TestPrinters.h"

using korvale::UndoManager;

namespace {

// A document whose changes undo themselves the way the panes do: each change registers its inverse.
struct Document {
  explicit Document(UndoManager* manager) : undo(manager) {}
  UndoManager* undo;
  QObject owner;
  QStringList items;

  void add(const QString& item) {
    items << item;
    undo->registerUndo(&owner, [this, item] { remove(item); });
  }
  void remove(const QString& item) {
    items.removeOne(item);
    undo->registerUndo(&owner, [this, item] { add(item); });
  }
};

}  // namespace

TEST(UndoManager, AGroupIsUndoneWholeInReverseOrderAndRedoneWithItsName) {
  UndoManager undo;
  QStringList log;
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] { log << "first"; });
  undo.beginUndoGrouping();  // nested groups join their parent
  undo.registerUndo(nullptr, [&] { log << "second"; });
  undo.setActionName("Rename 2 Items");
  undo.endUndoGrouping();
  undo.registerUndo(nullptr, [&] { log << "third"; });
  undo.endUndoGrouping();

  ASSERT_TRUE(undo.canUndo());
  EXPECT_EQ(undo.undoActionName(), "Rename 2 Items");
  undo.undo();
  EXPECT_EQ(log, (QStringList{"third", "second", "first"}));
  EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, RedoIsWhatTheUndoRegisteredAndRedoRegistersTheUndoAgain) {
  UndoManager undo;
  Document doc(&undo);
  undo.beginUndoGrouping();
  doc.add("a");
  doc.add("b");
  undo.setActionName("Paste");
  undo.endUndoGrouping();

  undo.undo();
  EXPECT_TRUE(doc.items.isEmpty());
  ASSERT_TRUE(undo.canRedo());
  EXPECT_EQ(undo.redoActionName(), "Paste");
  EXPECT_FALSE(undo.canUndo());

  undo.redo();
  EXPECT_EQ(doc.items, (QStringList{"a", "b"}));
  EXPECT_EQ(undo.undoActionName(), "Paste");
  EXPECT_FALSE(undo.canRedo());

  undo.undo();
  EXPECT_TRUE(doc.items.isEmpty());
  // A new change forgets what could be redone.
  doc.add("c");
  EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, KeepsOnlyTheNewestLevels) {
  UndoManager undo;
  undo.setLevelsOfUndo(3);
  QStringList log;
  for (const QString name : {"1", "2", "3", "4", "5"}) {
    undo.registerUndo(nullptr, [&log, name] { log << name; });
    undo.setActionName(name);
  }
  int steps = 0;
  while (undo.canUndo()) {
    undo.undo();
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(log, (QStringList{"5", "4", "3"}));
}

TEST(UndoManager, ExplicitGroupsThatOverlapKeepTheirOwnActions) {
  UndoManager undo;
  QStringList log;
  // A paste begins, a move begins before it ends, the paste ends, the move ends later.
  auto paste = undo.beginGroup("Paste");
  undo.registerUndo(paste, nullptr, [&] { log << "paste 1"; });
  auto move = undo.beginGroup("Move");
  undo.registerUndo(move, nullptr, [&] { log << "move 1"; });
  undo.registerUndo(paste, nullptr, [&] { log << "paste 2"; });
  // A classic group open meanwhile does not catch explicit registrations, nor the reverse.
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] { log << "typing"; });
  undo.endUndoGrouping();
  undo.endGroup(paste);
  undo.registerUndo(move, nullptr, [&] { log << "move 2"; });
  undo.endGroup(move);

  EXPECT_EQ(undo.undoActionName(), "Move");
  undo.undo();
  EXPECT_EQ(log, (QStringList{"move 2", "move 1"}));
  log.clear();
  EXPECT_EQ(undo.undoActionName(), "Paste");
  undo.undo();
  EXPECT_EQ(log, (QStringList{"paste 2", "paste 1"}));
  log.clear();
  undo.undo();
  EXPECT_EQ(log, (QStringList{"typing"}));
  EXPECT_FALSE(undo.canUndo());

  // An explicit group with nothing in it leaves no step; registering after its end makes a step of its own.
  auto empty = undo.beginGroup("Nothing");
  undo.endGroup(empty);
  EXPECT_FALSE(undo.canUndo());
  undo.registerUndo(empty, nullptr, [&] { log << "late"; });
  EXPECT_TRUE(undo.canUndo());
}

TEST(UndoManager, FollowUpsOfAnAsyncUndoLandOnTheRightStackWithoutClearingRedo) {
  using Stack = UndoManager::Stack;
  UndoManager undo;
  // Undoing "A" or "B" starts work that ends later; the closure notes where its follow-up belongs.
  std::optional<Stack> seenA, seenB, seenRedoA;
  undo.pushAction(Stack::Undo, "A", nullptr, [&] { seenA = undo.stackForRegistration(); });
  undo.pushAction(Stack::Undo, "B", nullptr, [&] { seenB = undo.stackForRegistration(); });
  undo.undo();
  undo.undo();
  EXPECT_EQ(seenB, Stack::Redo);
  EXPECT_EQ(seenA, Stack::Redo);
  EXPECT_FALSE(undo.canRedo());
  EXPECT_EQ(undo.stackForRegistration(), Stack::Undo);

  // The work ends: its redo steps arrive after undo() returned.
  undo.pushAction(*seenB, "B", nullptr, [] {});
  undo.pushAction(*seenA, "A", nullptr, [&] { seenRedoA = undo.stackForRegistration(); });
  EXPECT_EQ(undo.redoActionName(), "A");
  EXPECT_FALSE(undo.canUndo());

  undo.redo();
  EXPECT_EQ(seenRedoA, Stack::Undo);
  // The redone work's own follow-up is an undo step and leaves "B" redoable.
  undo.pushAction(*seenRedoA, "A", nullptr, [] {});
  EXPECT_EQ(undo.undoActionName(), "A");
  EXPECT_EQ(undo.redoActionName(), "B");

  // A new change by the user does forget it.
  undo.registerUndo(nullptr, [] {});
  EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, ActionsOfADestroyedTargetAreSkipped) {
  UndoManager undo;
  QStringList log;
  auto gone = std::make_unique<QObject>();
  QObject kept;
  undo.beginUndoGrouping();
  undo.registerUndo(&kept, [&] { log << "kept"; });
  undo.registerUndo(gone.get(), [&] { log << "gone"; });
  undo.endUndoGrouping();
  gone.reset();
  undo.undo();
  EXPECT_EQ(log, (QStringList{"kept"}));

  // Removing a target's actions drops groups left empty.
  QObject other;
  undo.registerUndo(&other, [] {});
  undo.registerUndo(&kept, [] {});
  undo.registerUndo(&other, [] {});
  undo.removeAllActions(&other);
  int steps = 0;
  while (undo.canUndo()) {
    undo.undo();
    ++steps;
  }
  EXPECT_EQ(steps, 1);
}

TEST(UndoManager, UndoClosesAClassicGroupLeftOpen) {
  UndoManager undo;
  QStringList log;
  undo.registerUndo(nullptr, [&] { log << "earlier"; });
  undo.beginUndoGrouping();
  undo.registerUndo(nullptr, [&] { log << "open"; });
  undo.undo();
  EXPECT_EQ(log, (QStringList{"open"}));
  EXPECT_EQ(undo.groupingLevel(), 0);
  undo.undo();
  EXPECT_EQ(log, (QStringList{"open", "earlier"}));
}
