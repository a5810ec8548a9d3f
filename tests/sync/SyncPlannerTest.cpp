#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <string_view>
#include <type_traits>

#include "support/TestSupport.h"
#include "sync/SyncPaths.h"
#include "sync/SyncPlanner.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kBase = 1700000000000;

SyncFSEntry file(qint64 size, qint64 mtimeMs = kBase, const QString& native = {}) {
  SyncFSEntry e;
  e.size = size;
  e.mtimeMs = mtimeMs;
  e.nativeID = native;
  return e;
}

// A server's listing to the minute.
SyncFSEntry coarse(qint64 size, qint64 mtimeMs) {
  SyncFSEntry e = file(size, mtimeMs);
  e.mtimeResolutionMs = 60000;
  return e;
}

SyncFSEntry folder() {
  SyncFSEntry e;
  e.isDir = true;
  e.mtimeMs = kBase;
  return e;
}

SyncScan scanOf(std::initializer_list<std::pair<QString, SyncFSEntry>> items) {
  SyncScan scan;
  for (const auto& [path, entry] : items) {
    SyncFSEntry e = entry;
    if (e.nativeID.isEmpty()) e.nativeID = u"/side/"_s + path;
    e.isHidden = SyncPaths::lastComponent(path).startsWith(u'.');
    scan.add(path, e);
  }
  scan.finish();
  return scan;
}

QStringList paths(const std::vector<SyncEntry>& entries) {
  QStringList list;
  for (const SyncEntry& e : entries) list << e.relativePath;
  return list;
}

}  // namespace

TEST(SyncPlanner, DecidesEveryCaseOfTheTable) {
  using M = SyncMode;
  using A = SyncAction;
  const SyncFSEntry small = file(10);
  const struct Case {
    const char* what;
    std::optional<SyncFSEntry> left, right;
    M mode;
    A expected;
  } cases[] = {
      {"left only, mirror to right", small, std::nullopt, M::mirrorLeftToRight, A::copyLeftToRight},
      {"left only, mirror to left", small, std::nullopt, M::mirrorRightToLeft, A::deleteOnLeft},
      {"left only, sync", small, std::nullopt, M::synchronize, A::copyLeftToRight},
      {"left only, update", small, std::nullopt, M::updateOnly, A::copyLeftToRight},
      {"right only, mirror to right", std::nullopt, small, M::mirrorLeftToRight, A::deleteOnRight},
      {"right only, mirror to left", std::nullopt, small, M::mirrorRightToLeft, A::copyRightToLeft},
      {"right only, sync", std::nullopt, small, M::synchronize, A::copyRightToLeft},
      {"right only, update", std::nullopt, small, M::updateOnly, A::copyRightToLeft},
      {"1.9 s apart, same size", file(10, kBase), file(10, kBase + 1900), M::synchronize, A::skip},
      {"same time, other size", file(10), file(11), M::synchronize, A::conflict},
      {"2.0 s apart, right later", file(10, kBase), file(10, kBase + 2000), M::synchronize, A::copyRightToLeft},
      {"2.0 s apart, left later", file(10, kBase + 2000), file(10, kBase), M::updateOnly, A::copyLeftToRight},
      {"1.9 s apart, same size, mirror", file(10, kBase), file(10, kBase + 1900), M::mirrorLeftToRight, A::skip},
      // A mirror never writes to its source, whichever copy is newer or larger.
      {"right 10 s later, mirror to right", file(10, kBase), file(10, kBase + 10000), M::mirrorLeftToRight,
       A::copyLeftToRight},
      {"left 10 s later, mirror to left", file(10, kBase + 10000), file(10, kBase), M::mirrorRightToLeft,
       A::copyRightToLeft},
      {"same time, other size, mirror", file(10), file(11), M::mirrorRightToLeft, A::copyRightToLeft},
      // A time to the minute stands for the whole minute: a file written within it is no newer.
      {"40 s into the listed minute", file(10, kBase + 40000), coarse(10, kBase), M::synchronize, A::skip},
      {"65 s after the listed minute began", file(10, kBase + 65000), coarse(10, kBase), M::synchronize,
       A::copyLeftToRight},
      {"a minute listed after the file", file(10, kBase), coarse(10, kBase + 60000), M::synchronize,
       A::copyRightToLeft},
      // Folders: two are in step; a folder never gives way to a file or the other way round.
      {"two folders", folder(), folder(), M::synchronize, A::skip},
      {"two folders, mirror", folder(), folder(), M::mirrorLeftToRight, A::skip},
      {"folder against a newer file", folder(), file(10, kBase + 60000), M::synchronize, A::conflict},
      {"file against a folder, mirror", file(10, kBase + 60000), folder(), M::mirrorLeftToRight, A::conflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SyncPlanner::decideAction(c.left ? &*c.left : nullptr, c.right ? &*c.right : nullptr, c.mode),
              c.expected);
  }
}

TEST(SyncPlanner, PlansThePathsInCodePointOrderWithBothSides) {
  const SyncScan left = scanOf({{u"a.txt"_s, file(1)}, {u"a"_s, folder()}, {u"a/x"_s, file(2)}});
  const SyncScan right = scanOf({{u"B.txt"_s, file(3)}, {u"a-b"_s, file(4)}, {u"a"_s, folder()}});
  const std::vector<SyncEntry> plan = SyncPlanner::plan(left, right, SyncMode::synchronize, SyncRules());
  EXPECT_EQ(paths(plan), (QStringList{u"B.txt"_s, u"a"_s, u"a-b"_s, u"a.txt"_s, u"a/x"_s}));
  const SyncEntry& x = plan[4];
  EXPECT_EQ(x.action, SyncAction::copyLeftToRight);
  EXPECT_EQ(x.leftSize(), 2);
  EXPECT_FALSE(x.rightSize().has_value());
  EXPECT_EQ(x.leftNativeID(), u"/side/a/x"_s);
  EXPECT_EQ(x.leftModDate(), QDateTime::fromMSecsSinceEpoch(kBase, Qt::UTC));
  EXPECT_EQ(x.status(), SyncEntryStatus{});
  EXPECT_TRUE(plan[1].isDirectory);
  EXPECT_EQ(plan[1].action, SyncAction::skip);
  EXPECT_NE(plan[0].id, plan[1].id);
  // A character beyond the first plane sorts after every one inside it (code points, not UTF-16).
  const SyncScan wide = scanOf({{u"\U0001F600"_s, file(1)}, {u"\uFFFD"_s, file(1)}});
  EXPECT_EQ(paths(SyncPlanner::plan(wide, SyncScan(), SyncMode::synchronize, SyncRules())),
            (QStringList{u"\uFFFD"_s, u"\U0001F600"_s}));
  EXPECT_TRUE(SyncPlanner::plan(SyncScan(), SyncScan(), SyncMode::synchronize, SyncRules()).empty());
}

TEST(SyncPlanner, FiltersByPatternHiddenFlagAndSize) {
  const SyncScan left = scanOf({{u"node_modules"_s, folder()},
                                {u"node_modules/index.js"_s, file(5)},
                                {u"x.tmp"_s, file(1)},
                                {u"y.TMP"_s, file(1)},
                                {u"big"_s, file(100)},
                                {u"bigger"_s, file(100)},
                                {u".env"_s, file(1)}});
  SyncScan right = scanOf({{u"bigger"_s, file(101)}, {u"only-right"_s, file(1)}});
  right.find(u"only-right"_s)->isHidden = true;  // judged by its own side
  SyncRules rules;
  rules.excludePatterns = {u"node_modules"_s, u"*.tmp"_s};
  rules.maxFileSizeBytes = 100;
  rules.excludeHiddenFiles = true;
  EXPECT_EQ(paths(SyncPlanner::plan(left, right, SyncMode::synchronize, rules)), (QStringList{u"big"_s, u"y.TMP"_s}));
}

TEST(SyncPlanner, AMirrorKeepsAFolderThatHoldsALeftOutItem) {
  const SyncScan left = scanOf({{u"a.txt"_s, file(1)}});
  const SyncScan right = scanOf({{u"old"_s, folder()},
                                 {u"old/go.txt"_s, file(1)},
                                 {u"old/deep"_s, folder()},
                                 {u"old/deep/x.tmp"_s, file(1)},
                                 {u"sized"_s, folder()},
                                 {u"sized/huge.bin"_s, file(500)},
                                 {u"gone"_s, folder()},
                                 {u"gone/g.txt"_s, file(1)}});
  SyncRules rules;
  rules.excludePatterns = {u"*.tmp"_s};
  rules.maxFileSizeBytes = 100;
  QStringList actions;
  for (const SyncEntry& e : SyncPlanner::plan(left, right, SyncMode::mirrorLeftToRight, rules))
    actions << e.relativePath + u' ' + rawValue(e.action);
  EXPECT_EQ(actions, (QStringList{u"a.txt copyLeftToRight"_s, u"gone deleteOnRight"_s, u"gone/g.txt deleteOnRight"_s,
                                  u"old skip"_s, u"old/deep skip"_s, u"old/go.txt deleteOnRight"_s, u"sized skip"_s}));
}

// A folder goes only once it is empty, so one that holds an item the run cannot sync (a name the
// scan could not use, names a server's listing left out, two spellings the other side takes for one,
// a name a drive holds twice) is kept, rather than planned for a deletion that could only fail.
TEST(SyncPlanner, AMirrorKeepsAFolderThatHoldsAnItemItCannotSync) {
  const QString decomposed = u"Cafe\u0301"_s;
  const struct Case {
    const char* what;
    QString folder;
    std::vector<std::pair<QString, SyncFSEntry>> inside;
    std::optional<SyncRejectedItem> rejected;
    bool ignoreCase;
    QString expected;  // the folder's row
  } cases[] = {
      {"a name the scan could not use",
       u"old"_s,
       {},
       SyncRejectedItem{u"old/bad?name"_s, u"unusable"_s},
       false,
       u"old skip"_s},
      {"names the server's listing of the folder left out",
       u"old"_s,
       {},
       SyncRejectedItem{u"old"_s, u"1 item"_s},
       false,
       u"old skip"_s},
      {"two spellings the other side takes for one",
       u"old"_s,
       {{u"old/Notes.txt"_s, file(1)}, {u"old/notes.txt"_s, file(2)}},
       std::nullopt,
       true,
       u"old skip"_s},
      {"a name held twice in a folder of letters other than its key's",
       u"Old"_s,
       {},
       SyncRejectedItem{u"Old/x.txt"_s, u"two files"_s, true},
       true,
       u"Old skip"_s},
      {"a name held twice in a folder written decomposed",
       decomposed,
       {},
       SyncRejectedItem{decomposed + u"/x.txt"_s, u"two files"_s, true},
       false,
       decomposed + u" skip"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncScan left = scanOf({{u"a.txt"_s, file(1)}});
    SyncScan right;
    for (auto [path, entry] : c.inside) {
      entry.nativeID = u"/side/"_s + path;
      right.add(path, entry);
    }
    SyncFSEntry holder = folder();
    holder.nativeID = u"/side/"_s + c.folder;
    right.add(c.folder, holder);
    right.finish();
    if (c.rejected) right.rejected.push_back(*c.rejected);
    if (c.ignoreCase) {
      left.ignoreCase();
      right.ignoreCase();
    }
    QStringList rows;
    for (const SyncEntry& e : SyncPlanner::plan(left, right, SyncMode::mirrorLeftToRight, SyncRules()))
      if (e.relativePath == c.folder && e.isDirectory) rows << e.relativePath + u' ' + rawValue(e.action);
    EXPECT_EQ(rows, QStringList{c.expected});
  }
}

// Toward a side that takes names without letter case, two spellings of one name are a conflict
// the user is told of, unless the rules leave them out: a folder the user excluded stays silent.
TEST(SyncPlanner, ACaseClashIsToldOnlyWhereTheRulesTakeItIn) {
  const struct {
    QStringList excluded;
    QStringList actions;
  } cases[] = {
      {{}, {u"deps copyLeftToRight"_s, u"deps/Notes.txt conflict"_s}},
      {{u"deps"_s}, {}},
      {{u"*.txt"_s}, {u"deps copyLeftToRight"_s}},
  };
  for (const auto& c : cases) {
    SyncScan left = scanOf({{u"deps"_s, folder()}, {u"deps/Notes.txt"_s, file(1)}, {u"deps/notes.txt"_s, file(2)}});
    SyncScan right = scanOf({});
    left.ignoreCase();
    right.ignoreCase();
    SyncRules rules;
    rules.excludePatterns = c.excluded;
    QStringList actions;
    for (const SyncEntry& e : SyncPlanner::plan(left, right, SyncMode::mirrorLeftToRight, rules))
      actions << e.relativePath + u' ' + rawValue(e.action);
    EXPECT_EQ(actions, c.actions) << c.excluded.join(u',').toStdString();
  }
}

TEST(SyncPlanner, PairsNamesThatDifferOnlyInCompositionAndWritesOverTheExistingOne) {
  const QString composed = u"Caf\u00e9"_s;
  const QString decomposed = u"Cafe\u0301"_s;
  const SyncScan left = scanOf({{composed, folder()}, {composed + u"/menu.txt"_s, file(5, kBase + 10000)}});
  const SyncScan right =
      scanOf({{decomposed, folder()}, {decomposed + u"/menu.txt"_s, file(5)}, {decomposed + u"/new.txt"_s, file(1)}});
  const std::vector<SyncEntry> plan = SyncPlanner::plan(left, right, SyncMode::synchronize, SyncRules());
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].action, SyncAction::skip);
  EXPECT_EQ(plan[1].action, SyncAction::copyLeftToRight);
  EXPECT_EQ(plan[1].rightPath(), decomposed + u"/menu.txt"_s);  // onto the right's own file
  EXPECT_EQ(plan[1].leftPath(), composed + u"/menu.txt"_s);
  EXPECT_EQ(plan[2].action, SyncAction::copyRightToLeft);
  EXPECT_EQ(plan[2].leftPath(), composed + u"/new.txt"_s);  // into the left's own folder
}

TEST(SyncPlanner, ItemsAScanCouldNotUseComeAsEntriesThatFail) {
  SyncScan left = scanOf({{u"ok.txt"_s, file(1)}});
  left.rejected.push_back({u"bad?name"_s, u"The server gave the name “bad?name”."_s});
  const std::vector<SyncEntry> plan = SyncPlanner::plan(left, SyncScan(), SyncMode::mirrorLeftToRight, SyncRules());
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].relativePath, u"bad?name"_s);
  EXPECT_EQ(plan[0].action, SyncAction::conflict);
  EXPECT_FALSE(plan[0].problem().isEmpty());
  EXPECT_FALSE(plan[0].leftNativeID() || plan[0].rightNativeID());
}

// The unusable items of both sides take their places among the paths: before, between and after
// them, and after a path of the same text.
TEST(SyncPlanner, ItemsAScanCouldNotUseTakeTheirPlacesInThePathOrder) {
  SyncScan left = scanOf({{u"b"_s, file(1)}, {u"d"_s, file(1)}});
  SyncScan right = scanOf({{u"d"_s, file(1)}, {u"f"_s, file(1)}});
  left.rejected.push_back({u"z"_s, u"unusable"_s});
  left.rejected.push_back({u"a"_s, u"unusable"_s});
  right.rejected.push_back({u"d"_s, u"unusable"_s});
  right.rejected.push_back({u"c"_s, u"unusable"_s});
  const std::vector<SyncEntry> plan = SyncPlanner::plan(left, right, SyncMode::synchronize, SyncRules());
  EXPECT_EQ(paths(plan), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"d"_s, u"f"_s, u"z"_s}));
  const auto failing = [&](size_t index) { return !plan[index].problem().isEmpty(); };
  EXPECT_TRUE(failing(0) && !failing(1) && failing(2) && !failing(3) && failing(4) && !failing(5) && failing(6));
  const std::vector<SyncEntry> onlyRejected = SyncPlanner::plan(SyncScan(), right, SyncMode::synchronize, SyncRules());
  EXPECT_EQ(paths(onlyRejected), (QStringList{u"c"_s, u"d"_s, u"d"_s, u"f"_s}));
}

// What a scan holds of an item is packed tight (a scan of a million items holds two million): each
// flag is kept apart from the others, and a time as coarse as a day (a listing that shows dates
// only) keeps its span.
TEST(SyncPlanner, AnItemsFlagsAndACoarseTimeAreKept) {
  const std::pair<const char*, void (*)(SyncFSEntry&)> flags[] = {
      {"isDir", [](SyncFSEntry& e) { e.isDir = true; }},
      {"isHidden", [](SyncFSEntry& e) { e.isHidden = true; }},
      {"isSymlink", [](SyncFSEntry& e) { e.isSymlink = true; }},
      {"isDocument", [](SyncFSEntry& e) { e.isDocument = true; }},
  };
  for (const auto& [name, set] : flags) {
    SCOPED_TRACE(name);
    SyncFSEntry e;
    set(e);
    e.linkKind = SyncLinkKind::sharedFile;
    EXPECT_EQ(e.isDir, std::string_view(name) == "isDir");
    EXPECT_EQ(e.isHidden, std::string_view(name) == "isHidden");
    EXPECT_EQ(e.isSymlink, std::string_view(name) == "isSymlink");
    EXPECT_EQ(e.isDocument, std::string_view(name) == "isDocument");
    EXPECT_EQ(e.linkKind, SyncLinkKind::sharedFile);
  }
  constexpr qint64 kDay = 86400000;
  SyncFSEntry listedByDay = file(5, kBase);
  listedByDay.mtimeResolutionMs = kDay;
  // Written later that day on the other side: no newer than the day's listing says.
  const SyncFSEntry sameDay = file(5, kBase + kDay - 5000), nextDay = file(5, kBase + kDay + 5000);
  EXPECT_EQ(SyncPlanner::decideAction(&listedByDay, &sameDay, SyncMode::synchronize), SyncAction::skip);
  EXPECT_EQ(SyncPlanner::decideAction(&listedByDay, &nextDay, SyncMode::synchronize), SyncAction::copyRightToLeft);
}

// A path of the same text on both sides is held once by the plan, whose entries outlive the scans.
TEST(SyncPlanner, APathOfTheSameTextOnBothSidesIsHeldOnce) {
  // Texts made apart, as two scans make them (two literals of one text may be one in the program).
  const auto made = [] { return u"a/"_s + u"x"_s; };
  const std::vector<SyncEntry> plan = [&] {
    const SyncScan left = scanOf({{made(), file(1, kBase, made())}, {u"a"_s, folder()}});
    const SyncScan right = scanOf({{made(), file(2, kBase, made())}, {u"a"_s, folder()}});
    return SyncPlanner::plan(left, right, SyncMode::synchronize, SyncRules());
  }();
  ASSERT_EQ(paths(plan), (QStringList{u"a"_s, u"a/x"_s}));
  const SyncEntry& x = plan[1];
  EXPECT_EQ(x.rightPath(), u"a/x"_s);
  EXPECT_EQ(x.rightNativeID(), u"a/x"_s);
  EXPECT_EQ(x.rightSize(), 2);
  EXPECT_TRUE(x.rightPath().isSharedWith(x.leftPath()));
  EXPECT_TRUE(x.rightNativeID()->isSharedWith(x.leftPath()));
  EXPECT_EQ(plan[0].rightNativeID(), u"/side/a"_s);
}

namespace {

// Every field an entry reports, by name, as text: a field lost, or mixed up with another in the
// entry's packed form, shows by its name.
QMap<QString, QString> fieldsOf(const SyncEntry& e) {
  const auto text = [](const auto& value) -> QString {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, QString>)
      return u'"' + value + u'"';
    else if constexpr (std::is_same_v<T, bool>)
      return value ? u"true"_s : u"false"_s;
    else if constexpr (std::is_same_v<T, QDateTime>)
      return QString::number(value.toMSecsSinceEpoch()) + (value.timeSpec() == Qt::UTC ? u" UTC"_s : u" local"_s);
    else if constexpr (std::is_enum_v<T>)
      return QString::number(static_cast<int>(value));
    else
      return QString::number(value);
  };
  const auto optional = [&](const auto& value) { return value ? text(*value) : u"none"_s; };
  QMap<QString, QString> fields{
      {u"id"_s, e.id.toString()},
      {u"relativePath"_s, text(e.relativePath)},
      {u"action"_s, rawValue(e.action)},
      {u"isDirectory"_s, text(e.isDirectory)},
      {u"leftPath"_s, text(e.leftPath())},
      {u"rightPath"_s, text(e.rightPath())},
      {u"leftSize"_s, optional(e.leftSize())},
      {u"rightSize"_s, optional(e.rightSize())},
      {u"leftModDate"_s, optional(e.leftModDate())},
      {u"rightModDate"_s, optional(e.rightModDate())},
      {u"leftNativeID"_s, optional(e.leftNativeID())},
      {u"rightNativeID"_s, optional(e.rightNativeID())},
      {u"leftChangeTimeNs"_s, text(e.leftChangeTimeNs())},
      {u"rightChangeTimeNs"_s, text(e.rightChangeTimeNs())},
      {u"leftIsSymlink"_s, text(e.leftIsSymlink())},
      {u"rightIsSymlink"_s, text(e.rightIsSymlink())},
      {u"leftLinkKind"_s, text(e.leftLinkKind())},
      {u"rightLinkKind"_s, text(e.rightLinkKind())},
      {u"linkAbove"_s, optional(e.linkAbove())},
      {u"folderAgainstFile"_s, text(e.folderAgainstFile())},
      {u"problem"_s, text(e.problem())},
      {u"note"_s, text(e.note())},
      {u"status"_s, text(e.status().kind) + u' ' + text(e.status().message)},
  };
  for (const bool left : {true, false}) {
    const std::optional<SyncSeenItem> seen = e.seenOn(left);
    fields.insert(left ? u"seenOnLeft"_s : u"seenOnRight"_s,
                  seen ? QStringList{text(seen->nativeID), text(seen->path), text(seen->isDir), text(seen->size),
                                     text(seen->mtimeMs), text(seen->changeTimeNs)}
                             .join(u' ')
                       : u"none"_s);
  }
  return fields;
}

}  // namespace

// A plan holds an entry per path of both trees: the entry is kept small, its rarely set fields
// out of line.
TEST(SyncEntry, IsSmall) {
  EXPECT_LE(sizeof(SyncEntry), 104u) << "an entry for each path of two trees of a million files";
}

// A scan holds an item per path of its tree; the key that pairs it with the other side is the
// path's own text for nearly all of them, and no copy of it is held.
TEST(SyncScan, AnItemIsSmall) {
  EXPECT_LE(sizeof(SyncScanItem), 80u) << "an item for each path of a tree of a million files";
}

// Each field keeps what was set, alone or beside the others, in the entry, its copy and a moved one;
// a field the case does not set keeps the value it had.
TEST(SyncEntry, KeepsEachFieldItIsGiven) {
  SyncEntry base;
  base.id = QUuid::createUuid();
  base.relativePath = u"a/b.txt"_s;
  base.setPaths(base.relativePath, base.relativePath);
  SyncFSEntry seen = file(7, kBase + 1234, u"/srv/a/b.txt"_s);
  seen.changeTimeNs = 1700000000123456789;
  SyncFSEntry link = seen;
  link.isSymlink = true;
  link.linkKind = SyncLinkKind::sharedFolder;
  SyncFSEntry shortcut = link;
  shortcut.linkKind = SyncLinkKind::driveShortcut;
  const SyncFSEntry local = file(0, kBase, u"a/b.txt"_s);
  // What a side reports of `seen` (or a link with its times).
  const auto seenFields = [](const QString& side) {
    return QMap<QString, QString>{{side + u"Size"_s, u"7"_s},
                                  {side + u"ModDate"_s, u"1700000001234 UTC"_s},
                                  {side + u"NativeID"_s, u"\"/srv/a/b.txt\""_s},
                                  {side + u"ChangeTimeNs"_s, u"1700000000123456789"_s}};
  };
  const auto with = [](QMap<QString, QString> fields, const QMap<QString, QString>& more) {
    fields.insert(more);
    return fields;
  };
  const QString seenText = u"\"/srv/a/b.txt\" \"a/b.txt\" false 7 1700000001234 1700000000123456789"_s;
  const struct {
    const char* what;
    std::function<void(SyncEntry&)> set;
    QMap<QString, QString> expected;  // the fields the case changes; every other one stays
  } cases[] = {
      {"nothing", [](SyncEntry&) {}, {{u"leftSize"_s, u"none"_s}, {u"leftNativeID"_s, u"none"_s}}},
      {"the left item", [&](SyncEntry& e) { e.setSeen(true, seen); },
       with(seenFields(u"left"_s), {{u"seenOnLeft"_s, seenText}, {u"rightSize"_s, u"none"_s}})},
      {"the right item, a link", [&](SyncEntry& e) { e.setSeen(false, link); },
       with(seenFields(u"right"_s), {{u"rightIsSymlink"_s, u"true"_s},
                                     {u"rightLinkKind"_s, u"2"_s},
                                     {u"leftIsSymlink"_s, u"false"_s},
                                     {u"seenOnRight"_s, seenText}})},
      {"the left item, a link of another kind", [&](SyncEntry& e) { e.setSeen(true, shortcut); },
       with(seenFields(u"left"_s), {{u"leftIsSymlink"_s, u"true"_s},
                                    {u"leftLinkKind"_s, u"1"_s},
                                    {u"rightLinkKind"_s, u"0"_s},
                                    {u"seenOnLeft"_s, seenText}})},
      {"a local item of size 0, its id its path",
       [&](SyncEntry& e) { e.setSeen(false, local); },
       {{u"rightSize"_s, u"0"_s},
        {u"rightModDate"_s, u"1700000000000 UTC"_s},
        {u"rightNativeID"_s, u"\"a/b.txt\""_s},
        {u"seenOnRight"_s, u"\"a/b.txt\" \"a/b.txt\" false 0 1700000000000 0"_s},
        {u"leftSize"_s, u"none"_s}}},
      {"an empty native id",
       [&](SyncEntry& e) { e.setSeen(true, file(1)); },
       {{u"leftSize"_s, u"1"_s},
        {u"leftModDate"_s, u"1700000000000 UTC"_s},
        {u"leftNativeID"_s, u"\"\""_s},
        {u"seenOnLeft"_s, u"\"\" \"a/b.txt\" false 1 1700000000000 0"_s}}},
      {"a left path of another spelling",
       [](SyncEntry& e) { e.setPaths(u"a/B.txt"_s, e.relativePath); },
       {{u"leftPath"_s, u"\"a/B.txt\""_s}, {u"rightPath"_s, u"\"a/b.txt\""_s}}},
      {"a right path of another spelling, then its item",
       [&](SyncEntry& e) {
         e.setPaths(e.relativePath, u"a/b\u0301.txt"_s);
         e.setSeen(false, file(1, kBase, u"a/b\u0301.txt"_s));
       },
       {{u"rightPath"_s, u"\"a/b\u0301.txt\""_s},
        {u"rightSize"_s, u"1"_s},
        {u"rightModDate"_s, u"1700000000000 UTC"_s},
        {u"rightNativeID"_s, u"\"a/b\u0301.txt\""_s},
        {u"seenOnRight"_s, u"\"a/b\u0301.txt\" \"a/b\u0301.txt\" false 1 1700000000000 0"_s},
        {u"leftPath"_s, u"\"a/b.txt\""_s}}},
      {"a link above", [](SyncEntry& e) { e.setLinkAbove(SyncLinkKind::sharedFile); }, {{u"linkAbove"_s, u"3"_s}}},
      {"a link above of the first kind",
       [](SyncEntry& e) { e.setLinkAbove(SyncLinkKind::symbolic); },
       {{u"linkAbove"_s, u"0"_s}}},
      {"a folder against a file",
       [&](SyncEntry& e) {
         e.isDirectory = true;
         e.setSeen(true, folder());
         e.setSeen(false, local);
         e.setFolderAgainstFile(true);
       },
       {{u"isDirectory"_s, u"true"_s},
        {u"folderAgainstFile"_s, u"true"_s},
        {u"leftSize"_s, u"0"_s},
        {u"leftModDate"_s, u"1700000000000 UTC"_s},
        {u"leftNativeID"_s, u"\"\""_s},
        {u"rightSize"_s, u"0"_s},
        {u"rightModDate"_s, u"1700000000000 UTC"_s},
        {u"rightNativeID"_s, u"\"a/b.txt\""_s},
        {u"seenOnLeft"_s, u"\"\" \"a/b.txt\" true 0 1700000000000 0"_s},
        {u"seenOnRight"_s, u"\"a/b.txt\" \"a/b.txt\" false 0 1700000000000 0"_s}}},
      {"a problem", [](SyncEntry& e) { e.setProblem(u"bad name"_s); }, {{u"problem"_s, u"\"bad name\""_s}}},
      {"a note",
       [](SyncEntry& e) { e.setNote(u"a Drive shortcut: not synced"_s); },
       {{u"note"_s, u"\"a Drive shortcut: not synced\""_s}, {u"problem"_s, u"\"\""_s}}},
      {"a failure",
       [](SyncEntry& e) { e.setStatus(SyncEntryStatus::failed(u"disk full"_s)); },
       {{u"status"_s, u"4 \"disk full\""_s}}},
      {"a failure, then done",
       [](SyncEntry& e) {
         e.setStatus(SyncEntryStatus::failed(u"disk full"_s));
         e.setStatus({SyncEntryStatus::Kind::completed, {}});
       },
       {{u"status"_s, u"2 \"\""_s}}},
      {"an action", [](SyncEntry& e) { e.action = SyncAction::deleteOnLeft; }, {{u"action"_s, u"deleteOnLeft"_s}}},
  };
  const QMap<QString, QString> before = fieldsOf(base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncEntry entry = base;
    c.set(entry);
    SyncEntry copy = entry;
    SyncEntry assigned;
    assigned = copy;
    SyncEntry moved = std::move(copy);
    for (const SyncEntry* e : {&entry, &assigned, &moved}) {
      const QMap<QString, QString> after = fieldsOf(*e);
      for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), c.expected.value(it.key(), it.value())) << it.key().toStdString();
    }
  }
}

TEST(SyncPlanner, RefusesTheSameOrNestedFolders) {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + u"/home/Backup"_s);
  QDir().mkpath(dir.path() + u"/other"_s);
  QFile::link(dir.path() + u"/home"_s, dir.path() + u"/link"_s);
  const QString home = dir.path() + u"/home"_s;
  const QUuid server = QUuid::createUuid();
  const struct {
    SyncEndpoint left, right;
    bool refused;
  } cases[] = {
      {SyncEndpoint::local(home), SyncEndpoint::local(home), true},
      {SyncEndpoint::local(home), SyncEndpoint::local(home + u"/Backup"_s), true},
      {SyncEndpoint::local(home + u"/Backup/"_s), SyncEndpoint::local(home), true},
      {SyncEndpoint::local(dir.path() + u"/link/Backup"_s), SyncEndpoint::local(home), true},
      {SyncEndpoint::local(home), SyncEndpoint::local(dir.path() + u"/other"_s), false},
      {SyncEndpoint::local(home), SyncEndpoint::local(home + u"2"_s), false},
      {SyncEndpoint::remote(server, u"/srv"_s), SyncEndpoint::remote(server, u"/srv/www"_s), true},
      {SyncEndpoint::remote(server, u""_s), SyncEndpoint::remote(server, u"/x"_s), true},
      {SyncEndpoint::remote(server, u"/srv"_s), SyncEndpoint::remote(QUuid::createUuid(), u"/srv"_s), false},
      {SyncEndpoint::cloud(CloudProvider::dropbox, u"a"_s, u"root"_s),
       SyncEndpoint::cloud(CloudProvider::dropbox, u"a"_s, u""_s), true},
      {SyncEndpoint::cloud(CloudProvider::dropbox, u"a"_s, u"root"_s),
       SyncEndpoint::cloud(CloudProvider::dropbox, u"b"_s, u"root"_s), false},
      {SyncEndpoint::local(home), SyncEndpoint::remote(server, home), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.left.displayName() + u" / "_s + c.right.displayName()).toStdString());
    EXPECT_EQ(SyncPlanner::checkSeparate(c.left, c.right).has_value(), c.refused);
  }
}

TEST(SyncPlanner, AMirrorFromAnEmptySourceOntoAFullSideIsRefused) {
  FolderSyncProfile profile = FolderSyncProfile::makeDefault(u"/l"_s);
  profile.rightEndpoint = SyncEndpoint::local(u"/r"_s);
  const SyncScan full = scanOf({{u"a"_s, file(1)}});
  profile.mode = SyncMode::mirrorLeftToRight;
  const auto refused = SyncPlanner::checkMirrorSource(SyncScan(), full, profile);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->message.startsWith(u"Cannot read source: “l” is empty"_s)) << refused->message.toStdString();
  EXPECT_FALSE(SyncPlanner::checkMirrorSource(full, SyncScan(), profile));
  EXPECT_FALSE(SyncPlanner::checkMirrorSource(SyncScan(), SyncScan(), profile));
  profile.mode = SyncMode::synchronize;
  EXPECT_FALSE(SyncPlanner::checkMirrorSource(SyncScan(), full, profile));
  profile.mode = SyncMode::mirrorRightToLeft;
  EXPECT_TRUE(SyncPlanner::checkMirrorSource(full, SyncScan(), profile));
}
