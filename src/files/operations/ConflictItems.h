// What a name-conflict question shows of its two items, the one being put into the folder and the
// one already there, so that Replace is an informed choice: whether each is a folder, its size and
// its modification date, as far as they are known (a server's listing may give no date, a server
// entry being downloaded is known by its name alone).
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace korvale {

class FileItem;
struct RemoteEntry;

struct ConflictItem {
  bool known = false;  // false: nothing but the name is known
  bool isFolder = false;
  std::optional<qint64> size;  // bytes; a folder's is not counted
  std::optional<QDateTime> modified;
  // How coarse `modified` is, in seconds: 60 for a time to the minute, 86400 for a day; 0 exact.
  qint64 modifiedResolution = 0;
  // An item on the disk, whose picture the question may show.
  QString localPath;

  // An entry of the disk, as a link leads (a broken link as itself). Not known when it is gone.
  // Any thread: a copy's worker reads it while the question waits.
  static ConflictItem ofLocalPath(const QString& path);
  // A listed item of a pane: a cloud drive's, a server's or the disk's.
  static ConflictItem ofFileItem(const FileItem& item);
  static ConflictItem ofRemoteEntry(const RemoteEntry& entry);
};

struct ConflictItems {
  ConflictItem incoming;  // the item being copied, moved, uploaded or restored
  ConflictItem existing;  // the item of that name already there

  bool isEmpty() const { return !incoming.known && !existing.known; }
};

}  // namespace korvale
