#include "remote/servers/providers/ToolProcess.h"

#include <locale.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "platform/ChildProcessGuard.h"

namespace korvale {

namespace {

// Takes a tool's output pieces as they are read and hands them, in order, to a callback on a thread
// of its own. What waits here is bounded: past a few MiB the reading waits, and the tool with it,
// as it would on its pipe, so that a huge listing is still never held whole.
class OutputAside {
 public:
  explicit OutputAside(const std::function<void(const QByteArray&)>& take) : take_(take) {
    thread_ = std::thread([this] { run(); });
  }
  ~OutputAside() { finish(); }
  OutputAside(const OutputAside&) = delete;
  OutputAside& operator=(const OutputAside&) = delete;

  void push(QByteArray piece) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_ < kMostWaiting; });
    waiting_ += piece.size();
    pieces_.push_back(std::move(piece));
    ready_.notify_one();
  }
  // Returns when every piece pushed has been taken.
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr qsizetype kMostWaiting = 4 * 1024 * 1024;

  void run() {
    pthread_setname_np(pthread_self(), "tool output");  // as ps -L and perf show it
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !pieces_.empty() || ended_; });
      if (pieces_.empty()) return;
      QByteArray piece = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      take_(piece);
      const qsizetype taken = piece.size();
      piece = QByteArray();  // freed before the next is waited for
      lock.lock();
      waiting_ -= taken;
      room_.notify_one();
    }
  }

  const std::function<void(const QByteArray&)>& take_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<QByteArray> pieces_;
  qsizetype waiting_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace

QString decodeUtf8OrEmpty(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {};
  return text;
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
  if (!run.standardInput.isEmpty()) {
    process.write(run.standardInput);
    process.waitForBytesWritten(-1);
  }
  process.closeWriteChannel();

  QByteArray output;
  QByteArray errors;
  bool cancelled = false;
  std::optional<OutputAside> aside;
  if (run.onStandardOutput && run.readOutputAside) aside.emplace(run.onStandardOutput);
  auto takeOutput = [&] {
    QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty()) return;
    if (aside)
      aside->push(std::move(chunk));
    else if (run.onStandardOutput)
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
    const QByteArray chunk = process.readAllStandardError();
    if (!chunk.isEmpty()) {
      errors += chunk;
      if (run.onStandardError) run.onStandardError(chunk);
    }
    if (run.onTick && process.state() == QProcess::Running) run.onTick(process.processId());
    if (!cancelled && run.cancel && run.cancel->load()) {
      cancelled = true;
      process.kill();
    }
  }
  takeOutput();
  const QByteArray rest = process.readAllStandardError();
  if (!rest.isEmpty()) {
    errors += rest;
    if (run.onStandardError) run.onStandardError(rest);
  }
  if (aside) aside->finish();
  ToolResult result;
  result.standardOutput = decodeUtf8OrEmpty(output);
  result.standardError = decodeUtf8OrEmpty(errors);
  result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.cancelled = cancelled;
  return result;
}

}  // namespace korvale
