#include "remote/servers/providers/ToolProcess.h"

#include <locale.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <chrono>
#include <thread>

#include "platform/ChildProcessGuard.h"

namespace korvale {

namespace {

// Less than a tool that writes in blocks hands over at once.
constexpr qsizetype kSmallPiece = 16384;
// How long a tool is quiet before how far it has come is asked (milliseconds).
constexpr qint64 kQuietBeforeAsking = 100;

}  // namespace

QString decodeUtf8OrEmpty(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {};
  return text;
}

std::optional<qint64> processInputOutput(qint64 pid) {
  // rchar and wchar count every read and write, whatever they went to.
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return std::nullopt;
  qint64 total = 0;
  int found = 0;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar:") || line.startsWith("wchar:")) {
      total += line.mid(6).trimmed().toLongLong();
      ++found;
    }
  }
  if (found != 2) return std::nullopt;
  return total;
}

QString utf8ToolLocale() {
  // C.UTF-8 is built into the C library here; the others are for a system built without it.
  static const QString name = [] {
    for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
      if (locale_t probe = ::newlocale(LC_ALL_MASK, candidate, locale_t(nullptr))) {
        ::freelocale(probe);
        return QString::fromLatin1(candidate);
      }
    }
    return QString();
  }();
  return name;
}

RemoteResult<ToolResult> runTool(const ToolRun& run) {
  QProcess process;
  process.setProgram(run.program);
  process.setArguments(run.arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The tools print names as UTF-8 only in a UTF-8 locale that exists; in any other (C, POSIX, one
  // that is not installed) sftp prints every byte beyond ASCII as an octal escape. Their messages
  // stay in English, which the providers read.
  if (const QString locale = utf8ToolLocale(); !locale.isEmpty()) {
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.remove(QStringLiteral("LANGUAGE"));
  }
  for (auto it = run.extraEnvironment.cbegin(); it != run.extraEnvironment.cend(); ++it)
    environment.insert(it.key(), it.value());
  process.setProcessEnvironment(environment);
  // The tool ends with Korvale: a crash leaves no transfer running on.
  ChildProcessGuard::install(process);
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) return RemoteFileProviderError::commandFailed(process.errorString());
  const auto write = [&process](const QByteArray& input) {
    if (input.isEmpty()) return;
    process.write(input);
    process.waitForBytesWritten(-1);
  };
  write(run.standardInput);
  bool inputOpen = bool(run.restOfInput);
  if (!inputOpen) process.closeWriteChannel();

  QByteArray output;
  QByteArray errors;
  bool cancelled = false;
  bool stalled = false;
  // Since when the tool has been still, and how far it had come then.
  QElapsedTimer still;
  still.start();
  std::optional<qint64> lastDone;
  // Small pieces of output one after the other: a tool that writes line by line.
  int smallPieces = 0;
  auto takeOutput = [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty()) return;
    still.restart();
    smallPieces = chunk.size() < kSmallPiece ? smallPieces + 1 : 0;
    if (run.onStandardOutput)
      run.onStandardOutput(chunk);
    else
      output += chunk;
  };
  // Waiting drains both pipes, so a long listing never blocks the tool; the short slices let
  // standard error, ticks and cancellation be seen while it runs. What is read as it comes is
  // taken as soon as there is some: output, else standard error (a caller may be waiting to answer
  // what the tool just said, not a tenth of a second later).
  if (!run.onStandardOutput && run.onStandardError) process.setReadChannel(QProcess::StandardError);
  while (process.state() != QProcess::NotRunning) {
    if (run.onStandardOutput || run.onStandardError)
      process.waitForReadyRead(100);
    else
      process.waitForFinished(100);
    takeOutput();
    // sftp writes its output a line at a time (it makes its standard output line-buffered): read
    // as it came, a listing of ten thousand entries woke this thread some five thousand times, and
    // the wake-ups, a few lines each, held sftp's printing back by a third. After small pieces in
    // a row the lines are left to gather in the pipe for a millisecond (a few kilobytes; the pipe
    // holds 64), then taken at once. A tool that writes in blocks (curl) is read as it comes, its
    // last piece (small) too.
    if (run.onStandardOutput && smallPieces >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QByteArray chunk = process.readAllStandardError();
    if (!chunk.isEmpty()) {
      still.restart();
      errors += chunk;
      if (run.onStandardError) run.onStandardError(chunk);
    }
    if (inputOpen && process.state() == QProcess::Running) {
      if (const std::optional<QByteArray> rest = run.restOfInput()) {
        write(*rest);
        process.closeWriteChannel();
        inputOpen = false;
      }
    }
    if (run.onTick && process.state() == QProcess::Running) run.onTick(process.processId());
    if (!cancelled && run.cancel && run.cancel->load()) {
      cancelled = true;
      process.kill();
    }
    // Asked only once the tool has been quiet for a while: one that writes as it goes is at work,
    // and a listing of thousands of lines would otherwise ask thousands of times.
    if (run.stallLimit.count() > 0 && still.elapsed() >= kQuietBeforeAsking && !cancelled && !stalled &&
        process.state() == QProcess::Running) {
      const qint64 pid = process.processId();
      const std::optional<qint64> done = run.workDone ? run.workDone(pid) : processInputOutput(pid);
      if (done && done != lastDone) {
        lastDone = done;
        still.restart();
      } else if (still.elapsed() >= run.stallLimit.count()) {
        stalled = true;
        process.kill();
      }
    }
  }
  takeOutput();
  const QByteArray rest = process.readAllStandardError();
  if (!rest.isEmpty()) {
    errors += rest;
    if (run.onStandardError) run.onStandardError(rest);
  }
  ToolResult result;
  result.standardOutput = decodeUtf8OrEmpty(output);
  result.standardError = decodeUtf8OrEmpty(errors);
  result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.cancelled = cancelled;
  result.stalled = stalled;
  return result;
}

}  // namespace korvale
