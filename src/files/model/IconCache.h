// The process-wide icon cache shared by the icon loader and the browser pane, keyed by an item
// URL's string. QCache is not thread-safe, so every access takes the cache's lock. QIcon itself is
// a GUI-thread object: icons are made and stored on the main thread, looked up from any thread.
#pragma once

#include <QCache>
#include <QIcon>
#include <QString>
#include <mutex>
#include <optional>

namespace korvale {

class IconCache {
 public:
  // A bound keeps a long session from holding every icon it ever showed; it is far above what
  // any pane shows at once.
  static constexpr int kMaxEntries = 20000;

  IconCache() { cache_.setMaxCost(kMaxEntries); }

  std::optional<QIcon> object(const QString& key) const;
  void setObject(const QString& key, const QIcon& icon);
  void removeObject(const QString& key);

 private:
  mutable std::mutex mutex_;
  QCache<QString, QIcon> cache_;
};

// The one shared cache, made on first use (thread-safe static initialisation).
IconCache& sharedIconCache();

}  // namespace korvale
