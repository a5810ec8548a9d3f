// What a pane lists, without the pane: sequences of loads, reloads, searches and sorts, and changes on
// disk of the folder shown, as the model's signals tell them to the views.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "browser/FolderModel.h"
#include "files/model/DirectoryMonitor.h"
#include "platform/Dispatch.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::privateHome;
using test::waitUntil;
using test::writeFile;

class FolderModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = privateHome() + "/listed";
    QDir().mkpath(root + "/sub");
    writeFile(root + "/a.txt", "a");
    writeFile(root + "/B.txt", QByteArray(300, 'b'));
    writeFile(root + "/c10.txt", QByteArray(20, 'c'));
    writeFile(root + "/c9.txt", QByteArray(50, 'c'));
  }

  static QStringList names(const FolderModel& model) {
    QStringList list;
    for (const FileItemPtr& item : model.items()) list << item->name;
    return list;
  }
  // Loads the folder into the model and waits until it is shown.
  void load(FolderModel& model, const QString& path) {
    QSignalSpy loaded(&model, &FolderModel::loaded);
    model.load(Url::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }
  // The folder as a new listing shows it now, in the model's order: where every row should be.
  QStringList listedAfresh(const FolderModel& shown) {
    FolderModel fresh;
    fresh.setSortDescriptor(shown.sortDescriptor());
    load(fresh, root);
    return names(fresh);
  }

  QString root;
};

// Each step, and what the model says of it: a new list is a model reset followed by itemsChanged;
// loaded comes at the end of loads and reloads only.
TEST_F(FolderModelTest, LoadsReloadsSearchesAndSortsSignalAsTheViewsNeed) {
  FolderModel model;
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&model, &FolderModel::itemsChanged);
  QSignalSpy loaded(&model, &FolderModel::loaded);
  QSignalSpy loading(&model, &FolderModel::loadingChanged);
  QSignalSpy finished(&model, &FolderModel::searchFinished);
  SearchOptions flat;
  flat.includeSubdirectories = false;

  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<bool()> done;
    QStringList expected;
    bool endsLoad;
  };
  const std::vector<Step> steps = {
      {"load",
       [&] { model.load(Url::fromLocalFile(root)); },
       [&] { return loaded.count() > 0; },
       {"sub", "a.txt", "B.txt", "c9.txt", "c10.txt"},
       true},
      {"largest first",
       [&] { model.setSortKey(FolderModel::SortKey::size); },
       [] { return true; },
       {"sub", "B.txt", "c9.txt", "c10.txt", "a.txt"},
       false},
      {"search", [&] { model.search("c", flat); }, [&] { return finished.count() > 0; }, {"c9.txt", "c10.txt"}, false},
      {"search ended",
       [&] { model.search(QString(), flat); },
       [] { return true; },
       {"sub", "B.txt", "c9.txt", "c10.txt", "a.txt"},
       false},
      {"names Z to A",
       [&] {
         model.setSortDescriptor(SortDescriptor{ItemSorter::nameKey, false});
       },
       [] { return true; },
       {"sub", "c10.txt", "c9.txt", "B.txt", "a.txt"},
       false},
      {"reload",
       [&] { model.reload(); },
       [&] { return loaded.count() > 0; },
       {"sub", "c10.txt", "c9.txt", "B.txt", "a.txt"},
       true},
      {"cleared", [&] { model.clear(); }, [] { return true; }, {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    resets.clear();
    changed.clear();
    loaded.clear();
    loading.clear();
    finished.clear();
    step.act();
    ASSERT_TRUE(waitUntil(step.done));
    EXPECT_EQ(names(model), step.expected);
    EXPECT_EQ(model.rowCount(), step.expected.size());
    ASSERT_GE(resets.count(), 1);
    EXPECT_EQ(changed.count(), resets.count());
    EXPECT_EQ(loaded.count(), step.endsLoad ? 1 : 0);
    // A load says it started and ended; nothing else touches the loading state.
    EXPECT_EQ(loading.count(), step.endsLoad ? 2 : 0);
    EXPECT_FALSE(model.isLoading());
  }
}

// A few entries changed on disk update only their rows, where a new listing would put them; the
// views keep everything else as it is.
TEST_F(FolderModelTest, AFewEntriesChangedOnDiskUpdateOnlyTheirRows) {
  struct Change {
    const char* what;
    std::optional<SortDescriptor> order;
    std::function<void()> make;
    const char* signal;  // the one kind of row change expected
  };
  // Both times, as touch sets them: a change of the modification time alone is a write, which the
  // watcher leaves to the close that ends it.
  const auto touchOld = [this](const QString& name, int daysAgo) {
    const time_t when = time(nullptr) - daysAgo * 86400;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root + "/" + name).constData(), times, 0), 0);
  };
  const SortDescriptor newestFirst{ItemSorter::dateModifiedKey, false};
  const std::vector<Change> changes = {
      {"a file made", std::nullopt, [&] { writeFile(root + "/c100.txt", "x"); }, "inserted"},
      {"a folder made", std::nullopt, [&] { QDir(root).mkdir("Archive"); }, "inserted"},
      {"a file written", std::nullopt, [&] { writeFile(root + "/B.txt", "shorter"); }, "changed"},
      {"a file removed", std::nullopt, [&] { QFile::remove(root + "/c9.txt"); }, "removed"},
      // Its rights changed: the same entry, read again.
      {"a file's rights", std::nullopt, [&] { QFile::setPermissions(root + "/a.txt", QFile::ReadOwner); }, "changed"},
      {"an old file touched, newest first", newestFirst, [&] { touchOld("c10.txt", 0); }, "moved"},
      {"a file made, newest first", newestFirst, [&] { writeFile(root + "/new.txt", "x"); }, "inserted"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Old dates, so that an entry touched now is the newest.
    for (const QString& name : QDir(root).entryList(QDir::Files)) touchOld(name, 3);
    FolderModel model;
    model.setSortDescriptor(change.order);
    load(model, root);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy loaded(&model, &FolderModel::loaded);
    change.make();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), qstrcmp(change.signal, "inserted") == 0 ? 1 : 0);
    EXPECT_EQ(removed.count(), qstrcmp(change.signal, "removed") == 0 ? 1 : 0);
    EXPECT_EQ(moved.count(), qstrcmp(change.signal, "moved") == 0 ? 1 : 0);
    EXPECT_GE(dataChanged.count(), qstrcmp(change.signal, "changed") == 0 || qstrcmp(change.signal, "moved") == 0);
    EXPECT_EQ(names(model), listedAfresh(model));
    // What the views ask of every row moves with the rows.
    for (int row = 0; row < model.rowCount(); ++row)
      EXPECT_EQ(model.rowTraits(row), FolderModel::traitsOf(*model.items()[size_t(row)])) << row;
  }
  QFile::setPermissions(root + "/a.txt", QFile::ReadOwner | QFile::WriteOwner);
}

// A folder that changed entry does not lose the entries opened under it: it keeps its record.
TEST_F(FolderModelTest, AFolderChangedOnDiskKeepsItsRecordAndItsListedEntries) {
  FolderModel model;
  load(model, root);
  const FileItemPtr sub = model.items().front();
  ASSERT_EQ(sub->name, QStringLiteral("sub"));
  sub->children = FileItemList{};
  QSignalSpy loaded(&model, &FolderModel::loaded);
  ASSERT_TRUE(QFile::setPermissions(root + "/sub", QFile::ReadOwner | QFile::ExeOwner));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(model.items().front(), sub);
  EXPECT_TRUE(sub->children.has_value());
  QFile::setPermissions(root + "/sub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// More entries at once than rows are updated one by one: the folder is listed again, once, whole.
TEST_F(FolderModelTest, ABurstOfChangesListsTheFolderOnceWhole) {
  FolderModel model;
  load(model, root);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy loaded(&model, &FolderModel::loaded);
  const int count = int(FolderModel::kMostEntriesUpdatedInPlace) + 20;
  // Made before the events are read: they arrive together.
  for (int i = 0; i < count; ++i) writeFile(root + QStringLiteral("/burst %1.txt").arg(i), "x");
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(model.items().size(), size_t(count) + 5);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(names(model), listedAfresh(model));
}

// While held (a name is edited), a new listing of the folder shown waits; changed entries do not.
TEST_F(FolderModelTest, AHeldModelShowsChangedEntriesButNotANewListingUntilReleased) {
  FolderModel model;
  load(model, root);
  model.setListingsHeld(true);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy loaded(&model, &FolderModel::loaded);
  writeFile(root + "/while held.txt", "x");
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(names(model), (QStringList{"sub", "a.txt", "B.txt", "c9.txt", "c10.txt", "while held.txt"}));
  model.setSortKey(FolderModel::SortKey::size);
  model.reload();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 1; }));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(names(model), (QStringList{"sub", "a.txt", "B.txt", "c9.txt", "c10.txt", "while held.txt"}));
  model.setListingsHeld(false);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(names(model), (QStringList{"sub", "B.txt", "c9.txt", "c10.txt", "a.txt", "while held.txt"}));
}

// The folder's watch is added off the GUI thread and the folder is listed once it is in force: a
// change made as the folder is chosen is shown, whether it comes before the listing or after it,
// and a folder left while its watch is being added is neither listed nor followed.
TEST_F(FolderModelTest, ChangesAsTheFolderIsChosenAreShownAndAFolderLeftMeanwhileIsNot) {
  // However the test ends, a worker held in the hook is let go and the hook removed: a wait that
  // failed under load is reported as such, not turned into a worker spinning on this test's
  // variables under the tests that follow.
  auto stage = std::make_shared<std::atomic<int>>(0);  // 1: the kernel answered; 2: the folder is left
  const auto releaseHook = qScopeGuard([stage] {
    *stage = 2;
    waitForBackgroundWork(5000);
    DirectoryMonitor::setAddedInBackgroundHookForTesting({});
  });
  FolderModel model;
  QSignalSpy loaded(&model, &FolderModel::loaded);
  DirectoryMonitor::setAddedInBackgroundHookForTesting(
      [early = root + "/as the watch began.txt"] { writeFile(early, "w"); });
  model.load(Url::fromLocalFile(root));
  writeFile(root + "/right after.txt", "r");
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  DirectoryMonitor::setAddedInBackgroundHookForTesting({});
  writeFile(root + "/once shown.txt", "s");
  EXPECT_TRUE(waitUntil([&] {
    const QStringList shown = names(model);
    return shown.contains("as the watch began.txt") && shown.contains("right after.txt") &&
           shown.contains("once shown.txt");
  }));
  EXPECT_EQ(names(model), listedAfresh(model));

  DirectoryMonitor::setAddedInBackgroundHookForTesting([stage] {
    int expected = 0;
    if (!stage->compare_exchange_strong(expected, 1)) return;
    while (*stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  model.load(Url::fromLocalFile(root + "/sub"));
  ASSERT_TRUE(waitUntil([&] { return *stage == 1; }));
  model.clear();
  *stage = 2;
  ASSERT_TRUE(waitForBackgroundWork(5000));
  DirectoryMonitor::setAddedInBackgroundHookForTesting({});
  const int loads = int(loaded.count());
  writeFile(root + "/sub/after leaving.txt", "l");
  waitUntil([] { return false; }, 200);
  EXPECT_TRUE(model.items().empty());
  EXPECT_FALSE(model.isLoading());
  EXPECT_EQ(loaded.count(), loads);
}

}  // namespace
}  // namespace korvale
