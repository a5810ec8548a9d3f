#include "browser/CloudFolderSource.h"

#include <QPointer>
#include <QTimer>

namespace korvale {

CloudFolderSource::CloudFolderSource(int pollIntervalMs, QObject* parent) : FolderSource(parent) {
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(pollIntervalMs);
  connect(pollTimer_, &QTimer::timeout, this, &CloudFolderSource::pollDue);
}

void CloudFolderSource::list(Request request) {
  const quint64 generation = ++generation_;
  QPointer<CloudFolderSource> self(this);
  const Url folder = request.folder;
  FolderListing::loadChildren(
      folder, request.showHiddenFiles,
      [self, generation, folder](const Error& error) {
        if (!self || self->generation_ != generation) return;
        // The empty success that follows a failure is no listing of its own.
        ++self->generation_;
        Q_EMIT self->failed(folder, error.message);
      },
      [self, generation, folder](FileItemList items) {
        if (self && self->generation_ == generation) self->deliver(folder, std::move(items));
      });
}

void CloudFolderSource::forget() {
  ++generation_;
}

FileItemPtr CloudFolderSource::recordOf(const Url& place) const {
  const QString last = place.lastPathComponent();
  const QString name = last.contains(u'|') ? last.section(u'|', 1) : last;
  return FileItem::make(place, name, true, std::nullopt, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt,
                        std::nullopt);
}

void CloudFolderSource::setPolling(bool poll) {
  if (!poll)
    pollTimer_->stop();
  else if (!pollTimer_->isActive())
    pollTimer_->start();
}

bool CloudFolderSource::isPolling() const {
  return pollTimer_->isActive();
}

void CloudFolderSource::setPollInterval(int ms) {
  pollTimer_->setInterval(ms);
  if (pollTimer_->isActive()) pollTimer_->start();
}

}  // namespace korvale

#include "moc_CloudFolderSource.cpp"
