#include "browser/SelectionSizeCalculator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QPointer>
#include <algorithm>

#include "platform/Dispatch.h"

namespace korvale {

SelectionSizeCalculator::~SelectionSizeCalculator() {
  cancel();
}

void SelectionSizeCalculator::cancel() {
  if (!job_) return;
  disconnect(job_.get(), nullptr, this, nullptr);
  job_->cancel();
  job_.reset();
}

void SelectionSizeCalculator::start(const FileItemList& items) {
  cancel();
  JobPtr job = Job::create(QStringLiteral("Calculating size"));
  job->setCancellable(true);
  job_ = job;
  connect(job.get(), &Job::finished, this, [this, raw = job.get()] {
    if (job_.get() != raw || raw->isCancelled()) return;
    const qint64 total = raw->progress()->completedUnitCount();
    job_.reset();
    Q_EMIT finished(total);
  });
  runInBackground([job, items] {
    job->progress()->setCompletedUnitCount(totalSize(items, job.get()));
    JobResult result;
    result.cancelled = job->isCancelled();
    job->finish(std::move(result));
  });
}

bool SelectionSizeCalculator::isWholeSizeKnown(const FileItemList& items) {
  return std::none_of(items.begin(), items.end(),
                      [](const FileItemPtr& item) { return item->isDirectory && !item->url.isLocalFile(); });
}

qint64 SelectionSizeCalculator::totalSize(const FileItemList& items, const Job* job) {
  qint64 total = 0;
  for (const FileItemPtr& item : items) {
    if (job && job->isCancelled()) return total;
    if (!item->isDirectory) {
      total += item->size.value_or(0);
      continue;
    }
    if (!item->url.isLocalFile()) continue;
    // Entries as they are on disk: a link counts its own size and is never followed into a folder
    // (a link to "/" would otherwise sum the whole disk).
    QDirIterator it(item->url.toLocalFile(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      if (job && job->isCancelled()) return total;
      const QByteArray path = QFile::encodeName(it.next());
      struct stat st {};
      if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) total += st.st_size;
    }
  }
  return total;
}

}  // namespace korvale

#include "moc_SelectionSizeCalculator.cpp"
