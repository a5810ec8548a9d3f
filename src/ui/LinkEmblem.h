// The mark of a symbolic link on a file's icon: the desktop's link emblem (a small arrow) in the
// icon's lower left corner, drawn red for a link that leads nowhere, so that a link never passes
// for the file it names and a broken one stands out. Main thread.
#pragma once

#include <QIcon>
#include <QRectF>

#include "files/model/FileItem.h"

class QPainter;

namespace korvale {

class LinkEmblem {
 public:
  // The icon with the emblem of `link` over it, at any size; the icon itself for Link::none.
  static QIcon decorated(const QIcon& icon, FileItem::Link link);

  // Paints the emblem over an icon drawn in `iconRect` (for pictures that are not icons, such as a
  // thumbnail). Nothing for Link::none.
  static void paint(QPainter* painter, const QRectF& iconRect, FileItem::Link link);

  // Where the emblem goes over an icon drawn in `iconRect`.
  static QRectF emblemRect(const QRectF& iconRect);

  // What a screen reader says of the entry besides its name: "Link", "Broken link", or nothing.
  static QString accessibleDescription(FileItem::Link link);
};

}  // namespace korvale
