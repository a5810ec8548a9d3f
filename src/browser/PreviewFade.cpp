#include "browser/PreviewFade.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QVariantAnimation>

namespace korvale {

PreviewFade::PreviewFade(QAbstractItemView* view) : QObject(view), view_(view) {}

void PreviewFade::arrivedFor(const QString& path, const QPersistentModelIndex& index, const QString& shownPath) {
  if (!index.isValid() || shownPath != path) return;
  if (!view_->isVisible() || !view_->viewport()->rect().intersects(view_->visualRect(index))) return;
  start(path, index);
}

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

void PreviewFade::drawFitted(QPainter* painter, const QRectF& box, const QPixmap& pixmap) {
  if (pixmap.isNull()) return;
  const QSizeF shown = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.left() + (box.width() - shown.width()) / 2, box.top() + (box.height() - shown.height()) / 2,
                      shown.width(), shown.height());
  painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

QPixmap PreviewFade::mixed(const QPixmap& icon, const QPixmap& preview, qreal t, const QSize& side, qreal ratio) {
  const QRectF box(QPointF(0, 0), QSizeF(side));
  auto layer = [&](const QPixmap& source, qreal opacity) {
    QPixmap made(side * ratio);
    made.setDevicePixelRatio(ratio);
    made.fill(Qt::transparent);
    QPainter layerPainter(&made);
    layerPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    layerPainter.setOpacity(opacity);
    drawFitted(&layerPainter, box, source);
    return made;
  };
  QPixmap mix = layer(icon, 1.0 - t);
  // The faded preview is added as it stands: Qt weighs a Plus drawn at an opacity twice.
  QPainter mixer(&mix);
  mixer.setCompositionMode(QPainter::CompositionMode_Plus);
  mixer.drawPixmap(QPointF(0, 0), layer(preview, t));
  return mix;
}

}  // namespace korvale

#include "moc_PreviewFade.cpp"
