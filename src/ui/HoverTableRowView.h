// The hover highlight of a list's rows: the row under the pointer, unless it is selected, gets a
// faint fill of the label colour (5 %) behind its cells; selected rows show only the selection.
//
// A list view here paints its rows itself (there is no view per row), so this is a helper the view
// owns: it follows the pointer over the view's viewport, tests it again when rows move under a
// resting pointer (a scroll, new rows), forgets the row when the rows are replaced, repaints only
// the rows whose state changed, and paints the background of the row the view is drawing.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemView;
class QPainter;
class QRect;

namespace korvale {

class HoverTableRowView : public QObject {
  Q_OBJECT
 public:
  static constexpr qreal hoverAlpha = 0.05;

  // Follows the pointer over `view`; lives as long as the view (its child).
  explicit HoverTableRowView(QAbstractItemView* view);

  // The row under the pointer (its first column), or an invalid index.
  QModelIndex hoveredRow() const { return hovered_; }
  // Whether the pointer is over the row of `index` (any column).
  bool isMouseInside(const QModelIndex& index) const;

  // Tests the pointer against the rows again: called when the rows moved under it.
  void updateTrackingAreas();
  // The rows were replaced: no row keeps the highlight until the pointer is tested again.
  void prepareForReuse();
  // The view was given another model: its resets and new layouts are followed from now on.
  void modelChanged();

  // Fills `rect` (the row's area) when the row of `index` is under the pointer and not selected.
  void drawBackground(QPainter* painter, const QRect& rect, const QModelIndex& index, bool selected) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setHoveredRow(const QModelIndex& index);
  void repaintRow(const QModelIndex& index);

  QPointer<QAbstractItemView> view_;
  // For telling which object an event is for: events still arrive while the view is being
  // destroyed, when none of its functions may be called any more.
  const QObject* viewObject_ = nullptr;
  const QObject* viewportObject_ = nullptr;
  QPersistentModelIndex hovered_;
  QMetaObject::Connection resetConnection_;
  QMetaObject::Connection layoutConnection_;
  QMetaObject::Connection removedConnection_;
};

}  // namespace korvale
