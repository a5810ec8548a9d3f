#include "browser/FolderSource.h"

#include <dirent.h>

#include <QFile>

#include "files/seams/CloudTypes.h"

namespace korvale {

FolderSource::Kind FolderSource::kindOf(const Url& place) {
  if (isCloudLocation(place)) return Kind::cloud;
  const QString scheme = place.scheme().toLower();
  if (scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps") || scheme == QLatin1String("sftp"))
    return Kind::server;
  return Kind::local;
}

bool FolderSource::canList(const Url& folder) {
  if (isCloudLocation(folder)) return true;
  // Whether the folder can really be listed: permission bits say too little (ACLs, root, a file
  // system that refuses), and a missing folder or a file is as unreadable as a forbidden one.
  DIR* dir = ::opendir(QFile::encodeName(folder.toLocalFile()).constData());
  if (!dir) return false;
  ::closedir(dir);
  return true;
}

void FolderSource::deliver(const Url& folder, FileItemList items, const QString& notice) {
  FileItem::releaseGradually(std::exchange(listing_, std::move(items)));
  Q_EMIT listed(folder, notice);
}

}  // namespace korvale

#include "moc_FolderSource.cpp"
