// The file tools' engines as command-line programs, so that run.sh can time them as processes
// beside the reference tools:
//   bench_tools sha256 FILE         the SHA-256 of one file (as `sha256sum FILE`)
//   bench_tools checksums LIST      SHA-256 of every file named in LIST, one path a line, all cores
//   bench_tools checksums1 LIST     the same, one file at a time
//   bench_tools spacelens DIR       Space Lens of DIR: the content of its files in bytes
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "tools/ChecksumManager.h"
#include "tools/ChecksumRun.h"
#include "tools/SpaceLensAnalysis.h"

using namespace korvale;

namespace {

int sha256(const QString& path) {
  const ChecksumOutcome outcome = ChecksumManager::computeChecksum(Url::fromLocalFile(path), ChecksumAlgorithm::sha256);
  if (const auto* error = std::get_if<Error>(&outcome)) {
    std::fprintf(stderr, "%s\n", qPrintable(error->message));
    return 1;
  }
  std::printf("%s  %s\n", qPrintable(std::get<QString>(outcome)), qPrintable(path));
  return 0;
}

int checksums(const QString& listPath, int parallel) {
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly)) return 2;
  std::vector<Url> files;
  while (!list.atEnd()) {
    const QByteArray line = list.readLine().trimmed();
    if (!line.isEmpty()) files.push_back(Url::fromLocalFile(QString::fromUtf8(line)));
  }
  ChecksumRun run(files, ChecksumAlgorithm::sha256);
  run.setMaximumParallelFiles(parallel);
  std::vector<QString> lines(files.size());
  int failures = 0;
  QObject::connect(&run, &ChecksumRun::fileFinished, [&](int index, bool ok, const QString& text) {
    if (!ok) ++failures;
    lines[static_cast<size_t>(index)] = text;
  });
  QObject::connect(&run, &ChecksumRun::finished, [] { QCoreApplication::quit(); });
  run.start();
  QCoreApplication::exec();
  for (size_t i = 0; i < files.size(); ++i) std::printf("%s  %s\n", qPrintable(lines[i]), qPrintable(files[i].path()));
  return failures == 0 ? 0 : 1;
}

int spaceLens(const QString& folder) {
  const std::atomic<bool> running{false};
  const SpaceLensResult result = SpaceLens::analyze(Url::fromLocalFile(folder), true, running);
  if (!result.listed) return 1;
  std::printf("%lld\t%s\n", static_cast<long long>(result.totalSize), qPrintable(folder));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: bench_tools sha256 FILE | checksums LIST | checksums1 LIST | spacelens DIR\n");
    return 2;
  }
  if (args[1] == QLatin1String("sha256")) return sha256(args[2]);
  if (args[1] == QLatin1String("checksums")) return checksums(args[2], 0);
  if (args[1] == QLatin1String("checksums1")) return checksums(args[2], 1);
  if (args[1] == QLatin1String("spacelens")) return spaceLens(args[2]);
  return 2;
}
