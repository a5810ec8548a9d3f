#include "compare/SnapshotJob.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "files/operations/OperationProgress.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"

namespace korvale {

namespace nfs = NativeFileSystem;
using FileOperationError::Verb;

namespace {

QString folderName(const QByteArray& path) {
  return NativeFileSystem::decode(nfs::lastComponent(path));
}

}  // namespace

SnapshotResult createSnapshotNow(const FolderSnapshotConfig& config, const QDateTime& now,
                                 const OperationProgress* progress) {
  SnapshotResult result;
  if (std::optional<Error> invalid = SnapshotOperations::validate(config)) {
    result.error = invalid;
    return result;
  }
  const QByteArray sourcePath = nfs::encode(config.sourcePath);
  const QByteArray destination = nfs::encode(config.destPath);
  const QString name = SnapshotOperations::sourceName(config);
  if (const int error = nfs::makePath(destination)) {
    result.error = FileOperationError::make(Verb::copy, folderName(destination), error);
    return result;
  }
  // The folder itself is copied, also when its path is a link to it.
  char resolved[PATH_MAX];
  struct stat st {};
  if (!::realpath(sourcePath.constData(), resolved) || ::stat(resolved, &st) != 0) {
    result.error = FileOperationError::make(Verb::copy, name, errno);
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    result.error = FileOperationError::make(Verb::copy, name, ENOTDIR);
    return result;
  }

  // A killed run cannot remove its snapshot in the making: the next start does.
  const PartialsLedger::Registration held =
      PartialsLedger::shared().record(destination, nfs::temporarySiblingPrefix("snapshot"));
  const QByteArray partial = nfs::temporarySibling(destination, "snapshot");
  FileCopier copier(progress);
  if (!copier.copy(QByteArray(resolved), partial)) {  // the copier removes what it made
    result.error = copier.wasCancelled() ? SnapshotError::makeCancelled()
                                         : FileOperationError::make(Verb::copy, name, copier.failure().code,
                                                                    copier.failure().relativePath);
    return result;
  }
  QByteArray folder = destination;
  if (!folder.endsWith('/')) folder += '/';
  const QDateTime local = now.toLocalTime();
  for (int sequence = 1;; ++sequence) {
    const QString snapshotName = SnapshotOperations::snapshotName(name, local, sequence);
    const QByteArray target = folder + nfs::encode(snapshotName);
    const int error = nfs::renameNoReplace(partial, target);
    if (error == EEXIST) continue;  // a file or folder of that name: the next number
    if (error != 0) {
      nfs::removeTree(partial, /*makeWritable=*/true);
      result.error = FileOperationError::make(Verb::copy, name, error);
      return result;
    }
    const QDateTime taken(local.date(), QTime(local.time().hour(), local.time().minute()), Qt::LocalTime);
    result.snapshot = SnapshotFolder{target, snapshotName, taken, sequence};
    break;
  }
  result.pruneFailures = SnapshotOperations::pruneSnapshots(config);
  return result;
}

JobPtr startSnapshotJob(const FolderSnapshotConfig& config, const QDateTime& now) {
  JobPtr job = Job::create(QStringLiteral("Creating Snapshot"));
  job->setProgress(QStringLiteral("Creating snapshot\u2026"), -1.0);
  runInBackground([job, config, now] {
    const SnapshotResult made = createSnapshotNow(config, now, job->progress().get());
    JobResult result;
    if (made.succeeded())
      result.processed.push_back(made.snapshot->url());
    else if (made.error && made.error->domain == SnapshotError::domain && made.error->code == SnapshotError::cancelled)
      result.cancelled = true;
    else if (made.error)
      result.errors.push_back(*made.error);
    if (made.pruneFailures > 0)
      result.notice = made.pruneFailures == 1 ? QStringLiteral("1 older snapshot could not be deleted.")
                                              : QString::number(made.pruneFailures) +
                                                    QStringLiteral(" older snapshots could not be deleted.");
    job->finish(std::move(result));
  });
  return job;
}

}  // namespace korvale
