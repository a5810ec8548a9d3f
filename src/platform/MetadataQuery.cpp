/*
 * Walks a folder tree on a few worker threads and hands the matching paths to the thread of the
 * query object. Workers take folders from a shared queue, scan them, queue the subfolders and post
 * matches in batches; a queued call to deliver() then emits them as signals. The walk is over when
 * the queue is empty and no worker is busy, and the last worker to leave posts the end. One mutex
 * guards the queue, another the results. A query runs once, and the destructor stops and joins the
 * workers.
 */
#include "platform/MetadataQuery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace korvale {

namespace {

// File systems that describe the kernel rather than hold files: never walked below their top.
bool isVirtualFileSystem(int fd) {
  // The cast lets values with the top bit set, such as 0xcafe4a11, compare equal where f_type is a
  // signed 32-bit type. A failed fstatfs counts as an ordinary file system.
  struct statfs info {};
  if (fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x1cd1UL:      // devpts
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0xcafe4a11UL:  // bpf
    case 0x6165676cUL:  // pstore
    case 0x62656570UL:  // configfs
      return true;
    default:
      return false;
  }
}

// Matches per batch within one folder: 150 matches are posted as 64, 64 and 22.
constexpr int kFlushEvery = 64;

}  // namespace

MetadataCandidate::MetadataCandidate(int folderFd, const QByteArray& folderPath, std::string_view name,
                                     unsigned char type)
    : folderFd_(folderFd), folderPath_(folderPath), name_(name), type_(type) {}

QByteArray MetadataCandidate::path() const {
  QByteArray path;
  path.reserve(folderPath_.size() + qsizetype(name_.size()) + 1);
  path += folderPath_;
  if (!path.endsWith('/')) path += '/';
  path.append(name_.data(), qsizetype(name_.size()));
  return path;
}

// Asks the file system at most once, and remembers a failure too. A link is described itself, not
// its target.
const struct stat* MetadataCandidate::status() const {
  if (!statDone_) {
    statDone_ = true;
    const std::string name(name_);
    statOk_ = fstatat(folderFd_, name.c_str(), &status_, AT_SYMLINK_NOFOLLOW) == 0;
  }
  return statOk_ ? &status_ : nullptr;
}

bool MetadataCandidate::isDirectory() const {
  // Some file systems leave the entry type unknown; only then is a stat needed.
  if (type_ != DT_UNKNOWN) return type_ == DT_DIR;
  const struct stat* st = status();
  return st && S_ISDIR(st->st_mode);
}

bool MetadataCandidate::isRegularFile() const {
  if (type_ != DT_UNKNOWN) return type_ == DT_REG;
  const struct stat* st = status();
  return st && S_ISREG(st->st_mode);
}

// Empty optional when the entry is no regular file or cannot be opened; an empty file gives an
// empty array.
std::optional<QByteArray> MetadataCandidate::readContents(qint64 limit) const {
  if (!isRegularFile()) return std::nullopt;
  const std::string name(name_);
  // The entry may have been replaced since it was listed: O_NOFOLLOW refuses a link and O_NONBLOCK
  // keeps a FIFO from hanging the worker.
  const int fd = openat(folderFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  QByteArray data;
  qint64 room = limit;
  char buffer[65536];
  while (room > 0) {
    // Never reads past the limit: with 100000, a full first read of 65536 leaves room for 34464.
    const ssize_t got = ::read(fd, buffer, size_t(std::min<qint64>(room, qint64(sizeof buffer))));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, qsizetype(got));
    room -= got;
  }
  ::close(fd);
  return data;
}

struct MetadataQuery::Walk {
  Request request;
  QByteArray rootPath;
  dev_t rootDevice = 0;

  std::mutex mutex;  // guards folders, busy, visited
  std::condition_variable wake;
  std::deque<QByteArray> folders;
  // Workers scanning a folder now. They may still add subfolders, so an empty queue ends the walk
  // only when this is 0.
  int busy = 0;
  std::set<std::pair<dev_t, ino_t>> visited;

  std::atomic<bool> cancelled{false};
  std::atomic<bool> stopping{false};  // cancelled, or enough matches
  std::atomic<int> matchCount{0};
  std::atomic<int> skippedFolders{0};
  std::atomic<bool> reachedLimit{false};
  std::atomic<int> liveWorkers{0};

  std::mutex outMutex;  // guards everything below
  QList<QByteArray> pending;
  bool deliveryQueued = false;
  bool walkOver = false;
  MetadataQuery* receiver = nullptr;

  std::vector<std::thread> threads;

  void stop() {
    stopping = true;
    // Taking the mutex after setting the flag means a worker that has just found nothing to do is
    // already waiting and gets the wake-up.
    std::lock_guard lock(mutex);
    wake.notify_all();
  }

  void post(QList<QByteArray>&& batch, bool over) {
    std::lock_guard lock(outMutex);
    pending += std::move(batch);
    if (over) walkOver = true;
    // One queued delivery takes everything pending, so further batches just join it.
    if (deliveryQueued || !receiver) return;
    deliveryQueued = true;
    MetadataQuery* target = receiver;
    // Bound to the receiver: dropped unrun if it is gone by then.
    QMetaObject::invokeMethod(
        target, [target] { target->deliver(); }, Qt::QueuedConnection);
  }

  void work() {
    for (;;) {
      QByteArray folder;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !folders.empty() || busy == 0; });
        if (stopping || folders.empty()) break;
        folder = std::move(folders.front());
        folders.pop_front();
        ++busy;
      }
      scan(folder);
      std::lock_guard lock(mutex);
      --busy;
      if (busy == 0 || !folders.empty()) wake.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      wake.notify_all();
    }
    // Exactly one worker sees 0, after the others have posted their matches, so the end comes
    // last.
    if (--liveWorkers == 0) post({}, true);
  }

  void scan(const QByteArray& folder) {
    // The scope itself may be reached through a link (the user opened it that way); nothing below it is.
    const int noFollow = folder == rootPath ? 0 : O_NOFOLLOW;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
    if (fd < 0) {
      ++skippedFolders;
      return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != rootDevice) {
      // Another file system mounted below the scope (a network share, /proc, a USB disk): not ours.
      ::close(fd);
      return;
    }
    {
      std::lock_guard lock(mutex);
      // The same folder can be reached by two paths, through a bind mount for example; device and
      // inode let it be scanned once.
      if (!visited.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return;
      }
    }
    // From here the directory stream owns the descriptor: closedir closes it, and candidates use
    // it until then.
    DIR* dir = fdopendir(fd);
    if (!dir) {
      ::close(fd);
      ++skippedFolders;
      return;
    }
    const Request& r = request;
    QList<QByteArray> batch;
    std::vector<QByteArray> subfolders;
    while (!stopping) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (!entry) break;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (name.front() == '.' && !r.includeHidden) continue;
      MetadataCandidate candidate(fd, folder, name, entry->d_type);
      // Independent of the match: a folder that does not match is still walked.
      const bool descend = r.recursive && candidate.isDirectory();
      // Called on the worker threads, possibly several at once, so the function must be
      // thread-safe.
      if (r.matches && r.matches(candidate)) {
        const int count = ++matchCount;
        // With a maximum of 100, the 101st match is dropped and sets reachedLimit; exactly 100
        // matches do not.
        if (count > r.maxResults) {
          reachedLimit = true;
          stopping = true;
          break;
        }
        batch.append(candidate.path());
        if (batch.size() >= kFlushEvery) post(std::exchange(batch, {}), false);
      }
      if (descend) subfolders.push_back(candidate.path());
    }
    closedir(dir);
    if (!batch.isEmpty()) post(std::move(batch), false);
    if (!subfolders.empty() && !stopping) {
      // Queued while this worker still counts as busy, so the others cannot take the walk for
      // finished.
      std::lock_guard lock(mutex);
      for (QByteArray& sub : subfolders) folders.push_back(std::move(sub));
      wake.notify_all();
    }
  }
};

MetadataQuery::MetadataQuery(QObject* parent) : QObject(parent) {}

MetadataQuery::~MetadataQuery() {
  if (!walk_) return;
  {
    std::lock_guard lock(walk_->outMutex);
    // Cleared first, so that no worker queues a call to an object being destroyed; then the
    // workers are stopped and joined.
    walk_->receiver = nullptr;
  }
  walk_->cancelled = true;
  walk_->stop();
  for (std::thread& thread : walk_->threads) thread.join();
}

void MetadataQuery::start(Request request) {
  if (started_) return;
  started_ = true;
  walk_ = std::make_shared<Walk>();
  Walk& w = *walk_;
  w.receiver = this;

  QByteArray root = QFile::encodeName(request.scope);
  while (root.size() > 1 && root.endsWith('/')) root.chop(1);
  struct stat st {};
  const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    w.skippedFolders = 1;
    // Even a scope that cannot be opened reports its end through the event loop, after start() has
    // returned.
    w.post({}, true);
    return;
  }
  // A scope on a kernel file system (someone searching /proc) gets its own entries, nothing below.
  if (isVirtualFileSystem(fd)) request.recursive = false;
  ::close(fd);
  w.rootDevice = st.st_dev;
  w.rootPath = root;
  w.request = std::move(request);
  w.folders.push_back(root);

  int threads = w.request.threads;
  if (threads <= 0) threads = std::clamp(QThread::idealThreadCount(), 1, 4);
  if (!w.request.recursive) threads = 1;
  // Set before the first thread starts, or a quick worker could count down to 0 while others are
  // still to come.
  w.liveWorkers = threads;
  for (int i = 0; i < threads; ++i) w.threads.emplace_back([walk = walk_] { walk->work(); });
}

void MetadataQuery::cancel() {
  if (!walk_) return;
  walk_->cancelled = true;
  walk_->stop();
}

bool MetadataQuery::isRunning() const {
  return started_ && !finished_ && !isCancelled();
}

bool MetadataQuery::isCancelled() const {
  return walk_ && walk_->cancelled;
}

void MetadataQuery::deliver() {
  QList<QByteArray> batch;
  bool over = false;
  {
    std::lock_guard lock(walk_->outMutex);
    batch = std::move(walk_->pending);
    walk_->pending.clear();
    // Reset before emitting, so a batch that arrives during a slot queues another delivery.
    walk_->deliveryQueued = false;
    over = walk_->walkOver;
  }
  if (walk_->cancelled || finished_) return;
  if (!batch.isEmpty()) Q_EMIT gathered(batch);
  // Checked again because a slot on gathered may have cancelled the query; no finished signal
  // follows a cancel.
  if (over && !finished_ && !walk_->cancelled) {
    finished_ = true;
    Q_EMIT finished(walk_->skippedFolders, walk_->reachedLimit);
  }
}

}  // namespace korvale

#include "moc_MetadataQuery.cpp"
