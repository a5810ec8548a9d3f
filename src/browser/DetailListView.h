// The pane's list: a tree view whose Name column takes the room the other columns leave, but never
// less than a readable width; a narrow pane scrolls sideways instead of hiding the names.
#pragma once

#include <QTreeView>

namespace korvale {

class DetailListView : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kMinimumNameWidth = 160;

  explicit DetailListView(QWidget* parent = nullptr);
  // Gives the Name column the width left by the visible other columns.
  void fitNameColumn();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace korvale
