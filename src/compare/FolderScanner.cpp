#include "compare/FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/Dispatch.h"

namespace korvale {

namespace {

qint64 scannedNanoseconds(const struct timespec& ts) {
  return static_cast<qint64>(ts.tv_sec) * 1000000000LL + static_cast<qint64>(ts.tv_nsec);
}

// What one reading thread found: its own blocks, so that threads never wait on each other while
// they read. Blocks are filled and never grown, so nothing is copied or freed while the tree is
// read (growing one large list moved it again and again and faulted in fresh pages each time).
struct ScannerPart {
  static constexpr qsizetype kBlockBytes = 64 * 1024;
  static constexpr size_t kItemsPerChunk = 2048;

  std::vector<QByteArray> pathBlocks;
  std::vector<std::vector<FolderScanner::Item>> itemChunks;

  // A block with room for `bytes` more; a path longer than a block gets one of its own.
  QByteArray& blockFor(qsizetype bytes) {
    if (pathBlocks.empty() || pathBlocks.back().capacity() - pathBlocks.back().size() < bytes) {
      pathBlocks.emplace_back();
      pathBlocks.back().reserve(std::max(kBlockBytes, bytes));
    }
    return pathBlocks.back();
  }

  void add(const FolderScanner::Item& item) {
    if (itemChunks.empty() || itemChunks.back().size() == kItemsPerChunk) {
      itemChunks.emplace_back();
      itemChunks.back().reserve(kItemsPerChunk);
    }
    itemChunks.back().push_back(item);
  }
};

// The folders still to read and who is reading, shared by the calling thread and its helpers. A
// helper from the pool may start only after the scan is over; it then finds `finished` and leaves
// without touching the folder descriptor, which is closed by then.
struct ScannerQueue {
  int root = -1;
  bool includeSubfolders = false;
  std::function<bool()> shouldStop;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<QByteArray> pending;  // relative paths; "" is the top folder
  int busy = 0;                     // folders being read right now
  int nextPart = 0;
  bool finished = false;
  bool cancelled = false;
  std::vector<ScannerPart> parts;  // one per reader, sized before any reader starts
};

// Reads one folder below the root into `part` (the top folder when `relative` is empty); the
// relative paths of the folders in it go to `subfolders` when given.
void readScannedFolder(int root, const QByteArray& relative, ScannerPart* part, std::vector<QByteArray>* subfolders) {
  // O_NOFOLLOW: a folder replaced by a link meanwhile is not entered.
  const int fd = relative.isEmpty()
                     ? ::dup(root)
                     : ::openat(root, relative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // unreadable or gone: its contents are left out
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Hidden entries, and with them everything below a hidden folder, never take part; "." and
    // ".." are hidden too.
    if (name[0] == '.') continue;
    const auto nameLength = static_cast<qsizetype>(std::strlen(name));
    const qsizetype length = (relative.isEmpty() ? 0 : relative.size() + 1) + nameLength;
    QByteArray& block = part->blockFor(length);
    FolderScanner::Item item;
    item.pathBlock = static_cast<quint32>(part->pathBlocks.size() - 1);
    item.pathOffset = static_cast<quint32>(block.size());
    item.pathLength = static_cast<quint32>(length);
    if (!relative.isEmpty()) {
      block.append(relative);
      block.append('/');
    }
    block.append(name, nameLength);
    struct stat st {};
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.size = item.isDirectory ? 0 : static_cast<qint64>(st.st_size);
      item.modifiedNs = scannedNanoseconds(st.st_mtim);
    } else {
      // Gone or unreadable between the listing and the look: kept, with nothing known of it.
      item.modifiedNs = FolderScanner::kUnknownTime;
    }
    if (item.isDirectory && subfolders) subfolders->push_back(block.sliced(item.pathOffset, length));
    part->add(item);
  }
  ::closedir(dir);
}

// Takes folders from the queue until none is left and no reader can add more.
void drainScannerQueue(const std::shared_ptr<ScannerQueue>& queue) {
  std::unique_lock lock(queue->mutex);
  if (queue->finished || queue->nextPart >= static_cast<int>(queue->parts.size())) return;
  ScannerPart& part = queue->parts[static_cast<size_t>(queue->nextPart++)];
  std::vector<QByteArray> found;
  for (;;) {
    if (queue->finished) return;
    if (queue->pending.empty()) {
      if (queue->busy == 0) {
        queue->finished = true;
        queue->changed.notify_all();
        return;
      }
      queue->changed.wait(lock);
      continue;
    }
    if (queue->shouldStop && queue->shouldStop()) {
      queue->cancelled = queue->finished = true;
      queue->changed.notify_all();
      return;
    }
    const QByteArray relative = std::move(queue->pending.back());
    queue->pending.pop_back();
    ++queue->busy;
    lock.unlock();
    found.clear();
    readScannedFolder(queue->root, relative, &part, queue->includeSubfolders ? &found : nullptr);
    lock.lock();
    --queue->busy;
    for (QByteArray& folder : found) queue->pending.push_back(std::move(folder));
    if (!found.empty() || (queue->busy == 0 && (queue->finished || queue->pending.empty())))
      queue->changed.notify_all();
  }
}

// Reading several folders at once pays on any disk: with the tree in the cache it is CPU work
// (one stat per item), and on a cold disk more requests in flight let the I/O scheduler order the
// seeks. (The kernel's "rotational" flag cannot decide it: virtual disks report 1.) Both sides of a
// comparison scan at once, each with this many readers.
int scannerReaders(bool includeSubfolders) {
  if (!includeSubfolders) return 1;
  return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

}  // namespace

FolderScanner::Result FolderScanner::scan(const QByteArray& folder, bool includeSubfolders,
                                          const std::function<bool()>& shouldStop, int readers) {
  Result result;
  const int root = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    result.error = errno;
    return result;
  }
  if (readers <= 0) readers = scannerReaders(includeSubfolders);
  auto queue = std::make_shared<ScannerQueue>();
  queue->root = root;
  queue->includeSubfolders = includeSubfolders;
  queue->shouldStop = shouldStop;
  queue->pending.emplace_back();
  queue->parts.resize(static_cast<size_t>(readers));
  for (int i = 1; i < readers; ++i) runInBackground([queue] { drainScannerQueue(queue); });
  drainScannerQueue(queue);
  {
    // Helpers still reading use the descriptor and their parts: wait for them.
    std::unique_lock lock(queue->mutex);
    queue->changed.wait(lock, [&] { return queue->finished && queue->busy == 0; });
    // Parts are only written by a reader while it counts as busy; from here on they are ours.
    result.cancelled = queue->cancelled;
  }

  // A folder removed (or swapped for another) while it was read gives a partial list that would
  // show its items as missing: that is a failure, not a result.
  struct stat opened {
  }, now{};
  const bool replaced = ::fstat(root, &opened) != 0 || opened.st_nlink == 0 || ::stat(folder.constData(), &now) != 0 ||
                        now.st_dev != opened.st_dev || now.st_ino != opened.st_ino;
  ::close(root);
  if (replaced) {
    result.error = ENOENT;
    return result;
  }

  size_t itemCount = 0;
  for (const ScannerPart& part : queue->parts)
    for (const std::vector<Item>& chunk : part.itemChunks) itemCount += chunk.size();
  result.items.reserve(itemCount);
  for (ScannerPart& part : queue->parts) {
    const auto firstBlock = static_cast<quint32>(result.pathBlocks.size());
    for (const std::vector<Item>& chunk : part.itemChunks) {
      for (Item item : chunk) {
        item.pathBlock += firstBlock;
        result.items.push_back(item);
      }
    }
    for (QByteArray& block : part.pathBlocks) result.pathBlocks.push_back(std::move(block));
    part = {};
  }
  std::vector<const char*> blocks;
  blocks.reserve(result.pathBlocks.size());
  for (const QByteArray& block : result.pathBlocks) blocks.push_back(block.constData());
  std::sort(result.items.begin(), result.items.end(), [&blocks](const Item& a, const Item& b) {
    const int c = std::memcmp(blocks[a.pathBlock] + a.pathOffset, blocks[b.pathBlock] + b.pathOffset,
                              std::min(a.pathLength, b.pathLength));
    return c != 0 ? c < 0 : a.pathLength < b.pathLength;
  });
  return result;
}

}  // namespace korvale
