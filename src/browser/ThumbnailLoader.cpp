#include "browser/ThumbnailLoader.h"

#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>

#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "ui/PictureThumbnail.h"

namespace korvale {

namespace {

// A batch is what one worker decodes before the queue is looked at again, so that the files the
// user scrolled to meanwhile are not stuck behind a long run of earlier ones.
constexpr size_t kThumbnailBatchSize = 24;
constexpr int kDecodeLimitMegabytes = 512;

const QSet<QString>& decodableImageTypes() {
  static const QSet<QString> types = [] {
    QSet<QString> names;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) names.insert(QString::fromLatin1(type));
    return names;
  }();
  return types;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent) {
  cache_.setMaxCost(cacheLimit);
  // Formats that cannot decode to a smaller size (PNG, GIF, BMP) are decoded whole first, and Qt
  // refuses any picture above 128 MB decoded: a 36-megapixel PNG (6000 x 6000) kept its plain icon.
  // The ceiling is the process's (Quick Look sets the same one); 512 MB (about 130 megapixels) still
  // keeps a tiny hostile file from claiming gigabytes.
  if (QImageReader::allocationLimit() < kDecodeLimitMegabytes) QImageReader::setAllocationLimit(kDecodeLimitMegabytes);
}

ThumbnailLoader::~ThumbnailLoader() {
  if (job_) job_->cancel();
}

QPixmap ThumbnailLoader::cached(const Url& url) const {
  if (const QPixmap* pixmap = cache_.object(url.path())) return *pixmap;
  return {};
}

bool ThumbnailLoader::canMakeThumbnail(const FileItem& item) {
  if (item.isDirectory || !item.url.isLocalFile() || isCloudLocation(item.url)) return false;
  // Asked for every name cell painted: the answer for a name is kept, since finding the type means
  // matching the name against every type's patterns.
  thread_local QHash<QString, bool> answers;
  if (const auto kept = answers.constFind(item.name); kept != answers.constEnd()) return *kept;
  if (answers.size() >= 8192) answers.clear();
  static const QMimeDatabase mimeDatabase;
  const QMimeType type = mimeDatabase.mimeTypeForFile(item.name, QMimeDatabase::MatchExtension);
  return *answers.insert(item.name, decodableImageTypes().contains(type.name()));
}

QImage ThumbnailLoader::makeThumbnail(const QString& path, const QSize& size) {
  return PictureThumbnail::read(path, size);
}

void ThumbnailLoader::request(const FileItem& item, const QSize& size) {
  if (!canMakeThumbnail(item)) return;
  const QString path = item.url.path();
  if (cache_.contains(path) || pending_.contains(path) || failed_.contains(path)) return;
  pending_.insert(path);
  queued_.push_back({path, size});
  if (job_ || batchScheduled_) return;
  // Requests come from painting, a cell at a time: the batch starts once the paint is over.
  batchScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    batchScheduled_ = false;
    startBatch();
  });
}

void ThumbnailLoader::startBatch() {
  if (job_ || queued_.empty()) return;
  const size_t count = std::min(queued_.size(), kThumbnailBatchSize);
  std::vector<Request> batch(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));

  JobPtr job = Job::create(QStringLiteral("Making previews"), static_cast<qint64>(batch.size()));
  job->setCancellable(true);
  job_ = job;
  connect(job.get(), &Job::finished, this, [this, raw = job.get()] {
    if (job_.get() != raw) return;
    job_.reset();
    startBatch();
  });
  QPointer<ThumbnailLoader> self(this);
  const quint64 generation = generation_;
  runInBackground("thumbnails", [self, job, generation, batch = std::move(batch)] {
    JobResult result;
    for (const Request& request : batch) {
      if (job->isCancelled()) break;
      QImage image = makeThumbnail(request.path, request.size);
      runOnMain([self, generation, path = request.path, image = std::move(image)] {
        if (self) self->deliver(generation, path, image);
      });
      result.processed.push_back(Url::fromLocalFile(request.path));
      job->progress()->setCompletedUnitCount(static_cast<qint64>(result.processed.size()));
    }
    result.cancelled = job->isCancelled();
    job->finish(std::move(result));
  });
}

void ThumbnailLoader::deliver(quint64 generation, const QString& path, const QImage& image) {
  // A decode of a folder left behind still fills the cache: the work is done, and the user may return.
  if (generation == generation_) {
    pending_.remove(path);
    if (image.isNull()) failed_.insert(path);
  }
  if (image.isNull()) return;
  cache_.insert(path, new QPixmap(QPixmap::fromImage(image)));
  Q_EMIT thumbnailReady(Url::fromLocalFile(path));
}

void ThumbnailLoader::cancelAll() {
  ++generation_;
  queued_.clear();
  pending_.clear();
  failed_.clear();
  if (job_) job_->cancel();
}

}  // namespace korvale

#include "moc_ThumbnailLoader.cpp"
