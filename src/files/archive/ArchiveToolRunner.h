// Runs the archive command-line tools (zip, unzip, tar) for ArchiveManager, blocking on a worker
// thread: an argument list and never a shell, standard input from /dev/null, a session of its own
// so that there is no controlling terminal (a tool that wants to prompt fails instead of hanging),
// both pipes drained while the tool runs so that neither can fill up and stall it, stopped by a
// cancel, and ended by the kernel when Korvale ends.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "files/operations/OperationProgress.h"

namespace korvale {

enum class ArchiveTool { zip, unzip, tar };

struct ArchiveToolResult {
  bool started = false;
  bool cancelled = false;  // the tool was stopped because the run was cancelled
  int exitCode = -1;       // -1 when the tool was killed by a signal
  QByteArray standardError;
};

namespace ArchiveToolRunner {

// The executable of a tool: /usr/bin/zip, /usr/bin/unzip, /usr/bin/tar.
QString path(ArchiveTool tool);

// Runs the tool to its end, or until progress is cancelled (the tool is then stopped). onOutput, when
// given, receives each chunk of standard output as it arrives (on the calling thread); otherwise
// standard output is read and dropped. mergeStandardError: standard error comes in the same stream
// as standard output, in the order written (and the result's standardError stays empty).
ArchiveToolResult run(ArchiveTool tool, const QStringList& arguments, const QString& workingDirectory,
                      const std::function<void(const QByteArray&)>& onOutput = {},
                      const OperationProgress* progress = nullptr, bool mergeStandardError = false);

// Counts the lines of a tool's output that contain one of the words (each line once). Output comes
// in chunks that may end inside a line or a character: the unfinished line waits for the next
// chunk, so no line is missed or counted twice. Words are plain ASCII and are matched on the bytes.
class LineCounter {
 public:
  explicit LineCounter(QList<QByteArray> words) : words_(std::move(words)) {}
  // Adds the chunk's complete lines; answers the count so far.
  qint64 add(const QByteArray& chunk);

 private:
  void countLine(QByteArrayView line);
  QList<QByteArray> words_;
  QByteArray pending_;
  qint64 count_ = 0;
};

// Standard error as text: empty when it is not valid UTF-8.
QString decodeOutput(const QByteArray& bytes);

// Tests: replace a tool's executable (an empty path restores it), and watch every start.
void setPathForTesting(ArchiveTool tool, const QString& executable);
void setStartObserverForTesting(std::function<void(const QString& program, const QStringList& arguments)> observer);

}  // namespace ArchiveToolRunner
}  // namespace korvale
