// The previewers' module: the one QuicklookPreviewModule it exports (see there why it is a module
// of its own). Built as korvale-quicklook.so beside the binary; links Qt Multimedia and Qt Pdf, and
// none of the application's own libraries.
#pragma once

#include "tools/QuicklookPreviewModule.h"

namespace korvale {

class QuicklookPreviewers final : public QuicklookPreviewModule {
 public:
  QImage renderPdfPage(const QString& path, QSize maximumPixels) const override;
  QWidget* makeVideoSurface() const override;
  std::unique_ptr<QuicklookMediaPlayer> makePlayer(const QUrl& source, QWidget* videoSurface,
                                                   QuicklookMediaPlayer::Events events) const override;
};

}  // namespace korvale
