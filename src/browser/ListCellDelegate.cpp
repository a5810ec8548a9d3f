#include "browser/ListCellDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include "browser/DetailItemModel.h"

namespace korvale {

bool ListCellDelegate::isPendingCut(const QModelIndex& index) {
  return index.data(DetailItemModel::PendingCutRole).toBool();
}

bool ListCellDelegate::isEditorFilled(const QWidget* editor) {
  const auto* field = qobject_cast<const QLineEdit*>(editor);
  return field && !field->text().isEmpty();
}

void ListCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (!isEditorFilled(editor)) QStyledItemDelegate::setEditorData(editor, index);
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == DetailItemModel::LocationColumn) option->textElideMode = Qt::ElideMiddle;
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!isPendingCut(index)) return QStyledItemDelegate::paint(painter, option, index);
  paintCell(painter, option, index, option.rect);
}

void ListCellDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                 const QRect& content, const std::function<void(QPainter*)>& after) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  painter->save();
  if (isPendingCut(index)) painter->setOpacity(painter->opacity() * cutOpacity);
  // The item's drawing paints the background again: the same colour over itself, at any opacity,
  // leaves it as it was.
  opt.rect = content;
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  if (after) after(painter);
  painter->restore();
}

}  // namespace korvale

#include "moc_ListCellDelegate.cpp"
