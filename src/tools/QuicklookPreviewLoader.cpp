#include "tools/QuicklookPreviewLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <algorithm>

#include "files/seams/CloudTypes.h"
#include "tools/QuicklookPreviewModule.h"

namespace korvale::QuicklookPreviewLoader {

namespace {

bool isPdf(const QMimeType& type) {
  return type.inherits(QStringLiteral("application/pdf"));
}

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
  // A one-bit picture is read whole: Qt's reader shrinks it to a blank one, and it is small anyway.
  const bool oneBit = reader.imageFormat() == QImage::Format_Mono || reader.imageFormat() == QImage::Format_MonoLSB;
  if (full.isValid() && !oneBit && (full.width() > maximumPixels.width() || full.height() > maximumPixels.height()))
    reader.setScaledSize(full.scaled(maximumPixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return content;  // truncated, unknown, or too large to decode: the icon
  if (oneBit) image.convertTo(QImage::Format_ARGB32);
  if (image.width() > maximumPixels.width() || image.height() > maximumPixels.height())
    image = image.scaled(maximumPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  content.kind = PreviewKind::image;
  content.image = std::move(image);
  return content;
}

// The first page, drawn at the size it is shown, by the previewers' module. A document that is
// locked, damaged or empty, or no module, keeps the icon.
PreviewContent loadPdfPage(const QString& path, QSize maximumPixels) {
  PreviewContent content;
  const QuicklookPreviewModule* module = QuicklookPreviewModule::get();
  if (!module) return content;
  QImage page = module->renderPdfPage(path, maximumPixels);
  if (page.isNull()) return content;
  content.kind = PreviewKind::image;
  content.image = std::move(page);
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

bool canPlayMedia(const QProcessEnvironment& environment) {
  // Another backend chosen by the user is its own business.
  const QString backend = environment.value(QStringLiteral("QT_MEDIA_BACKEND"));
  if (!backend.isEmpty() && backend != QLatin1String("gstreamer")) return true;
  // GStreamer's own search: the system folder (replaced by its variable when set), then the extra ones.
  QString system = environment.value(
      QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"),
      environment.value(QStringLiteral("GST_PLUGIN_SYSTEM_PATH"), QStringLiteral(KORVALE_GSTREAMER_PLUGIN_DIR)));
  QStringList folders = system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders += environment.value(QStringLiteral("GST_PLUGIN_PATH_1_0")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders += environment.value(QStringLiteral("GST_PLUGIN_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // The elements the player links for every file: decoding, audio conversion, volume and sinks.
  const QStringList needed = {QStringLiteral("libgstplayback.so"), QStringLiteral("libgstaudioconvert.so"),
                              QStringLiteral("libgstvolume.so"), QStringLiteral("libgstautodetect.so")};
  return std::all_of(needed.begin(), needed.end(), [&](const QString& plugin) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return QFileInfo::exists(folder + QLatin1Char('/') + plugin); });
  });
}

bool canPlayMedia() {
  static const bool available = canPlayMedia(QProcessEnvironment::systemEnvironment());
  return available;
}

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
  if (name.startsWith(QLatin1String("image/")) || isPdf(type)) return PreviewKind::image;
  if (isTextType(type)) return PreviewKind::text;
  if (isMediaExtension(url.pathExtension())) return PreviewKind::media;
  return PreviewKind::icon;
}

PreviewContent load(const Url& url, QSize maximumPixels) {
  PreviewContent content;
  content.kind = kindFor(url);
  switch (content.kind) {
    case PreviewKind::image: {
      static const QMimeDatabase database;
      if (isPdf(database.mimeTypeForFile(url.path()))) return loadPdfPage(url.path(), maximumPixels);
      return loadImage(url.path(), maximumPixels);
    }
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
