// One checksum run: the digests of a list of files with one algorithm, worked off the GUI thread
// with as many files in flight as the machine has cores. It reports on the main thread: progress
// with a message, each file as it starts and finishes, and the end. Cancelling stops it before
// its next file and drops every result still on its way, so a replaced run never writes over the
// rows of the run that replaced it.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "platform/Url.h"
#include "tools/ChecksumAlgorithm.h"
#include "tools/ChecksumManager.h"

namespace korvale {

class ChecksumRun : public QObject {
  Q_OBJECT
 public:
  ChecksumRun(std::vector<Url> files, ChecksumAlgorithm algorithm, QObject* parent = nullptr);
  ~ChecksumRun() override;

  // Main thread; once.
  void start();
  // Main thread. Nothing more is reported after this returns.
  void cancel();
  bool isCancelled() const;
  bool isFinished() const { return finished_; }

  ChecksumAlgorithm algorithm() const { return algorithm_; }
  const std::vector<Url>& files() const { return files_; }
  // How many files may be hashed at once (tests and benchmarks set 1 to compare).
  void setMaximumParallelFiles(int count) { maximumParallel_ = count; }

 Q_SIGNALS:
  void progress(const QString& message, double fraction);
  void fileStarted(int index);
  // ok: text is the lower-case hexadecimal digest; otherwise the error's message.
  void fileFinished(int index, bool ok, const QString& text);
  void finished();

 private:
  struct Shared;
  void deliver(int index, const ChecksumOutcome& outcome);

  std::vector<Url> files_;
  ChecksumAlgorithm algorithm_;
  int maximumParallel_ = 0;
  int done_ = 0;
  bool finished_ = false;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvale
