// Previews of image files for the icon view: decoded and scaled off the GUI thread, a batch of
// requests at a time as one Job, and kept in a cache of the last 200 previews keyed by path (a
// preview made for small icons is shown again, scaled, for large ones). Cloud files, server entries,
// folders and files whose type no image reader handles get none and keep their type icon; so does a
// file that cannot be decoded (truncated, or too big to decode within the reader's memory limit),
// which is not asked again until the pane shows another folder.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"

namespace korvale {

class ThumbnailLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr int cacheLimit = 200;

  explicit ThumbnailLoader(QObject* parent = nullptr);
  ~ThumbnailLoader() override;

  // The cached preview of the file, or a null pixmap. Never reads the disk.
  QPixmap cached(const Url& url) const;
  // Asks for a preview that fits `size` (device pixels); thumbnailReady follows when it is made.
  // Asking again for a file already queued or decoded does nothing.
  void request(const FileItem& item, const QSize& size);
  // The folder changed: queued requests are dropped and the running batch is cancelled. The
  // cache stays (the user may come back).
  void cancelAll();
  // Whether a batch is being decoded.
  bool isRunning() const { return job_ != nullptr; }

  // Whether the item is a local file whose type (judged by its name alone) an image reader decodes.
  static bool canMakeThumbnail(const FileItem& item);
  // The preview itself, on the calling thread: the image scaled to fit `size`, never enlarged, in
  // the orientation its metadata gives; a null image when it cannot be read.
  static QImage makeThumbnail(const QString& path, const QSize& size);

 Q_SIGNALS:
  void thumbnailReady(const korvale::Url& url);

 private:
  struct Request {
    QString path;
    QSize size;
  };
  void startBatch();
  void deliver(quint64 generation, const QString& path, const QImage& image);

  QCache<QString, QPixmap> cache_;
  std::vector<Request> queued_;
  // Queued or being decoded, and found undecodable, since the last cancelAll.
  QSet<QString> pending_;
  QSet<QString> failed_;
  JobPtr job_;
  quint64 generation_ = 0;
  bool batchScheduled_ = false;
};

}  // namespace korvale
