#include "ui/LinkEmblem.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <utility>

namespace korvale {

namespace {

// Red enough to read as "broken" on the light and the dark list alike.
const QColor kBrokenLinkColor(0xD7, 0x30, 0x28);

// The emblem alone, at a side in device pixels: the icon theme's link emblem, or, without one, a
// grey tile with a white arrow drawn here, so that a link is marked whatever theme is installed.
// Made once per side and kind: every visible link row asks for it at each paint.
QPixmap emblemPixmap(int side, FileItem::Link link) {
  static QHash<std::pair<int, int>, QPixmap> made;
  const std::pair<int, int> key(side, static_cast<int>(link));
  if (auto found = made.constFind(key); found != made.constEnd()) return *found;
  static const QIcon themed = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  if (!themed.isNull()) {
    p.drawPixmap(out.rect(), themed.pixmap(side, side));
  } else {
    const QRectF tile = QRectF(out.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x6E, 0x6E, 0x6E));
    p.drawRoundedRect(tile, side * 0.2, side * 0.2);
    QPen arrow(Qt::white, qMax(1.0, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    const qreal a = side * 0.3;
    const qreal b = side * 0.7;
    p.drawLine(QPointF(a, b), QPointF(b, a));
    p.drawPolyline(QPolygonF({QPointF(a + side * 0.08, a), QPointF(b, a), QPointF(b, b - side * 0.08)}));
  }
  if (link == FileItem::Link::broken) {
    // The same arrow, red: still a link, but one that leads nowhere.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), QColor(kBrokenLinkColor.red(), kBrokenLinkColor.green(), kBrokenLinkColor.blue(), 170));
  }
  p.end();
  made.insert(key, out);
  return out;
}

class LinkEmblemEngine : public QIconEngine {
 public:
  LinkEmblemEngine(QIcon icon, FileItem::Link link) : icon_(std::move(icon)), link_(link) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
    LinkEmblem::paint(painter, rect, link_);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap out(size * scale);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    paint(&p, QRect(QPoint(), size), mode, state);
    return out;
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon_.availableSizes(mode, state);
  }
  QIconEngine* clone() const override { return new LinkEmblemEngine(icon_, link_); }
  QString key() const override { return QStringLiteral("korvale.linkemblem"); }

 private:
  QIcon icon_;
  FileItem::Link link_;
};

}  // namespace

QIcon LinkEmblem::decorated(const QIcon& icon, FileItem::Link link) {
  if (link == FileItem::Link::none) return icon;
  return QIcon(new LinkEmblemEngine(icon, link));
}

QRectF LinkEmblem::emblemRect(const QRectF& iconRect) {
  // Nearly half the icon, never smaller than 9 pixels, so that a 16-pixel row icon still shows it.
  const qreal side = qMax(9.0, qMin(iconRect.width(), iconRect.height()) * 0.45);
  return QRectF(iconRect.left(), iconRect.bottom() - side, side, side);
}

void LinkEmblem::paint(QPainter* painter, const QRectF& iconRect, FileItem::Link link) {
  if (link == FileItem::Link::none) return;
  const QRectF where = emblemRect(iconRect);
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  QPixmap emblem = emblemPixmap(qRound(where.width() * dpr), link);
  emblem.setDevicePixelRatio(dpr);
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawPixmap(where, emblem, QRectF(emblem.rect()));
  painter->restore();
}

QString LinkEmblem::accessibleDescription(FileItem::Link link) {
  switch (link) {
    case FileItem::Link::toTarget:
      return QStringLiteral("Link");
    case FileItem::Link::broken:
      return QStringLiteral("Broken link");
    case FileItem::Link::none:
      break;
  }
  return {};
}

}  // namespace korvale
