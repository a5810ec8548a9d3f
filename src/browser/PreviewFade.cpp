#include "browser/PreviewFade.h"

#include <QAbstractItemView>
#include <QVariantAnimation>

namespace korvale {

PreviewFade::PreviewFade(QAbstractItemView* view) : QObject(view), view_(view) {}

void PreviewFade::start(const QString& path, const QPersistentModelIndex& index) {
  if (running_.contains(path)) return;
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(durationMs);
  running_.insert(path, animation);
  // Only the fading cell is drawn again on each frame, not the whole view.
  auto repaintCell = [this, index] {
    if (index.isValid()) view_->viewport()->update(view_->visualRect(index));
  };
  connect(animation, &QVariantAnimation::valueChanged, this, repaintCell);
  connect(animation, &QAbstractAnimation::finished, this, [this, path, animation, repaintCell] {
    if (running_.value(path) == animation) running_.remove(path);
    animation->deleteLater();
    repaintCell();
  });
  animation->start();
  repaintCell();
}

qreal PreviewFade::progress(const QString& path) const {
  const QVariantAnimation* animation = running_.value(path);
  return animation ? animation->currentValue().toReal() : 1.0;
}

void PreviewFade::stopAll() {
  const QHash<QString, QVariantAnimation*> running = std::exchange(running_, {});
  for (QVariantAnimation* animation : running) {
    animation->disconnect(this);
    animation->stop();
    animation->deleteLater();
  }
}

}  // namespace korvale

#include "moc_PreviewFade.cpp"
