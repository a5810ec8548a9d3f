#include "files/model/LocalItemBuilder.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvale {

namespace {

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

std::optional<QDateTime> dateFrom(const struct statx& st, unsigned field, const struct statx_timestamp& ts) {
  if (!(st.stx_mask & field)) return std::nullopt;
  // UTC: a local-time QDateTime asks the C library for the zone (a stat of /etc/localtime) each
  // time it is made, which costs more than the whole stat of the entry. Views convert to local time.
  return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

}  // namespace

bool LocalItemBuilder::statEntry(int dirfd, const char* rawName, struct statx* st) {
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (::statx(dirfd, rawName, kFlags, kStatMask, st) != 0 || !(st->stx_mask & STATX_TYPE)) return false;
  // gvfs's FUSE folder of a share gives no time (0) for a file still open for writing, and a new
  // empty file has none until it is closed. The kernel keeps that answer for about a second, also
  // after the rename that puts a copy, a move or a download in place, when its row is read: a time
  // of 0 is asked of the file system itself once more. Elsewhere that costs one more stat of the
  // rare file that truly carries it.
  if (st->stx_mtime.tv_sec == 0 && st->stx_mtime.tv_nsec == 0 &&
      ::statx(dirfd, rawName, kFlags | AT_STATX_FORCE_SYNC, kStatMask, st) != 0)
    return false;
  return st->stx_mask & STATX_TYPE;
}

FileItemPtr LocalItemBuilder::build(const QString& path, const QString& lastComponent, int dirfd, const char* rawName,
                                    const struct statx& st, const std::optional<QString>& sidebarName) {
  // Linux has no hidden flag: a name that starts with a dot is hidden.
  if (!showHidden_ && lastComponent.startsWith(QLatin1Char('.'))) return nullptr;

  mode_t mode = st.stx_mode;
  std::optional<qint64> size;
  if (st.stx_mask & STATX_SIZE) size = qint64(st.stx_size);
  FileItem::Link link = FileItem::Link::none;
  if (S_ISLNK(mode)) {
    // A link is shown as what it leads to: a link to a folder is browsed as that folder (its URL
    // stays the link's path), a link to a file reads that file's size. Its dates stay its own. A
    // link that leads nowhere has only its own size, the length of the path it holds.
    struct statx target {};
    if (::statx(dirfd, rawName, AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_SIZE, &target) == 0 &&
        (target.stx_mask & STATX_TYPE)) {
      mode = target.stx_mode;
      size = (target.stx_mask & STATX_SIZE) ? std::optional<qint64>(qint64(target.stx_size)) : std::nullopt;
      link = FileItem::Link::toTarget;
    } else {
      link = FileItem::Link::broken;
    }
  }

  const QString& name = sidebarName ? *sidebarName : lastComponent;
  const auto modified = dateFrom(st, STATX_MTIME, st.stx_mtime);
  const auto created = dateFrom(st, STATX_BTIME, st.stx_btime);  // not every file system records it
  const Url url = Url::fromLocalFile(path);

  // A folder is never a package here: Linux has no bundles, so every folder is browsed as a folder.
  FileItemPtr item;
  if (S_ISDIR(mode)) {
    item = FileItem::make(url, name, true, modified, FileKindLookup::folderKind(), std::nullopt, sidebarName, created);
  } else {
    const QString& kind = link == FileItem::Link::broken ? FileKindLookup::brokenLinkKind()
                                                         : kinds_.kindForFile(lastComponent, mode, size.value_or(0));
    item = FileItem::make(url, name, false, modified, kind, size, sidebarName, created);
  }
  item->link = link;
  return item;
}

}  // namespace korvale
