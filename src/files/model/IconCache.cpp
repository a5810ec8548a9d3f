#include "files/model/IconCache.h"

namespace korvale {

std::optional<QIcon> IconCache::object(const QString& key) const {
  std::lock_guard lock(mutex_);
  if (const QIcon* icon = cache_.object(key)) return *icon;
  return std::nullopt;
}

void IconCache::setObject(const QString& key, const QIcon& icon) {
  std::lock_guard lock(mutex_);
  cache_.insert(key, new QIcon(icon), 1);
}

void IconCache::removeObject(const QString& key) {
  std::lock_guard lock(mutex_);
  cache_.remove(key);
}

IconCache& sharedIconCache() {
  static IconCache cache;
  return cache;
}

}  // namespace korvale
