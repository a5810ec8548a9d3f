// Lists a paged Google Drive folder of N items from the fake cloud server at
// KORVALE_CLOUD_TEST_ENDPOINT, R times, and prints each time and the peak resident memory, and for
// bench/lib/rounds.sh the first listing's time and the median of the later ones ("bench: LABEL MS").
// Usage: bench_cloud_listing --sign-in ACCOUNT_ID    stores the access token under ACCOUNT_ID and makes
//                                                     it the signed-in account, for the runs after it
//        bench_cloud_listing ACCOUNT_ID ROUNDS       lists with the token stored, as Korvale does: a
//                                                     listing reads the token, it never writes one
//        bench_cloud_listing ACCOUNT_ID ROUNDS --started CLICK_MS
//                                                     starts as the application does (its heap, the
//                                                     signed-in drives' tokens read ahead at start
//                                                     and what their listings read pages with made
//                                                     ready); ROUNDS 0 lists nothing
//                                                     and lists CLICK_MS after its start, as a user
//                                                     opening the drive in the window just shown
//        bench_cloud_listing --sign-out ACCOUNT_ID   removes the token again
//        bench_cloud_listing --empty                 a Qt process that does nothing: the floor of any
//                                                     Qt program
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cloud/CloudItemSupport.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "platform/HeapPolicy.h"
#include "platform/UserDefaults.h"
#include "platform/launcher/HeapTunables.h"

using namespace korvale;

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  const bool started = argc == 5 && qstrcmp(argv[3], "--started") == 0;
  // Korvale's heap, as its main sets it up (glibc's huge pages unless GLIBC_TUNABLES turns them off).
  if (started) HeapPolicy::setUpForStart(heap::startWithKorvalesHeap(argv));
  QCoreApplication app(argc, argv);
  if (argc == 2 && qstrcmp(argv[1], "--empty") == 0) return 0;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_cloud_listing [--sign-in|--sign-out] ACCOUNT_ID | ACCOUNT_ID ROUNDS\n");
    return 2;
  }
  constexpr CloudProvider drive = CloudProvider::googleDrive;
  const QString tokenKey = QString::fromLatin1(KeychainManager::kAccessToken);
  if (qstrcmp(argv[1], "--sign-in") == 0 || qstrcmp(argv[1], "--sign-out") == 0) {
    const QString id = QString::fromLocal8Bit(argv[2]);
    const bool signIn = qstrcmp(argv[1], "--sign-in") == 0;
    if (signIn) UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(drive), id);
    const auto error = signIn ? KeychainManager::shared().save(QStringLiteral("bench-token"), tokenKey, drive, id)
                              : KeychainManager::shared().remove(tokenKey, drive, id);
    if (error) std::fprintf(stderr, "keyring: %s (run inside tests/run-with-keyring)\n", qPrintable(error->message));
    return error ? 1 : 0;
  }
  const QString account = QString::fromLocal8Bit(argv[1]);
  const int rounds = std::atoi(argv[2]);
  if (KeychainManager::accountID(drive) != account) {
    std::fprintf(stderr, "not signed in: run bench_cloud_listing --sign-in %s first\n", argv[1]);
    return 1;
  }
  if (started) {
    KeychainManager::shared().readAheadSignedInTokens();
    const qint64 click = std::atoll(argv[4]);
    if (sinceStart.elapsed() < click) QThread::msleep(static_cast<unsigned long>(click - sinceStart.elapsed()));
  }
  auto provider = GoogleDriveProvider::makeDefault();
  std::vector<double> later;
  for (int round = 0; round < rounds; ++round) {
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    size_t count = 0;
    QString error;
    provider->listFolder(cloudItemURL(drive, account, QStringLiteral("bench")),
                         [&](StorageProvider::ListResult result) {
                           if (auto* items = std::get_if<FileItemList>(&result))
                             count = items->size();
                           else
                             error = std::get<Error>(result).message;
                           QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                         });
    loop.exec();
    if (!error.isEmpty()) {
      std::fprintf(stderr, "listing failed: %s\n", qPrintable(error));
      return 1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("round %d: %zu items in %.1f ms\n", round + 1, count, ms);
    if (round == 0) {
      // What the first listing cost the process beside its time: its processor time on every thread
      // and the pages it touched for the first time.
      struct rusage after;
      getrusage(RUSAGE_SELF, &after);
      const auto msOf = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
      std::printf("bench: first-round %.1f\n", ms);
      std::printf("bench: ~first-cpu-ms %.1f\n",
                  msOf(after.ru_utime) + msOf(after.ru_stime) - msOf(before.ru_utime) - msOf(before.ru_stime));
      std::printf("bench: ~first-faults %ld\n", after.ru_minflt - before.ru_minflt);
    } else
      later.push_back(ms);
  }
  if (!later.empty()) {
    // The first listing also sets up the network stack; a window lists many folders after it.
    std::sort(later.begin(), later.end());
    std::printf("bench: in-process %.1f\n", later[later.size() / 2]);
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
