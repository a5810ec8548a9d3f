// Uploads one file through the transfer queue to the fake cloud server at
// KORVALE_CLOUD_TEST_ENDPOINT by the route the service takes for its size, and prints the time and
// the peak resident memory (also as "bench: ~peak-RSS-MiB N" for bench/lib/rounds.sh), and the
// longest time the main thread, a window's thread, did not answer a 2 ms timer ("bench: ~stall MS").
// Usage: bench_cloud_upload SERVICE FILE (SERVICE: gdrive, onedrive, dropbox; the access token is
// stored for a fresh account first).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "../lib/BenchCloudAccount.h"
#include "transfers/TransferManager.h"

using namespace korvale;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_cloud_upload SERVICE FILE\n");
    return 2;
  }
  const auto provider = cloudProviderFromRawValue(QString::fromLocal8Bit(argv[1]));
  const QString file = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
  if (!provider) return 2;
  const bench::BenchCloudAccount signedIn(*provider, QStringLiteral("bench@example.com"));
  if (!signedIn.signedIn()) return 1;
  const QString& account = signedIn.id();
  auto& queue = TransferManager::shared();
  queue.clearFinished();
  // The queue's own work on this thread counts from the enqueue on.
  QElapsedTimer sinceTick;
  double longestStall = 0;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
  });
  sinceTick.start();
  ticks.start(2);
  QElapsedTimer timer;
  timer.start();
  queue.enqueue(Url::fromLocalFile(file), TransferType::upload, std::nullopt, QStringLiteral("root"), *provider,
                account, QFileInfo(file).size());
  const QUuid id = queue.tasks().back().id;
  int exitCode = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const TransferTask* task = queue.task(id);
    if (!task || task->status == TransferStatus::completed || task->status == TransferStatus::failed) {
      if (task && task->status == TransferStatus::failed)
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(task->errorDescription.value_or(QString())));
      exitCode = task && task->status == TransferStatus::completed ? 0 : 1;
      app.quit();
    }
  });
  poll.start(5);
  app.exec();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("korvale %s: %lld ms, peak RSS %ld KiB\n", argv[1], static_cast<long long>(timer.elapsed()),
              usage.ru_maxrss);
  // A column of its own in bench/lib/rounds.sh's table (no ratio: curl's memory is not measured).
  std::printf("bench: ~peak-RSS-MiB %.1f\n", double(usage.ru_maxrss) / 1024);
  std::printf("bench: ~stall %.1f\n", longestStall);
  return exitCode;
}
