// The system symbols that the interface names ("folder.fill", "trash", "bolt.horizontal"): each maps
// onto freedesktop icon names of the icon theme (Adwaita's monochrome "-symbolic" icons first), with
// a drawing of our own when the theme has none, so that a known symbol never shows empty. Images
// are tinted with one colour, as palette symbols are.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace korvale {

class Symbols {
 public:
  // Whether the name is a symbol we know; an unknown name has no icon and no image.
  static bool exists(const QString& name);
  static QStringList names();

  // The theme icon name that draws the symbol, or empty when it is drawn by us.
  static QString themeIconName(const QString& name);

  // The untinted icon (theme icon or our drawing); a null icon for an unknown name.
  static QIcon icon(const QString& name);

  // The symbol at a size of `pointSize` device-independent pixels, every visible pixel in `tint`
  // (its alpha kept as coverage); a null pixmap for an unknown name.
  static QPixmap image(const QString& name, int pointSize, const QColor& tint, qreal devicePixelRatio = 1.0);

  // An icon whose pixmaps are image(name, size, tint) at any requested size.
  static QIcon tintedIcon(const QString& name, const QColor& tint);
};

}  // namespace korvale
