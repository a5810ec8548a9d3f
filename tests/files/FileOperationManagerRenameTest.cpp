// Batch rename on real files: taken names, progress, failures, and undo and redo that alternate.
#include "FileOperationTestSupport.h"

using namespace korvale;
using namespace korvale::test;
using namespace korvale::test::fileops;

namespace {

class FileOperationManagerRenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    folder = makeFolder("names");
  }

  FileItemPtr item(const QString& name) {
    return FileItem::make(fileUrl(folder + "/" + name), name, false, std::nullopt, "Document", 1, std::nullopt,
                          std::nullopt);
  }

  struct Renamed {
    std::vector<std::pair<QString, double>> progress;
    QList<QStringList> completions;  // the names that kept their names, at the job's end
    int announced = 0;               // itemsRenamed since the job ended: undo and redo
  };

  // Starts a batch rename; the returned record keeps counting what follows (undo, redo).
  std::shared_ptr<Renamed> rename(const std::vector<FileOperationManager::RenamePair>& pairs, UndoManager* undo) {
    auto record = std::make_shared<Renamed>();
    const JobPtr job = FileOperationManager::shared().batchRename(pairs, undo);
    QObject::connect(job.get(), &Job::progressChanged, job.get(),
                     [record](const QString& m, double f) { record->progress.emplace_back(m, f); });
    QObject::connect(job.get(), &Job::finished, job.get(), [this, record](const JobResult& result) {
      record->completions << FileOperationManager::failedRenameNames(result);
      QObject::connect(&FileOperationManager::shared(), &FileOperationManager::itemsRenamed, &listener_,
                       [record] { ++record->announced; });
    });
    EXPECT_TRUE(waitUntil([&] { return !record->completions.isEmpty(); }));
    return record;
  }

  QObject listener_;
  QString folder;
};

TEST_F(FileOperationManagerRenameTest, ATakenNameGetsTheNextNumberBeforeItsExtension) {
  struct Case {
    QString newName;
    QStringList taken;
    QString expected;
  } cases[] = {
      {"Photo.jpg", {"Photo.jpg"}, "Photo 2.jpg"},
      {"Photo.jpg", {"Photo.jpg", "Photo 2.jpg"}, "Photo 3.jpg"},
      {"Notes", {"Notes"}, "Notes 2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
      {"free.txt", {}, "free.txt"},
      {"-dash \"quoted\"\nline.txt", {}, "-dash \"quoted\"\nline.txt"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    const QString old = QString("old%1.dat").arg(round++);
    writeFile(folder + "/" + old, old.toUtf8());
    for (const QString& t : c.taken) writeFile(folder + "/" + t, "taken");
    const auto r = rename({{item(old), c.newName}}, nullptr);
    EXPECT_EQ(r->completions, QList<QStringList>({{}}));
    EXPECT_EQ(readFile(folder + "/" + c.expected), old.toUtf8());
    EXPECT_FALSE(QFile::exists(folder + "/" + old));
    for (const QString& t : c.taken) EXPECT_EQ(readFile(folder + "/" + t), "taken");
    for (const QString& t : c.taken) QFile::remove(folder + "/" + t);
    QFile::remove(folder + "/" + c.expected);
  }
}

TEST_F(FileOperationManagerRenameTest, TwoItemsAskingForOneNameAndALetterCaseChange) {
  for (const char* name : {"a.txt", "b.txt", "photo.jpg"}) writeFile(folder + "/" + name, name);
  const auto r =
      rename({{item("a.txt"), "same.txt"}, {item("b.txt"), "same.txt"}, {item("photo.jpg"), "Photo.jpg"}}, nullptr);
  EXPECT_EQ(r->completions, QList<QStringList>({{}}));
  EXPECT_EQ(readFile(folder + "/same.txt"), "a.txt");
  EXPECT_EQ(readFile(folder + "/same 2.txt"), "b.txt");
  // Names differ by case on this volume: a plain rename.
  EXPECT_EQ(treeOf(folder), QStringList({"Photo.jpg", "same 2.txt", "same.txt"}));
  ASSERT_EQ(r->progress.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->progress[static_cast<size_t>(i)].first, QString("Renaming %1 of 3\u2026").arg(i + 1));
    EXPECT_DOUBLE_EQ(r->progress[static_cast<size_t>(i)].second, (i + 1) / 3.0);
  }
}

TEST_F(FileOperationManagerRenameTest, UnchangedNamesEndTheJobWithoutWorkAndWithNothingToUndo) {
  writeFile(folder + "/keep.txt", "k");
  UndoManager undo;
  const auto r = rename({{item("keep.txt"), "keep.txt"}}, &undo);
  EXPECT_EQ(r->completions, QList<QStringList>({{}}));
  EXPECT_TRUE(r->progress.empty());
  settle();
  EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOperationManagerRenameTest, FailuresAreListedByNameAndTheRestIsRenamed) {
  writeFile(folder + "/there.txt", "t");
  writeFile(folder + "/Sub/inner.txt", "i");
  // A name is never a path: "../escape" would leave the folder.
  const auto r =
      rename({{item("vanished.txt"), "new.txt"}, {item("there.txt"), "here.txt"}, {item("Sub"), "../escape"}}, nullptr);
  EXPECT_EQ(r->completions, QList<QStringList>({{"vanished.txt", "Sub"}}));
  EXPECT_EQ(treeOf(folder), QStringList({"Sub", "Sub/inner.txt", "here.txt"}));
  EXPECT_FALSE(QFile::exists(folder + "/../escape"));
  EXPECT_EQ(r->progress.size(), 3u);
}

TEST_F(FileOperationManagerRenameTest, UndoAndRedoAlternateAndEachIsAnnounced) {
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) writeFile(folder + "/" + name, name);
  UndoManager undo;
  const auto r =
      rename({{item("one.txt"), "1.txt"}, {item("two.txt"), "2.txt"}, {item("three.txt"), "three.txt"}}, &undo);
  const QStringList renamed = {"1.txt", "2.txt", "three.txt"};
  const QStringList original = {"one.txt", "three.txt", "two.txt"};
  EXPECT_EQ(treeOf(folder), renamed);
  settle();
  EXPECT_EQ(undo.undoActionName(), "Rename 3 Items");

  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    const bool undoing = step % 2 == 0;
    const int calls = r->announced;
    if (undoing)
      undo.undo();
    else
      undo.redo();
    // The moves run in the background; the announcement follows them.
    ASSERT_TRUE(waitUntil([&] { return r->announced == calls + 1; }));
    EXPECT_EQ(r->completions.size(), 1);
    EXPECT_EQ(treeOf(folder), undoing ? original : renamed);
    EXPECT_EQ(undo.canRedo(), undoing);
    EXPECT_EQ(undo.canUndo(), !undoing);
    EXPECT_EQ(undoing ? undo.redoActionName() : undo.undoActionName(), "Rename 3 Items");
  }
}

// Names that the batch itself frees and takes again: undo puts every item back under its own
// name, with its own content, and redo gives the batch's result again.
TEST_F(FileOperationManagerRenameTest, UndoOfASwapOrAChainPutsEveryItemBack) {
  struct Case {
    const char* what;
    std::vector<std::pair<QString, QString>> renames;
    QStringList renamed;  // name=content after the batch
  };
  const Case cases[] = {
      {"a swap", {{"a", "b"}, {"b", "a"}}, {"a=b", "b 2=a"}},
      {"a chain", {{"b", "c"}, {"a", "b"}}, {"b=a", "c=b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder).removeRecursively();
    for (const char* name : {"a", "b"}) writeFile(folder + "/" + name, name);
    const auto contents = [this] {
      QStringList named;
      for (const QString& name : treeOf(folder)) named << name + "=" + QString::fromUtf8(readFile(folder + "/" + name));
      return named;
    };
    UndoManager undo;
    std::vector<FileOperationManager::RenamePair> pairs;
    for (const auto& [from, to] : c.renames) pairs.emplace_back(item(from), to);
    const auto r = rename(pairs, &undo);
    EXPECT_EQ(contents(), c.renamed);
    settle();
    for (int step = 0; step < 2; ++step) {
      const int calls = r->announced;
      step == 0 ? undo.undo() : undo.redo();
      ASSERT_TRUE(waitUntil([&] { return r->announced == calls + 1; }));
      EXPECT_EQ(contents(), step == 0 ? QStringList({"a=a", "b=b"}) : c.renamed);
    }
  }
}

TEST_F(FileOperationManagerRenameTest, WithoutAnUndoManagerNothingIsUndoable) {
  writeFile(folder + "/stack.txt", "s");
  UndoManager unrelated;
  const auto r = rename({{item("stack.txt"), "shelf.txt"}}, nullptr);
  EXPECT_EQ(readFile(folder + "/shelf.txt"), "s");
  settle();
  EXPECT_FALSE(unrelated.canUndo());
  EXPECT_EQ(r->completions.size(), 1);
}

}  // namespace
