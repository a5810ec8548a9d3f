#include "files/LocalItemBuilder.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/UserDefaults.h"

namespace korvale {

namespace {

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
// Enough of a file's head for the content rules of the shared MIME database.
constexpr qint64 kSniffBytes = 4096;

std::optional<QDateTime> dateFrom(const struct statx& st, unsigned field, const struct statx_timestamp& ts) {
  if (!(st.stx_mask & field)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

const QString& folderKind() {
  static const QString kind = QStringLiteral("Folder");
  return kind;
}

const QString& fileKind() {
  static const QString kind = QStringLiteral("File");
  return kind;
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
    struct statx target{};
    if (::statx(dirfd, rawName, AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE, &target) == 0) mode = target.stx_mode;
  }

  const QString& name = sidebarName ? *sidebarName : lastComponent;
  const auto modified = dateFrom(st, STATX_MTIME, st.stx_mtime);
  const auto created = dateFrom(st, STATX_BTIME, st.stx_btime);  // not every file system records it
  const Url url = Url::fromLocalFile(path);

  // A folder is never a package here: Linux has no bundles, so every folder is browsed as a folder.
  if (S_ISDIR(mode)) return FileItem::make(url, name, true, modified, folderKind(), std::nullopt, sidebarName, created);

  std::optional<qint64> size;
  if (st.stx_mask & STATX_SIZE) size = qint64(st.stx_size);
  const QString& kind = kindForFile(lastComponent, dirfd, rawName, mode, size.value_or(0));
  return FileItem::make(url, name, false, modified, kind, size, sidebarName, created);
}

const QString& LocalItemBuilder::kindForFile(const QString& name, int dirfd, const char* rawName, mode_t mode,
                                             qint64 size) {
  if (S_ISLNK(mode)) {
    // A link whose target is missing: as much as its name says.
    const QList<QMimeType> byName = mimeDatabase_.mimeTypesForFileName(name);
    return byName.isEmpty() ? fileKind() : kindForMime(byName.first());
  }
  if (!S_ISREG(mode)) {
    const char* special = S_ISFIFO(mode)  ? "inode/fifo"
                          : S_ISSOCK(mode) ? "inode/socket"
                          : S_ISCHR(mode)  ? "inode/chardevice"
                          : S_ISBLK(mode)  ? "inode/blockdevice"
                                           : nullptr;
    return special ? kindForMime(mimeDatabase_.mimeTypeForName(QLatin1String(special))) : fileKind();
  }

  // The name alone settles nearly every file and costs no read; the content is read only when the
  // name matches no type or several.
  const QList<QMimeType> byName = mimeDatabase_.mimeTypesForFileName(name);
  if (byName.size() == 1) return kindForMime(byName.first());

  QByteArray head;
  if (size > 0) {
    const int fd = ::openat(dirfd, rawName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      head.resize(kSniffBytes);
      const ssize_t n = ::read(fd, head.data(), size_t(head.size()));
      head.resize(n > 0 ? qsizetype(n) : 0);
      ::close(fd);
    }
  }
  return kindForMime(mimeDatabase_.mimeTypeForFileNameAndData(name, head));
}

const QString& LocalItemBuilder::kindForMime(const QMimeType& type) {
  // octet-stream is the database's "no particular type".
  if (!type.isValid() || type.name() == QLatin1String("application/octet-stream")) return fileKind();
  auto it = kindByMimeName_.constFind(type.name());
  if (it != kindByMimeName_.constEnd()) return *it;
  // Reading a type's comment parses its description; keep one text per type for the process.
  static std::mutex sharedMutex;
  static QHash<QString, QString> sharedKinds;
  QString comment;
  {
    std::lock_guard lock(sharedMutex);
    auto shared = sharedKinds.constFind(type.name());
    if (shared != sharedKinds.constEnd()) {
      comment = *shared;
    } else {
      comment = type.comment();
      if (comment.isEmpty()) comment = fileKind();
      sharedKinds.insert(type.name(), comment);
    }
  }
  return *kindByMimeName_.insert(type.name(), comment);
}

}  // namespace korvale
