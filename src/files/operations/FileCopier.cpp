#include "files/operations/FileCopier.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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

// A folder with at least this many files has them copied by several threads at once; fewer are
// copied one after the other, as starting the threads would cost more than they save.
constexpr size_t kFilesForHelpers = 16;
// The threads beside the walking one. The kernel's part of a file's copy (its inode, its data, its
// mode and times) is most of the time a small file takes, and runs for different files on
// different cores; only the creation of names in one folder takes turns on the folder's lock.
// Three at most, so that a copy leaves cores to the rest of the desktop.
int helperThreads() {
  static const int count = std::clamp(QThread::idealThreadCount() - 1, 0, 3);
  return count;
}

// How often a file that changes while it is copied is copied again before the copy gives up on it.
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

// Copiers that copy the files of big folders on threads of their own while the copier walking the
// item goes on through its folders. A folder handed over is finished (its attributes, mode and
// times set, its descriptors closed) by whichever thread ends last its part of it: the copy of its
// files, or the walker's copy of its other entries. A failed or cancelled file stops the whole
// copy; the failure told is the first in the walk's order, as when one thread copies everything.
class FileCopier::Helpers {
 public:
  struct Folder {
    DIR* dir = nullptr;
    int dst = -1;
    struct stat st {};
    std::string pool;  // the names of its entries
    std::vector<const char*> files;
    std::vector<const char*> above;  // the entries down to the folder, below the item
    size_t firstSequence = 0;        // the walk's number of its first file
    size_t next = 0;                 // the first file not yet taken; under the helpers' lock
    std::atomic<size_t> unfinished{0};
  };

  Helpers(const OperationProgress* progress, std::atomic<qint64>* byteCounter, int count) {
    // One more copier than threads: the walker's, for the files it takes on when the helpers
    // fall behind, so that its own entry names stay as they are.
    for (int i = 0; i <= count; ++i) {
      copiers_.push_back(std::make_unique<FileCopier>(progress));
      copiers_.back()->byteCounter_ = byteCounter;
      copiers_.back()->hardLinksLock_ = &hardLinksLock_;
      copiers_.back()->stopped_ = &stopped_;
      copiers_.back()->isHelper_ = true;
    }
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { serve(*copiers_[size_t(i)]); });
  }
  ~Helpers() {
    {
      std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  std::mutex& hardLinksLock() { return hardLinksLock_; }
  const std::atomic<bool>& stopped() const { return stopped_; }

  // Hands the folder's files over; the walker still owes its part (walkerDone).
  void add(const std::shared_ptr<Folder>& folder, const QByteArray& root, HardLinks* hardLinks) {
    folder->unfinished = folder->files.size() + 1;
    {
      std::lock_guard lock(mutex_);
      root_ = root;
      hardLinks_ = hardLinks;
      queue_.push_back(folder);
      queued_ += folder->files.size();
      ++unfinishedFolders_;
    }
    wake_.notify_all();
    // Too far ahead, the walker copies files too, rather than hold more folders open.
    while (copyNext(walkersCopier(), kWalkerAhead)) {
    }
  }

  void walkerDone(Folder& folder) {
    if (--folder.unfinished == 0) finish(walkersCopier(), folder);
  }

  // Waits for every folder handed over; answers false when a file failed or was cancelled, with
  // the walker's failure (of sequence `walkerFailedAt`) replaced by an earlier one of a file.
  bool finishAll(FileCopier& walker, bool walked, size_t walkerFailedAt) {
    if (!walked) stopped_ = true;
    while (copyNext(walkersCopier(), 0)) {
    }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinishedFolders_ == 0; });
    bool ok = walked;
    if (cancelled_) {
      walker.cancelled_ = true;
      ok = false;
    } else if (failedAt_ != kNone) {
      if (walker.failure_.code == 0 || failedAt_ < walkerFailedAt) walker.failure_ = failure_;
      ok = false;
    }
    stopped_ = false;
    cancelled_ = false;
    failedAt_ = kNone;
    failure_ = {};
    return ok;
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  // Files waiting beyond which the walker takes some on itself.
  static constexpr size_t kWalkerAhead = 256;

  FileCopier& walkersCopier() { return *copiers_.back(); }

  void serve(FileCopier& copier) {
    pthread_setname_np(pthread_self(), "copy helper");  // as ps -L and perf show it
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (quitting_) return;
      }
      copyNext(copier, 0);
    }
  }

  // Copies the next file waiting, if more than `waiting` are.
  bool copyNext(FileCopier& copier, size_t waiting) {
    std::shared_ptr<Folder> folder;
    size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || queued_ <= waiting) return false;
      // Takes turns among the first folders waiting: names are made in a folder one at a time
      // (under the folder's lock), so threads in different folders wait less on each other.
      const size_t at = taken_++ % std::min(queue_.size(), copiers_.size());
      folder = queue_[at];
      index = folder->next++;
      if (folder->next == folder->files.size()) queue_.erase(queue_.begin() + std::ptrdiff_t(at));
      --queued_;
      copier.root_ = root_;
      copier.hardLinks_ = hardLinks_;
    }
    if (!stopped_) {
      const char* name = folder->files[index];
      copier.names_ = folder->above;
      copier.names_.push_back(name);
      copier.failure_ = {};
      copier.cancelled_ = false;
      if (!copier.copyEntry(::dirfd(folder->dir), name, folder->dst, name, DT_REG))
        failed(copier, folder->firstSequence + index);
    }
    if (--folder->unfinished == 0) finish(copier, *folder);
    return true;
  }

  void failed(const FileCopier& copier, size_t sequence) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (copier.cancelled_) {
      cancelled_ = true;
    } else if (copier.failure_.code != 0 && sequence < failedAt_) {
      failedAt_ = sequence;
      failure_ = copier.failure_;
    }
  }

  void finish(FileCopier& copier, Folder& folder) {
    if (!stopped_) {
      copier.copyExtendedAttributes(::dirfd(folder.dir), folder.dst);
      applyMode(folder.dst, keepOwner(folder.dst, folder.st));
      const timespec times[2] = {folder.st.st_atim, folder.st.st_mtim};
      ::futimens(folder.dst, times);
    }
    ::closedir(folder.dir);
    ::close(folder.dst);
    std::lock_guard lock(mutex_);
    if (--unfinishedFolders_ == 0) idle_.notify_all();
  }

  std::vector<std::unique_ptr<FileCopier>> copiers_;
  std::vector<std::thread> threads_;
  std::mutex hardLinksLock_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<Folder>> queue_;
  size_t queued_ = 0;  // files not yet taken
  size_t taken_ = 0;
  size_t unfinishedFolders_ = 0;
  QByteArray root_;
  HardLinks* hardLinks_ = nullptr;
  bool cancelled_ = false;
  size_t failedAt_ = kNone;
  Failure failure_;
  bool quitting_ = false;
};

FileCopier::FileCopier(const OperationProgress* progress, bool strict) : progress_(progress), strict_(strict) {}
FileCopier::~FileCopier() = default;

bool FileCopier::copy(const QByteArray& from, const QByteArray& to) {
  cancelled_ = false;
  failure_ = {};
  names_.clear();
  copied_.clear();
  root_ = to;
  madeRoot_ = false;
  sequence_ = 0;
  // The destination must be new: every entry is made exclusively (O_EXCL, mkdirat, symlinkat,
  // mknodat, linkat), so an existing one fails with EEXIST without a look beforehand (which a
  // fresh temporary name never needs), and only what this copy made is removed on failure.
  bool ok = copyEntry(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), DT_UNKNOWN);
  // The files handed to helpers are in (or have failed) before the item counts as copied.
  if (helpers_) ok = helpers_->finishAll(*this, ok, failedAt_);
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
  // A file copied on another thread failed: this copy stops too, the item fails with that error.
  return !cancelled_ && !(stopped_ && *stopped_);
}

bool FileCopier::fail(int code) {
  if (failure_.code == 0 && !cancelled_) {
    failure_.code = code;
    failure_.relativePath = relativePath();
    failedAt_ = sequence_;
  }
  return false;
}

bool FileCopier::copyEntry(int srcDir, const char* name, int dstDir, const char* dstName, unsigned char type) {
  ++sequence_;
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
  // count is not asked: a move has removed the other names from the source by now. Where several
  // threads copy, a file with other names is copied under the lock, so that two of its names
  // copied at once still become one file.
  std::unique_lock<std::mutex> links;
  if (hardLinks_) {
    if (hardLinksLock_) links = std::unique_lock(*hardLinksLock_);
    if (const std::optional<QByteArray> copy = hardLinks_->copyOf(st);
        copy && ::linkat(AT_FDCWD, copy->constData(), dstDir, dstName, 0) == 0) {
      made();
      ::close(in);
      record(st);
      step();
      return true;
    }
    if (st.st_nlink <= 1 && links.owns_lock()) links.unlock();
  }
  const int out = ::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(error);
  }
  made();
  bool ok = copyData(in, out, st);
  // The copy must be the whole file as it is now, never old bytes beside new ones: a file that
  // changed meanwhile (a write, a truncation) is copied again, a few times at most. Before a move
  // removes its source this is what keeps the data; for a plain copy it keeps the copy one version
  // of the file.
  for (int attempt = 1; ok; ++attempt) {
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
      count(cloned.st_size);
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
        count(n);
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
  off_t position = 0;
  while (position < size) {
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
    count(data - position);  // a hole passed over is copied all the same
    qint64 done = 0;
    if (!copySpan(in, out, hole - data, &done)) return SparseResult::failed;
    if (done < hole - data) break;  // the file became shorter meanwhile
    position = hole;
  }
  count(size - std::min<off_t>(position, size));
  // The last hole has no data to write: the size makes it.
  if (::ftruncate(out, size) != 0) {
    fail(errno);
    return SparseResult::failed;
  }
  return SparseResult::copied;
}

bool FileCopier::readWrite(int in, int out, qint64 size, qint64* copied) {
  // Most calls meet the file's end at once (the look past a copy that went to the file's size): a
  // small block on the stack answers them. The big buffer, a block the heap maps on its own, comes
  // only with data to move; made and dropped for every file of a sync, which copies each file with a
  // copier of its own, its mapping and unmapping cost more than the copies themselves.
  char first[4096];
  char* block = buffer_ ? buffer_.get() : first;
  size_t blockSize = buffer_ ? kBufferSize : sizeof first;
  *copied = 0;
  while (size < 0 || *copied < size) {
    if (!checkCancelled()) return false;
    size_t want = blockSize;
    if (size >= 0) want = static_cast<size_t>(std::min<qint64>(size - *copied, static_cast<qint64>(blockSize)));
    const ssize_t n = ::read(in, block, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out, block + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (w == 0) return fail(ENOSPC);
      written += w;
    }
    *copied += n;
    count(n);
    step();
    if (block == first) {
      buffer_.reset(new char[kBufferSize]);
      block = buffer_.get();
      blockSize = kBufferSize;
    }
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
  // Many files: they go to the helpers, and this thread goes on with the other entries (and the
  // folders below). A move's copy checks every file it copied before the source goes, and copies
  // one file at a time.
  if (ok && !strict_ && !isHelper_ && helperThreads() > 0 &&
      size_t(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.type == DT_REG; })) >=
          kFilesForHelpers) {
    if (!helpers_) {
      helpers_ = std::make_unique<Helpers>(progress_, byteCounter_, helperThreads());
      hardLinksLock_ = &helpers_->hardLinksLock();
      stopped_ = &helpers_->stopped();
    }
    auto folder = std::make_shared<Helpers::Folder>();
    folder->dir = dir;
    folder->dst = dst;
    folder->st = st;
    folder->pool = std::move(pool);
    folder->above = names_;
    for (const Entry& entry : entries)
      if (entry.type == DT_REG) folder->files.push_back(folder->pool.c_str() + entry.offset);
    folder->firstSequence = sequence_ + 1;
    sequence_ += folder->files.size();
    helpers_->add(folder, root_, hardLinks_);
    for (size_t i = 0; ok && i < entries.size(); ++i) {
      if (entries[i].type == DT_REG) continue;
      const char* child = folder->pool.c_str() + entries[i].offset;
      names_.push_back(child);
      ok = copyEntry(::dirfd(dir), child, dst, child, entries[i].type);
      names_.pop_back();
    }
    helpers_->walkerDone(*folder);
    return ok;
  }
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
