// The system symbols that the interface names ("folder.fill", "trash", "bolt.horizontal"): each maps
// onto freedesktop icon names of the icon theme (Adwaita's monochrome "-symbolic" icons first), with
// a drawing of our own when the theme has none, so that a known symbol never shows empty. Symbols
// are always drawn in one colour: a given tint, or the palette's text colour (the theme's symbolic
// icons are dark grey, which vanishes on a dark palette).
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

  // What the symbol shows, in words ("Folder", "Warning", "Sync arrows"), for a screen reader; empty
  // for an unknown name.
  static QString spokenName(const QString& name);

  // The theme icon name that draws the symbol, or empty when it is drawn by us.
  static QString themeIconName(const QString& name);

  // The symbol in the text colour of the application palette, resolved each time the icon is drawn
  // (the highlighted text colour for selected rows, the disabled text colour when disabled), so it
  // reads on light and dark palettes alike and follows a palette change at the next repaint. A null
  // icon for an unknown name.
  static QIcon icon(const QString& name);

  // The symbol at a size of `pointSize` device-independent pixels, every visible pixel in `tint`
  // (its alpha kept as coverage); a null pixmap for an unknown name.
  static QPixmap image(const QString& name, int pointSize, const QColor& tint, qreal devicePixelRatio = 1.0);

  // An icon whose pixmaps are image(name, size, tint) at any requested size.
  static QIcon tintedIcon(const QString& name, const QColor& tint);

  // Makes sure the freedesktop themes installed with Korvale are searched when the desktop's theme
  // (or the lack of one, offscreen or without a platform theme) does not have an icon. The first
  // symbol does it by itself; the application calls it before its first theme icon, because
  // changing the theme's search paths or names throws away every theme index read until then.
  static void setUpThemeFallback();
};

}  // namespace korvale
