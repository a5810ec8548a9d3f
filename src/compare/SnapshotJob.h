// Makes one snapshot of a job and then keeps only the job's newest snapshots, in the background.
// The copy is built under a hidden temporary name in the destination and takes its snapshot name
// only when complete, so a copy that fails (a full disk, an unreadable file) or is cancelled
// leaves nothing that could pass for a snapshot, and the older snapshots are not pruned for it.
// The job works with the configuration as it was when it was made: edits made meanwhile govern
// the next snapshot, not where this one is pruned.
#pragma once

#include <QDateTime>
#include <QObject>
#include <memory>
#include <optional>

#include "compare/FolderSnapshotConfig.h"
#include "compare/SnapshotOperations.h"
#include "platform/Error.h"

namespace korvale {

class OperationProgress;

struct SnapshotResult {
  std::optional<SnapshotFolder> snapshot;  // set on success
  std::optional<Error> error;              // set on failure
  int pruneFailures = 0;                   // old snapshots that could not be deleted

  bool succeeded() const { return snapshot.has_value(); }
};

class SnapshotJob : public QObject {
  Q_OBJECT
 public:
  // `now` stamps the snapshot's name.
  SnapshotJob(const FolderSnapshotConfig& config, const QDateTime& now, QObject* parent = nullptr);
  ~SnapshotJob() override;

  const FolderSnapshotConfig& config() const { return config_; }
  bool isRunning() const { return running_; }

  // Starts the work; finished() follows exactly once, always later (never within start()).
  void start();
  // Stops the copy at the next file or block; finished() then reports the cancellation.
  void cancel();

 Q_SIGNALS:
  // fraction < 0: no measure of how far the copy is.
  void progress(const QString& message, double fraction);
  void finished(const SnapshotResult& result);

 private:
  FolderSnapshotConfig config_;
  QDateTime now_;
  std::shared_ptr<OperationProgress> progress_;
  bool running_ = false;
};

// Runs a job to its end on the calling thread; for the benchmark and for tests.
SnapshotResult createSnapshotNow(const FolderSnapshotConfig& config, const QDateTime& now,
                                 const OperationProgress* progress = nullptr);

}  // namespace korvale
