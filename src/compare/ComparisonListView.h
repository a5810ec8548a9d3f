// The list of the comparison panel: one row per shown entry, drawn by ComparisonRowDelegate. The
// row's buttons (copy to the other side, move one side's item to the Trash) appear in its last
// column while the pointer is over it, and on the selected row otherwise, so that the keyboard and a
// screen reader meet them too. The arrow keys select a row; its commands are on keys and in its
// context menu (a right click, Shift+F10 or the Menu key). A double click opens the item (the left
// one when there is one) in its default application.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <optional>

#include "compare/ComparisonEntry.h"

class QAction;
class QMenu;
class QToolButton;

namespace korvale {

class ComparisonListModel;
class FolderComparisonEngine;

class ComparisonListView : public QListView {
  Q_OBJECT
 public:
  ComparisonListView(FolderComparisonEngine* engine, QWidget* parent = nullptr);

  ComparisonListModel* listModel() const { return model_; }
  // The row the pointer is over (-1: none), the selected row (-1: none), and the buttons, for tests.
  int hoveredRow() const { return hoveredRow_.isValid() ? hoveredRow_.row() : -1; }
  int selectedRow() const;
  QWidget* rowActions() const { return actions_; }
  QToolButton* copyToRightButton() const { return copyToRight_; }
  QToolButton* copyToLeftButton() const { return copyToLeft_; }
  QToolButton* trashLeftButton() const { return trashLeft_; }
  QToolButton* trashRightButton() const { return trashRight_; }
  // The selected row's menu.
  QMenu* rowMenu() const { return rowMenu_; }

  // Opens the entry's left item, or its right one when there is no left item.
  void openEntry(const ComparisonEntry& entry);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class RowCommand { open, copyToRight, copyToLeft, trashLeft, trashRight };
  // Where the selection (and the keyboard) go on once the list is made again: after a filter, or
  // after a row's command, when the engine compares again (and hides the list while it scans).
  struct Resume {
    QString relativePath;
    int row = 0;
    bool afterCommand = false;  // the row may be gone: its neighbour is chosen then
    bool hadFocus = false;
  };

  void setHoveredRow(const QModelIndex& index);
  // The buttons go to the hovered row, else to the selected one.
  void refreshButtons();
  void placeActions();
  void refreshRowCommands();
  void resumeAfterRebuild();
  void runOnRow(RowCommand command, const QModelIndex& row, bool keepFocus);
  void showRowMenu(const QPoint& globalPos);
  QToolButton* makeButton(const QString& symbol, int size, const QColor& tint, const QString& toolTip);
  QAction* makeRowAction(RowCommand command, const QString& title, const QKeySequence& key);

  FolderComparisonEngine* engine_;
  ComparisonListModel* model_;
  QPersistentModelIndex hoveredRow_;
  QPersistentModelIndex buttonsRow_;
  std::optional<Resume> resume_;
  bool focusWhenShown_ = false;
  QWidget* actions_;
  QToolButton* copyToRight_;
  QToolButton* copyToLeft_;
  QWidget* divider_;
  QToolButton* trashLeft_;
  QToolButton* trashRight_;
  QMenu* rowMenu_;
  QAction* openAction_;
  QAction* copyToRightAction_;
  QAction* copyToLeftAction_;
  QAction* trashLeftAction_;
  QAction* trashRightAction_;
};

}  // namespace korvale
