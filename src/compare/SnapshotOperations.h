// The snapshots of one job: their names, finding the ones a job made, keeping only the newest, and
// telling the user how a scheduled run went. Making one is a SnapshotJob.
//
// A snapshot is a folder "<source name> (<yyyy-MM-dd HH.mm>)" inside the destination, with " 2",
// " 3"... after it when that name is taken. The stamp sorts as text and reads as a date, and it
// carries the year, so snapshots are ordered by the time in their names; file systems here often
// keep no creation date, and a copy keeps the source folder's modification time. Only folders in
// exactly this form, for the job's own source name, count as the job's snapshots: a user's folder
// that merely starts with the same words is never listed, let alone pruned.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "compare/FolderSnapshotConfig.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

namespace SnapshotError {
inline const QString domain = QStringLiteral("Snapshot");
enum Code { invalidPaths = 1, destinationInsideSource = 2, cancelled = 3 };
// "Please select both a source and a destination folder."
Error makeInvalidPaths();
Error makeDestinationInsideSource();
Error makeCancelled();
}  // namespace SnapshotError

struct SnapshotFolder {
  QByteArray path;   // native bytes
  QString name;      // the folder's name, as shown
  QDateTime taken;   // local time of the stamp
  int sequence = 1;  // 1 without a number after the stamp, else that number

  Url url() const;
};

namespace SnapshotOperations {

// The snapshot's folder name; sequence 1 gives the name without a number.
QString snapshotName(const QString& sourceName, const QDateTime& localTime, int sequence);
// The last component of the source path, which begins every snapshot name of the job.
QString sourceName(const FolderSnapshotConfig& config);

// Why the job cannot run now, or nothing: a path missing, or the destination being the source
// folder or lying inside it (each snapshot would copy the ones before it, without end).
std::optional<Error> validate(const FolderSnapshotConfig& config);

// The job's snapshots, newest first; empty when the destination cannot be listed.
std::vector<SnapshotFolder> listSnapshots(const FolderSnapshotConfig& config);
// Deletes the job's oldest snapshots beyond maxKeep (0 or less keeps all), newest surplus first.
// Answers how many could not be deleted.
int pruneSnapshots(const FolderSnapshotConfig& config);
// Deletes one snapshot folder with everything in it; answers 0 or an errno value.
int deleteSnapshot(const SnapshotFolder& snapshot);

// The notice of a scheduled run: "Snapshot Completed", "Missed Snapshot Caught Up" or
// "Snapshot Failed". `now` makes the identifier unique.
void postSnapshotNotification(const FolderSnapshotConfig& config, bool missed, bool succeeded,
                              const std::optional<QString>& errorText, const QDateTime& now);

}  // namespace SnapshotOperations

}  // namespace korvale
