// Folder sync's engine on two local folders, as the panel drives it, timed as a whole process. A
// scan also prints the memory its plan holds and the process's peak ("~held-MiB", "~peak-MiB").
//   bench_sync scan LEFT RIGHT    scan both sides and plan (a two-way sync); prints what it plans
//   bench_sync scan-checksum LEFT RIGHT   the same, comparing files of one size by SHA-256
//   bench_sync run LEFT RIGHT     scan, plan and run a mirror from LEFT to RIGHT
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <cstdio>

#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "sync/FolderSyncEngine.h"

using namespace korvale;

namespace {

// Runs the event loop until the engine's phase is no longer the one it is in.
void waitWhile(FolderSyncEngine& engine, SyncPhase::Kind kind) {
  QEventLoop loop;
  QObject::connect(&engine, &FolderSyncEngine::busyChanged, &loop, [&] {
    if (!engine.isBusy()) loop.quit();
  });
  if (engine.phase().is(kind) || engine.isBusy()) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // The application's heap: big blocks mapped apart and given back when freed.
  HeapPolicy::apply();
  QCoreApplication app(argc, argv);
  // The run stores its profile: keep it out of the user's own settings.
  QStandardPaths::setTestModeEnabled(true);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_sync scan|scan-checksum|run LEFT RIGHT\n");
    return 2;
  }
  const QByteArray mode(argv[1]);
  FolderSyncProfile profile = FolderSyncProfile::makeDefault(QString());
  profile.leftEndpoint = SyncEndpoint::local(QString::fromLocal8Bit(argv[2]));
  profile.rightEndpoint = SyncEndpoint::local(QString::fromLocal8Bit(argv[3]));
  profile.rules.excludeHiddenFiles = false;
  profile.rules.useChecksum = mode == "scan-checksum";
  profile.mode = mode == "run" ? SyncMode::mirrorLeftToRight : SyncMode::synchronize;
  FolderSyncEngine engine(profile);
  QElapsedTimer timer;
  timer.start();
  engine.scan();
  waitWhile(engine, SyncPhase::Kind::scanning);
  if (!engine.phase().is(SyncPhase::Kind::preview)) {
    std::fprintf(stderr, "%s\n", engine.phase().statusText().toLocal8Bit().constData());
    return 1;
  }
  const qint64 scanned = timer.elapsed();
  size_t work = 0;
  for (const SyncEntry& entry : engine.entries())
    if (entry.action != SyncAction::skip) ++work;
  std::printf("%zu entries, %zu to run; scan and plan %lld ms\n", engine.entries().size(), work,
              static_cast<long long>(scanned));
  // The same inside the process (without loading Qt and freeing the plan at the end), as a column
  // of the rounds.
  std::printf("bench: ~in-process %lld\n", static_cast<long long>(scanned));
  // What the plan holds once the scan is over (resident once the worker has freed the scans), and
  // the most the process held.
  waitForBackgroundWork(30000);
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("bench: ~held-MiB %.1f\n", double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20));
  std::printf("bench: ~peak-MiB %.1f\n", double(usage.ru_maxrss) / 1024);
  if (mode != "run") return 0;
  timer.restart();
  engine.startSync();
  waitWhile(engine, SyncPhase::Kind::syncing);
  size_t failed = 0;
  for (const SyncEntry& entry : engine.entries())
    if (entry.statusKind() == SyncEntryStatus::Kind::failed) ++failed;
  std::printf("run %lld ms, %zu failed\n", static_cast<long long>(timer.elapsed()), failed);
  return failed == 0 ? 0 : 1;
}
