// Compares two folder trees with the comparison engine, as the panel does with "Include Subfolders"
// on, and prints how long it took and what it found.
//   bench_compare LEFT RIGHT --once     one comparison as the engine runs it (whole process)
//   bench_compare LEFT RIGHT --once-sequential
//                                       the same with one reader, one side after the other
//   bench_compare LEFT RIGHT N          N comparisons in one process, both ways, medians
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "compare/FolderComparisonEngine.h"
#include "compare/FolderScanner.h"
#include "platform/HeapPolicy.h"
#include "platform/NativeFileSystem.h"
#include "platform/launcher/HeapTunables.h"

using namespace korvale;

namespace {

ComparisonStatusCounts compareWithEngine(const QString& left, const QString& right, size_t* entries) {
  FolderComparisonEngine engine;
  engine.setLeftURL(Url::fromLocalFile(left));
  engine.setRightURL(Url::fromLocalFile(right));
  engine.setIncludeSubfolders(true);
  QEventLoop loop;
  QObject::connect(&engine, &FolderComparisonEngine::phaseChanged, &loop, [&] {
    if (engine.phase().kind != ComparisonPhase::Kind::scanning) loop.quit();
  });
  engine.compare();
  loop.exec();
  *entries = engine.entries().size();
  return engine.statusCounts();
}

// The two scans one after the other on this thread, each with one reader, then the same merge.
ComparisonStatusCounts compareSequentially(const QString& left, const QString& right, size_t* entries) {
  FolderComparisonEngine::Side sides[2];
  const QString folders[2] = {left, right};
  for (int i = 0; i < 2; ++i) {
    sides[i].folder = Url::fromLocalFile(folders[i]);
    sides[i].scanned = FolderScanner::scan(NativeFileSystem::encode(folders[i]), true, {}, 1);
  }
  const std::vector<ComparisonEntry> merged = FolderComparisonEngine::merge(std::move(sides[0]), std::move(sides[1]));
  *entries = merged.size();
  ComparisonStatusCounts counts;
  for (const ComparisonEntry& entry : merged) {
    int* counter[] = {&counts.identical, &counts.different, &counts.leftOnly, &counts.rightOnly};
    ++*counter[static_cast<int>(entry.status)];
  }
  return counts;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Korvale's heap, as its main sets it up: glibc's huge pages (run.sh gives the bench the tunable
  // as the launcher gives it to the application; without it the bench starts itself once more with
  // it), unless GLIBC_TUNABLES turns them off.
  HeapPolicy::setUpForStart(heap::startWithKorvalesHeap(argv));
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_compare LEFT RIGHT --once|N\n");
    return 2;
  }
  const QString left = QString::fromLocal8Bit(argv[1]);
  const QString right = QString::fromLocal8Bit(argv[2]);
  const QByteArray mode(argv[3]);
  size_t entries = 0;
  if (mode == "--once" || mode == "--once-sequential") {
    const ComparisonStatusCounts c =
        mode == "--once" ? compareWithEngine(left, right, &entries) : compareSequentially(left, right, &entries);
    std::printf("%zu entries: %d identical, %d different, %d left only, %d right only\n", entries, c.identical,
                c.different, c.leftOnly, c.rightOnly);
    return 0;
  }
  const int runs = std::max(1, mode.toInt());
  std::vector<double> parallel, sequential;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    compareWithEngine(left, right, &entries);
    parallel.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    compareSequentially(left, right, &entries);
    sequential.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::printf("%zu entries; median of %d: both sides at once %.1f ms, one after the other %.1f ms\n", entries, runs,
              median(parallel), median(sequential));
  return 0;
}
