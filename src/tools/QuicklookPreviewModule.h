// The Quick Look previewers that need big libraries: the audio and video player (Qt Multimedia,
// which brings GStreamer and the sound server's client) and the first page of a PDF (Qt Pdf). They
// live in a module of their own, opened on first use, so that a start of the application links
// neither: most sessions never preview a video or a PDF, and every start paid for both before the
// first window. The module is built with the application and sits beside its binary; without it,
// audio, video and PDF files keep their type icon.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

#include "tools/QuicklookMediaPlayer.h"

class QWidget;

namespace korvale {

class QuicklookPreviewModule {
 public:
  // The module's file name and the entry it exports: a function without arguments returning the
  // module's one QuicklookPreviewModule. The name carries the interface's version, so that a
  // module of another build with another interface is refused rather than called.
  static inline const QString fileName = QStringLiteral("korvale-quicklook.so");
  static constexpr const char* entryName = "korvale_quicklook_previewers_v1";

  virtual ~QuicklookPreviewModule() = default;

  // The first page of the PDF at path, drawn within maximumPixels on white paper; a null image for
  // a document that is locked, damaged or empty. Any thread.
  virtual QImage renderPdfPage(const QString& path, QSize maximumPixels) const = 0;
  // A surface that shows a player's pictures, to be placed in the pane. GUI thread.
  virtual QWidget* makeVideoSurface() const = 0;
  // A player loaded with source, its pictures on videoSurface (null for audio). GUI thread.
  virtual std::unique_ptr<QuicklookMediaPlayer> makePlayer(const QUrl& source, QWidget* videoSurface,
                                                           QuicklookMediaPlayer::Events events) const = 0;

  // The module, opened on the first call from any thread and kept for the process's life; null
  // when it is missing or cannot be opened (said once in the log).
  static const QuicklookPreviewModule* get();
  // Where the module is looked for: the folder of the running binary unless set before the first
  // get() (programs that do not sit beside it, such as the tests).
  static void setFolder(const QString& folder);
};

}  // namespace korvale
