// Times a pane's name search (SearchManager over MetadataQuery, results built into FileItems) on a
// tree: when the first results are shown and when the whole run ends.
//   bench_search TREE PATTERN [RUNS]   RUNS searches in one process: first results and whole run, median
//   bench_search TREE PATTERN --once   one search, prints the number of results and, for bench/lib/rounds.sh,
//                                      when the first results came and the run ended ("bench: LABEL MS")
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/search/SearchManager.h"
#include "files/search/SearchOptions.h"

using namespace korvale;

namespace {

struct Run {
  double firstMs = -1;
  double wholeMs = 0;
  size_t results = 0;
};

Run searchOnce(SearchManager& manager, const Url& tree, const QString& pattern) {
  Run run;
  bool done = false;
  QElapsedTimer clock;
  const auto gathered = QObject::connect(&manager, &SearchManager::resultsGathered, [&](const FileItemList& items) {
    if (run.firstMs < 0) run.firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.results += items.size();
  });
  const auto finished = QObject::connect(&manager, &SearchManager::finished, [&] {
    run.wholeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    done = true;
  });
  clock.start();
  manager.searchNow(pattern, SearchOptions{}, tree, /*filesOnly=*/false);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(gathered);
  QObject::disconnect(finished);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_search TREE PATTERN [RUNS|--once]\n");
    return 2;
  }
  const Url tree = Url::fromLocalFile(QString::fromLocal8Bit(argv[1]));
  const QString pattern = QString::fromLocal8Bit(argv[2]);
  SearchManager manager;
  if (argc > 3 && qstrcmp(argv[3], "--once") == 0) {
    const Run run = searchOnce(manager, tree, pattern);
    std::printf("%zu\nbench: first-results %.1f\nbench: in-process %.1f\n", run.results, run.firstMs, run.wholeMs);
    return 0;
  }
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  std::vector<double> first, whole;
  for (int i = 0; i < runs; ++i) {
    const Run run = searchOnce(manager, tree, pattern);
    std::printf("run %d: %zu results, first after %.1f ms, whole run %.1f ms\n", i + 1, run.results, run.firstMs,
                run.wholeMs);
    first.push_back(run.firstMs);
    whole.push_back(run.wholeMs);
  }
  std::printf("median: first results %.1f ms, whole run %.1f ms\n", median(first), median(whole));
  return 0;
}
