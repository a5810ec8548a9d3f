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

size_t qHash(const ListCellDelegate::SizeKey& key, size_t seed) {
  return qHashMulti(seed, key.text, key.features, key.decorationSize.width(), key.decorationSize.height(),
                    key.decorationPosition, key.direction, key.wrapWidth);
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant given = index.data(Qt::SizeHintRole);
  if (given.isValid()) return given.toSize();
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QString font = opt.font.key();
  const int dpi = widget ? widget->logicalDpiX() : 0;
  // Enough for the texts of many listings; a larger set starts again rather than grow without end.
  constexpr qsizetype kMostSizes = 4096;
  if (font != sizesFont_ || style != sizesStyle_ || dpi != sizesDpi_ || sizes_.size() >= kMostSizes) {
    sizes_.clear();
    sizesFont_ = font;
    sizesStyle_ = style;
    sizesDpi_ = dpi;
  }
  const SizeKey key{opt.text,
                    int(opt.features),
                    opt.decorationSize,
                    int(opt.decorationPosition),
                    int(opt.direction),
                    !opt.features.testFlag(QStyleOptionViewItem::WrapText) ? -1
                    : opt.rect.isValid()                                   ? opt.rect.width()
                                                                           : -2};
  if (const auto kept = sizes_.constFind(key); kept != sizes_.constEnd()) return *kept;
  const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
  sizes_.insert(key, size);
  return size;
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
