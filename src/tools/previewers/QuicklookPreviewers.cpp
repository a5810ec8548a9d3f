#include "tools/previewers/QuicklookPreviewers.h"

#include <QPainter>
#include <QPdfDocument>
#include <QVideoWidget>

#include "tools/previewers/MediaPreviewPlayer.h"

namespace korvale {

QImage QuicklookPreviewers::renderPdfPage(const QString& path, QSize maximumPixels) const {
  QPdfDocument document;
  if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1) return {};
  const QSizeF page = document.pagePointSize(0);
  if (page.isEmpty()) return {};
  const QSize size = page.scaled(QSizeF(maximumPixels), Qt::KeepAspectRatio).toSize();
  const QImage image = document.render(0, size);
  if (image.isNull()) return {};
  // Pages are drawn on nothing: give them their paper, as a viewer shows them.
  QImage paper(image.size(), QImage::Format_RGB32);
  paper.fill(Qt::white);
  QPainter painter(&paper);
  painter.drawImage(0, 0, image);
  painter.end();
  return paper;
}

QWidget* QuicklookPreviewers::makeVideoSurface() const {
  auto* surface = new QVideoWidget;
  surface->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return surface;
}

std::unique_ptr<QuicklookMediaPlayer> QuicklookPreviewers::makePlayer(const QUrl& source, QWidget* videoSurface,
                                                                      QuicklookMediaPlayer::Events events) const {
  return std::make_unique<MediaPreviewPlayer>(source, qobject_cast<QVideoWidget*>(videoSurface), std::move(events));
}

}  // namespace korvale

// The module's one entry, looked up by name when it is opened.
extern "C" Q_DECL_EXPORT const korvale::QuicklookPreviewModule* korvale_quicklook_previewers_v1() {
  static const korvale::QuicklookPreviewers previewers;
  return &previewers;
}
