// Runs one of the system's command-line tools (curl, sftp, ssh, scp) to its end: an argument list,
// never a shell line; secrets only through standard input or a private file, never argv or env.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

struct ToolRun {
  QString program;  // an absolute path
  QStringList arguments;
  QMap<QString, QString> extraEnvironment;  // laid over the application's own environment
  QByteArray standardInput;                 // written, then the input is closed (see restOfInput)
  // Set: standard input stays open after standardInput, and this is asked after each piece of
  // output and each tick: nullopt while the tool has not said enough yet, else the rest of the
  // input, which is written before the input is closed. A tool that ends first never gets it.
  std::function<std::optional<QByteArray>()> restOfInput;
  // Called with each piece of standard error as it arrives, on the running thread.
  std::function<void(const QByteArray&)> onStandardError;
  // Set: standard output goes here piece by piece as it arrives (cut anywhere), and is not kept in
  // the result. A long listing is read while the tool still writes it, and never held whole.
  std::function<void(const QByteArray&)> onStandardOutput;
  // Called about ten times a second while the tool runs, with its process id (for example to
  // poll how far it has read or written a file).
  std::function<void(qint64 pid)> onTick;
  const std::atomic<bool>* cancel = nullptr;  // set: the tool is killed
  // Above zero: the tool is ended (ToolResult::stalled) once it has been still for this long: a
  // server that hangs and yet keeps the connection open (it answers ssh's keep-alives) would
  // otherwise be waited on for ever. Still: nothing on its output, and workDone unchanged.
  std::chrono::milliseconds stallLimit{0};
  // Asked at each tick, with the tool's process id: how far it has come (nullopt: not known just
  // now). Unset: the count of bytes the tool has read and written, its pipes, files and sockets alike.
  std::function<std::optional<qint64>(qint64 pid)> workDone;
};

struct ToolResult {
  QString standardOutput;  // empty when not valid UTF-8, or when onStandardOutput took it
  QString standardError;
  int exitStatus = 0;  // -1 when the tool was killed by a signal
  bool cancelled = false;
  bool stalled = false;  // ended for being still for the run's stallLimit
};

// The bytes a process has read and written so far, by the kernel's count; nullopt when it cannot
// be read.
std::optional<qint64> processInputOutput(qint64 pid);

// The UTF-8 locale every tool runs in, whatever Korvale's own is (empty when the system has none).
QString utf8ToolLocale();

// Blocks until the tool has ended; fails with commandFailed only when it cannot be started.
RemoteResult<ToolResult> runTool(const ToolRun& run);

// Bytes as UTF-8 text, or empty text when they are not valid UTF-8.
QString decodeUtf8OrEmpty(const QByteArray& bytes);

}  // namespace korvale
