// One audio or video file loaded in the Quick Look pane's player, made by the previewers' module
// (QuicklookPreviewModule) so that the pane itself never touches the media libraries. Loaded, not
// started: the user starts it. Its events come back on the GUI thread through the callbacks it was
// made with; a callback may destroy the player.
#pragma once

#include <QtGlobal>
#include <functional>

class QMediaPlayer;

namespace korvale {

class QuicklookMediaPlayer {
 public:
  struct Events {
    std::function<void(bool playing)> playingChanged;
    std::function<void(qint64 milliseconds)> durationChanged;
    std::function<void(qint64 milliseconds)> positionChanged;
    // The file cannot be played (unreadable, unknown format); the player stays silent after it.
    std::function<void()> failed;
  };

  virtual ~QuicklookMediaPlayer() = default;

  // Plays when paused or stopped, pauses when playing.
  virtual void togglePlaying() = 0;
  virtual void setPosition(qint64 milliseconds) = 0;
  // The player underneath, for a look at its state (the pane's tests); never null.
  virtual QMediaPlayer* mediaPlayer() const = 0;
};

}  // namespace korvale
