#include "files/operations/PermanentDelete.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "files/operations/FileOperationError.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;

JobPtr PermanentDelete::start(const std::vector<Url>& urls) {
  JobPtr job = Job::create(QStringLiteral("Deleting"), static_cast<qint64>(urls.size()));
  runInBackground([urls, job] {
    using FileOperationError::Verb;
    JobResult result;
    const int n = static_cast<int>(urls.size());
    for (int index = 0; index < n && !job->isCancelled(); ++index) {
      const Url& url = urls[size_t(index)];
      const QString name = url.lastPathComponent();
      job->setProgress(QStringLiteral("Deleting: ") + name, static_cast<double>(index) / n);
      if (!url.isLocalFile()) {
        result.errors.push_back(FileOperationError::make(Verb::remove, name, FileOperationError::notLocal));
        continue;
      }
      QByteArray path = QFile::encodeName(url.path());
      if (nfs::mayBeUndecodable(url.path())) path = nfs::recoverUndecodable(url.path()).value_or(path);
      if (!nfs::entryExists(path)) {
        result.errors.push_back(nfs::mayBeUndecodable(url.path())
                                    ? FileOperationError::undecodable(Verb::remove, name)
                                    : FileOperationError::make(Verb::remove, name, ENOENT));
        continue;
      }
      // Asked before the item goes: afterwards its path no longer leads to the Trash's folder.
      const QByteArray infoPath = Trash::infoPathOf(path);
      // What the user deleted from the Trash may hold read-only folders; they go too, as the
      // whole item was asked for. Outside the Trash the rights of the user's folders count.
      if (const int error = nfs::removeTree(path, !infoPath.isEmpty())) {
        result.errors.push_back(FileOperationError::make(Verb::remove, name, error));
        // Part of a folder may be gone: its record stays while any of it is left to put back.
        if (!infoPath.isEmpty() && !nfs::entryExists(path)) ::unlink(infoPath.constData());
        continue;
      }
      if (!infoPath.isEmpty()) ::unlink(infoPath.constData());
      result.processed.push_back(url);
    }
    job->setProgress(job->isCancelled() ? QStringLiteral("Stopping...") : QString(), 1.0);
    runOnMain([job, result = std::move(result)]() mutable {
      result.cancelled = job->isCancelled();
      job->finish(std::move(result));
    });
  });
  return job;
}

}  // namespace korvale
