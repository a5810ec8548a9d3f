// The file an icon theme draws a scalable icon from, read from the themes' icon caches (the
// icon-theme.cache files that gtk-update-icon-cache writes, which Qt's icon loader reads as well).
// Qt's loader keeps the file it chooses to itself and reads an SVG file three times to draw it once
// (twice to check it when it makes the icon); a symbol drawn from the file this finds is read once.
//
// Only a certain answer is given: the icon is in exactly one theme of all those the loader could
// search (the theme, the fallback theme, what each inherits, hicolor), in exactly one of that theme's
// folders, and only as an SVG. So whatever order and size rules the loader (or a desktop's icon
// engine) applies, it draws the same file. Anything else (no cache, a cache older than its theme, the
// icon in two themes or folders, a PNG beside it) answers empty: the caller asks Qt.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace korvale {

class IconThemeCache {
 public:
  // The SVG file of `iconName` (e.g. "folder-symbolic"), searching the themes reachable from
  // `themes` (by their index.theme's Inherits, and hicolor) in each of `searchPaths`; empty when
  // the answer is not certain.
  static QString svgFile(const QString& iconName, const QStringList& themes, const QStringList& searchPaths);
  // Whether certainly none of those themes has `iconName`: every theme folder has a fresh cache and
  // none names a file of it.
  static bool lacks(const QString& iconName, const QStringList& themes, const QStringList& searchPaths);
  // The same for QIcon's theme, fallback theme and search paths; answers are kept for the session.
  static QString svgFileForCurrentTheme(const QString& iconName);
  // QIcon::fromTheme(iconName), without the loader's first look into the themes (it reads every
  // theme's index, 3,800 lines for hicolor, a sixth of a start) where the caches answer for
  // certain: the SVG file they name, or no icon where no theme and no bare file has it.
  static QIcon iconForCurrentTheme(const QString& iconName);
};

}  // namespace korvale
