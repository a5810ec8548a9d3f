// The sidebar's outline view. Beyond a plain tree it: reports a second click on the row that is
// already selected (so the pane can go back there), opens the context menu on a right-click without
// selecting (a right-click must not navigate), leaves Select All to the window's command, and asks its
// owner what a drag carries and which drops it takes, drawing where a drop would land. Its disclosure
// triangles sit inside each level's indentation with a margin, not against the view's left edge.
#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QTreeView>

class QMimeData;

namespace korvale {

// A drop position: onto `item` (childIndex -1), or between root rows before `childIndex`.
struct OutlineDropTarget {
  QPersistentModelIndex item;
  int childIndex = -1;
};

// What the view asks of its owner about drags and drops.
class ForwardingOutlineViewDelegate {
 public:
  virtual ~ForwardingOutlineViewDelegate() = default;
  // The data of a drag of these rows, or null to refuse the drag.
  virtual QMimeData* outlineWriteItems(const QModelIndexList& indexes) = 0;
  // Whether the drop is taken (a move) and where; the owner may move `target`.
  virtual bool outlineValidateDrop(const QMimeData* data, OutlineDropTarget& target) = 0;
  virtual bool outlineAcceptDrop(const QMimeData* data, const OutlineDropTarget& target) = 0;
};

class ForwardingOutlineView : public QTreeView {
  Q_OBJECT
 public:
  explicit ForwardingOutlineView(QWidget* parent = nullptr);

  // A level's indentation: the margin, the triangle's box, and a gap before the row's icon.
  static constexpr int disclosureInset = 6;
  static constexpr int disclosureWidth = 10;
  static constexpr int levelIndentation = disclosureInset + disclosureWidth + 2;
  // Where the triangle of a row whose branch area is `branches` is drawn.
  QRect disclosureRect(const QRect& branches) const;

  ForwardingOutlineViewDelegate* forwardingDelegate = nullptr;  // weak
  // Set when a drag began during the current press.
  bool dragSessionDidBegin = false;

  // The row a context menu was last opened on (invalid when opened by keyboard or on no row).
  QModelIndex clickedIndex() const { return clickedIndex_; }
  // After the menu has done its work, commands act on the selection again.
  void clearClickedIndex();
  // Where a drop at the point would land (for tests and the drop painting).
  OutlineDropTarget dropTargetAt(const QPoint& viewportPoint) const;
  // Scrolls the row into view now or, while the view is not on screen, once it is: before it is
  // first shown the view has no real height, and scrolling for a row then would leave the rows
  // above it out of sight after the window opens.
  void scrollToWhenShown(const QModelIndex& index);

 Q_SIGNALS:
  void reclicked(const QModelIndex& index);
  void contextMenuRequested(const QModelIndex& clicked, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  QPersistentModelIndex pressedSelected_;
  QPersistentModelIndex clickedIndex_;
  QPersistentModelIndex pendingScroll_;
  OutlineDropTarget shownDrop_;
  bool showsDrop_ = false;
};

}  // namespace korvale
