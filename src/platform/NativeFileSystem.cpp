#include "platform/NativeFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace korvale::NativeFileSystem {

QByteArray encode(const QString& path) {
  return QFile::encodeName(path);
}
QString decode(QByteArrayView path) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(path);
}

std::optional<QString> decodeValid(QByteArrayView path) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder(path);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool mayBeUndecodable(const QString& path) {
  return path.contains(QChar(QChar::ReplacementCharacter));
}

std::optional<QByteArray> recoverUndecodable(const QString& path) {
  if (!mayBeUndecodable(path)) return encode(path);
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  QByteArray recovered;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!mayBeUndecodable(part)) {
      recovered += '/' + encode(part);
      continue;
    }
    DIR* dir = ::opendir(recovered.isEmpty() ? "/" : recovered.constData());
    if (!dir) return std::nullopt;
    QList<QByteArray> matches;
    while (const dirent* entry = ::readdir(dir))
      if (decode(QByteArray(entry->d_name)) == part) matches << QByteArray(entry->d_name);
    ::closedir(dir);
    if (matches.size() != 1) return std::nullopt;
    recovered += '/' + matches.front();
  }
  return recovered.isEmpty() ? QByteArray("/") : recovered;
}

int entryStat(const QByteArray& path, struct stat* st) {
  return ::lstat(path.constData(), st) == 0 ? 0 : errno;
}

bool entryExists(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // No RENAME_NOREPLACE here (some network and FUSE file systems): check, then rename.
  if (entryExists(to)) return EEXIST;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int exchange(const QByteArray& a, const QByteArray& b) {
  return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int renameReplacing(const QByteArray& from, const QByteArray& to) {
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

namespace {

// The file a path names through its symbolic links (a link that leads nowhere names the file it
// would make), so that replacing the file keeps the links.
QByteArray fileBehindLinks(QByteArray path) {
  for (int depth = 0; depth < 40; ++depth) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    if (n <= 0 || n >= ssize_t(sizeof target)) break;
    const QByteArray next(target, n);
    path = next.startsWith('/') ? next : parentPath(path) + '/' + next;
  }
  return path;
}

}  // namespace

int replaceWhole(const QByteArray& path, const QByteArray& contents, WholeFileWrite how) {
  const QByteArray target = fileBehindLinks(path);
  mode_t mode = how.newFileMode;
  bool fileThere = false;
  if (struct stat st{}; ::stat(target.constData(), &st) == 0) {
    mode = st.st_mode & 07777;
    fileThere = S_ISREG(st.st_mode);
  }
  QByteArray sibling = target + ".XXXXXX";
  const int fd = ::mkostemp(sibling.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // Made 0600; a file system that keeps no modes (a share, a FAT stick) refuses the change, and the
  // file is still written.
  if (mode != 0600) ::fchmod(fd, mode);
  int error = 0;
  for (qsizetype written = 0; written < contents.size() && !error;) {
    const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
    if (n > 0)
      written += n;
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
  if (!error && how.synced && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  // Unsynced, a file that is there is swapped with the new one rather than renamed over: on ext4 a
  // rename onto an existing file writes the new one out within the call, behind whatever else the
  // disk is writing (hundreds of ms after a gigabyte's upload), which is just what an unsynced write
  // does not ask for. The swap is as atomic for a reader; the old file, left at the hidden name,
  // goes after it (a run killed in between leaves that name beside the file, holding the old one).
  if (!error && !how.synced && fileThere && exchange(sibling, target) == 0) {
    ::unlink(sibling.constData());
    return 0;
  }
  if (!error && ::rename(sibling.constData(), target.constData()) != 0) error = errno;
  if (error) ::unlink(sibling.constData());
  return error;
}

namespace {

int removeAt(int parentFd, const char* name, bool makeWritable, unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  if (type != DT_DIR) {
    if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR) return errno;
  }
  if (makeWritable) ::fchmodat(parentFd, name, 0700, 0);
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return 0;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : error;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  int first = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* child = entry->d_name;
    if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
    const int result = removeAt(::dirfd(dir), child, makeWritable, entry->d_type);
    if (result != 0 && first == 0) first = result;
  }
  ::closedir(dir);
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

}  // namespace

int removeTree(const QByteArray& path, bool makeWritable) {
  return removeAt(AT_FDCWD, path.constData(), makeWritable, DT_UNKNOWN);
}

QByteArray parentPath(const QByteArray& path) {
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  const qsizetype slash = p.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return p.left(slash);
}

QByteArray lastComponent(const QByteArray& path) {
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  const qsizetype slash = p.lastIndexOf('/');
  return slash < 0 ? p : p.mid(slash + 1);
}

QByteArray canonicalEntryPath(const QByteArray& path) {
  const QByteArray name = lastComponent(path);
  char resolved[PATH_MAX];
  if (!::realpath(parentPath(path).constData(), resolved)) return {};
  QByteArray result(resolved);
  if (name == "/") return result;
  if (name == "." || name == "..") {
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
  }
  if (!result.endsWith('/')) result += '/';
  return result + name;
}

bool isSameOrInside(const QByteArray& inner, const QByteArray& outer) {
  if (inner.isEmpty() || outer.isEmpty()) return false;
  if (inner == outer) return true;
  if (outer == "/") return inner.startsWith('/');
  return inner.startsWith(outer) && inner.at(outer.size()) == '/';
}

int makePath(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const QByteArray parent = parentPath(path);
  if (!parent.isEmpty() && parent != path)
    if (const int error = makePath(parent)) return error;
  if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

QByteArray temporarySiblingPrefix(const char* tag) {
  return QByteArray(".korvale_") + tag + '_';
}

QByteArray temporarySibling(const QByteArray& folder, const char* tag) {
  QByteArray path = folder;
  if (!path.endsWith('/')) path += '/';
  path += temporarySiblingPrefix(tag);
  path += QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
  return path;
}

}  // namespace korvale::NativeFileSystem
