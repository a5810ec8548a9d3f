// Makes one snapshot of a job and then keeps only the job's newest snapshots, in the background.
// The copy is built under a hidden temporary name in the destination and takes its snapshot name
// only when complete, so a copy that fails (a full disk, an unreadable file) or is cancelled
// leaves nothing that could pass for a snapshot, and the older snapshots are not pruned for it.
// The job works with the configuration as it was when it was made: edits made meanwhile govern
// the next snapshot, not where this one is pruned.
#pragma once

#include <QDateTime>
#include <memory>
#include <optional>

#include "compare/FolderSnapshotConfig.h"
#include "compare/SnapshotOperations.h"
#include "files/operations/Job.h"
#include "platform/Error.h"

namespace korvale {

struct SnapshotResult {
  std::optional<SnapshotFolder> snapshot;  // set on success
  std::optional<Error> error;              // set on failure
  int pruneFailures = 0;                   // old snapshots that could not be deleted

  bool succeeded() const { return snapshot.has_value(); }
};

// Starts making one snapshot as a job titled "Creating Snapshot" (main thread). When it finishes,
// `processed` holds the new snapshot folder, or `errors` the reason it failed; old snapshots that
// could not be pruned are named in `notice`.
JobPtr startSnapshotJob(const FolderSnapshotConfig& config, const QDateTime& now);

// The job's work, run to its end on the calling thread (the job's worker; tests).
SnapshotResult createSnapshotNow(const FolderSnapshotConfig& config, const QDateTime& now,
                                 const OperationProgress* progress = nullptr);

}  // namespace korvale
