#include "files/model/ItemIconLoader.h"

#include "files/model/FileTypeIcon.h"
#include "files/model/IconCache.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"

namespace korvale {

void ItemIconLoader::loadThumbnail(const FileItemPtr& item, std::function<void()> completion) {
  if (item->cachedIcon || item->isIconLoading) return;
  item->isIconLoading = true;
  const QString key = item->url.toString();
  if (auto icon = sharedIconCache().object(key)) {
    item->cachedIcon = *icon;
    item->isIconLoading = false;
    if (completion) completion();
    return;
  }

  QString path;
  if (isCloudLocation(item->url)) {
    CloudServices* services = CloudServices::installed();
    const auto copy = services ? services->cachedFileURL(*item) : std::nullopt;
    if (!copy) {
      // The generic cloud icon is not cached: a later download must be able to replace it.
      runOnMain([item, completion = std::move(completion)] {
        item->cachedIcon = item->icon();
        item->isIconLoading = false;
        if (completion) completion();
      });
      return;
    }
    path = copy->path();
  } else {
    path = item->url.path();
  }

  // The type is learnt off the main thread; the icon itself is made on it. The theme scales the
  // icon to whatever size the view asks (24 x 24 in the lists).
  std::weak_ptr<FileItem> weak = item;
  runInBackground("item icon", [weak, path, key, completion = std::move(completion)]() mutable {
    if (weak.expired()) return;
    QStringList names = FileTypeIcon::themeNames(path);
    runOnMain([weak, names = std::move(names), key, completion = std::move(completion)] {
      const FileItemPtr alive = weak.lock();
      if (!alive) return;
      const QIcon icon = FileTypeIcon::make(names);
      sharedIconCache().setObject(key, icon);
      alive->cachedIcon = icon;
      alive->isIconLoading = false;
      if (completion) completion();
    });
  });
}

}  // namespace korvale
