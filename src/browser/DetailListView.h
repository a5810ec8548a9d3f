// The pane's list: a tree view whose columns share its width (ListColumnLayout), Name never less
// than a readable width; a narrow pane scrolls sideways instead of hiding the names. The row under
// the pointer is tinted faintly unless it is selected. Its rows are dragged out and take
// drops as the pane's drop handler decides.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

#include "browser/DropRouter.h"
#include "browser/TypeAhead.h"

namespace korvale {

class HoverTableRowView;
class ListColumnLayout;
class PaneDropHandler;

class DetailListView : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kMinimumNameWidth = 160;
  static constexpr int kMinimumColumnWidth = 50;
  // The ring around the row the keyboard is on, while the list has the keyboard.
  static constexpr int kFocusRingWidth = 2;

  explicit DetailListView(QWidget* parent = nullptr);
  ~DetailListView() override;
  // Shares the list's width among its shown columns.
  void fitColumns();
  void setModel(QAbstractItemModel* model) override;
  HoverTableRowView* rowHover() const { return rowHover_; }
  void setDropHandler(PaneDropHandler* handler) { dropHandler_ = handler; }
  // Whether a name editor is open in the view.
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }
  // Whether the user is typing a name to select (a blank then belongs to it).
  bool isTypingAhead() const { return typeAhead_.isUnderWay(); }
  void keyboardSearch(const QString& search) override;
  // The tree view keeps a record of this many bytes for each row it lays out (on 64-bit systems),
  // in one list that grows to up to twice the rows' size.
  static constexpr size_t kLaidOutBytesPerRow = 40;
  void reset() override;
  void doItemsLayout() override;
  // Where a drop at `point` of the viewport lands: on a row, between the child rows of an opened
  // folder, or on the list itself (the background and the gaps between top-level rows).
  DropRequest::Placement dropPlacementAt(const QPoint& point, QModelIndex* target) const;

 Q_SIGNALS:
  // The user sized a column; the widths the list sets itself as rows arrive and as it is resized
  // do not count.
  void columnResizedByUser(int column);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // The view lets go of the editor of a row removed (its file went away on disk) but would stay in
  // its editing state, which refuses every later edit: it leaves that state with the editor.
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

 private:
  DropRequest dropRequest(const QDropEvent* event);
  // How many entries the folder shown has while only its first rows are in, else 0.
  size_t firstRowsOf() const;
  void dropLayoutReserve();

  HoverTableRowView* rowHover_ = nullptr;
  ListColumnLayout* columns_ = nullptr;
  PaneDropHandler* dropHandler_ = nullptr;
  TypeAhead typeAhead_;
  // The row that would take the drop, framed while the drag hovers over it.
  QPersistentModelIndex dropTarget_;
  // The entry whose name editor is open.
  QPersistentModelIndex edited_;
  bool dropOnList_ = false;
  // The layout's memory is held ready for a big folder's rows to come: their count, or 0.
  size_t reservedRows_ = 0;
  // A list of rows was laid out in such a reserve.
  bool laidOutFromReserve_ = false;
  // The most rows laid out so far: the view keeps a list for that many.
  size_t laidOutRowsMost_ = 0;
};

}  // namespace korvale
