#include "files/model/LocalItemBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/UserDefaults.h"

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

LocalItemBuilder::LocalItemBuilder() : showHidden_(readShowHiddenFiles()) {}

bool LocalItemBuilder::readShowHiddenFiles() {
  return UserDefaults::standard().boolForKey(QStringLiteral("ShowHiddenFiles"), false);
}

bool LocalItemBuilder::statEntry(int dirfd, const char* rawName, struct statx* st) {
  return ::statx(dirfd, rawName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatMask, st) == 0 &&
         (st->stx_mask & STATX_TYPE);
}

FileItemPtr LocalItemBuilder::build(const QString& path, const QString& lastComponent, int dirfd, const char* rawName,
                                    const struct statx& st, const std::optional<QString>& sidebarName) {
  // Linux has no hidden flag: a name that starts with a dot is hidden.
  if (!showHidden_ && lastComponent.startsWith(QLatin1Char('.'))) return nullptr;

  mode_t mode = st.stx_mode;
  if (S_ISLNK(mode)) {
    // A link to a folder is browsed as that folder (its URL stays the link's path); size and dates
    // stay the link's own, because copies and the Trash take the link itself.
    struct statx target {};
    if (::statx(dirfd, rawName, AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE, &target) == 0) mode = target.stx_mode;
  }

  const QString& name = sidebarName ? *sidebarName : lastComponent;
  const auto modified = dateFrom(st, STATX_MTIME, st.stx_mtime);
  const auto created = dateFrom(st, STATX_BTIME, st.stx_btime);  // not every file system records it
  const Url url = Url::fromLocalFile(path);

  // A folder is never a package here: Linux has no bundles, so every folder is browsed as a folder.
  if (S_ISDIR(mode))
    return FileItem::make(url, name, true, modified, FileKindLookup::folderKind(), std::nullopt, sidebarName, created);

  std::optional<qint64> size;
  if (st.stx_mask & STATX_SIZE) size = qint64(st.stx_size);
  const QString& kind = kinds_.kindForFile(lastComponent, mode, size.value_or(0));
  return FileItem::make(url, name, false, modified, kind, size, sidebarName, created);
}

}  // namespace korvale
