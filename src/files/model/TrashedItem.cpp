#include "files/model/TrashedItem.h"

#include <QFile>
#include <typeinfo>

#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

TrashedItem::TrashedItem(const FileItem& listed, const Url& original, std::optional<QDateTime> deleted)
    : FileItem(listed.url, listed.name, listed.isDirectory, listed.dateModified, listed.kind, listed.size,
               listed.sidebarName, listed.dateCreated),
      originalUrl(original),
      deletionDate(std::move(deleted)) {
  cachedIcon = listed.cachedIcon;
}

const TrashedItem* TrashedItem::of(const FileItem& item) {
  // The class is final: its own type is the only one to look for.
  return typeid(item) == typeid(TrashedItem) ? static_cast<const TrashedItem*>(&item) : nullptr;
}

FileItemPtr TrashedItem::fromListed(const FileItemPtr& listed) {
  if (!listed || !listed->url.isLocalFile()) return listed;
  const auto record = Trash::recordOf(QFile::encodeName(listed->url.path()));
  if (!record) return listed;
  return std::make_shared<TrashedItem>(*listed, Url::fromLocalFile(NativeFileSystem::decode(record->originalPath)),
                                       record->deletionDate);
}

FileItemList TrashedItem::fromListing(const FileItemList& listed) {
  FileItemList items;
  items.reserve(listed.size());
  for (const FileItemPtr& item : listed) items.push_back(fromListed(item));
  return items;
}

}  // namespace korvale
