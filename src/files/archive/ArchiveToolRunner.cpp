#include "files/archive/ArchiveToolRunner.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <map>

#include "platform/ChildProcessGuard.h"

namespace korvale::ArchiveToolRunner {
namespace {

// How often a running tool looks for a cancel.
constexpr int kToolCancelCheckMs = 100;
// How long a cancelled tool may take to end by itself.
constexpr int kToolTerminateGraceMs = 2000;

QMutex g_mutex;
std::map<ArchiveTool, QString> g_testPaths;
std::function<void(const QString&, const QStringList&)> g_observer;

QString standardPath(ArchiveTool tool) {
  switch (tool) {
    case ArchiveTool::zip:
      return QStringLiteral("/usr/bin/zip");
    case ArchiveTool::unzip:
      return QStringLiteral("/usr/bin/unzip");
    case ArchiveTool::tar:
      return QStringLiteral("/usr/bin/tar");
  }
  return {};
}

}  // namespace

QString path(ArchiveTool tool) {
  QMutexLocker lock(&g_mutex);
  auto it = g_testPaths.find(tool);
  return it != g_testPaths.end() ? it->second : standardPath(tool);
}

ArchiveToolResult run(ArchiveTool tool, const QStringList& arguments, const QString& workingDirectory,
                      const std::function<void(const QByteArray&)>& onOutput, const OperationProgress* progress,
                      bool mergeStandardError) {
  const QString program = path(tool);
  {
    QMutexLocker lock(&g_mutex);
    if (g_observer) g_observer(program, arguments);
  }

  ArchiveToolResult result;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.setStandardInputFile(QProcess::nullDevice());
  if (mergeStandardError) process.setProcessChannelMode(QProcess::MergedChannels);
  // A new session has no controlling terminal: unzip cannot open /dev/tty to ask for a password.
  // And the tool ends with Korvale: killed, Korvale leaves no unzip or tar writing on.
  ChildProcessGuard::install(process, /*newSession=*/true);
  process.start();
  if (!process.waitForStarted(-1)) return result;
  result.started = true;

  // While waiting for standard output QProcess also reads standard error into its own buffer, so
  // a tool that writes a lot to either pipe never blocks. The short waits let a cancel be seen.
  auto deliver = [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty() && onOutput) onOutput(chunk);
  };
  QElapsedTimer cancelledAt;
  while (process.state() != QProcess::NotRunning) {
    process.waitForReadyRead(kToolCancelCheckMs);
    deliver();
    if (!result.cancelled && progress && progress->isCancelled()) {
      result.cancelled = true;
      // Asked first: zip removes its temporary archive on the way out. One that does not end soon is killed.
      process.terminate();
      cancelledAt.start();
    }
    if (result.cancelled && cancelledAt.elapsed() > kToolTerminateGraceMs) process.kill();
  }
  process.waitForFinished(-1);
  deliver();

  if (!mergeStandardError) result.standardError = process.readAllStandardError();
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

qint64 LineCounter::add(const QByteArray& chunk) {
  pending_ += chunk;
  qsizetype start = 0;
  for (qsizetype newline; (newline = pending_.indexOf('\n', start)) >= 0; start = newline + 1)
    countLine(QByteArrayView(pending_).sliced(start, newline - start));
  pending_.remove(0, start);
  return count_;
}

void LineCounter::countLine(QByteArrayView line) {
  for (const QByteArray& word : words_) {
    if (line.contains(word)) {
      ++count_;
      return;
    }
  }
}

QString decodeOutput(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);
  return decoder.hasError() ? QString() : text;
}

void setPathForTesting(ArchiveTool tool, const QString& executable) {
  QMutexLocker lock(&g_mutex);
  if (executable.isEmpty())
    g_testPaths.erase(tool);
  else
    g_testPaths[tool] = executable;
}

void setStartObserverForTesting(std::function<void(const QString&, const QStringList&)> observer) {
  QMutexLocker lock(&g_mutex);
  g_observer = std::move(observer);
}

}  // namespace korvale::ArchiveToolRunner
