// The symbols' pictures, kept on disk from one start to the next. Drawing a symbol means reading its
// SVG from the icon theme and rendering it, and the first one loads the SVG plugin as well: the first
// window draws about thirty, some 7 ms of a start that takes 150. Each picture is kept under a key
// that names everything it was drawn from (the symbol, its pixel size and tint, the theme file's path,
// size and modification time), and the file as a whole under the Qt version and build that drew it,
// so that another theme, a changed theme file or another build draws anew. The main thread only, as
// every use of the symbols.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace korvale {

class SymbolPictureCache {
 public:
  // The picture kept under `key` in this session or by an earlier one.
  static std::optional<QImage> find(const QString& key);
  // Keeps `picture` under `key`. The file is written twenty seconds after the first new picture and
  // again when the application quits, each time only when something new was kept.
  static void keep(const QString& key, const QImage& picture);
  // Writes the file now when something new was kept since it was last read or written.
  static void save();
  // $XDG_CACHE_HOME/Korvale/symbols.cache
  static QString filePath();
  // Forgets what was read and kept, as the next start meets only the file.
  static void forgetForTesting();
};

}  // namespace korvale
