#include "ui/PictureThumbnail.h"

#include <QImageReader>

namespace korvale {

QImage PictureThumbnail::read(const QString& path, const QSize& size) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize full = reader.size();
  if (!full.isValid()) return {};
  // EXIF rotation swaps the sides the reader reports before it applies it.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) full.transpose();
  const QSize target = full.boundedTo(full.scaled(size, Qt::KeepAspectRatio));
  if (target.isEmpty()) return {};
  // Formats that can decode straight to the smaller size (JPEG does) never hold the full image. A
  // one-bit picture is the exception: Qt's reader shrinks it to a blank white one, and it is small
  // whole anyway.
  const bool oneBit = reader.imageFormat() == QImage::Format_Mono || reader.imageFormat() == QImage::Format_MonoLSB;
  if (reader.supportsOption(QImageIOHandler::ScaledSize) &&
      !(reader.transformation() & QImageIOHandler::TransformationRotate90) && !oneBit)
    reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (oneBit) image.convertTo(QImage::Format_ARGB32);
  if (image.size() != target) image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace korvale
