#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "files/search/SearchManager.h"
#include "files/search/SearchMatcher.h"
#include "platform/MetadataQuery.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace Qt::StringLiterals;
using korvale::test::waitUntil;
using korvale::test::writeFile;

namespace {

// A small tree: names in several cases and accents, text and binary content, a subfolder. It lives
// in the test's private home, which goes by its bytes: a name that is not UTF-8 stays removable.
struct Tree {
  Tree() {
    root = test::privateHome() + QStringLiteral("/tree");
    writeFile(root + QStringLiteral("/Report.TXT"), "quarterly figures\n");
    writeFile(root + QStringLiteral("/notes.txt"), "nothing here\n");
    writeFile(root + QStringLiteral("/Caf\u00e9 menu.md"), "espresso\n");
    writeFile(root + QStringLiteral("/image.bin"), QByteArray("quarterly\0\x01\x02", 12));
    writeFile(root + QStringLiteral("/sub/deep report.txt"), "QUARTERLY totals\n");
    writeFile(root + QStringLiteral("/sub/other.log"), "log\n");
    writeFile(root + QStringLiteral("/.hidden report"), "quarterly\n");
  }
  QString root;
};

QStringList names(const FileItemList& items) {
  QStringList out;
  for (const FileItemPtr& item : items) out << item->url.lastPathComponent();
  out.sort();
  return out;
}

// Runs one search to its end and answers what it delivered.
struct SearchRun {
  FileItemList items;
  int batches = 0;
  bool finished = false;
  bool started = false;
  QString invalid;
};

SearchRun runSearch(const QString& root, const QString& text, const SearchOptions& options, bool filesOnly = false) {
  SearchManager manager;
  SearchRun run;
  QObject::connect(&manager, &SearchManager::started, [&] { run.started = true; });
  QObject::connect(&manager, &SearchManager::resultsGathered, [&](const FileItemList& batch) {
    ++run.batches;
    run.items.insert(run.items.end(), batch.begin(), batch.end());
  });
  QObject::connect(&manager, &SearchManager::finished, [&] { run.finished = true; });
  QObject::connect(&manager, &SearchManager::invalidExpression, [&](const QString& m) { run.invalid = m; });
  manager.searchNow(text, options, Url::fromLocalFile(root), filesOnly);
  EXPECT_TRUE(waitUntil([&] { return run.finished; }, 10000));
  return run;
}

SearchOptions opts(SearchOptions::SearchIn in, SearchOptions::PatternMode mode, bool subfolders = true) {
  SearchOptions o;
  o.searchIn = in;
  o.patternMode = mode;
  o.includeSubdirectories = subfolders;
  return o;
}

}  // namespace

TEST(SearchManager, PatternModesAndWhereTheTextIsLooked) {
  Tree tree;
  using In = SearchOptions::SearchIn;
  using Mode = SearchOptions::PatternMode;
  struct Case {
    const char* text;
    In in;
    Mode mode;
    bool subfolders;
    QStringList expected;
  };
  const Case cases[] = {
      {"report", In::name, Mode::normal, true, {u"Report.TXT"_s, u"deep report.txt"_s}},
      {"report", In::name, Mode::normal, false, {u"Report.TXT"_s}},
      {"cafe", In::name, Mode::normal, true, {QStringLiteral("Caf\u00e9 menu.md")}},  // accents ignored
      {"*.txt", In::name, Mode::wildcard, true, {u"Report.TXT"_s, u"deep report.txt"_s, u"notes.txt"_s}},
      {"notes", In::name, Mode::wildcard, true, {u"notes.txt"_s}},  // no * or ?: as normal
      {"^(report|notes)\\.", In::name, Mode::regex, true, {u"Report.TXT"_s, u"notes.txt"_s}},
      {"quarterly", In::content, Mode::normal, true, {u"Report.TXT"_s, u"deep report.txt"_s}},  // binary skipped
      {"quarterly", In::content, Mode::normal, false, {u"Report.TXT"_s}},
      {"menu", In::nameAndContent, Mode::normal, true, {QStringLiteral("Caf\u00e9 menu.md")}},
      {"espresso", In::nameAndContent, Mode::normal, true, {QStringLiteral("Caf\u00e9 menu.md")}},
      {"sub", In::name, Mode::normal, true, {u"sub"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SearchRun run = runSearch(tree.root, QString::fromUtf8(c.text), opts(c.in, c.mode, c.subfolders));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(names(run.items), c.expected);
  }
  // Without a folder (filesOnly) folders never come back.
  EXPECT_TRUE(runSearch(tree.root, QStringLiteral("sub"), SearchOptions{}, true).items.empty());
}

TEST(SearchManager, SizeBoundsAreDecimalAndInclusive) {
  QTemporaryDir dir;
  writeFile(dir.path() + QStringLiteral("/empty.dat"));
  writeFile(dir.path() + QStringLiteral("/ten.dat"), QByteArray(10'000, 'x'));
  writeFile(dir.path() + QStringLiteral("/more.dat"), QByteArray(10'001, 'x'));
  using S = SearchOptions::SizeFilter;
  const std::pair<S, QStringList> cases[] = {
      {S::tiny, {u"empty.dat"_s, u"ten.dat"_s}}, {S::small, {u"more.dat"_s, u"ten.dat"_s}}, {S::medium, {}}};
  for (const auto& [filter, expected] : cases) {
    SearchOptions o;
    o.sizeFilter = filter;
    EXPECT_EQ(names(runSearch(dir.path(), QStringLiteral("dat"), o).items), expected) << int(filter);
  }
}

TEST(SearchManager, DateWindowsEndNow) {
  QTemporaryDir dir;
  const QString fresh = writeFile(dir.path() + QStringLiteral("/fresh.txt"));
  const QString old = writeFile(dir.path() + QStringLiteral("/old.txt"));
  const QString ancient = writeFile(dir.path() + QStringLiteral("/ancient.txt"));
  const QDateTime now = QDateTime::currentDateTime();
  auto age = [](const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
  };
  age(old, now.addDays(-20));
  age(ancient, now.addMonths(-18));
  using D = SearchOptions::DateFilter;
  const std::pair<D, QStringList> cases[] = {{D::today, {u"fresh.txt"_s}},
                                             {D::thisWeek, {u"fresh.txt"_s}},
                                             {D::thisMonth, {u"fresh.txt"_s, u"old.txt"_s}},
                                             {D::thisYear, {u"fresh.txt"_s, u"old.txt"_s}},
                                             {D::any, {u"ancient.txt"_s, u"fresh.txt"_s, u"old.txt"_s}}};
  for (const auto& [filter, expected] : cases) {
    SearchOptions o;
    o.dateFilter = filter;
    EXPECT_EQ(names(runSearch(dir.path(), QStringLiteral("txt"), o).items), expected) << int(filter);
  }
}

// A server or cloud folder is searched in its listing: by name, size and date, never by content.
TEST(SearchManager, ListedEntriesMatchByWhatTheListingTells) {
  const QDateTime now = QDateTime::currentDateTime();
  using In = SearchOptions::SearchIn;
  using Size = SearchOptions::SizeFilter;
  using Date = SearchOptions::DateFilter;
  struct Case {
    const char* what;
    QString text;
    In in;
    Size size;
    Date date;
    QString name;
    bool isDirectory;
    std::optional<qint64> bytes;
    std::optional<QDateTime> modified;
    bool expected;
  };
  const Case cases[] = {
      {"name, accents and case ignored", "cafe", In::name, Size::any, Date::any, "Le Café.txt", false, 3, now, true},
      {"name does not match", "tea", In::name, Size::any, Date::any, "Le Café.txt", false, 3, now, false},
      {"content is not read", "cafe", In::content, Size::any, Date::any, "cafe.txt", false, 3, now, false},
      {"both: the name is enough", "cafe", In::nameAndContent, Size::any, Date::any, "cafe.txt", false, 3, now, true},
      {"size bound is inclusive", "a", In::name, Size::tiny, Date::any, "a.txt", false, 10'000, now, true},
      {"too large", "a", In::name, Size::tiny, Date::any, "a.txt", false, 10'001, now, false},
      {"no size listed", "a", In::name, Size::tiny, Date::any, "a.txt", false, std::nullopt, now, false},
      {"a folder has no size", "a", In::name, Size::tiny, Date::any, "a", true, 0, now, false},
      {"within the week", "a", In::name, Size::any, Date::thisWeek, "a.txt", false, 3, now.addDays(-6), true},
      {"older than the week", "a", In::name, Size::any, Date::thisWeek, "a.txt", false, 3, now.addDays(-8), false},
      {"no date listed", "a", In::name, Size::any, Date::thisWeek, "a.txt", false, 3, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SearchOptions options;
    options.searchIn = c.in;
    options.sizeFilter = c.size;
    options.dateFilter = c.date;
    const SearchMatcher matcher(c.text, options, false, now);
    EXPECT_EQ(matcher.matchesListedEntry(c.name, c.isDirectory, c.bytes, c.modified), c.expected) << c.what;
  }
  SearchOptions regex;
  regex.patternMode = SearchOptions::PatternMode::regex;
  EXPECT_FALSE(SearchMatcher("([", regex, false).matchesListedEntry(u"(["_s, false, 1, now));
  EXPECT_FALSE(SearchMatcher("a", SearchOptions{}, true).matchesListedEntry(u"a"_s, true, std::nullopt, now));
}

TEST(SearchManager, ABadExpressionSearchesNothingAndABacktrackingOneEnds) {
  Tree tree;
  const SearchRun bad =
      runSearch(tree.root, QStringLiteral("("), opts(SearchOptions::SearchIn::name, SearchOptions::PatternMode::regex));
  EXPECT_FALSE(bad.started);
  EXPECT_FALSE(bad.invalid.isEmpty());
  EXPECT_TRUE(bad.items.empty());

  writeFile(tree.root + QStringLiteral("/") + QString(200, u'a') + QStringLiteral("!"));
  QElapsedTimer timer;
  timer.start();
  const SearchRun slow = runSearch(tree.root, QStringLiteral("(a+)+$"),
                                   opts(SearchOptions::SearchIn::name, SearchOptions::PatternMode::regex));
  EXPECT_TRUE(slow.finished);
  EXPECT_LT(timer.elapsed(), 8000);
}

TEST(SearchManager, ANameThatIsNotUtf8DoesNotStopTheSearch) {
  Tree tree;
  const QByteArray raw = QFile::encodeName(tree.root) + "/report-\xff\xfe.txt";
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const SearchRun run = runSearch(tree.root, QStringLiteral("report"),
                                  opts(SearchOptions::SearchIn::name, SearchOptions::PatternMode::normal));
  const QStringList found = names(run.items);
  EXPECT_TRUE(found.contains(QStringLiteral("Report.TXT")));
  EXPECT_TRUE(found.contains(QStringLiteral("deep report.txt")));
  // Such a name cannot become a FileItem (its path does not survive as text), so it is left out.
  EXPECT_TRUE(run.finished);
}

TEST(SearchManager, ResultsComeInBatchesAndACancelledOrReplacedRunDeliversNothingMore) {
  QTemporaryDir dir;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 20; ++j) writeFile(dir.path() + QStringLiteral("/d%1/match %2.txt").arg(i).arg(j));
  const SearchRun all = runSearch(dir.path(), QStringLiteral("match"), SearchOptions{});
  EXPECT_EQ(all.items.size(), 800u);

  SearchManager manager;
  QList<quint64> deliveredRuns;
  int finishes = 0;
  QObject::connect(&manager, &SearchManager::resultsGathered,
                   [&](const FileItemList&) { deliveredRuns << manager.currentRun(); });
  QObject::connect(&manager, &SearchManager::finished, [&] { ++finishes; });
  // Started and cancelled at once: nothing at all arrives.
  manager.searchNow(QStringLiteral("match"), SearchOptions{}, Url::fromLocalFile(dir.path()), false);
  manager.cancel();
  QTest::qWait(300);
  EXPECT_TRUE(deliveredRuns.isEmpty());
  EXPECT_EQ(finishes, 0);

  // An older run replaced by a newer one: only the newer one's results arrive.
  manager.searchNow(QStringLiteral("match"), SearchOptions{}, Url::fromLocalFile(dir.path()), false);
  const quint64 older = manager.currentRun();
  manager.searchNow(QStringLiteral("match 1"), SearchOptions{}, Url::fromLocalFile(dir.path()), false);
  const quint64 newer = manager.currentRun();
  ASSERT_TRUE(waitUntil([&] { return finishes == 1; }, 10000));
  EXPECT_FALSE(deliveredRuns.contains(older));
  EXPECT_TRUE(deliveredRuns.contains(newer));
}

TEST(SearchManager, TypingWithinThePauseStartsOneSearch) {
  Tree tree;
  SearchManager manager;
  int starts = 0;
  QObject::connect(&manager, &SearchManager::started, [&] { ++starts; });
  for (const char* text : {"r", "re", "rep", "repo", "report"})
    manager.search(QString::fromLatin1(text), SearchOptions{}, Url::fromLocalFile(tree.root), false);
  EXPECT_TRUE(manager.isDebouncing());
  EXPECT_EQ(starts, 0);
  ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
  QTest::qWait(300);
  EXPECT_EQ(starts, 1);
}

TEST(MetadataQuery, FollowsNoLinkAndVisitsEachFolderOnce) {
  QTemporaryDir dir;
  writeFile(dir.path() + QStringLiteral("/a/target.txt"));
  // A link back up the tree would loop forever if followed.
  ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                      QFile::encodeName(dir.path() + QStringLiteral("/a/loop")).constData()),
            0);
  MetadataQuery query;
  QList<QByteArray> found;
  bool done = false;
  QObject::connect(&query, &MetadataQuery::gathered, [&](const QList<QByteArray>& batch) { found += batch; });
  QObject::connect(&query, &MetadataQuery::finished, [&] { done = true; });
  MetadataQuery::Request request;
  request.scope = dir.path();
  request.matches = [](const MetadataCandidate&) { return true; };
  query.start(request);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(found.size(), 3);  // a, a/target.txt, a/loop (the link itself)
}

TEST(MetadataQuery, StaysOffKernelFileSystemsBelowTheScope) {
  // /proc is another file system: a walk of / never enters it. Searched for a name that exists in
  // every process folder, nothing of /proc comes back; the walk is stopped after a moment.
  MetadataQuery query;
  QList<QByteArray> found;
  QObject::connect(&query, &MetadataQuery::gathered, [&](const QList<QByteArray>& batch) { found += batch; });
  MetadataQuery::Request request;
  request.scope = QStringLiteral("/");
  request.matches = [](const MetadataCandidate& c) { return c.name() == "cmdline" || c.name() == "uevent"; };
  query.start(request);
  QTest::qWait(1500);
  query.cancel();
  for (const QByteArray& path : found) {
    EXPECT_FALSE(path.startsWith("/proc/")) << path.constData();
    EXPECT_FALSE(path.startsWith("/sys/")) << path.constData();
  }
}

TEST(MetadataQuery, MatchesArriveInBatchesWhileTheWalkGoesOn) {
  QTemporaryDir dir;
  for (int i = 0; i < 300; ++i) writeFile(dir.path() + QStringLiteral("/f%1").arg(i));
  MetadataQuery query;
  int batches = 0;
  int total = 0;
  bool done = false;
  QObject::connect(&query, &MetadataQuery::gathered, [&](const QList<QByteArray>& batch) {
    ++batches;
    total += int(batch.size());
  });
  QObject::connect(&query, &MetadataQuery::finished, [&] { done = true; });
  MetadataQuery::Request request;
  request.scope = dir.path();
  request.threads = 1;
  // A slow test per entry (as a content search is) lets the main thread take batches in between.
  request.matches = [](const MetadataCandidate&) {
    QThread::msleep(1);
    return true;
  };
  query.start(request);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(total, 300);
  EXPECT_GT(batches, 1);
}

TEST(MetadataQuery, StopsAtTheLimitAndReportsIt) {
  QTemporaryDir dir;
  for (int i = 0; i < 50; ++i) writeFile(dir.path() + QStringLiteral("/f%1").arg(i));
  MetadataQuery query;
  int total = 0;
  std::optional<bool> limited;
  QObject::connect(&query, &MetadataQuery::gathered,
                   [&](const QList<QByteArray>& batch) { total += int(batch.size()); });
  QObject::connect(&query, &MetadataQuery::finished, [&](int, bool reached) { limited = reached; });
  MetadataQuery::Request request;
  request.scope = dir.path();
  request.maxResults = 10;
  request.matches = [](const MetadataCandidate&) { return true; };
  query.start(request);
  ASSERT_TRUE(waitUntil([&] { return limited.has_value(); }));
  EXPECT_TRUE(*limited);
  EXPECT_EQ(total, 10);
}

namespace {

// What a name search and a content search of the scope find, one line each.
QString searchesOfScope(const QString& scope) {
  QString out;
  for (const auto in : {SearchOptions::SearchIn::name, SearchOptions::SearchIn::content}) {
    SearchManager manager;
    FileItemList found;
    int skipped = -1;
    QObject::connect(&manager, &SearchManager::resultsGathered,
                     [&](const FileItemList& batch) { found.insert(found.end(), batch.begin(), batch.end()); });
    QObject::connect(&manager, &SearchManager::finished, [&](int skippedFolders) { skipped = skippedFolders; });
    manager.searchNow(QStringLiteral("report"), opts(in, SearchOptions::PatternMode::normal), Url::fromLocalFile(scope),
                      false);
    waitUntil([&] { return skipped >= 0; }, 10000);
    out += QStringLiteral("SEARCH %1 %2|skipped=%3\n")
               .arg(in == SearchOptions::SearchIn::name ? u"name"_s : u"content"_s, names(found).join(u','))
               .arg(skipped);
  }
  return out;
}

}  // namespace

// Run by AnUnreadableFolderIsSkippedAndTheSearchGoesOn as an unprivileged user, on the scope given in
// the environment.
TEST(SearchManagerChild, DISABLED_PrintsWhatTheSearchesOfTheScopeFind) {
  const QString scope = qEnvironmentVariable("KORVALE_SEARCH_SCOPE");
  if (scope.isEmpty()) GTEST_SKIP();
  printf("%s", qPrintable(searchesOfScope(scope)));
}

TEST(SearchManager, AnUnreadableFolderIsSkippedAndTheSearchGoesOn) {
  // scope/report a.txt, scope/locked/report inside.txt (no way in), scope/open/report b.txt, and a
  // file that may not be read whose name matches but whose content cannot be searched.
  QTemporaryDir dir;
  const QString scope = dir.path() + QStringLiteral("/scope");
  writeFile(scope + QStringLiteral("/report a.txt"), "report\n");
  writeFile(scope + QStringLiteral("/locked/report inside.txt"), "report\n");
  writeFile(scope + QStringLiteral("/open/report b.txt"), "report\n");
  writeFile(scope + QStringLiteral("/open/secret report.txt"), "report\n");
  const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                    QFile::ReadOther | QFile::ExeOther;
  for (const QString& folder : {dir.path(), scope, scope + QStringLiteral("/open")})
    ASSERT_TRUE(QFile::setPermissions(folder, open));
  for (const QString& file : {QStringLiteral("/report a.txt"), QStringLiteral("/open/report b.txt")})
    ASSERT_TRUE(QFile::setPermissions(scope + file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
  ASSERT_TRUE(QFile::setPermissions(scope + QStringLiteral("/locked"), QFile::ReadOwner | QFile::ExeOwner));
  // Opened again however the test ends, so that the temporary folder can be removed.
  const std::unique_ptr<void, std::function<void(void*)>> reopen(
      &dir, [&](void*) { QFile::setPermissions(scope + QStringLiteral("/locked"), open); });
  ASSERT_TRUE(QFile::setPermissions(scope + QStringLiteral("/open/secret report.txt"), QFile::ReadOwner));
  const QString expected =
      "SEARCH name report a.txt,report b.txt,secret report.txt|skipped=1\n"
      "SEARCH content report a.txt,report b.txt|skipped=1\n";

  QString output;
  if (::geteuid() != 0) {
    output = searchesOfScope(scope);
  } else {
    // Root reads everything: the searches run as nobody, from a copy of this program in a folder
    // nobody may enter (the build folder may not be open to nobody).
    QTemporaryDir programDir;
    const QString program = programDir.path() + QStringLiteral("/search-child");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    ASSERT_TRUE(QFile::setPermissions(programDir.path(), open) && QFile::setPermissions(program, open));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVALE_SEARCH_SCOPE"), scope);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                 program, QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SearchManagerChild.DISABLED_PrintsWhatTheSearchesOfTheScopeFind")});
    ASSERT_TRUE(child.waitForFinished(60000));
    output = QString::fromUtf8(child.readAllStandardOutput());
  }
  QStringList lines;
  for (const QString& line : output.split(u'\n'))
    if (line.startsWith(u"SEARCH ")) lines << line;
  EXPECT_EQ(lines.join(u'\n') + u'\n', expected) << output.toStdString();
}
