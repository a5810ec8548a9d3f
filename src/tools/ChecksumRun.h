// One checksum run: the digests of a list of files with one algorithm, worked off the GUI thread
// with as many files in flight as the machine has cores. Its `job()` is the run as long work:
// progress with a message, cancel (from the sheet or any watcher of the job) and a result listing
// the files hashed and those that failed. The run reports each file on the main thread as it
// starts and finishes, for the sheet's rows. Cancelling stops it before its next file and drops
// every result still on its way, so a replaced run never writes over the rows of the run that
// replaced it; its job still finishes, cancelled, once its workers have stopped.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "files/operations/Job.h"
#include "platform/Url.h"
#include "tools/ChecksumAlgorithm.h"
#include "tools/ChecksumManager.h"

namespace korvale {

class ChecksumRun : public QObject {
  Q_OBJECT
 public:
  ChecksumRun(std::vector<Url> files, ChecksumAlgorithm algorithm, QObject* parent = nullptr);
  ~ChecksumRun() override;  // cancels

  // Main thread; once.
  void start();
  // Main thread. Nothing more is reported after this returns. The same as cancelling the job.
  void cancel();
  bool isCancelled() const;
  bool isFinished() const { return finished_; }
  const JobPtr& job() const { return job_; }

  ChecksumAlgorithm algorithm() const { return algorithm_; }
  const std::vector<Url>& files() const { return files_; }
  // How many files may be hashed at once (tests and benchmarks set 1 to compare).
  void setMaximumParallelFiles(int count) { maximumParallel_ = count; }

 Q_SIGNALS:
  void fileStarted(int index);
  // How much of a file being hashed has been read, 0 to 1; at most about once per hundredth, so that
  // a file of many gigabytes shows it is moving without a flood of updates.
  void fileProgressed(int index, double fraction);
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
  JobResult result_;
  JobPtr job_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvale
