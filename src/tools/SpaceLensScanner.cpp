#include "tools/SpaceLensScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// The bytes of content an entry holds, the size every other corner of Korvale shows for it: a
// sparse file counts its whole length, a link its own (it is not followed), a folder nothing.
qint64 contentSize(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? 0 : static_cast<qint64>(st.st_size);
}

bool isHiddenName(const char* name) {
  return name[0] == '.';
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// A folder still to be walked, and the child of the analysed folder it lies beneath.
struct Task {
  QByteArray path;
  size_t child;
};

struct Walk {
  Walk(dev_t dev, bool hidden, const std::atomic<bool>& stop, size_t childCount)
      : device(dev), includeHidden(hidden), cancelled(stop), sizes(childCount) {
    for (auto& size : sizes) size.store(0, std::memory_order_relaxed);
  }

  const dev_t device;
  const bool includeHidden;
  const std::atomic<bool>& cancelled;
  std::vector<std::atomic<qint64>> sizes;

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Task> queue;
  int pending = 0;  // tasks queued or being walked
  int helpersRunning = 0;

  void push(std::vector<Task>& found) {
    if (found.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      pending += static_cast<int>(found.size());
      for (Task& task : found) queue.push_back(std::move(task));
    }
    cv.notify_all();
    found.clear();
  }

  // Walks tasks until none is left anywhere (or the walk is cancelled).
  void work() {
    std::vector<Task> found;
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return !queue.empty() || pending == 0 || cancelled.load(std::memory_order_relaxed); });
        if (queue.empty() || cancelled.load(std::memory_order_relaxed)) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      sizes[task.child].fetch_add(walkFolder(task, found), std::memory_order_relaxed);
      push(found);
      bool last = false;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        last = --pending == 0;
      }
      if (last) cv.notify_all();
    }
  }

  // The content of one folder's files (its subfolders queued as new tasks). An unreadable folder
  // adds nothing.
  qint64 walkFolder(const Task& task, std::vector<Task>& found) {
    const int fd = ::open(task.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return 0;
    }
    qint64 sum = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (cancelled.load(std::memory_order_relaxed)) break;
      if (isDotOrDotDot(entry->d_name)) continue;
      if (!includeHidden && isHiddenName(entry->d_name)) continue;
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      sum += contentSize(st);
      // Another file system (a mount point) is counted as the entry it is and never entered.
      if (S_ISDIR(st.st_mode) && st.st_dev == device) {
        QByteArray child = task.path;
        if (!child.endsWith('/')) child += '/';
        child += entry->d_name;
        found.push_back({std::move(child), task.child});
      }
    }
    ::closedir(dir);
    return sum;
  }
};

}  // namespace

SpaceLensScanner::Measurement SpaceLensScanner::measure(const QString& folderPath, bool includeHidden,
                                                        const std::atomic<bool>& cancelled, int threads) {
  Measurement result;
  QByteArray root = NativeFileSystem::encode(folderPath);
  // The folder the user chose may be a link to one: the pane browses it as that folder, so it is
  // measured as that folder. Links met inside it are never followed (O_NOFOLLOW below).
  const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return result;
  struct stat rootStat {};
  DIR* dir = ::fstat(fd, &rootStat) == 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    ::close(fd);
    return result;
  }
  if (!root.endsWith('/')) root += '/';

  // The shallow listing, on this thread.
  std::vector<struct stat> stats;
  while (const dirent* entry = ::readdir(dir)) {
    if (isDotOrDotDot(entry->d_name)) continue;
    if (!includeHidden && isHiddenName(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Child child;
    child.name = NativeFileSystem::decode(QByteArray(entry->d_name));
    child.path = root + entry->d_name;
    child.isDirectory = S_ISDIR(st.st_mode);
    result.children.push_back(std::move(child));
    stats.push_back(st);
  }
  ::closedir(dir);
  result.listed = true;

  auto walk = std::make_shared<Walk>(rootStat.st_dev, includeHidden, cancelled, result.children.size());
  std::vector<Task> first;
  for (size_t i = 0; i < result.children.size(); ++i) {
    const struct stat& st = stats[i];
    walk->sizes[i].store(contentSize(st), std::memory_order_relaxed);
    if (result.children[i].isDirectory && st.st_dev == rootStat.st_dev) first.push_back({result.children[i].path, i});
  }
  walk->push(first);

  // Helpers on the shared pool; this thread walks too and waits for the helpers before it reads
  // the sizes, so no helper touches the walk after we return (they hold it alive regardless).
  const int wanted = threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 2, 8);
  const int helpers = std::min(wanted - 1, walk->pending);
  {
    const std::lock_guard<std::mutex> lock(walk->mutex);
    walk->helpersRunning = helpers;
  }
  for (int i = 0; i < helpers; ++i) {
    runInBackground([walk] {
      walk->work();
      {
        const std::lock_guard<std::mutex> lock(walk->mutex);
        --walk->helpersRunning;
      }
      walk->cv.notify_all();
    });
  }
  walk->work();
  {
    std::unique_lock<std::mutex> lock(walk->mutex);
    walk->cv.notify_all();
    walk->cv.wait(lock, [&] { return walk->helpersRunning == 0; });
  }

  result.totalSize = 0;
  for (size_t i = 0; i < result.children.size(); ++i) {
    result.children[i].size = walk->sizes[i].load(std::memory_order_relaxed);
    result.totalSize += result.children[i].size;
  }
  return result;
}

}  // namespace korvale
