#include "platform/IconThemeCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <memory>
#include <optional>
#include <vector>

namespace korvale {
namespace {

// One theme folder's icon-theme.cache, mapped. The format (all numbers big-endian): a header of
// major and minor version (2 bytes each), the hash's offset and the folder list's offset (4 each);
// the folder list: a count, then an offset to each folder's name; the hash: a bucket count, then
// each bucket's first icon; an icon: the next icon in its bucket, its name, its image list; an image
// list: a count, then per image its folder's index (2 bytes), its flags (2) and an offset (4).
class ThemeCacheFile {
 public:
  static std::unique_ptr<ThemeCacheFile> open(const QString& themeFolder) {
    auto cache = std::unique_ptr<ThemeCacheFile>(new ThemeCacheFile);
    cache->file_.setFileName(themeFolder + QStringLiteral("/icon-theme.cache"));
    // A cache older than its folder may miss icons added since. In whole seconds, as the toolkits
    // that read it compare: gtk-update-icon-cache gives the cache its folder's time in seconds.
    const QFileInfo cacheInfo(cache->file_.fileName());
    if (!cacheInfo.exists() ||
        cacheInfo.lastModified().toSecsSinceEpoch() < QFileInfo(themeFolder).lastModified().toSecsSinceEpoch())
      return nullptr;
    if (!cache->file_.open(QIODevice::ReadOnly)) return nullptr;
    cache->size_ = cache->file_.size();
    cache->data_ = cache->file_.map(0, cache->size_);
    if (!cache->data_ || cache->size_ < 12 || cache->u16(0) != 1) return nullptr;
    return cache;
  }

  struct Image {
    QString folder;
    quint16 flags = 0;
  };

  // The images of `name`; nullopt when the cache cannot be read.
  std::optional<QList<Image>> lookUp(const QByteArray& name) const {
    const quint32 hashOffset = u32(4);
    const quint32 folderListOffset = u32(8);
    const quint32 buckets = u32(hashOffset);
    if (!valid(hashOffset, 4) || buckets == 0) return std::nullopt;
    // The cache's hash of a name: h = h * 31 + c over its (signed) bytes.
    quint32 hash = 0;
    for (const char c : name) hash = (hash << 5) - hash + quint32(qint32(static_cast<signed char>(c)));
    quint32 icon = u32(hashOffset + 4 + 4 * (hash % buckets));
    QList<Image> images;
    for (int steps = 0; icon != 0xffffffff && icon != 0; ++steps) {
      if (!valid(icon, 12) || steps > 10000) return std::nullopt;
      if (cString(u32(icon + 4)) == name) {
        const quint32 list = u32(icon + 8);
        const quint32 count = u32(list);
        if (!valid(list + 4, count * 8)) return std::nullopt;
        const quint32 folders = u32(folderListOffset);
        for (quint32 i = 0; i < count; ++i) {
          const quint16 folderIndex = u16(list + 4 + i * 8);
          if (folderIndex >= folders) return std::nullopt;
          images.append(
              {QString::fromUtf8(cString(u32(folderListOffset + 4 + 4 * folderIndex))), u16(list + 6 + i * 8)});
        }
        return images;
      }
      icon = u32(icon);
    }
    return images;
  }

 private:
  bool valid(quint64 offset, quint64 length) const { return offset + length <= quint64(size_); }
  quint16 u16(quint32 at) const { return valid(at, 2) ? quint16((data_[at] << 8) | data_[at + 1]) : 0; }
  quint32 u32(quint32 at) const {
    return valid(at, 4) ? (quint32(data_[at]) << 24) | (quint32(data_[at + 1]) << 16) | (quint32(data_[at + 2]) << 8) |
                              quint32(data_[at + 3])
                        : 0xffffffff;
  }
  QByteArray cString(quint32 at) const {
    if (!valid(at, 1)) return {};
    const auto* start = reinterpret_cast<const char*>(data_ + at);
    return QByteArray(start, qstrnlen(start, size_t(size_ - at)));
  }

  QFile file_;
  uchar* data_ = nullptr;
  qint64 size_ = 0;
};

// The image flags of the cache: which files of the name a folder holds.
constexpr quint16 kIconCacheXpm = 1;
constexpr quint16 kIconCacheSvg = 2;
constexpr quint16 kIconCachePng = 4;

// What a theme's index.theme inherits. Only its [Icon Theme] group is read, at the file's top: the
// rest is one group per folder (3,800 lines for hicolor), which Qt's loader has read already.
QStringList inheritedThemes(const QString& indexFile) {
  QFile file(indexFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inGroup = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.startsWith('[')) {
      if (inGroup) break;
      inGroup = line == "[Icon Theme]";
    } else if (inGroup && line.startsWith("Inherits") && line.mid(8).trimmed().startsWith('=')) {
      QStringList themes;
      for (const QByteArray& theme : line.mid(line.indexOf('=') + 1).split(','))
        if (!theme.trimmed().isEmpty()) themes << QString::fromUtf8(theme.trimmed());
      return themes;
    }
  }
  return {};
}

// Themes reachable from `roots`: each, what its index.theme inherits, and hicolor, which every
// theme falls back to.
QStringList reachableThemes(const QStringList& roots, const QStringList& searchPaths) {
  QStringList themes;
  QStringList pending = roots;
  pending << QStringLiteral("hicolor");
  while (!pending.isEmpty()) {
    const QString theme = pending.takeFirst();
    if (theme.isEmpty() || themes.contains(theme)) continue;
    themes << theme;
    for (const QString& path : searchPaths)
      pending << inheritedThemes(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme"));
  }
  return themes;
}

// The caches of every theme folder the loader could search, opened once. Not usable when one of
// those folders has no cache, or one older than the folder: nothing certain can be said then.
class ThemeFolders {
 public:
  ThemeFolders(const QStringList& themes, const QStringList& searchPaths) {
    for (const QString& theme : reachableThemes(themes, searchPaths)) {
      for (const QString& path : searchPaths) {
        const QString folder = path + QLatin1Char('/') + theme;
        if (!QFileInfo(folder).isDir()) continue;
        std::unique_ptr<ThemeCacheFile> cache = ThemeCacheFile::open(folder);
        if (!cache) {
          usable_ = false;
          return;
        }
        folders_.push_back({folder, std::move(cache)});
      }
    }
  }

  // Whether no theme folder holds the icon: every cache read, none naming a file of it.
  bool lacks(const QString& iconName) const {
    if (!usable_) return false;
    const QByteArray name = iconName.toUtf8();
    for (const Folder& folder : folders_) {
      const std::optional<QList<ThemeCacheFile::Image>> images = folder.cache->lookUp(name);
      if (!images) return false;
      for (const ThemeCacheFile::Image& image : *images)
        if (image.flags & (kIconCacheSvg | kIconCachePng | kIconCacheXpm)) return false;
    }
    return true;
  }

  QString svgFile(const QString& iconName) const {
    if (!usable_) return {};
    const QByteArray name = iconName.toUtf8();
    QString found;
    for (const Folder& folder : folders_) {
      const std::optional<QList<ThemeCacheFile::Image>> images = folder.cache->lookUp(name);
      if (!images) return {};
      for (const ThemeCacheFile::Image& image : *images) {
        // Other flags (a symbolic PNG, an .icon file) name files the loader does not draw.
        const quint16 drawn = image.flags & (kIconCacheSvg | kIconCachePng | kIconCacheXpm);
        if (drawn == 0) continue;
        if (!found.isEmpty() || drawn != kIconCacheSvg) return {};
        found = folder.path + QLatin1Char('/') + image.folder + QLatin1Char('/') + iconName + QStringLiteral(".svg");
      }
    }
    return found;
  }

 private:
  struct Folder {
    QString path;
    std::unique_ptr<ThemeCacheFile> cache;
  };
  std::vector<Folder> folders_;
  bool usable_ = true;
};

}  // namespace

QString IconThemeCache::svgFile(const QString& iconName, const QStringList& themes, const QStringList& searchPaths) {
  return ThemeFolders(themes, searchPaths).svgFile(iconName);
}

bool IconThemeCache::lacks(const QString& iconName, const QStringList& themes, const QStringList& searchPaths) {
  return ThemeFolders(themes, searchPaths).lacks(iconName);
}

namespace {

// The caches of QIcon's theme, fallback theme and search paths, and the files named so far. Main
// thread, like every icon use; a change of theme or search paths opens the caches again.
struct CurrentTheme {
  std::unique_ptr<ThemeFolders> folders;
  QHash<QString, QString> svgFiles;
};

CurrentTheme& currentTheme() {
  static QStringList openedFor;
  static CurrentTheme theme;
  const QStringList themes{QIcon::themeName(), QIcon::fallbackThemeName()};
  const QStringList current = themes + QStringList{QString()} + QIcon::themeSearchPaths();
  if (!theme.folders || current != openedFor) {
    theme.folders = std::make_unique<ThemeFolders>(themes, QIcon::themeSearchPaths());
    theme.svgFiles.clear();
    openedFor = current;
  }
  return theme;
}

}  // namespace

QString IconThemeCache::svgFileForCurrentTheme(const QString& iconName) {
  CurrentTheme& theme = currentTheme();
  if (auto it = theme.svgFiles.constFind(iconName); it != theme.svgFiles.constEnd()) return *it;
  const QString file = theme.folders->svgFile(iconName);
  theme.svgFiles.insert(iconName, file);
  return file;
}

QIcon IconThemeCache::iconForCurrentTheme(const QString& iconName) {
  if (const QString file = svgFileForCurrentTheme(iconName); !file.isEmpty()) return QIcon(file);
  // Where no theme has it, the loader looks for the bare file in its search and fallback paths;
  // a name with a dash it also looks up without its last part ("folder-new": "folder").
  if (iconName.contains(QLatin1Char('-')) || !currentTheme().folders->lacks(iconName))
    return QIcon::fromTheme(iconName);
  for (const QString& path : QIcon::themeSearchPaths() + QIcon::fallbackSearchPaths())
    for (const char* extension : {".png", ".svg", ".xpm"})
      if (QFileInfo::exists(path + QLatin1Char('/') + iconName + QLatin1String(extension)))
        return QIcon::fromTheme(iconName);
  return QIcon();
}

}  // namespace korvale
