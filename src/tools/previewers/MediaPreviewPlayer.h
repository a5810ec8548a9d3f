// The Quick Look player of the previewers' module: Qt Multimedia's player with its sound output,
// its pictures on the surface the pane placed.
#pragma once

#include "tools/QuicklookMediaPlayer.h"

class QUrl;
class QVideoWidget;

namespace korvale {

class MediaPreviewPlayer final : public QuicklookMediaPlayer {
 public:
  MediaPreviewPlayer(const QUrl& source, QVideoWidget* videoSurface, Events events);
  ~MediaPreviewPlayer() override;

  void togglePlaying() override;
  void setPosition(qint64 milliseconds) override;
  QMediaPlayer* mediaPlayer() const override { return player_; }

 private:
  QMediaPlayer* player_;
  Events events_;
};

}  // namespace korvale
