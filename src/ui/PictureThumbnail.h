// A picture file made small enough to show beside its name: the pane's icons and the name-conflict
// question use it. Any thread: the pane reads its thumbnails on a worker, the question while it opens.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace korvale {

class PictureThumbnail {
 public:
  // The image at `path` scaled to fit `size`, never enlarged, in the orientation its metadata
  // gives; a null image when it cannot be read.
  static QImage read(const QString& path, const QSize& size);
};

}  // namespace korvale
