// Times FileOperationManager copying a data set next to `cp -a` copying the same data set, both as
// whole processes (the engine's copy runs in a child of this program, so that both sides pay for
// starting and ending a process), the order swapped every run so that both meet the same disk and
// cache conditions; prints each run and the per-run ratios engine / cp (min / median / max).
//
//   korvale_copy_bench WORKDIR [large|small|both|sparse] [runs] [warm|cold]
//   korvale_copy_bench --copy-once SOURCE DESTINATION_FOLDER   one copy by the engine, then exit
//
// large: 2 GiB in 8 files of 256 MiB; small: 20,000 files of 1-16 KiB in 400 nested folders;
// sparse: a 4 GiB disk image holding 8 MiB of data, the rest holes (the disk usage of each copy
// is printed too).
// warm (the default): before every timed run the disk is synced and the data set read once, so
// both read from memory and neither meets the other's writeback. cold, only when asked for: the
// whole machine's page cache is dropped before every timed run (every other user's too; root only),
// so both read from the disk; where that is not allowed both read warm and the output says so.
// The machine's load is printed at the start of each data set.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/operations/FileOperationManager.h"
#include "platform/NativeFileSystem.h"

using namespace korvale;

namespace {

bool dropCaches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "3\n", 2) == 2;
  ::close(fd);
  return ok;
}

void writeData(const QString& path, qint64 size, QRandomGenerator& random) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  QByteArray block(1024 * 1024, '\0');
  for (qint64 done = 0; done < size; done += block.size()) {
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    file.write(block.constData(), std::min<qint64>(block.size(), size - done));
  }
}

QString makeLarge(const QString& work) {
  const QString root = work + "/data-large";
  if (QDir(root).exists()) return root;
  QDir().mkpath(root);
  QRandomGenerator random(1);
  for (int i = 0; i < 8; ++i) writeData(QString("%1/part-%2.bin").arg(root).arg(i), 256LL * 1024 * 1024, random);
  return root;
}

QString makeSmall(const QString& work) {
  const QString root = work + "/data-small";
  if (QDir(root).exists()) return root;
  QRandomGenerator random(2);
  int made = 0;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      const QString folder = QString("%1/group-%2/set-%3").arg(root).arg(a).arg(b);
      QDir().mkpath(folder);
      for (int c = 0; c < 50; ++c, ++made) {
        const qint64 size = 1024 + random.bounded(15 * 1024);
        QFile file(QString("%1/file-%2.txt").arg(folder).arg(c));
        file.open(QIODevice::WriteOnly);
        QByteArray data(size, '\0');
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        file.write(data);
      }
    }
  }
  std::printf("made %d small files\n", made);
  return root;
}

QString makeSparse(const QString& work) {
  const QString root = work + "/data-sparse";
  if (QDir(root).exists()) return root;
  QDir().mkpath(root);
  QRandomGenerator random(3);
  QFile file(root + "/disk.img");
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
  QByteArray block(1024 * 1024, '\0');
  for (int i = 0; i < 8; ++i) {
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    file.seek(qint64(i) * 512 * 1024 * 1024);
    file.write(block);
  }
  file.resize(4LL * 1024 * 1024 * 1024);
  return root;
}

// What du counts for a tree, in MiB.
double diskUsageMiB(const QString& path) {
  QProcess du;
  du.start("du", {"-s", "--block-size=1", path});
  du.waitForFinished(-1);
  return du.readAllStandardOutput().split('\t').value(0).toDouble() / (1024.0 * 1024.0);
}

double timeCp(const QString& source, const QString& destination) {
  QElapsedTimer timer;
  timer.start();
  QProcess cp;
  cp.start("cp", {"-a", "--", source, destination});
  cp.waitForFinished(-1);
  if (cp.exitCode() != 0) qFatal("cp failed: %s", cp.readAllStandardError().constData());
  return timer.nsecsElapsed() / 1e9;
}

// The engine's copy in this process, for --copy-once.
int copyOnce(const QString& source, const QString& destination) {
  QEventLoop loop;
  bool failed = false;
  const JobPtr job =
      FileOperationManager::shared().startOperation({Url::fromLocalFile(source)}, Url::fromLocalFile(destination),
                                                    FileOperationManager::OperationType::copy, nullptr);
  QObject::connect(job.get(), &Job::finished, &loop, [&](const JobResult& result) {
    for (const Error& e : result.errors) std::fprintf(stderr, "%s\n", qPrintable(e.message));
    failed = !result.errors.empty();
    loop.quit();
  });
  loop.exec();
  return failed ? 1 : 0;
}

double timeEngine(const QString& source, const QString& destination) {
  QElapsedTimer timer;
  timer.start();
  QProcess engine;
  engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  engine.start(QCoreApplication::applicationFilePath(), {"--copy-once", source, destination});
  engine.waitForFinished(-1);
  if (engine.exitStatus() != QProcess::NormalExit || engine.exitCode() != 0) qFatal("the engine failed");
  return timer.nsecsElapsed() / 1e9;
}

double timeSync() {
  QElapsedTimer timer;
  timer.start();
  ::sync();
  return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Per-run ratios engine / cp: "min / median / max".
QByteArray ratios(const std::vector<double>& engine, const std::vector<double>& cp) {
  std::vector<double> r;
  for (size_t i = 0; i < engine.size() && i < cp.size(); ++i) r.push_back(engine[i] / cp[i]);
  std::sort(r.begin(), r.end());
  return QString::asprintf("%.2f / %.2f / %.2f", r.front(), median(r), r.back()).toLatin1();
}

void readAll(const QString& data) {
  QProcess cat;
  cat.setStandardOutputFile(QProcess::nullDevice());
  cat.start("find", {data, "-type", "f", "-exec", "cat", "{}", "+"});
  cat.waitForFinished(-1);
}

QByteArray load() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

void bench(const QString& name, const QString& data, const QString& work, int runs, bool warm) {
  std::printf("%s: %d runs, %s, load %s\n", qPrintable(name), runs, warm ? "warm" : "cold", load().constData());
  std::vector<double> cpCopy, cpTotal, engineCopy, engineTotal;
  bool cold = true;
  for (int run = 0; run < runs; ++run) {
    for (int tool = 0; tool < 2; ++tool) {
      // Alternate which goes first, so neither always follows the other's writeback.
      const bool engine = (tool + run) % 2 == 1;
      const QString out = QString("%1/out-%2").arg(work, engine ? "engine" : "cp");
      NativeFileSystem::removeTree(QFile::encodeName(out), true);
      QDir().mkpath(out);
      if (warm) {
        ::sync();
        readAll(data);
        cold = false;
      } else {
        cold = dropCaches() && cold;
      }
      const double copy = engine ? timeEngine(data, out) : timeCp(data, out);
      const double total = copy + timeSync();
      (engine ? engineCopy : cpCopy).push_back(copy);
      (engine ? engineTotal : cpTotal).push_back(total);
      std::printf("%s run %d %-6s copy %.2f s, with sync %.2f s, on disk %.1f MiB\n", qPrintable(name), run + 1,
                  engine ? "engine" : "cp -a", copy, total, diskUsageMiB(out));
      std::fflush(stdout);
    }
  }
  std::printf("%s median of %d (%s caches): cp -a %.2f s (%.2f s with sync), engine %.2f s (%.2f s with sync)\n",
              qPrintable(name), runs, cold ? "cold" : "warm", median(cpCopy), median(cpTotal), median(engineCopy),
              median(engineTotal));
  std::printf("%s per-run ratio engine / cp -a (min / median / max): copy %s, with sync %s\n", qPrintable(name),
              ratios(engineCopy, cpCopy).constData(), ratios(engineTotal, cpTotal).constData());
  for (const char* out : {"out-engine", "out-cp"})
    NativeFileSystem::removeTree(QFile::encodeName(work + "/" + out), true);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && qstrcmp(argv[1], "--copy-once") == 0)
    return copyOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKDIR [large|small|both|sparse] [runs] [warm|cold]\n", argv[0]);
    return 2;
  }
  const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString which = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("both");
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 9;
  const bool warm = !(argc > 4 && QByteArray(argv[4]) == "cold");
  QDir().mkpath(work);
  if (which == "sparse") {
    bench("4 GiB sparse image", makeSparse(work), work, runs, warm);
    return 0;
  }
  if (which != "small") bench("2 GiB in 8 large files", makeLarge(work), work, runs, warm);
  if (which != "large") bench("20,000 small files", makeSmall(work), work, runs, warm);
  return 0;
}
