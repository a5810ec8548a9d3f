// One entry of the icon view, drawn by the view's delegate: a rounded cell with the icon (or the
// file's preview once it is made), the item's tag dots under the icon and its name in up to three
// lines, cut short with "…". Selection fills the cell with the highlight colour of the view's
// palette (the pane makes that colour muted while another pane is the active one); the pointer
// over a cell tints it lightly. Cells are drawn from the model's rows: nothing here reads the disk,
// previews are asked of the pane's ThumbnailLoader and drawn when they arrive.
#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "files/model/FileItem.h"

namespace korvale {

class DetailItemModel;
class PreviewFade;
class ThumbnailLoader;

class IconCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int maxNameLines = 3;
  static constexpr int cornerRadius = 5;
  static constexpr qreal cutOpacity = 0.5;
  // While a transfer concerns the item its icon steps back behind the transfer's mark, which
  // covers this share of the icon's side, centred on it.
  static constexpr qreal transferIconOpacity = 0.4;
  static constexpr qreal transferMarkShare = 0.8;

  IconCell(DetailItemModel* model, ThumbnailLoader* thumbnails, QObject* parent = nullptr);

  // The icon's side in points (48 for icons, 96 for large icons) and the cell's size.
  void setIconSize(int size) { iconSize_ = size; }
  int iconSize() const { return iconSize_; }
  void setCellSize(const QSize& size) { cellSize_ = size; }

  // Where the parts of a cell lie, inside the cell's rectangle.
  QRect iconRect(const QRect& cell) const;
  QRect tagDotsRect(const QRect& cell, int tagCount) const;
  QRectF transferMarkRect(const QRect& cell) const;
  QRect nameRect(const QRect& cell, bool hasTags) const;

  // The name broken into at most `maxLines` lines of `width` pixels (at word boundaries where it
  // can, anywhere else), the last one cut short with "…" when the name does not fit.
  static QStringList nameLines(const QString& name, const QFont& font, int width, int maxLines = maxNameLines);

  // What the cell shows as its picture: the preview when one is cached, otherwise the type icon
  // (a preview is asked for then); a cloud item keeps its generic icon, previews are never made for it.
  // `isPreview` tells which it is.
  QPixmap picture(const FileItem& item, const QModelIndex& index, qreal devicePixelRatio,
                  bool* isPreview = nullptr) const;

  // The fade of previews that arrive for cells in sight; without one they show at once.
  void setPreviewFade(PreviewFade* fade) { fade_ = fade; }
  // A preview has been made: when the cell that asked for it is in sight and still shows that
  // file, the preview fades in there.
  void previewArrived(const Url& url);
  // The cells that asked for previews are going away (a new listing).
  void forgetRequests();

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // As the list's name cells: an open editor keeps what the user typed (ListCellDelegate::isEditorFilled).
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  DetailItemModel* model_;
  ThumbnailLoader* thumbnails_;
  PreviewFade* fade_ = nullptr;
  // The cell each preview still being made was asked for by.
  mutable QHash<QString, QPersistentModelIndex> askedBy_;
  int iconSize_ = 48;
  QSize cellSize_{110, 115};
};

}  // namespace korvale
