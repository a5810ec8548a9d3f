// The cross-fade of a preview that arrives for an icon cell in sight: over 0.2 s the preview takes
// the place of the type icon, and only that cell is repainted meanwhile. A preview drawn from the
// cache (scrolling back, another icon size, the folder shown again) shows at once, without one.
#pragma once

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>

class QAbstractItemView;
class QPainter;
class QVariantAnimation;

namespace korvale {

class PreviewFade : public QObject {
  Q_OBJECT
 public:
  static constexpr int durationMs = 200;

  explicit PreviewFade(QAbstractItemView* view);

  QAbstractItemView* view() const { return view_; }
  // Fades in the preview of the file at `path`, drawn in the cell at `index`.
  void start(const QString& path, const QPersistentModelIndex& index);
  // The preview of `path` arrived for the cell that asked for it, which shows `shownPath` by now:
  // it fades in when the cell still shows that file and lies in sight of a visible view. Otherwise
  // nothing happens here, and the cell draws the preview from the cache the next time it is drawn.
  void arrivedFor(const QString& path, const QPersistentModelIndex& index, const QString& shownPath);
  // How far the file's preview has faded in, from 0 (the type icon) to 1 (the preview alone); 1
  // when no fade runs for it.
  qreal progress(const QString& path) const;
  bool isFading(const QString& path) const { return running_.contains(path); }
  // The running fade of the file, or null (a test holds it at a frame).
  QVariantAnimation* animation(const QString& path) const { return running_.value(path); }
  // The cells are going away (a new listing): their fades end.
  void stopAll();

  // A frame of the fade in a square of `side` points: the icon at (1 - t) and the preview at t,
  // summed (so the mix is linear and the icon is gone at the end even around a preview that leaves
  // room), each fitted into the square with its proportions kept.
  static QPixmap mixed(const QPixmap& icon, const QPixmap& preview, qreal t, const QSize& side, qreal ratio);
  // Draws the picture fitted into the box, proportions kept.
  static void drawFitted(QPainter* painter, const QRectF& box, const QPixmap& pixmap);

 private:
  QAbstractItemView* view_;
  QHash<QString, QVariantAnimation*> running_;
};

}  // namespace korvale
