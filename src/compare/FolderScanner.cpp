#include "compare/FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvale {

namespace {

qint64 scannedNanoseconds(const struct timespec& ts) {
  return static_cast<qint64>(ts.tv_sec) * 1000000000LL + static_cast<qint64>(ts.tv_nsec);
}

// Reads one open folder (takes `fd`); appends its entries and, when `subfolders` is set, the
// indices of the folders among them, to enter next.
void readScannedFolder(int fd, const QByteArray& prefix, FolderScanner::Result* result,
                       std::vector<size_t>* subfolders) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  QByteArray& paths = result->paths;
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Hidden entries, and with them everything below a hidden folder, never take part; "." and
    // ".." are hidden too.
    if (name[0] == '.') continue;
    FolderScanner::Item item;
    item.pathOffset = paths.size();
    if (!prefix.isEmpty()) {
      paths.append(prefix);
      paths.append('/');
    }
    paths.append(name, static_cast<qsizetype>(std::strlen(name)));
    item.pathLength = paths.size() - item.pathOffset;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.size = item.isDirectory ? 0 : static_cast<qint64>(st.st_size);
      item.modifiedNs = scannedNanoseconds(st.st_mtim);
    } else {
      // Gone or unreadable between the listing and the look: kept, with nothing known of it.
      item.modifiedNs = FolderScanner::kUnknownTime;
    }
    if (item.isDirectory && subfolders) subfolders->push_back(result->items.size());
    result->items.push_back(item);
  }
  ::closedir(dir);
}

}  // namespace

FolderScanner::Result FolderScanner::scan(const QByteArray& folder, bool includeSubfolders,
                                          const std::atomic<bool>* cancel) {
  Result result;
  const int root = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    result.error = errno;
    return result;
  }
  std::vector<size_t> pending;  // folders still to read, as indices into result.items
  const int top = ::dup(root);
  if (top < 0) {
    result.error = errno;
    ::close(root);
    return result;
  }
  readScannedFolder(top, {}, &result, includeSubfolders ? &pending : nullptr);
  while (!pending.empty()) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      result.cancelled = true;
      break;
    }
    const Item& folderItem = result.items[pending.back()];
    pending.pop_back();
    // A copy: `paths` grows while the folder is read. Also gives openat its terminating zero.
    const QByteArray relative = result.paths.mid(folderItem.pathOffset, folderItem.pathLength);
    // O_NOFOLLOW: a folder replaced by a link meanwhile is not entered.
    const int fd = ::openat(root, relative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // unreadable or gone: its contents are left out
    readScannedFolder(fd, relative, &result, &pending);
  }
  // A folder removed (or swapped for another) while it was read gives a partial list that would
  // show its items as missing: that is a failure, not a result.
  struct stat opened {
  }, now{};
  if (::fstat(root, &opened) != 0 || opened.st_nlink == 0 || ::stat(folder.constData(), &now) != 0 ||
      now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
    ::close(root);
    result.items.clear();
    result.paths.clear();
    result.error = ENOENT;
    return result;
  }
  ::close(root);
  const char* paths = result.paths.constData();
  std::sort(result.items.begin(), result.items.end(), [paths](const Item& a, const Item& b) {
    const int c = std::memcmp(paths + a.pathOffset, paths + b.pathOffset,
                              static_cast<size_t>(std::min(a.pathLength, b.pathLength)));
    return c != 0 ? c < 0 : a.pathLength < b.pathLength;
  });
  return result;
}

}  // namespace korvale
