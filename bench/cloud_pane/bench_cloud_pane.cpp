// A real pane (DetailViewController, offscreen) on a Google Drive of the fake cloud server at
// KORVALE_CLOUD_TEST_ENDPOINT, through the same drive client, download cache and opener a window uses.
//   bench_cloud_pane list ACCOUNT RUNS   shows the folder "bench" (paged) RUNS times after a first
//       showing, each until it is painted whole (an empty disk folder shown between two); prints each,
//       and for bench/lib/rounds.sh "bench: first-round MS" and "bench: in-process MS" (the median of
//       the later ones: a window has listed before)
//   bench_cloud_pane open ACCOUNT        shows the folder "big" and opens its one file, which has no
//       downloaded copy: "bench: open MS" from the open until the opener is handed the copy
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../lib/BenchCloudAccount.h"
#include "../lib/PanePaintClock.h"
#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/StorageRouter.h"
#include "files/model/FileItem.h"
#include "platform/widgets/Workspace.h"

using namespace korvale;
using bench::waitFor;

namespace {

FileItemPtr driveFolder(const QString& account, const QString& id) {
  return FileItem::make(cloudItemURL(CloudProvider::googleDrive, account, id), id, true, std::nullopt,
                        QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, std::nullopt);
}

// Shows the folder and answers the milliseconds until it was painted whole (-1 when it was not).
double show(DetailViewController& pane, bench::PanePaintClock& paints, const FileItemPtr& folder, size_t expected) {
  QElapsedTimer clock;
  const QMetaObject::Connection loaded =
      QObject::connect(&pane, &DetailViewController::folderLoaded, [&paints] { paints.markLoaded(); });
  clock.start();
  paints.arm(&clock);
  pane.navigateTo(folder, false);
  const bool shown = waitFor([&] { return paints.fullyShown >= 0; });
  QObject::disconnect(loaded);
  paints.disarm();
  if (!shown || pane.items().size() != expected) {
    std::fprintf(stderr, "the folder was not shown whole: %zu of %zu entries\n", pane.items().size(), expected);
    return -1;
  }
  return paints.fullyShown;
}

// An empty folder paints no rows: it is shown once the pane says it is loaded.
bool showEmpty(DetailViewController& pane, const FileItemPtr& folder) {
  bool loaded = false;
  const QMetaObject::Connection done =
      QObject::connect(&pane, &DetailViewController::folderLoaded, [&loaded] { loaded = true; });
  pane.navigateTo(folder, false);
  const bool shown = waitFor([&] { return loaded; });
  QObject::disconnect(done);
  return shown && pane.items().empty();
}

int listRounds(DetailViewController& pane, bench::PanePaintClock& paints, const QString& account, int runs) {
  QTemporaryDir empty;
  const FileItemPtr emptyFolder = FileItem::fromLocalURL(Url::fromLocalFile(empty.path()));
  std::vector<double> later;
  for (int run = 0; run <= runs; ++run) {
    if (!showEmpty(pane, emptyFolder)) return 1;
    const double ms = show(pane, paints, driveFolder(account, QStringLiteral("bench")), 20000);
    if (ms < 0) return 1;
    std::printf("round %d: %.1f ms\n", run, ms);
    if (run == 0)
      std::printf("bench: first-round %.1f\n", ms);
    else
      later.push_back(ms);
  }
  if (!later.empty()) {
    std::sort(later.begin(), later.end());
    std::printf("bench: in-process %.1f\n", later[later.size() / 2]);
  }
  return 0;
}

int openOnce(DetailViewController& pane, bench::PanePaintClock& paints, const QString& account) {
  if (show(pane, paints, driveFolder(account, QStringLiteral("big")), 1) < 0) return 1;
  const FileItemPtr file = pane.items().front();
  // A copy left by an earlier run would open without a download.
  if (const auto copy = CloudTempFileManager::shared().cachePath(*file)) QFile::remove(*copy);
  pane.view()->listView()->selectionModel()->select(pane.view()->listView()->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Workspace::startRecordingForTesting();
  Workspace::clearRecordedUrlsForTesting();
  QElapsedTimer clock;
  clock.start();
  pane.commands()->openFile();
  if (!waitFor([] { return !Workspace::recordedUrlsForTesting().isEmpty(); }, 120000)) {
    std::fprintf(stderr, "the file was not opened: %s\n", qPrintable(pane.statusBar()->text()));
    return 1;
  }
  const double ms = double(clock.nsecsElapsed()) / 1e6;
  const QString opened = Workspace::recordedUrlsForTesting().front().toLocalFile();
  std::printf("opened %s (%lld bytes)\nbench: open %.1f\n", qPrintable(opened), QFile(opened).size(), ms);
  QFile::remove(opened);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_cloud_pane list ACCOUNT RUNS | open ACCOUNT\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform says on every window that it cannot pass size hints on.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) qt_message_output(type, context, message);
  });
  QApplication app(argc, argv);
  const bench::BenchCloudAccount account(CloudProvider::googleDrive, QString::fromLocal8Bit(argv[2]));
  if (!account.signedIn()) return 1;
  StorageRouter::installAsCloudServices();
  DetailViewController pane;
  pane.resize(1000, 700);
  pane.show();
  bench::PanePaintClock paints(pane.view()->listView());
  if (qstrcmp(argv[1], "list") == 0) return listRounds(pane, paints, account.id(), argc > 3 ? std::atoi(argv[3]) : 3);
  if (qstrcmp(argv[1], "open") == 0) return openOnce(pane, paints, account.id());
  return 2;
}
