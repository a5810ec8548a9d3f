#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <cerrno>

#include "platform/NativeFileSystem.h"

namespace korvale::Trash {

namespace {

namespace nfs = NativeFileSystem;

// Creates `path` as a private folder, or accepts an existing real folder.
bool ensurePrivateFolder(const QByteArray& path, bool requireOwner) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return !requireOwner || st.st_uid == ::getuid();
}

bool prepareTrash(const QByteArray& root, bool requireOwner) {
  return ensurePrivateFolder(root, requireOwner) && ensurePrivateFolder(root + "/files", requireOwner) &&
         ensurePrivateFolder(root + "/info", requireOwner);
}

// The top folder of the mount that holds `path`'s entry: walk up while the device stays the same.
QByteArray mountTop(const QByteArray& canonicalEntry, dev_t device) {
  QByteArray current = nfs::parentPath(canonicalEntry);
  for (;;) {
    if (current == "/") return current;
    const QByteArray up = nfs::parentPath(current);
    struct stat st {};
    if (::lstat(up.constData(), &st) != 0 || st.st_dev != device) return current;
    current = up;
  }
}

// The Trash folder for an entry on `device`, created when needed; empty when the volume has none
// that may be used.
QByteArray trashFor(const QByteArray& canonicalEntry, dev_t device) {
  const QByteArray home = homeTrashPath();
  QDir().mkpath(nfs::decode(nfs::parentPath(home)));
  struct stat st {};
  if (prepareTrash(home, true) && ::lstat(home.constData(), &st) == 0 && st.st_dev == device) return home;

  const QByteArray top = mountTop(canonicalEntry, device);
  const QByteArray base = top == "/" ? QByteArray() : top;
  const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
  // $topdir/.Trash is shared: only a real folder with the sticky bit may be used.
  const QByteArray shared = base + "/.Trash";
  if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const QByteArray mine = shared + "/" + uid;
    if (prepareTrash(mine, true)) return mine;
  }
  const QByteArray own = base + "/.Trash-" + uid;
  if (prepareTrash(own, true) && ::lstat(own.constData(), &st) == 0 && st.st_dev == device) return own;
  return {};
}

// name, "name 2", "name 3"... with the number before the extension, as elsewhere in Korvale. A
// name too long to get ".trashinfo" appended is shortened (at a character boundary): the item must
// still go to the Trash, and its .trashinfo keeps the full original path.
QByteArray candidateName(const QByteArray& name, int attempt) {
  constexpr qsizetype maxName = 255 - 10;  // NAME_MAX less ".trashinfo"
  const QByteArray number = attempt == 1 ? QByteArray() : " " + QByteArray::number(attempt);
  if (name.size() + number.size() <= maxName && attempt == 1) return name;
  QByteArray base = name;
  QByteArray extension;
  const qsizetype dot = name.lastIndexOf('.');
  if (dot > 0 && dot < name.size() - 1 && name.size() - dot <= 32) {
    base = name.left(dot);
    extension = name.mid(dot);
  }
  if (base.size() + number.size() + extension.size() > maxName) {
    qsizetype keep = std::max<qsizetype>(1, maxName - number.size() - extension.size());
    while (keep > 1 && (static_cast<unsigned char>(base.at(keep)) & 0xC0) == 0x80) --keep;
    base.truncate(keep);
  }
  return base + number + extension;
}

QByteArray infoText(const QByteArray& originalPath) {
  QByteArray text = "[Trash Info]\nPath=";
  text += originalPath.toPercentEncoding("/");
  text += "\nDeletionDate=";
  text += QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
  text += "\n";
  return text;
}

bool writeAll(int fd, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

QByteArray homeTrashPath() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
    dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  return nfs::encode(dataHome) + "/Trash";
}

bool ensureHomeTrash() {
  const QByteArray home = homeTrashPath();
  QDir().mkpath(nfs::decode(nfs::parentPath(home)));
  return prepareTrash(home, true);
}

std::optional<Entry> moveToTrash(const QByteArray& path, int* errorCode) {
  auto fail = [errorCode](int code) -> std::optional<Entry> {
    if (errorCode) *errorCode = code;
    return std::nullopt;
  };
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return fail(errno);
  const QByteArray original = nfs::canonicalEntryPath(path);
  if (original.isEmpty()) return fail(errno ? errno : ENOENT);
  const QByteArray root = trashFor(original, st.st_dev);
  if (root.isEmpty()) return fail(EXDEV);
  // Never trash the Trash itself, or a folder that holds it.
  if (nfs::isSameOrInside(nfs::canonicalEntryPath(root), original)) return fail(EINVAL);
  // An item already in the Trash stays where it is: moved in again it would get a second record
  // pointing into the Trash, and its record of where it came from would be left behind.
  if (nfs::isSameOrInside(original, nfs::canonicalEntryPath(root + "/files"))) return fail(EALREADY);

  const QByteArray name = nfs::lastComponent(original);
  const QByteArray info = infoText(original);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const QByteArray candidate = candidateName(name, attempt);
    const QByteArray infoPath = root + "/info/" + candidate + ".trashinfo";
    const QByteArray itemPath = root + "/files/" + candidate;
    // The .trashinfo made with O_EXCL reserves the name against other trashing programs.
    const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    const bool written = writeAll(fd, info);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      const int error = errno ? errno : EIO;
      ::unlink(infoPath.constData());
      return fail(error);
    }
    const int moved = nfs::renameNoReplace(path, itemPath);
    if (moved == 0) return Entry{itemPath, infoPath};
    ::unlink(infoPath.constData());
    if (moved != EEXIST) return fail(moved);
  }
  return fail(EEXIST);
}

int restore(const Entry& entry, const QByteArray& originalPath) {
  const int moved = nfs::renameNoReplace(entry.itemPath, originalPath);
  if (moved != 0) return moved;
  ::unlink(entry.infoPath.constData());
  return 0;
}

}  // namespace korvale::Trash
