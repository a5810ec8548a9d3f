// The one record of a file, folder, cloud item or server entry. Shared (std::shared_ptr): the same
// object sits in a pane's list, its parent's children, the history and selections. Compared and
// hashed by id alone.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/model/IconCache.h"  // sharedIconCache(), filled by ItemIconLoader
#include "files/model/OutOfLineOptional.h"
#include "files/seams/TransferTypes.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class FileItem;
using FileItemPtr = std::shared_ptr<FileItem>;
using FileItemList = std::vector<FileItemPtr>;

class FileItem {
 public:
  // The one constructor every builder uses; id is a fresh random UUID.
  FileItem(const Url& url, const QString& name, bool isDirectory, std::optional<QDateTime> dateModified,
           const QString& kind, std::optional<qint64> size, std::optional<QString> sidebarName,
           std::optional<QDateTime> dateCreated);
  virtual ~FileItem() = default;
  static FileItemPtr make(const Url& url, const QString& name, bool isDirectory, std::optional<QDateTime> dateModified,
                          const QString& kind, std::optional<qint64> size, std::optional<QString> sidebarName,
                          std::optional<QDateTime> dateCreated);

  // A big folder makes a record per entry: the fields that few records set are kept out of line
  // (OutOfLineOptional), the flags sit together, and the URL's scheme and host are one pointer.
  // With its shared pointer's block the record is one allocation, which glibc rounds up in steps
  // of 16 bytes: at most 216 bytes it takes 240, at 248 it took 272 (32 MB more for a million
  // entries).
  const QUuid id;
  const Url url;
  const QString name;
  const bool isDirectory;
  bool isIconLoading = false;  // main thread, as are the fields below dateCreated
  // A local symbolic link: one that leads somewhere is shown as what it leads to (its kind and size),
  // with the link emblem; a broken one keeps its own size and says that it is broken. Set by the
  // local listing before the item is handed out; a cloud drive's listing sets toTarget on its
  // shortcuts.
  enum class Link : quint8 { none, toTarget, broken };
  Link link = Link::none;
  std::optional<TransferStatus> transferStatus;  // main thread; a byte's enum, beside the flags
  // dateModified names a day, not a moment: a server's long listing gives no time of day for a
  // file older than about six months. Shown as the date alone.
  bool dateIsDayOnly = false;
  // dateModified is known to the minute at most: a long listing gives no seconds. A name-conflict
  // question shows it so rather than with seconds nobody said.
  bool dateIsToTheMinute = false;
  // Local listings give UTC dates (making a local-time QDateTime costs more than a stat); show them
  // with toLocalTime().
  std::optional<QDateTime> dateModified;
  const QString kind;
  const std::optional<qint64> size;
  const OutOfLineOptional<QString> sidebarName;
  const std::optional<QDateTime> dateCreated;
  // The drive's tag of this version of the item, as its listing gave it (a OneDrive eTag, a Dropbox
  // rev): a write that names it acts only on that version. Set before the item is handed out.
  OutOfLineOptional<QString> version;
  // Main thread only, as are the fields below.
  OutOfLineOptional<FileItemList> children;
  OutOfLineOptional<QString> remotePermissions;
  OutOfLineOptional<Url> remoteThumbnailURL;
  double transferProgress = 0;
  OutOfLineOptional<QIcon> cachedIcon;

  // A generic icon for before, or instead of, a loaded one. Main thread.
  virtual QIcon icon() const;

  // A local item (null when unreadable, or when its name starts with a dot and showHiddenFiles is
  // false), or a placeholder for a cloud URL. The caller passes the user's "show hidden files"
  // choice; this layer reads no setting. Any thread.
  static FileItemPtr fromLocalURL(const Url& url, bool showHiddenFiles = false,
                                  const std::optional<QString>& sidebarName = std::nullopt);

  // Lets go of a list of items a slice at a time, between the main thread's other events: freeing
  // the 100,000 items of a big folder left behind takes a noticeable while, and the rows that
  // replace them should not wait for it. The records the list alone holds, with no icon or
  // children, are freed on a worker meanwhile. A short list goes at once. Main thread.
  static void releaseGradually(FileItemList items);

  friend bool operator==(const FileItem& a, const FileItem& b) { return a.id == b.id; }
};

inline size_t qHash(const FileItem& item, size_t seed = 0) {
  return qHash(item.id, seed);
}

}  // namespace korvale
