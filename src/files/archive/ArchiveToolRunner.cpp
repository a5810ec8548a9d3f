#include "files/archive/ArchiveToolRunner.h"

#include <unistd.h>

#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <map>

namespace korvale::ArchiveToolRunner {
namespace {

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
                      const std::function<void(const QByteArray&)>& onOutput) {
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
  // A new session has no controlling terminal: unzip cannot open /dev/tty to ask for a password.
  process.setChildProcessModifier([] { ::setsid(); });
  process.start();
  if (!process.waitForStarted(-1)) return result;
  result.started = true;

  // While waiting for standard output QProcess also reads standard error into its own buffer, so
  // a tool that writes a lot to either pipe never blocks.
  auto deliver = [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    if (!chunk.isEmpty() && onOutput) onOutput(chunk);
  };
  while (process.waitForReadyRead(-1)) deliver();
  process.waitForFinished(-1);
  deliver();

  result.standardError = process.readAllStandardError();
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
