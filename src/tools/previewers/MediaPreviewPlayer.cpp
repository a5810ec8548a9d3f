#include "tools/previewers/MediaPreviewPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace korvale {

MediaPreviewPlayer::MediaPreviewPlayer(const QUrl& source, QVideoWidget* videoSurface, Events events)
    : player_(new QMediaPlayer), events_(std::move(events)) {
  player_->setAudioOutput(new QAudioOutput(player_));
  if (videoSurface) player_->setVideoOutput(videoSurface);
  // Each event calls a copy of its callback: the callback may destroy this player, and with it
  // the callbacks kept here.
  QObject::connect(player_, &QMediaPlayer::playbackStateChanged, player_, [this](QMediaPlayer::PlaybackState state) {
    if (auto call = events_.playingChanged) call(state == QMediaPlayer::PlayingState);
  });
  QObject::connect(player_, &QMediaPlayer::durationChanged, player_, [this](qint64 duration) {
    if (auto call = events_.durationChanged) call(duration);
  });
  QObject::connect(player_, &QMediaPlayer::positionChanged, player_, [this](qint64 position) {
    if (auto call = events_.positionChanged) call(position);
  });
  QObject::connect(player_, &QMediaPlayer::errorOccurred, player_, [this] {
    if (auto call = events_.failed) call();
  });
  player_->setSource(source);
}

MediaPreviewPlayer::~MediaPreviewPlayer() {
  player_->disconnect(player_);  // the events above, whose context is the player
  player_->stop();
  player_->setVideoOutput(nullptr);
  player_->setSource(QUrl());
  // Later: this may run inside one of the player's own signals.
  player_->deleteLater();
}

void MediaPreviewPlayer::togglePlaying() {
  if (player_->playbackState() == QMediaPlayer::PlayingState)
    player_->pause();
  else
    player_->play();
}

void MediaPreviewPlayer::setPosition(qint64 milliseconds) {
  player_->setPosition(milliseconds);
}

}  // namespace korvale
