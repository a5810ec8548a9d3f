#include "tools/QuicklookPreviewLoader.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

#include "files/seams/CloudTypes.h"

namespace korvale::QuicklookPreviewLoader {

namespace {

bool isTextType(const QMimeType& type) {
  if (type.inherits(QStringLiteral("text/plain"))) return true;
  for (const QString& name : {QStringLiteral("application/json"), QStringLiteral("application/xml"),
                              QStringLiteral("application/x-shellscript"), QStringLiteral("application/javascript"),
                              QStringLiteral("application/x-yaml")})
    if (type.inherits(name)) return true;
  return false;
}

PreviewContent loadImage(const QString& path, QSize maximumPixels) {
  PreviewContent content;
  QImageReader reader(path);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(imageAllocationLimitMB);
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > maximumPixels.width() || full.height() > maximumPixels.height()))
    reader.setScaledSize(full.scaled(maximumPixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return content;  // truncated, unknown, or too large to decode: the icon
  if (image.width() > maximumPixels.width() || image.height() > maximumPixels.height())
    image = image.scaled(maximumPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  content.kind = PreviewKind::image;
  content.image = std::move(image);
  return content;
}

PreviewContent loadText(const QString& path) {
  PreviewContent content;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return content;
  const QByteArray bytes = file.read(textLimit);
  content.truncated = file.size() > bytes.size();
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  content.kind = PreviewKind::text;
  content.text = std::move(text);
  return content;
}

}  // namespace

bool isMediaExtension(const QString& extension) {
  static const QStringList media = {QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("m4v"),
                                    QStringLiteral("mkv"), QStringLiteral("avi"),  QStringLiteral("webm"),
                                    QStringLiteral("mp3"), QStringLiteral("wav"),  QStringLiteral("m4a"),
                                    QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg")};
  return media.contains(extension.toLower());
}

PreviewKind kindFor(const Url& url) {
  if (!url.scheme().isEmpty() && cloudProviderFromRawValue(url.scheme())) return PreviewKind::cloud;
  // A server entry is never read as a local path of the same name.
  if (!url.isLocalFile()) return PreviewKind::icon;
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(url.path());
  if (!type.isValid() || type.isDefault()) {
    return isMediaExtension(url.pathExtension()) ? PreviewKind::media : PreviewKind::icon;
  }
  const QString name = type.name();
  if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/"))) return PreviewKind::media;
  if (name.startsWith(QLatin1String("image/"))) return PreviewKind::image;
  if (isTextType(type)) return PreviewKind::text;
  if (isMediaExtension(url.pathExtension())) return PreviewKind::media;
  return PreviewKind::icon;
}

PreviewContent load(const Url& url, QSize maximumPixels) {
  PreviewContent content;
  content.kind = kindFor(url);
  switch (content.kind) {
    case PreviewKind::image:
      return loadImage(url.path(), maximumPixels);
    case PreviewKind::text:
      return loadText(url.path());
    case PreviewKind::cloud:
    case PreviewKind::media:
    case PreviewKind::icon:
      break;
  }
  return content;
}

}  // namespace korvale::QuicklookPreviewLoader
