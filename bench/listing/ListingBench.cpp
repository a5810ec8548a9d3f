// Times FolderListing::listLocalContents on one folder and reports the heap each listed item holds.
//   bench_listing FOLDER [RUNS]   RUNS listings in one process: time of each, median, bytes per item
//   bench_listing FOLDER --once   one listing and exit, timed as a process next to `find`; prints the
//                                 listing's own time as "bench: in-process MS" (bench/lib/rounds.sh)
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "files/model/FileItem.h"
#include "files/model/FolderListing.h"

using namespace korvale;

namespace {

FileItemList listOnce(const Url& folder) {
  FileItemList result;
  bool done = false;
  FolderListing::listLocalContents(folder, /*showHiddenFiles=*/false, [&](FileItemList items) {
    result = std::move(items);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_listing FOLDER [RUNS|--once]\n");
    return 2;
  }
  const Url folder = Url::fromLocalFile(QString::fromLocal8Bit(argv[1]));
  if (argc > 2 && qstrcmp(argv[2], "--once") == 0) {
    QElapsedTimer timer;
    timer.start();
    const FileItemList items = listOnce(folder);
    std::printf("bench: in-process %.1f\nbench: ~items %zu\n", double(timer.nsecsElapsed()) / 1e6, items.size());
    return 0;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  std::vector<double> times;
  size_t count = 0;
  size_t bytesPerItem = 0;
  for (int i = 0; i < runs; ++i) {
    const size_t before = mallinfo2().uordblks;
    QElapsedTimer timer;
    timer.start();
    FileItemList items = listOnce(folder);
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    const size_t after = mallinfo2().uordblks;
    count = items.size();
    if (count) bytesPerItem = (after - before) / count;
  }
  std::sort(times.begin(), times.end());
  std::printf("items %zu  runs %d  min %.1f ms  median %.1f ms  max %.1f ms  heap per item %zu bytes\n", count, runs,
              times.front(), times[times.size() / 2], times.back(), bytesPerItem);
  return 0;
}
