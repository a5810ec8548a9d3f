#include "browser/FolderSource.h"

#include "files/seams/CloudTypes.h"

namespace korvale {

FolderSource::Kind FolderSource::kindOf(const Url& place) {
  if (isCloudLocation(place)) return Kind::cloud;
  const QString scheme = place.scheme().toLower();
  if (scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps") || scheme == QLatin1String("sftp"))
    return Kind::server;
  return Kind::local;
}

void FolderSource::deliver(const Url& folder, FileItemList items, const QString& notice) {
  FileItem::releaseGradually(std::exchange(listing_, std::move(items)));
  Q_EMIT listed(folder, notice);
}

}  // namespace korvale

#include "moc_FolderSource.cpp"
