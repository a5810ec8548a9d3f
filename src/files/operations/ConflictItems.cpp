#include "files/operations/ConflictItems.h"

#include <sys/stat.h>

#include "files/model/FileItem.h"
#include "files/seams/RemoteFileProvider.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace nfs = NativeFileSystem;

ConflictItem ConflictItem::ofLocalPath(const QString& path) {
  ConflictItem item;
  const QByteArray native = nfs::encode(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0 && nfs::entryStat(native, &st) != 0) return item;
  item.known = true;
  item.isFolder = S_ISDIR(st.st_mode);
  if (!item.isFolder) item.size = static_cast<qint64>(st.st_size);
  item.modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 +
                                                 static_cast<qint64>(st.st_mtim.tv_nsec) / 1000000);
  item.localPath = path;
  return item;
}

ConflictItem ConflictItem::ofFileItem(const FileItem& item) {
  ConflictItem side;
  side.known = true;
  side.isFolder = item.isDirectory;
  if (!item.isDirectory) side.size = item.size;
  side.modified = item.dateModified;
  side.modifiedResolution = item.dateIsDayOnly ? 86400 : item.dateIsToTheMinute ? 60 : 0;
  if (item.url.isLocalFile()) side.localPath = item.url.toLocalFile();
  return side;
}

ConflictItem ConflictItem::ofRemoteEntry(const RemoteEntry& entry) {
  ConflictItem side;
  side.known = true;
  side.isFolder = entry.isDirectory;
  if (!entry.isDirectory) side.size = entry.size;
  side.modified = entry.dateModified;
  side.modifiedResolution = entry.dateModifiedResolution;
  return side;
}

}  // namespace korvale
