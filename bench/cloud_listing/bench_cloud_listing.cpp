// Lists a paged Google Drive folder of N items from the fake cloud server at
// KORVALE_CLOUD_TEST_ENDPOINT, R times, and prints each time and the peak resident memory, and for
// bench/lib/rounds.sh the first listing's time and the median of the later ones ("bench: LABEL MS").
// Usage: bench_cloud_listing ACCOUNT_ID ROUNDS (the access token is stored under ACCOUNT_ID first)
//        bench_cloud_listing --empty   a Qt process that does nothing: the floor of any Qt program
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../lib/BenchCloudAccount.h"
#include "cloud/GoogleDriveProvider.h"

using namespace korvale;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && qstrcmp(argv[1], "--empty") == 0) return 0;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_cloud_listing ACCOUNT_ID ROUNDS\n");
    return 2;
  }
  const QString account = QString::fromLocal8Bit(argv[1]);
  const int rounds = std::atoi(argv[2]);
  const bench::BenchCloudAccount signedIn(CloudProvider::googleDrive, account);
  if (!signedIn.signedIn()) return 1;
  auto drive = GoogleDriveProvider::makeDefault();
  std::vector<double> later;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    size_t count = 0;
    QString error;
    drive->listFolder(cloudItemURL(CloudProvider::googleDrive, account, QStringLiteral("bench")),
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
    if (round == 0)
      std::printf("bench: first-round %.1f\n", ms);
    else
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
