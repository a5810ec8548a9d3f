// The pane's list: a tree view whose Name column takes the room the other columns leave, but never
// less than a readable width; a narrow pane scrolls sideways instead of hiding the names. The row
// under the pointer is tinted faintly unless it is selected.
#pragma once

#include <QTreeView>

namespace korvale {

class HoverTableRowView;

class DetailListView : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kMinimumNameWidth = 160;

  explicit DetailListView(QWidget* parent = nullptr);
  // Gives the Name column the width left by the visible other columns.
  void fitNameColumn();
  void setModel(QAbstractItemModel* model) override;
  HoverTableRowView* rowHover() const { return rowHover_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  HoverTableRowView* rowHover_ = nullptr;
};

}  // namespace korvale
