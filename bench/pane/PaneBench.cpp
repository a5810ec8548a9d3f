// Drives a real pane (DetailViewController in a window, offscreen) to a big folder and reports how
// long until its first rows are painted, how long until the sorted listing is painted whole, how
// long the GUI thread was held at most in between, and the memory the pane keeps for the folder.
//   bench_pane FOLDER [RUNS]   RUNS navigations in one process after one warm-up: each, and medians
//                              (also as "bench: LABEL MS" lines for bench/lib/rounds.sh)
//   bench_pane FOLDER --once   one navigation and exit, timed as a process next to `find`
//   bench_pane FOLDER --shown  one navigation in a fresh process, which ends as soon as the folder
//                              is painted whole (no tear-down): the whole process beside `find`
//   bench_pane FOLDER --touch [RUNS]   with the folder shown, RUNS times: a new file made in it, an
//                              existing one touched and the new one removed, each timed until the
//                              list shows it, with the longest GUI stall from the change until
//                              half a second after
// Between two navigations the pane shows an empty folder, so every round lists the folder anew.
// KORVALE_BENCH_TRACE_MS=N: every event the GUI thread spends N ms or more on during a timed
// navigation, and every gap of N ms or more between two events, on stderr (when each began, since
// the navigation started).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "../lib/PanePaintClock.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "files/model/FileItem.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "platform/launcher/HeapTunables.h"

using namespace korvale;
using bench::PanePaintClock;
using bench::waitFor;

namespace {

// The calling thread's CPU time and page faults so far.
struct ThreadUsage {
  double cpuMs = 0;
  long pageFaults = 0;
  static ThreadUsage now() {
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return {double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6, usage.ru_minflt + usage.ru_majflt};
  }
};

// Times each event the GUI thread handles at the outermost level (the ones nested inside it, such
// as a paint sent during an update request, count with it), and the gaps between them: what held
// the GUI thread, while a stall is being looked for.
class TracingApplication : public QApplication {
 public:
  TracingApplication(int& argc, char** argv) : QApplication(argc, argv) {
    const QByteArray limit = qgetenv("KORVALE_BENCH_TRACE_MS");
    if (!limit.isEmpty()) thresholdMs_ = limit.toDouble();
  }
  void startTrace(const QElapsedTimer* clock) {
    if (thresholdMs_ > 0) clock_ = clock;
    lastEnd_ = 0;
  }
  void stopTrace() { clock_ = nullptr; }

  bool notify(QObject* receiver, QEvent* event) override {
    if (!clock_ || depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    const QEvent::Type type = event->type();
    const char* receiverClass = receiver->metaObject()->className();
    QString receiverName = receiver->objectName();
    // A timer is known by whom it belongs to and its interval.
    if (auto* timer = qobject_cast<QTimer*>(receiver))
      receiverName = QStringLiteral("of %1, %2 ms")
                         .arg(QLatin1String(timer->parent() ? timer->parent()->metaObject()->className() : "none"))
                         .arg(timer->interval());
    const double start = double(clock_->nsecsElapsed()) / 1e6;
    if (lastEnd_ > 0 && start - lastEnd_ >= thresholdMs_)
      std::fprintf(stderr, "trace: %8.1f ms  gap of %.1f ms between events\n", lastEnd_, start - lastEnd_);
    const ThreadUsage before = ThreadUsage::now();
    ++depth_;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    if (!clock_) return handled;
    const double end = double(clock_->nsecsElapsed()) / 1e6;
    if (end - start >= thresholdMs_) {
      // On the CPU for less than the event took: the thread waited (for a core, or the kernel).
      const ThreadUsage after = ThreadUsage::now();
      std::fprintf(stderr, "trace: %8.1f ms  %6.1f ms (on the CPU %.1f ms, %ld page faults)  event %d to %s %s\n",
                   start, end - start, after.cpuMs - before.cpuMs, after.pageFaults - before.pageFaults, int(type),
                   receiverClass, qPrintable(receiverName));
    }
    lastEnd_ = end;
    return handled;
  }

 private:
  double thresholdMs_ = 0;
  const QElapsedTimer* clock_ = nullptr;
  int depth_ = 0;
  double lastEnd_ = 0;
};

// The longest gap between ticks of a 2 ms timer: how long the GUI thread could not answer.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const double now = double(clock_.nsecsElapsed()) / 1e6;
      longest = std::max(longest, now - last_);
      last_ = now;
    });
  }
  void start() {
    longest = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longest = 0;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
};

struct Round {
  double firstRows = 0;
  double fullyShown = 0;
  double longestStall = 0;
  // The process's processor time (user and system, all threads) from the navigation until the
  // whole listing was painted, and after that until the process fell quiet: what the pane still
  // did for the folder once it was shown (tags, icons, freeing the folder before, ...).
  double cpuUntilShown = 0;
  double cpuAfterShown = 0;
  // When the process fell quiet, since the navigation, and the GUI thread's longest stall from the
  // whole listing's paint until then.
  double settled = 0;
  double stallAfterShown = 0;
  long heapBytes = 0;
  size_t rows = 0;
};

// The process's processor time so far, user and system, in milliseconds.
double processCpuMs() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long heapInUse() {
  return long(mallinfo2().uordblks);
}

long residentKiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long peakResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Shows the folder and waits until its listing is applied and painted.
bool showAndSettle(DetailViewController& pane, PanePaintClock& paints, const QString& path) {
  bool loaded = false;
  const QMetaObject::Connection done =
      QObject::connect(&pane, &DetailViewController::folderLoaded, [&loaded] { loaded = true; });
  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(path)), false);
  const bool listed = waitFor([&] { return loaded; });
  QObject::disconnect(done);
  if (!listed) return false;
  const int before = paints.paints;
  pane.view()->listView()->viewport()->update();
  return waitFor([&] { return paints.paints > before; });
}

// settle: after the whole listing's paint, waits until the process is quiet and measures that too.
Round navigate(DetailViewController& pane, PanePaintClock& paints, StallMeter& stalls, const QString& folder,
               bool settle = true) {
  Round round;
  // What the pane still does in the background for the folder before (its tags) holds that
  // listing until it ends.
  waitForBackgroundWork(30000);
  malloc_trim(0);
  const long heapBefore = heapInUse();
  QElapsedTimer clock;
  QMetaObject::Connection done =
      QObject::connect(&pane, &DetailViewController::folderLoaded, [&paints] { paints.markLoaded(); });
  stalls.start();
  const double cpuBefore = processCpuMs();
  clock.start();
  static_cast<TracingApplication*>(QCoreApplication::instance())->startTrace(&clock);
  paints.arm(&clock);
  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), false);
  // A million entries on a busy machine take their while.
  if (!waitFor([&] { return paints.fullyShown >= 0; }, 600000)) {
    std::fprintf(stderr, "the folder was not shown within ten minutes\n");
    std::exit(1);
  }
  const double cpuShown = processCpuMs();
  stalls.stop();
  round.firstRows = paints.firstRows;
  round.fullyShown = paints.fullyShown;
  round.longestStall = stalls.longest;
  round.cpuUntilShown = cpuShown - cpuBefore;
  if (!settle) return round;
  // What follows the paint of the whole listing, until the process is quiet: a window of 200 ms
  // in which it used under a tenth of a core, with no background work left.
  stalls.start();
  double busyUntil = cpuShown;
  round.settled = round.fullyShown;
  for (;;) {
    waitForBackgroundWork(60000);
    const double windowStart = processCpuMs();
    waitFor([] { return false; }, 200);
    const double windowEnd = processCpuMs();
    if (windowEnd - windowStart < 20) break;
    busyUntil = windowEnd;
    round.settled = double(clock.nsecsElapsed()) / 1e6;
  }
  stalls.stop();
  static_cast<TracingApplication*>(QCoreApplication::instance())->stopTrace();
  QObject::disconnect(done);
  paints.disarm();
  round.cpuAfterShown = busyUntil - cpuShown;
  round.stallAfterShown = stalls.longest;
  round.heapBytes = heapInUse() - heapBefore;
  round.rows = pane.items().size();
  return round;
}

// One change on the disk of the shown folder, timed from the change until the first paint of the
// list after `shown` holds, and the GUI thread's longest stall from the change until `settleMs`
// after that paint (what follows the change, such as freeing a listing replaced, counts too).
struct ChangeTiming {
  double shown = -1;
  double longestStall = 0;
};

ChangeTiming timeChange(const char* what, DetailViewController& pane, StallMeter& stalls,
                        const std::function<void()>& change, const std::function<bool()>& shown, int settleMs = 500) {
  ChangeTiming timing;
  QElapsedTimer clock;
  QWidget* viewport = pane.view()->listView()->viewport();
  struct PaintWatch : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Paint) return false;
      watched->event(event);
      onPaint();
      return true;
    }
  } paints;
  paints.onPaint = [&] {
    if (timing.shown < 0 && shown()) timing.shown = double(clock.nsecsElapsed()) / 1e6;
  };
  viewport->installEventFilter(&paints);
  stalls.start();
  clock.start();
  change();
  const bool seen = waitFor([&] { return timing.shown >= 0; });
  waitFor([] { return false; }, settleMs);
  stalls.stop();
  viewport->removeEventFilter(&paints);
  if (!seen) {
    std::fprintf(stderr, "%s: not shown within a minute\n", what);
    std::exit(1);
  }
  timing.longestStall = stalls.longest;
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pane FOLDER [RUNS|--once]\n");
    return 2;
  }
  // The heap is the application's: started with glibc's huge pages as the launcher starts it
  // (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 keeps the small ones), and giving big blocks back as it
  // does; with BENCH_GLIBC_HEAP=1 it keeps glibc's own settings, to weigh both against them.
  if (qEnvironmentVariableIsEmpty("BENCH_GLIBC_HEAP")) {
    heap::startWithKorvalesHeap(argv);
    HeapPolicy::apply();
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The pane reads and writes its settings: keep them away from the user's own.
  QTemporaryDir settingsHome;
  qputenv("XDG_CONFIG_HOME", settingsHome.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_STATE_HOME", settingsHome.filePath(QStringLiteral("state")).toUtf8());
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", settingsHome.path().toUtf8());
  // The offscreen platform says on every window that it cannot pass size hints on.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) qt_message_output(type, context, message);
  });
  TracingApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const bool once = argc > 2 && qstrcmp(argv[2], "--once") == 0;
  const bool untilShown = argc > 2 && qstrcmp(argv[2], "--shown") == 0;
  const int runs = once ? 1 : (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
  QTemporaryDir emptyFolder;

  DetailViewController pane;
  pane.resize(1000, 700);
  pane.show();
  PanePaintClock paints(pane.view()->listView());
  StallMeter stalls;
  if (!showAndSettle(pane, paints, emptyFolder.path())) return 1;
  const long residentBefore = residentKiB();

  if (argc > 2 && qstrcmp(argv[2], "--touch") == 0) {
    const int touchRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const Round shownRound = navigate(pane, paints, stalls, folder);
    std::printf("shown: rows %zu  fully shown %.1f ms\n", shownRound.rows, shownRound.fullyShown);
    QAbstractItemModel* model = pane.view()->listView()->model();
    // The first rows are in sight: a new entry that sorts among them is painted once it is in.
    const auto inFirstRows = [model](const QString& name) {
      for (int row = 0; row < std::min(model->rowCount(), 20); ++row)
        if (model->index(row, 0).data().toString() == name) return true;
      return false;
    };
    std::vector<double> created, touched, removed, createdStall, touchedStall, removedStall;
    for (int i = 0; i < touchRuns; ++i) {
      waitForBackgroundWork(30000);
      waitFor([] { return false; }, 700);  // the debounce of the round before has run out
      const QString name = QStringLiteral("file_000000_new%1.txt").arg(i);
      const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
      const ChangeTiming create = timeChange(
          "new file", pane, stalls, [&] { ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); },
          [&] { return inFirstRows(name); });
      waitFor([] { return false; }, 700);
      // An entry in sight touched (not the new one): its row shows the record read after the change.
      const FileItemPtr first = pane.items()[pane.items().front()->name == name ? 1 : 0];
      const QByteArray firstPath = QFile::encodeName(first->url.toLocalFile());
      const std::optional<QDateTime> before = first->dateModified;
      const auto touchedShown = [&pane, path = first->url.path(), before] {
        const FileItemList& items = pane.items();
        for (size_t row = 0; row < std::min<size_t>(items.size(), 20); ++row)
          if (items[row]->url.path() == path) return items[row]->dateModified != before;
        return false;
      };
      const ChangeTiming touch = timeChange(
          "touched file", pane, stalls,
          [&] {
            // Both times, as touch sets them (a change of the modification time alone is a write).
            const time_t when = time(nullptr) + 3600 + i;
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            if (::utimensat(AT_FDCWD, firstPath.constData(), times, 0) != 0) std::perror(firstPath.constData());
          },
          touchedShown);
      waitFor([] { return false; }, 700);
      const ChangeTiming remove = timeChange(
          "removed file", pane, stalls, [&] { ::unlink(path.constData()); }, [&] { return !inFirstRows(name); });
      std::printf(
          "run %d: new file shown %.1f ms (stall %.1f ms)  touched file shown %.1f ms (stall %.1f ms)  "
          "removed file gone %.1f ms (stall %.1f ms)\n",
          i + 1, create.shown, create.longestStall, touch.shown, touch.longestStall, remove.shown, remove.longestStall);
      created.push_back(create.shown);
      createdStall.push_back(create.longestStall);
      touched.push_back(touch.shown);
      touchedStall.push_back(touch.longestStall);
      removed.push_back(remove.shown);
      removedStall.push_back(remove.longestStall);
    }
    std::printf(
        "rows %zu  runs %d  median: new file shown %.1f ms (longest GUI stall %.1f ms)  touched file shown %.1f ms "
        "(stall %.1f ms)  removed file gone %.1f ms (stall %.1f ms)\n",
        shownRound.rows, touchRuns, median(created), median(createdStall), median(touched), median(touchedStall),
        median(removed), median(removedStall));
    return 0;
  }

  if (untilShown) {
    const Round r = navigate(pane, paints, stalls, folder, false);
    std::printf(
        "rows %zu  first rows %.1f ms  fully shown %.1f ms  longest GUI stall %.1f ms\n"
        "bench: ~first-rows %.1f\nbench: ~shown-whole %.1f\nbench: ~stall %.1f\nbench: ~peak-rss-MiB %.1f\n",
        pane.items().size(), r.firstRows, r.fullyShown, r.longestStall, r.firstRows, r.fullyShown, r.longestStall,
        double(peakResidentKiB()) / 1024);
    std::fflush(stdout);
    // The process ends with the paint: what a user waits for is the folder shown, not the freeing of
    // a million rows at exit.
    std::_Exit(0);
  }

  if (once) {
    const Round r = navigate(pane, paints, stalls, folder);
    std::printf(
        "rows %zu  first rows %.1f ms  fully shown %.1f ms  processor time until shown %.0f ms, after %.0f ms "
        "(quiet at %.0f ms)\nbench: ~peak-rss-MiB %.1f\n",
        r.rows, r.firstRows, r.fullyShown, r.cpuUntilShown, r.cpuAfterShown, r.settled,
        double(peakResidentKiB()) / 1024);
    return 0;
  }

  // The first navigation of a process also loads the MIME database and the icon theme.
  const Round warmUp = navigate(pane, paints, stalls, folder);
  std::printf("warm-up: rows %zu  first rows %.1f ms  fully shown %.1f ms  longest GUI stall %.1f ms\n", warmUp.rows,
              warmUp.firstRows, warmUp.fullyShown, warmUp.longestStall);
  std::vector<double> firstRows, fullyShown, stallsMs, heap, leavingMs, cpuShown, cpuAfter, stallsAfter;
  for (int i = 0; i < runs; ++i) {
    // Leaving the big folder: the GUI thread's longest stall until the folder shown next is
    // painted and the big one is freed.
    stalls.start();
    if (!showAndSettle(pane, paints, emptyFolder.path())) return 1;
    waitFor([] { return false; }, 300);
    stalls.stop();
    leavingMs.push_back(stalls.longest);
    const Round r = navigate(pane, paints, stalls, folder);
    std::printf(
        "run %d: first rows %.1f ms  fully shown %.1f ms  longest GUI stall %.1f ms  heap %+.1f MB  "
        "leaving before: longest GUI stall %.1f ms\n"
        "       processor time until shown %.0f ms, after %.0f ms (quiet at %.0f ms, longest GUI stall %.1f ms)\n",
        i + 1, r.firstRows, r.fullyShown, r.longestStall, double(r.heapBytes) / 1e6, leavingMs.back(), r.cpuUntilShown,
        r.cpuAfterShown, r.settled, r.stallAfterShown);
    cpuShown.push_back(r.cpuUntilShown);
    cpuAfter.push_back(r.cpuAfterShown);
    stallsAfter.push_back(r.stallAfterShown);
    firstRows.push_back(r.firstRows);
    fullyShown.push_back(r.fullyShown);
    stallsMs.push_back(r.longestStall);
    heap.push_back(double(r.heapBytes));
  }
  const double heapMedian = median(heap);
  std::printf(
      "rows %zu  runs %d  median: first rows %.1f ms  fully shown %.1f ms  longest GUI stall %.1f ms  "
      "leaving: longest GUI stall %.1f ms\n"
      "memory: heap held for the folder %.1f MB (%.0f bytes a row)  resident %+.1f MiB  peak RSS %.1f MiB\n",
      warmUp.rows, runs, median(firstRows), median(fullyShown), median(stallsMs), median(leavingMs), heapMedian / 1e6,
      warmUp.rows ? heapMedian / double(warmUp.rows) : 0.0, double(residentKiB() - residentBefore) / 1024,
      double(peakResidentKiB()) / 1024);
  std::printf(
      "bench: first-rows %.1f\nbench: shown-whole %.1f\nbench: ~stall %.1f\nbench: ~leaving-stall %.1f\n"
      "bench: ~heap-MB %.1f\nbench: ~peak-rss-MiB %.1f\nbench: ~cpu-until-shown %.0f\nbench: ~cpu-after-shown %.0f\n"
      "bench: ~stall-after-shown %.1f\n",
      median(firstRows), median(fullyShown), median(stallsMs), median(leavingMs), heapMedian / 1e6,
      double(peakResidentKiB()) / 1024, median(cpuShown), median(cpuAfter), median(stallsAfter));
  return 0;
}
