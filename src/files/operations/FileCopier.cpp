#include "files/operations/FileCopier.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "files/operations/FileOperationError.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// Large blocks keep the number of calls per big file low; between blocks a cancel is noticed.
constexpr size_t kRangeBlock = 16 * 1024 * 1024;
constexpr size_t kBufferSize = 1024 * 1024;

std::function<void()>& stepHook() {
  static std::function<void()> hook;
  return hook;
}

inline void step() {
  if (auto& hook = stepHook()) hook();
}

// How often a file that changes while it is copied for a move is copied again before the move
// gives up on it.
constexpr int kChangedFileAttempts = 3;

bool sameSizeAndChangeTime(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Sets the mode, dropping set-id bits when only the owner's privileges allow them.
void applyMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode & 07777) != 0 && errno == EPERM) ::fchmod(fd, mode & 0777);
}

// The process never changes its user or group: asked once, not twice for every file.
uid_t effectiveUser() {
  static const uid_t user = ::geteuid();
  return user;
}

gid_t effectiveGroup() {
  static const gid_t group = ::getegid();
  return group;
}

// The file systems (by device) that answered that they cannot clone at all. A clone needs both files
// on one mount (else EXDEV comes first), so such an answer holds for every copy from that device, to
// any destination: the process remembers it rather than asking again for each file, since callers
// copy many single files with a new copier each (a folder sync). Errors that may depend on the file
// (EINVAL, EPERM, ...) are only remembered by the copier that met them.
class CloneRefusals {
 public:
  static CloneRefusals& shared() {
    static CloneRefusals refusals;
    return refusals;
  }
  bool refuses(dev_t device) {
    std::lock_guard lock(mutex_);
    return devices_.contains(device);
  }
  void add(dev_t device) {
    std::lock_guard lock(mutex_);
    devices_.insert(device);
  }

 private:
  std::mutex mutex_;
  std::set<dev_t> devices_;
};

// Keeps the source's owner and group where the process may (as root; the group also when the user
// belongs to it), as cp -a does, and answers the mode to set afterwards: set-id bits only stay with
// the owner and group they were given for, so a copy never becomes set-id to someone else. Call it
// before the mode is set: a change of owner clears set-id bits.
mode_t keepOwner(const struct stat& source, const std::function<int(uid_t, gid_t)>& changeOwner,
                 const std::function<int(struct stat*)>& statCopy) {
  mode_t mode = source.st_mode & 07777;
  if (source.st_uid == effectiveUser() && source.st_gid == effectiveGroup()) return mode;
  if (changeOwner(source.st_uid, source.st_gid) != 0) changeOwner(uid_t(-1), source.st_gid);
  struct stat copy {};
  if (statCopy(&copy) != 0 || copy.st_uid != source.st_uid || copy.st_gid != source.st_gid)
    mode &= ~mode_t(S_ISUID | S_ISGID);
  return mode;
}

mode_t keepOwner(int fd, const struct stat& source) {
  return keepOwner(
      source, [fd](uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); },
      [fd](struct stat* st) { return ::fstat(fd, st); });
}

}  // namespace

void FileCopier::setStepHookForTesting(std::function<void()> hook) {
  stepHook() = std::move(hook);
}

FileCopier::FileCopier(const OperationProgress* progress, bool strict) : progress_(progress), strict_(strict) {}
FileCopier::~FileCopier() = default;

bool FileCopier::copy(const QByteArray& from, const QByteArray& to) {
  cancelled_ = false;
  failure_ = {};
  names_.clear();
  copied_.clear();
  root_ = to;
  madeRoot_ = false;
  // The destination must be new: every entry is made exclusively (O_EXCL, mkdirat, symlinkat,
  // mknodat, linkat), so an existing one fails with EEXIST without a look beforehand (which a
  // fresh temporary name never needs), and only what this copy made is removed on failure.
  bool ok = copyEntry(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), DT_UNKNOWN);
  // Cancelled during the last step (a reflink is one step): a cancelled copy is never kept.
  if (ok && !checkCancelled()) ok = false;
  if (!ok && madeRoot_) {
    NativeFileSystem::removeTree(to, /*makeWritable=*/true);
    if (hardLinks_) hardLinks_->moved(to, {});
  }
  return ok;
}

std::optional<QByteArray> FileCopier::HardLinks::copyOf(const struct stat& source) const {
  const auto it = copies_.find({source.st_dev, source.st_ino});
  // The same size and modification time as well: an inode freed by a move and given to a new
  // file meanwhile is not the file that was copied.
  if (it == copies_.end() || it->second.size != source.st_size || it->second.modified.tv_sec != source.st_mtim.tv_sec ||
      it->second.modified.tv_nsec != source.st_mtim.tv_nsec)
    return std::nullopt;
  return it->second.path;
}

void FileCopier::HardLinks::add(const struct stat& source, const QByteArray& copy) {
  copies_.insert_or_assign(std::make_pair(source.st_dev, source.st_ino), Copy{copy, source.st_size, source.st_mtim});
}

void FileCopier::HardLinks::moved(const QByteArray& from, const QByteArray& to) {
  for (auto it = copies_.begin(); it != copies_.end();) {
    QByteArray& path = it->second.path;
    if (path == from || path.startsWith(from + '/')) {
      if (to.isEmpty()) {
        it = copies_.erase(it);
        continue;
      }
      path = to + path.mid(from.size());
    }
    ++it;
  }
}

QByteArray FileCopier::relativePath() const {
  QByteArray relative;
  for (const char* name : names_) {
    if (!relative.isEmpty()) relative += '/';
    relative += name;
  }
  return relative;
}

void FileCopier::record(const struct stat& st) {
  if (strict_) copied_.push_back({relativePath(), st});
}

bool FileCopier::sourceUnchanged(const QByteArray& from) {
  for (const Copied& entry : copied_) {
    const QByteArray path = entry.relativePath.isEmpty() ? from : from + '/' + entry.relativePath;
    struct stat now {};
    const bool same = ::lstat(path.constData(), &now) == 0 && now.st_ino == entry.st.st_ino &&
                      (S_ISDIR(now.st_mode) ? now.st_ctim.tv_sec == entry.st.st_ctim.tv_sec &&
                                                  now.st_ctim.tv_nsec == entry.st.st_ctim.tv_nsec
                                            : sameSizeAndChangeTime(entry.st, now));
    if (!same) {
      failure_ = {FileOperationError::changedWhileCopying, entry.relativePath};
      return false;
    }
  }
  return true;
}

bool FileCopier::checkCancelled() {
  if (progress_ && progress_->isCancelled()) cancelled_ = true;
  return !cancelled_;
}

bool FileCopier::fail(int code) {
  if (failure_.code == 0 && !cancelled_) {
    failure_.code = code;
    failure_.relativePath = relativePath();
  }
  return false;
}

bool FileCopier::copyEntry(int srcDir, const char* name, int dstDir, const char* dstName, unsigned char type) {
  if (!checkCancelled()) return false;
  switch (type) {
    case DT_REG:
      return copyRegular(srcDir, name, dstDir, dstName);
    case DT_DIR:
      return copyDirectory(srcDir, name, dstDir, dstName);
    case DT_LNK:
      return copySymlink(srcDir, name, dstDir, dstName);
    default:
      break;
  }
  struct stat st {};
  if (::fstatat(srcDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if (S_ISREG(st.st_mode)) return copyRegular(srcDir, name, dstDir, dstName);
  if (S_ISDIR(st.st_mode)) return copyDirectory(srcDir, name, dstDir, dstName);
  if (S_ISLNK(st.st_mode)) return copySymlink(srcDir, name, dstDir, dstName);
  return copySpecial(srcDir, name, dstDir, dstName, st);
}

bool FileCopier::copyRegular(int srcDir, const char* name, int dstDir, const char* dstName) {
  // O_NONBLOCK: should the entry have become a FIFO meanwhile, opening it must not hang.
  const int in = ::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) {
    if (errno == ELOOP) return copySymlink(srcDir, name, dstDir, dstName);
    return fail(errno);
  }
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int error = errno;
    ::close(in);
    return fail(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    if (S_ISDIR(st.st_mode)) return copyDirectory(srcDir, name, dstDir, dstName);
    return copySpecial(srcDir, name, dstDir, dstName, st);
  }
  // A second name of a file already copied in this run becomes a second name of its copy. Its link
  // count is not asked: a move has removed the other names from the source by now.
  if (hardLinks_) {
    if (const std::optional<QByteArray> copy = hardLinks_->copyOf(st);
        copy && ::linkat(AT_FDCWD, copy->constData(), dstDir, dstName, 0) == 0) {
      made();
      ::close(in);
      record(st);
      step();
      return true;
    }
  }
  const int out = ::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(error);
  }
  made();
  bool ok = copyData(in, out, st);
  // Before a move removes the source, the copy must be the whole file as it is now: a file that
  // changed meanwhile (a write, a truncation) is copied again, a few times at most.
  for (int attempt = 1; ok && strict_; ++attempt) {
    struct stat now {};
    if (::fstat(in, &now) != 0) {
      ok = fail(errno);
      break;
    }
    if (sameSizeAndChangeTime(st, now)) {
      record(st);
      break;
    }
    if (attempt >= kChangedFileAttempts) {
      ok = fail(FileOperationError::changedWhileCopying);
      break;
    }
    st = now;
    if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) != 0) {
      ok = fail(errno);
      break;
    }
    ok = copyData(in, out, st);
  }
  if (ok) {
    copyExtendedAttributes(in, out);
    applyMode(out, keepOwner(out, st));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  if (::close(out) != 0 && ok) ok = fail(errno);  // late write errors (network file systems)
  if (ok && hardLinks_ && st.st_nlink > 1) {
    const QByteArray relative = relativePath();
    hardLinks_->add(st, relative.isEmpty() ? root_ : root_ + '/' + relative);
  }
  if (ok) step();
  return ok;
}

bool FileCopier::copyData(int in, int out, const struct stat& st) {
  const qint64 size = st.st_size;
  if (size == 0) {
    // Files of some special file systems report no size and still hold data.
    qint64 copied = 0;
    return readWrite(in, out, -1, &copied);
  }
  if (tryClone_ && !CloneRefusals::shared().refuses(st.st_dev)) {
    if (::ioctl(out, FICLONE, in) == 0) {
      step();
      // What was written after the clone was taken follows.
      struct stat cloned {};
      if (::fstat(out, &cloned) != 0) return fail(errno);
      return copyRest(in, out, cloned.st_size);
    }
    const int error = errno;
    if (error != EOPNOTSUPP && error != ENOTTY && error != EINVAL && error != EXDEV && error != ENOSYS &&
        error != EBADF && error != EPERM)
      return fail(error);
    if (error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS) CloneRefusals::shared().add(st.st_dev);
    tryClone_ = false;
  }
  // Fewer blocks than the size needs: the file has holes. copy_file_range and read/write would
  // write them out as zeros (a sparse disk image would take its full size), so only the stretches
  // of data are copied and the holes stay holes.
  if (qint64(st.st_blocks) * 512 < size) {
    const SparseResult sparse = copySparse(in, out, size);
    if (sparse != SparseResult::notSupported) return sparse == SparseResult::copied && copyRest(in, out, size);
  }
  qint64 done = 0;
  if (!copySpan(in, out, size, &done)) return false;
  // To the end of the file, not to the size it had when it was opened: a file that grows while it
  // is copied (a log, a download) keeps what was added.
  qint64 more = 0;
  return readWrite(in, out, -1, &more);
}

bool FileCopier::copyRest(int in, int out, qint64 from) {
  if (::lseek(in, from, SEEK_SET) < 0 || ::lseek(out, from, SEEK_SET) < 0) return fail(errno);
  qint64 more = 0;
  return readWrite(in, out, -1, &more);
}

bool FileCopier::copySpan(int in, int out, qint64 length, qint64* copied) {
  qint64 done = 0;
  if (tryCopyRange_) {
    while (done < length) {
      if (!checkCancelled()) return false;
      const size_t block = static_cast<size_t>(std::min<qint64>(length - done, static_cast<qint64>(kRangeBlock)));
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, block, 0);
      if (n > 0) {
        done += n;
        step();
        continue;
      }
      if (n == 0) break;  // end of file early, or a file system that copies nothing this way
      if (errno == EINTR) continue;
      const int error = errno;
      if (done == 0 && (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == EBADF ||
                        error == ETXTBSY)) {
        tryCopyRange_ = false;
        break;
      }
      return fail(error);
    }
  }
  if (done < length) {
    // Both offsets have moved along with copy_file_range; go on from there.
    qint64 more = 0;
    if (!readWrite(in, out, length - done, &more)) return false;
    done += more;
  }
  *copied = done;
  return true;
}

FileCopier::SparseResult FileCopier::copySparse(int in, int out, qint64 size) {
  for (off_t position = 0; position < size;) {
    const off_t data = ::lseek(in, position, SEEK_DATA);
    if (data < 0) {
      const int error = errno;
      if (error == ENXIO) break;  // only a hole is left
      if (position == 0 && (error == EINVAL || error == EOPNOTSUPP)) {
        // The file system cannot tell holes from data: copy it whole.
        if (::lseek(in, 0, SEEK_SET) == 0) return SparseResult::notSupported;
      }
      fail(error);
      return SparseResult::failed;
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || ::lseek(in, data, SEEK_SET) < 0 || ::lseek(out, data, SEEK_SET) < 0) {
      fail(errno);
      return SparseResult::failed;
    }
    hole = std::min<off_t>(hole, size);
    qint64 done = 0;
    if (!copySpan(in, out, hole - data, &done)) return SparseResult::failed;
    if (done < hole - data) break;  // the file became shorter meanwhile
    position = hole;
  }
  // The last hole has no data to write: the size makes it.
  if (::ftruncate(out, size) != 0) {
    fail(errno);
    return SparseResult::failed;
  }
  return SparseResult::copied;
}

bool FileCopier::readWrite(int in, int out, qint64 size, qint64* copied) {
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  *copied = 0;
  while (size < 0 || *copied < size) {
    if (!checkCancelled()) return false;
    size_t want = kBufferSize;
    if (size >= 0) want = static_cast<size_t>(std::min<qint64>(size - *copied, static_cast<qint64>(kBufferSize)));
    const ssize_t n = ::read(in, buffer_.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out, buffer_.get() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (w == 0) return fail(ENOSPC);
      written += w;
    }
    *copied += n;
    step();
  }
  return true;
}

void FileCopier::copyExtendedAttributes(int in, int out) {
  // One call answers "none" for most files.
  if (attributeNames_.empty()) attributeNames_.resize(4096);
  ssize_t length = ::flistxattr(in, attributeNames_.data(), attributeNames_.size());
  if (length < 0 && errno == ERANGE) {
    const ssize_t needed = ::flistxattr(in, nullptr, 0);
    if (needed <= 0) return;
    attributeNames_.resize(static_cast<size_t>(needed) + 256);
    length = ::flistxattr(in, attributeNames_.data(), attributeNames_.size());
  }
  if (length <= 0) return;
  if (attributeValue_.empty()) attributeValue_.resize(4096);
  for (ssize_t at = 0; at < length;) {
    const char* attribute = attributeNames_.data() + at;
    at += static_cast<ssize_t>(std::strlen(attribute)) + 1;
    ssize_t size = ::fgetxattr(in, attribute, attributeValue_.data(), attributeValue_.size());
    if (size < 0 && errno == ERANGE) {
      const ssize_t needed = ::fgetxattr(in, attribute, nullptr, 0);
      if (needed < 0) continue;
      attributeValue_.resize(static_cast<size_t>(needed) + 256);
      size = ::fgetxattr(in, attribute, attributeValue_.data(), attributeValue_.size());
    }
    if (size < 0) continue;
    // Attributes the destination cannot hold (tmpfs keeps no user.*, security.* needs privileges)
    // are left behind, as cp does.
    ::fsetxattr(out, attribute, attributeValue_.data(), static_cast<size_t>(size), 0);
  }
}

bool FileCopier::copyDirectory(int srcDir, const char* name, int dstDir, const char* dstName) {
  const int src = ::openat(srcDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (src < 0) return fail(errno);
  struct stat st {};
  if (::fstat(src, &st) != 0) {
    const int error = errno;
    ::close(src);
    return fail(error);
  }
  // Its change time now: an entry added or removed while the folder is copied changes it.
  record(st);
  // Private while it fills; its own mode and times are set once its contents are in.
  if (::mkdirat(dstDir, dstName, 0700) != 0) {
    const int error = errno;
    ::close(src);
    return fail(error);
  }
  made();
  const int dst = ::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dst < 0) {
    const int error = errno;
    ::close(src);
    return fail(error);
  }
  DIR* dir = ::fdopendir(src);
  if (!dir) {
    const int error = errno;
    ::close(src);
    ::close(dst);
    return fail(error);
  }
  // All names first, then in inode order, as cp does: on a cold cache the inodes are read in
  // the order they lie on the disk rather than in hash order.
  struct Entry {
    ino_t inode;
    unsigned char type;
    size_t offset;
  };
  std::vector<Entry> entries;
  std::string pool;
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) ok = fail(errno);
      break;
    }
    if (isDotOrDotDot(entry->d_name)) continue;
    entries.push_back({entry->d_ino, entry->d_type, pool.size()});
    pool.append(entry->d_name).push_back('\0');
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const char* child = pool.c_str() + entries[i].offset;
    names_.push_back(child);
    ok = copyEntry(::dirfd(dir), child, dst, child, entries[i].type);
    names_.pop_back();
  }
  if (ok) {
    copyExtendedAttributes(::dirfd(dir), dst);
    applyMode(dst, keepOwner(dst, st));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst, times);
  }
  ::closedir(dir);
  ::close(dst);
  return ok;
}

bool FileCopier::copySymlink(int srcDir, const char* name, int dstDir, const char* dstName) {
  struct stat st {};
  if (::fstatat(srcDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
  for (;;) {
    const ssize_t n = ::readlinkat(srcDir, name, target.data(), target.size());
    if (n < 0) return fail(errno);
    if (static_cast<size_t>(n) < target.size()) {
      target[static_cast<size_t>(n)] = 0;
      break;
    }
    target.resize(target.size() * 2);  // the link changed meanwhile and grew
  }
  if (::symlinkat(target.data(), dstDir, dstName) != 0) return fail(errno);
  made();
  if (st.st_uid != effectiveUser() || st.st_gid != effectiveGroup())
    ::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
  step();
  return true;
}

bool FileCopier::copySpecial(int srcDir, const char* name, int dstDir, const char* dstName, const struct stat& st) {
  Q_UNUSED(srcDir);
  Q_UNUSED(name);
  // FIFOs, sockets and device nodes are made anew, as cp -a does; their contents are not read.
  if (::mknodat(dstDir, dstName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0) return fail(errno);
  made();
  const mode_t mode = keepOwner(
      st, [&](uid_t uid, gid_t gid) { return ::fchownat(dstDir, dstName, uid, gid, AT_SYMLINK_NOFOLLOW); },
      [&](struct stat* copy) { return ::fstatat(dstDir, dstName, copy, AT_SYMLINK_NOFOLLOW); });
  ::fchmodat(dstDir, dstName, mode, 0);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
  step();
  return true;
}

}  // namespace korvale
