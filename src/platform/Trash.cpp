#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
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

namespace {

// The folder relative Paths of a volume's Trash start from: the volume's top folder.
QByteArray topOfVolumeTrash(const QByteArray& root) {
  const QByteArray name = nfs::lastComponent(root);
  const QByteArray parent = nfs::parentPath(root);
  if (name.startsWith(".Trash-")) return parent;
  return nfs::parentPath(parent);  // $topdir/.Trash/$uid
}

bool isTrashRoot(const QByteArray& root) {
  const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
  if (root == nfs::canonicalEntryPath(homeTrashPath())) return true;
  const QByteArray name = nfs::lastComponent(root);
  if (name == ".Trash-" + uid) return true;
  return name == uid && nfs::lastComponent(nfs::parentPath(root)) == ".Trash";
}

std::optional<QDateTime> parseDeletionDate(const QByteArray& text) {
  // Local time without a zone, as the desktop's Trash rules write it.
  QDateTime date = QDateTime::fromString(QString::fromLatin1(text.trimmed()), Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

bool isTrashFilesFolder(const QByteArray& folderPath) {
  const QByteArray folder = nfs::canonicalEntryPath(folderPath);
  if (folder.isEmpty() || nfs::lastComponent(folder) != "files") return false;
  return isTrashRoot(nfs::parentPath(folder));
}

std::optional<QByteArray> trashOfItem(const QByteArray& itemPath) {
  const QByteArray item = nfs::canonicalEntryPath(itemPath);
  if (item.isEmpty()) return std::nullopt;
  const QByteArray files = nfs::parentPath(item);
  if (nfs::lastComponent(files) != "files") return std::nullopt;
  const QByteArray root = nfs::parentPath(files);
  if (!isTrashRoot(root)) return std::nullopt;
  return root;
}

bool isInsideTrash(const QByteArray& path) {
  QByteArray current = nfs::canonicalEntryPath(path);
  while (!current.isEmpty() && current != "/") {
    if (trashOfItem(current)) return true;
    current = nfs::parentPath(current);
  }
  return false;
}

QByteArray infoPathOf(const QByteArray& itemPath) {
  const auto root = trashOfItem(itemPath);
  if (!root) return {};
  return *root + "/info/" + nfs::lastComponent(itemPath) + ".trashinfo";
}

std::optional<TakenRecord> readRecordFile(const QByteArray& itemPath) {
  const QByteArray infoPath = infoPathOf(itemPath);
  if (infoPath.isEmpty()) return std::nullopt;
  QFile file(nfs::decode(infoPath));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // A record is a few lines; anything big is not one of ours to carry around.
  const QByteArray contents = file.read(64 * 1024);
  return TakenRecord{infoPath, contents};
}

std::optional<Record> recordOf(const QByteArray& itemPath) {
  const auto file = readRecordFile(itemPath);
  if (!file) return std::nullopt;
  Record record;
  bool inSection = false;
  for (const QByteArray& rawLine : file->contents.split('\n')) {
    const QByteArray line = rawLine.trimmed();
    if (line.startsWith('[')) {
      inSection = line == "[Trash Info]";
      continue;
    }
    if (!inSection) continue;
    if (line.startsWith("Path=")) {
      record.originalPath = QByteArray::fromPercentEncoding(line.mid(5));
    } else if (line.startsWith("DeletionDate=")) {
      record.deletionDate = parseDeletionDate(line.mid(13));
    }
  }
  if (record.originalPath.isEmpty()) return std::nullopt;
  if (!record.originalPath.startsWith('/')) {
    const QByteArray top = topOfVolumeTrash(*trashOfItem(itemPath));
    record.originalPath = (top == "/" ? QByteArray() : top) + "/" + record.originalPath;
  }
  return record;
}

int restoreRecord(const TakenRecord& record) {
  const int fd = ::open(record.infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const bool written = writeAll(fd, record.contents);
  const int error = written ? 0 : (errno ? errno : EIO);
  ::close(fd);
  if (!written) ::unlink(record.infoPath.constData());
  return error;
}

int restore(const Entry& entry, const QByteArray& originalPath) {
  const int moved = nfs::renameNoReplace(entry.itemPath, originalPath);
  if (moved != 0) return moved;
  ::unlink(entry.infoPath.constData());
  return 0;
}

}  // namespace korvale::Trash
