// The Name column of the pane's list: the item's icon and name as the view draws them, with the
// item's tag dots at the cell's trailing edge (the name is cut short before them, never drawn under
// them). A cut entry is dimmed as in the other columns. An image file shows its preview in place
// of the type icon once the pane's ThumbnailLoader has made it, fading in when it arrives for a row
// in sight.
#pragma once

#include <QHash>
#include <QPersistentModelIndex>

#include "browser/ListCellDelegate.h"
#include "platform/Url.h"

namespace korvale {

class PreviewFade;
class ThumbnailLoader;

class NameCellDelegate : public ListCellDelegate {
  Q_OBJECT
 public:
  static constexpr int tagTrailingInset = 4;

  using ListCellDelegate::ListCellDelegate;

  // Where the dots of `tagCount` tags lie in a cell (empty for none), and the room left for the
  // icon and the name.
  static QRect tagDotsRect(const QRect& cell, int tagCount);
  static QRect contentRect(const QRect& cell, int tagCount);

  // The previews come from the loader the icon view uses, at the size it asks for, so that one
  // preview in the cache serves both views.
  void setPreviews(ThumbnailLoader* thumbnails, PreviewFade* fade);
  void previewArrived(const Url& url);
  // The rows that asked for previews are going away (a new listing).
  void forgetRequests();

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  // The transfer queue's mark of the row's entry over its icon.
  void paintTransferOverlay(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                            int tagCount) const;

  ThumbnailLoader* thumbnails_ = nullptr;
  PreviewFade* fade_ = nullptr;
  mutable QHash<QString, QPersistentModelIndex> askedBy_;
};

}  // namespace korvale
