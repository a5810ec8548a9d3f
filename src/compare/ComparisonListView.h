// The list of the comparison panel: one row per shown entry, drawn by ComparisonRowDelegate. While
// the pointer is over a row, that row's buttons appear in its last column: copy to the other side
// and move one side's item to the Trash. A double click opens the item (the left one when there is
// one) in its default application.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

#include "compare/ComparisonEntry.h"

class QToolButton;

namespace korvale {

class ComparisonListModel;
class FolderComparisonEngine;

class ComparisonListView : public QListView {
  Q_OBJECT
 public:
  ComparisonListView(FolderComparisonEngine* engine, QWidget* parent = nullptr);

  ComparisonListModel* listModel() const { return model_; }
  // The row the pointer is over (-1: none) and its buttons, for tests.
  int hoveredRow() const { return hoveredRow_.isValid() ? hoveredRow_.row() : -1; }
  QWidget* rowActions() const { return actions_; }
  QToolButton* copyToRightButton() const { return copyToRight_; }
  QToolButton* copyToLeftButton() const { return copyToLeft_; }
  QToolButton* trashLeftButton() const { return trashLeft_; }
  QToolButton* trashRightButton() const { return trashRight_; }

  // Opens the entry's left item, or its right one when there is no left item.
  void openEntry(const ComparisonEntry& entry);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHoveredRow(const QModelIndex& index);
  void placeActions();
  QToolButton* makeButton(const QString& symbol, int size, const QColor& tint, const QString& toolTip);

  FolderComparisonEngine* engine_;
  ComparisonListModel* model_;
  QPersistentModelIndex hoveredRow_;
  QWidget* actions_;
  QToolButton* copyToRight_;
  QToolButton* copyToLeft_;
  QWidget* divider_;
  QToolButton* trashLeft_;
  QToolButton* trashRight_;
};

}  // namespace korvale
