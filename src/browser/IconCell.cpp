#include "browser/IconCell.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "browser/CellTransferOverlay.h"
#include "browser/DetailItemModel.h"
#include "browser/ListCellDelegate.h"
#include "browser/PreviewFade.h"
#include "browser/ThumbnailLoader.h"
#include "files/seams/CloudTypes.h"
#include "ui/HoverIconView.h"
#include "ui/LinkEmblem.h"
#include "ui/MultiLineTextField.h"
#include "ui/TagDotsView.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kIconTopInset = 8;
constexpr int kNameGap = 4;
constexpr int kNameSideInset = 4;
constexpr int kTagRowGap = 3;
constexpr int kTagRowHeight = 10;

}  // namespace

IconCell::IconCell(DetailItemModel* model, ThumbnailLoader* thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbnails_(thumbnails) {}

QRect IconCell::iconRect(const QRect& cell) const {
  return {cell.left() + (cell.width() - iconSize_) / 2, cell.top() + kIconTopInset, iconSize_, iconSize_};
}

QRect IconCell::tagDotsRect(const QRect& cell, int tagCount) const {
  const QRect icon = iconRect(cell);
  const int width = TagDotsView::widthFor(tagCount);
  return {icon.center().x() + 1 - width / 2, icon.bottom() + 1 + kTagRowGap, width, kTagRowHeight};
}

QRectF IconCell::transferMarkRect(const QRect& cell) const {
  const QRectF icon(iconRect(cell));
  const qreal side = icon.width() * transferMarkShare;
  QRectF mark(0, 0, side, side);
  mark.moveCenter(icon.center());
  return mark;
}

QRect IconCell::nameRect(const QRect& cell, bool hasTags) const {
  // With tags, the name starts under their row rather than across it.
  const int top = iconRect(cell).bottom() + 1 + (hasTags ? kTagRowGap + kTagRowHeight : 0) + kNameGap;
  return QRect(QPoint(cell.left() + kNameSideInset, top),
               QPoint(cell.right() - kNameSideInset, cell.bottom() - kNameGap));
}

QStringList IconCell::nameLines(const QString& name, const QFont& font, int width, int maxLines) {
  return MultiLineTextField::wrappedLines(name, font, width, maxLines);
}

QPixmap IconCell::picture(const FileItem& item, const QModelIndex& index, qreal devicePixelRatio,
                          bool* isPreview) const {
  if (isPreview) *isPreview = false;
  const QSize side(iconSize_, iconSize_);
  if (isCloudLocation(item.url)) return item.icon().pixmap(side, devicePixelRatio);
  if (!item.isDirectory && thumbnails_) {
    const QPixmap preview = thumbnails_->cached(item.url);
    if (!preview.isNull()) {
      if (isPreview) *isPreview = true;
      return preview;
    }
    // Twice the icon's side: sharp on a display of double density, and good for both icon sizes.
    thumbnails_->request(item, side * 2);
    if (ThumbnailLoader::canMakeThumbnail(item)) askedBy_.insert(item.url.path(), QPersistentModelIndex(index));
  }
  return index.data(Qt::DecorationRole).value<QIcon>().pixmap(side, devicePixelRatio);
}

void IconCell::previewArrived(const Url& url) {
  const QString path = url.path();
  const QPersistentModelIndex cell = askedBy_.take(path);
  if (!fade_ || !cell.isValid()) return;
  const FileItemPtr item = model_->itemAt(cell);
  fade_->arrivedFor(path, cell, item ? item->url.path() : QString());
}

void IconCell::forgetRequests() {
  askedBy_.clear();
  if (fade_) fade_->stopAll();
}

void IconCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const FileItemPtr item = model_->itemAt(index);
  if (!item) return;
  painter->save();
  // A cut entry's whole cell is dimmed until the cut ends.
  if (index.data(DetailItemModel::PendingCutRole).toBool()) painter->setOpacity(painter->opacity() * cutOpacity);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);

  const QRect cell = option.rect.adjusted(1, 1, -1, -1);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
  QPainterPath background;
  background.addRoundedRect(QRectF(cell), cornerRadius, cornerRadius);
  if (selected) {
    painter->fillPath(background, option.palette.color(group, QPalette::Highlight));
  } else {
    HoverIconView hover;
    hover.takeState(option);
    hover.paint(painter, QRectF(cell), option.palette);
  }

  const QRect icon = iconRect(cell);
  const std::optional<TransferQueueService::TaskState> transfer = CellTransferOverlay::stateOf(*item);
  // A failed upload leaves the local file as it was: its icon keeps its full strength beside the
  // failure's mark. Every other transfer, failed downloads included, leaves it in doubt.
  const bool dimmed =
      transfer && !(transfer->status == TransferStatus::failed && transfer->type == TransferType::upload);
  painter->save();
  if (dimmed) painter->setOpacity(painter->opacity() * transferIconOpacity);
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  bool isPreview = false;
  const QPixmap pixmap = picture(*item, index, ratio, &isPreview);
  const qreal faded = isPreview && fade_ ? fade_->progress(item->url.path()) : 1.0;
  if (faded < 1.0) {
    // Mid-fade: the type icon and the preview mixed in proportion, drawn as one picture.
    const QPixmap typeIcon = index.data(Qt::DecorationRole).value<QIcon>().pixmap(QSize(iconSize_, iconSize_), ratio);
    const QPixmap mix = PreviewFade::mixed(typeIcon, pixmap, faded, icon.size(), ratio);
    painter->drawPixmap(QRectF(icon), mix, QRectF(mix.rect()));
  } else {
    PreviewFade::drawFitted(painter, QRectF(icon), pixmap);
  }
  // A type icon carries a link's emblem already; a preview of the file it leads to does not.
  if (isPreview) LinkEmblem::paint(painter, QRectF(icon), item->link);
  painter->restore();
  if (transfer) CellTransferOverlay::draw(painter, transferMarkRect(cell), *transfer);

  const QStringList tags = index.data(DetailItemModel::TagNamesRole).toStringList();
  if (!tags.isEmpty()) TagDotsView::paintDots(painter, QRectF(tagDotsRect(cell, int(tags.size()))), tags);

  const QRect name = nameRect(cell, !tags.isEmpty());
  const QFont font = option.font;
  const QStringList lines = nameLines(WidgetText::shownName(item->name), font, name.width());
  const QFontMetrics metrics(font);
  painter->setFont(font);
  painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  int y = name.top();
  for (const QString& line : lines) {
    if (y + metrics.height() > name.bottom() + 1 + metrics.descent()) break;
    painter->drawText(QRect(name.left(), y, name.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
    y += metrics.lineSpacing();
  }
  painter->restore();
}

void IconCell::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (!ListCellDelegate::isEditorFilled(editor)) QStyledItemDelegate::setEditorData(editor, index);
}

QSize IconCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return cellSize_;
}

void IconCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // The name is edited where it is shown, on one line over its first line.
  const QRect name =
      nameRect(option.rect.adjusted(1, 1, -1, -1), !index.data(DetailItemModel::TagNamesRole).toStringList().isEmpty());
  editor->setGeometry(name.left() - 2, name.top() - 2, name.width() + 4, editor->sizeHint().height());
}

}  // namespace korvale

#include "moc_IconCell.cpp"
