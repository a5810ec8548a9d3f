// The cells of the pane's list. An entry marked by a pending Cut shows its icon and texts at half
// opacity in every column, over its row's background as it is (a selected cut row still shows the
// selection in full), so that the user sees what a paste would move.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace korvale {

class ListCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr qreal cutOpacity = 0.5;

  using QStyledItemDelegate::QStyledItemDelegate;

  static bool isPendingCut(const QModelIndex& index);
  // Whether a name editor holds the name already (it was filled when it opened). An open editor
  // keeps what the user typed: its row may be updated meanwhile, when its file changes on disk.
  static bool isEditorFilled(const QWidget* editor);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 protected:
  // A folder's path (the Location column) is shortened in its middle: its end tells two results of
  // one name apart ("…/Alpha", "…/Beta"), where a cut end made them look alike.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  // Draws the cell's background in full, then the icon and texts of `content` (the whole cell when
  // it is empty) dimmed when the entry is cut; `after` draws what else belongs to the content.
  void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& content,
                 const std::function<void(QPainter*)>& after = {}) const;
};

}  // namespace korvale
