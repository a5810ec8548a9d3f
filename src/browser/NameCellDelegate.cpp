#include "browser/NameCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include "browser/CellTransferOverlay.h"
#include "browser/DetailItemModel.h"
#include "browser/PreviewFade.h"
#include "browser/ThumbnailLoader.h"
#include "ui/LinkEmblem.h"
#include "ui/TagDotsView.h"

namespace korvale {

namespace {

constexpr int kNameTagGap = 6;

int tagCountAt(const QModelIndex& index) {
  return int(index.data(DetailItemModel::TagNamesRole).toStringList().size());
}

}  // namespace

QRect NameCellDelegate::tagDotsRect(const QRect& cell, int tagCount) {
  const int width = TagDotsView::widthFor(tagCount);
  if (width == 0) return {};
  return {cell.right() + 1 - tagTrailingInset - width, cell.top() + (cell.height() - TagDotsView::dotSize) / 2, width,
          TagDotsView::dotSize};
}

QRect NameCellDelegate::contentRect(const QRect& cell, int tagCount) {
  const QRect dots = tagDotsRect(cell, tagCount);
  if (dots.isNull()) return cell;
  QRect content = cell;
  content.setRight(std::max(cell.left(), dots.left() - kNameTagGap));
  return content;
}

void NameCellDelegate::setPreviews(ThumbnailLoader* thumbnails, PreviewFade* fade) {
  thumbnails_ = thumbnails;
  fade_ = fade;
}

void NameCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  ListCellDelegate::initStyleOption(option, index);
  if (!thumbnails_ || index.column() != DetailItemModel::NameColumn) return;
  const auto* model = qobject_cast<const DetailItemModel*>(index.model());
  const FileItemPtr item = model ? model->itemAt(index) : nullptr;
  if (!item || item->isDirectory || !ThumbnailLoader::canMakeThumbnail(*item)) return;
  const QPixmap preview = thumbnails_->cached(item->url);
  if (preview.isNull()) {
    thumbnails_->request(*item, QSize(96, 96));
    askedBy_.insert(item->url.path(), QPersistentModelIndex(index));
    return;
  }
  const qreal faded = fade_ ? fade_->progress(item->url.path()) : 1.0;
  // A preview of the file a link leads to still carries the link's emblem.
  if (faded >= 1.0) {
    option->icon = LinkEmblem::decorated(QIcon(preview), item->link);
    return;
  }
  const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1.0;
  const QSize side = option->decorationSize;
  option->icon = LinkEmblem::decorated(
      QIcon(PreviewFade::mixed(option->icon.pixmap(side, ratio), preview, faded, side, ratio)), item->link);
}

void NameCellDelegate::previewArrived(const Url& url) {
  const QString path = url.path();
  const QPersistentModelIndex row = askedBy_.take(path);
  if (!fade_ || !row.isValid()) return;
  const auto* model = qobject_cast<const DetailItemModel*>(row.model());
  const FileItemPtr item = model ? model->itemAt(row) : nullptr;
  fade_->arrivedFor(path, row, item ? item->url.path() : QString());
}

void NameCellDelegate::forgetRequests() {
  askedBy_.clear();
  if (fade_) fade_->stopAll();
}

void NameCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QStringList tags = index.data(DetailItemModel::TagNamesRole).toStringList();
  if (tags.isEmpty())
    ListCellDelegate::paint(painter, option, index);
  else
    // The row's background under the whole cell, then icon and name in the room the dots leave.
    paintCell(painter, option, index, contentRect(option.rect, int(tags.size())), [&](QPainter* p) {
      TagDotsView::paintDots(p, QRectF(tagDotsRect(option.rect, int(tags.size()))), tags);
    });
  paintTransferOverlay(painter, option, index, int(tags.size()));
}

void NameCellDelegate::paintTransferOverlay(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index, int tagCount) const {
  if (index.column() != DetailItemModel::NameColumn) return;
  const auto* model = qobject_cast<const DetailItemModel*>(index.model());
  const FileItemPtr item = model ? model->itemAt(index) : nullptr;
  if (!item || !CellTransferOverlay::stateOf(*item)) return;
  // Over the icon where the style put it, in the room the tag dots leave.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  opt.rect = contentRect(option.rect, tagCount);
  const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  CellTransferOverlay::draw(painter, style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, opt.widget), *item);
}

void NameCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QStyleOptionViewItem narrowed = option;
  narrowed.rect = contentRect(option.rect, tagCountAt(index));
  QStyledItemDelegate::updateEditorGeometry(editor, narrowed, index);
}

}  // namespace korvale

#include "moc_NameCellDelegate.cpp"
