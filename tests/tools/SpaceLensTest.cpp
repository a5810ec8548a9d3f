#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <limits>
#include <optional>

#include "platform/Dispatch.h"
#include "support/TestSupport.h"
#include "tools/SpaceLensAnalysis.h"
#include "tools/SpaceLensScanner.h"

using namespace korvale;

namespace {

// What `find` says the entries beneath a path hold: every name of a file counted, a link its own
// length, folders nothing of their own.
qint64 contentBytes(const QString& path) {
  QByteArray out;
  test::run(QStringLiteral("find"),
            {path, QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("d"), QStringLiteral("-printf"),
             QStringLiteral("%s\\n")},
            &out);
  qint64 sum = 0;
  for (const QByteArray& line : out.split('\n')) sum += line.toLongLong();
  return sum;
}

QString sparseFile(const QString& path, qint64 logicalSize) {
  test::writeFile(path, QByteArray(5000, 's'));
  EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), logicalSize), 0);
  return path;
}

// A tree with what disk-usage tools have opinions on: hard links, a sparse file, hidden entries, links that
// lead out of the tree, nested folders.
QString fixtureTree() {
  const QString root = test::privateHome() + QStringLiteral("/lens");
  test::writeFile(root + QStringLiteral("/big.bin"), QByteArray(300000, 'b'));
  test::writeFile(root + QStringLiteral("/docs/a.txt"), QByteArray(10000, 'a'));
  test::writeFile(root + QStringLiteral("/docs/deep/er/b.txt"), QByteArray(70000, 'b'));
  test::writeFile(root + QStringLiteral("/docs/.hidden"), QByteArray(40000, 'h'));
  test::writeFile(root + QStringLiteral("/.dotfile"), QByteArray(9000, 'd'));
  test::writeFile(root + QStringLiteral("/empty.txt"));
  QDir().mkpath(root + QStringLiteral("/nothing"));
  sparseFile(root + QStringLiteral("/sparse.img"), 50'000'000);
  const QString shared = test::writeFile(root + QStringLiteral("/media/song.mp3"), QByteArray(120000, 'm'));
  std::filesystem::create_hard_link(shared.toStdString(), (root + QStringLiteral("/docs/song-link.mp3")).toStdString());
  std::filesystem::create_hard_link(shared.toStdString(), (root + QStringLiteral("/song-again.mp3")).toStdString());
  // Links to the whole system: never followed.
  QFile::link(QStringLiteral("/"), root + QStringLiteral("/rootlink"));
  QFile::link(QStringLiteral("/usr"), root + QStringLiteral("/docs/usrlink"));
  return root;
}

qint64 sizeOf(const SpaceLensResult& result, const QString& name) {
  for (const auto& entry : result.entries)
    if (entry.name == name) return entry.size;
  return -1;
}

}  // namespace

TEST(SpaceLens, FiguresAreTheContentOfTheFilesAsEveryOtherSizeShown) {
  const QString root = fixtureTree();
  const std::atomic<bool> running{false};
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const SpaceLensResult result = SpaceLens::analyze(Url::fromLocalFile(root), true, running, threads);
    ASSERT_TRUE(result.listed);
    EXPECT_EQ(result.totalSize, contentBytes(root));
    // The sparse file counts its whole length, not the little it occupies on disk.
    EXPECT_EQ(sizeOf(result, QStringLiteral("sparse.img")), 50'000'000);
    EXPECT_EQ(sizeOf(result, QStringLiteral("big.bin")), 300000);
    // A folder is the sum of what lies beneath it; a link to the whole system its own length.
    EXPECT_EQ(sizeOf(result, QStringLiteral("docs")), contentBytes(root + QStringLiteral("/docs")));
    EXPECT_EQ(sizeOf(result, QStringLiteral("rootlink")), 1);
    // Zero-byte children have no entry.
    EXPECT_EQ(sizeOf(result, QStringLiteral("empty.txt")), -1);
    // Every name of the hard-linked file counts, as the status line counts a selection: the
    // entries make exactly the total.
    EXPECT_EQ(sizeOf(result, QStringLiteral("song-again.mp3")), 120000);
    EXPECT_EQ(sizeOf(result, QStringLiteral("media")), 120000);
    qint64 sum = 0;
    for (const auto& entry : result.entries) sum += entry.size;
    EXPECT_EQ(sum, result.totalSize);
  }
}

TEST(SpaceLens, HiddenEntriesCountOnlyWhenShown) {
  const QString root = fixtureTree();
  const std::atomic<bool> running{false};
  const SpaceLensResult shown = SpaceLens::analyze(Url::fromLocalFile(root), true, running);
  const SpaceLensResult hidden = SpaceLens::analyze(Url::fromLocalFile(root), false, running);
  EXPECT_GT(sizeOf(shown, QStringLiteral(".dotfile")), 0);
  EXPECT_EQ(sizeOf(hidden, QStringLiteral(".dotfile")), -1);
  EXPECT_EQ(sizeOf(shown, QStringLiteral("docs")) - sizeOf(hidden, QStringLiteral("docs")), 40000);
}

TEST(SpaceLens, GroupingSharesAndHeights) {
  std::vector<SpaceLensEntry> measured;
  for (int i = 1; i <= 18; ++i) measured.push_back({QString::number(i), i % 4 == 0 ? 100 : i, {}, {}, false});
  const auto grouped = SpaceLens::group(measured);
  ASSERT_EQ(grouped.size(), 16u);
  // Equal sizes keep the listing's order.
  EXPECT_EQ(grouped[0].name, QStringLiteral("4"));
  EXPECT_EQ(grouped[1].name, QStringLiteral("8"));
  EXPECT_TRUE(grouped.back().isOthers);
  EXPECT_EQ(grouped.back().name, QStringLiteral("Others"));
  EXPECT_EQ(grouped.back().size, 1 + 2 + 3);  // the three smallest

  std::vector<SpaceLensEntry> fifteen(15, SpaceLensEntry{QStringLiteral("x"), 5, {}, {}, false});
  EXPECT_EQ(SpaceLens::group(fifteen).size(), 15u);

  EXPECT_EQ(SpaceLens::sharePercent(29, 100), 29);  // floating point gives 28
  EXPECT_EQ(SpaceLens::sharePercent(999, 1000), 99);
  EXPECT_EQ(SpaceLens::sharePercent(1, 1000), 0);
  EXPECT_EQ(SpaceLens::sharePercent(100, 100), 100);
  EXPECT_EQ(SpaceLens::sharePercent(std::numeric_limits<qint64>::max() / 2, std::numeric_limits<qint64>::max()), 49);
  EXPECT_EQ(SpaceLens::sharePercent(5, 0), 0);

  EXPECT_EQ(SpaceLens::chartHeight(0), 170);
  EXPECT_EQ(SpaceLens::chartHeight(3), 254);
  EXPECT_EQ(SpaceLens::chartHeight(15), 590);
  EXPECT_EQ(SpaceLens::chartHeight(16), 610);
}

TEST(SpaceLens, WhatCanAndCannotBeMeasured) {
  const std::atomic<bool> running{false};
  EXPECT_FALSE(
      SpaceLens::analyze(Url::fromLocalFile(test::privateHome() + QStringLiteral("/missing")), true, running).listed);
  // A server folder whose path also exists locally is not measured as that local folder.
  EXPECT_FALSE(
      SpaceLens::analyze(Url::make(QStringLiteral("sftp"), QStringLiteral("h"), test::privateHome()), true, running)
          .listed);
  // A link to a folder, chosen itself, is measured as the folder it leads to (the pane browses it
  // as that folder too); links met inside are never followed.
  const QString target = test::privateHome() + QStringLiteral("/target");
  test::writeFile(target + QStringLiteral("/inside.txt"), QByteArray(700, 'i'));
  QFile::link(QStringLiteral("/usr"), target + QStringLiteral("/usr-link"));
  const QString link = test::privateHome() + QStringLiteral("/to-target");
  QFile::link(target, link);
  const SpaceLensResult throughLink = SpaceLens::analyze(Url::fromLocalFile(link), true, running);
  EXPECT_TRUE(throughLink.listed);
  EXPECT_EQ(throughLink.totalSize, 700 + 4);
  // An empty folder: listed, nothing in it.
  QDir().mkpath(test::privateHome() + QStringLiteral("/void"));
  const SpaceLensResult empty =
      SpaceLens::analyze(Url::fromLocalFile(test::privateHome() + QStringLiteral("/void")), true, running);
  EXPECT_TRUE(empty.listed);
  EXPECT_TRUE(empty.entries.empty());
}

TEST(SpaceLensAnalysis, ReportsOnceAndNothingAfterCancelOrDeletion) {
  const QString root = fixtureTree();
  SpaceLensAnalysis analysis(Url::fromLocalFile(root), true);
  int results = 0;
  SpaceLensResult got;
  QObject::connect(&analysis, &SpaceLensAnalysis::finished, [&](const SpaceLensResult& r) {
    ++results;
    got = r;
  });
  analysis.start();
  EXPECT_EQ(analysis.job()->message(), QStringLiteral("Analyzing..."));
  ASSERT_TRUE(test::waitUntil([&] { return results == 1; }));
  EXPECT_EQ(got.totalSize, contentBytes(root));
  // The analysis as a job: ended with the folder measured.
  ASSERT_TRUE(analysis.job()->isFinished());
  EXPECT_TRUE(analysis.job()->result().succeeded());
  EXPECT_EQ(analysis.job()->result().processed, std::vector<Url>{Url::fromLocalFile(root)});
  EXPECT_DOUBLE_EQ(analysis.job()->fraction(), 1.0);

  // A folder that cannot be listed: the chart's failed state, and an error in the job's result.
  SpaceLensAnalysis missing(Url::fromLocalFile(root + QStringLiteral("/no-such-folder")), true);
  std::optional<SpaceLensResult> missingResult;
  QObject::connect(&missing, &SpaceLensAnalysis::finished, [&](const SpaceLensResult& r) { missingResult = r; });
  missing.start();
  ASSERT_TRUE(test::waitUntil([&] { return missingResult.has_value() && missing.job()->isFinished(); }));
  EXPECT_FALSE(missingResult->listed);
  EXPECT_EQ(missing.job()->result().errors.size(), 1u);

  // Cancelled directly, through its job (as a progress sheet does), or deleted: no result, and the
  // job ends cancelled.
  SpaceLensAnalysis cancelled(Url::fromLocalFile(root), true);
  SpaceLensAnalysis cancelledByJob(Url::fromLocalFile(root), true);
  int late = 0;
  QObject::connect(&cancelled, &SpaceLensAnalysis::finished, [&] { ++late; });
  QObject::connect(&cancelledByJob, &SpaceLensAnalysis::finished, [&] { ++late; });
  cancelled.start();
  cancelled.cancel();
  cancelledByJob.start();
  cancelledByJob.job()->cancel();
  auto* deleted = new SpaceLensAnalysis(Url::fromLocalFile(root), true);
  const JobPtr deletedJob = deleted->job();
  deleted->start();
  delete deleted;
  ASSERT_TRUE(waitForBackgroundWork(10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(late, 0);
  for (const JobPtr& job : {cancelled.job(), cancelledByJob.job(), deletedJob}) {
    EXPECT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
    EXPECT_TRUE(job->result().cancelled);
  }
}

TEST(SpaceLensScanner, ACancelledWalkStopsEarly) {
  const QString root = test::privateHome() + QStringLiteral("/wide");
  for (int i = 0; i < 50; ++i)
    test::writeFile(root + QStringLiteral("/d") + QString::number(i) + QStringLiteral("/f"), QByteArray(10, 'x'));
  const std::atomic<bool> stop{true};
  const SpaceLensScanner::Measurement m = SpaceLensScanner::measure(root, true, stop, 4);
  EXPECT_TRUE(m.listed);
  EXPECT_LT(m.totalSize, contentBytes(root));  // no folder below the top was walked
}
