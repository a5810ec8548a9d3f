#include "sync/LocalSyncScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "files/model/FolderTreeWalk.h"
#include "platform/HeapPolicy.h"
#include "platform/NativeFileSystem.h"
#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale {

namespace {

QString readFailure(const QString& path, int code) {
  return QStringLiteral("“%1” could not be read: %2.").arg(path, QString::fromLocal8Bit(::strerror(code)));
}

bool isAsciiName(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

// The name's text when its bytes are valid UTF-8.
std::optional<QString> decodedName(const char* bytes, size_t length) {
  return NativeFileSystem::decodeValid(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

qint64 millisecondsOf(const struct timespec& time) {
  return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Items come out in code-point order of their whole keys, and each reader sorts the folders it
// reads (a few hundred short names at a time, beside the others) instead of one sort of every
// path of the tree at the end. In that order a folder's contents do not follow the folder itself
// ("a", "a-b", "a.txt", "a/x"): they sort as the folder's name with a "/" after it, so each folder
// has two places in its parent's order: its own, and its contents'.
struct FolderOrder;
// A place in a folder's order: an item's own (item set), or a folder's contents (item null; the
// folder's order once it is read).
struct OrderSlot {
  const SyncScanItem* item = nullptr;
  FolderOrder* folder = nullptr;
};
// What a folder's sort compares, made once per place in a reader's own scratch list.
struct SortSlot {
  QStringView name;  // the item key's last component
  const SyncScanItem* item = nullptr;
  int subfolder = -1;  // a folder's contents: the folder's index among those found in the listing
  bool contents() const { return subfolder >= 0; }
};
struct FolderOrder {
  std::vector<OrderSlot> slots;
};

// A folder still to read: its path below the root as the kernel spells it (empty for the root)
// and as text, and where its order goes.
struct PendingFolder {
  QByteArray native;
  QString relative;
  bool ascii = true;  // the text is ASCII, so the item keys below it are their paths
  FolderOrder** order = nullptr;
};

// Negative, 0 or positive as slot a's text comes before, with or after b's.
int compareSlots(const SortSlot& a, const SortSlot& b) {
  const qsizetype common = std::min(a.name.size(), b.name.size());
  if (a.name.first(common) != b.name.first(common)) return SyncScan::compareKeys(a.name, b.name);
  if (a.name.size() == b.name.size()) return a.contents() == b.contents() ? 0 : (a.contents() ? 1 : -1);
  // One name begins the other: the shorter one ends there, or goes on with "/", which comes
  // before any other character a name may hold but a few ASCII signs.
  const bool aShorter = a.name.size() < b.name.size();
  const SortSlot& shorter = aShorter ? a : b;
  const char16_t next = (aShorter ? b : a).name[common].unicode();
  const int shorterFirst = !shorter.contents() || QChar::isSurrogate(next) || u'/' < next ? -1 : 1;
  return aShorter ? shorterFirst : -shorterFirst;
}

// What one reading thread found. Items go into chunks that are filled and never grown, so nothing
// is moved or copied while the tree is read.
struct ScanPart {
  // A chunk is a block of its own (HeapPolicy maps one of a megabyte or more apart): freed with the
  // scan it goes back to the system at once, rather than leaving a hole among the paths the plan
  // keeps, which held a million-item scan's 200 MB after it had ended.
  static constexpr size_t kItemsPerChunk = HeapPolicy::kOwnMappingFrom / sizeof(SyncScanItem) + 1;
  std::vector<SyncScan::Chunk> chunks;
  SyncScan::Keys keys;  // of the items whose names are not composed
  std::vector<SyncRejectedItem> rejected;
  std::deque<FolderOrder> orders;  // a deque: an order never moves once its folder points at it
  std::vector<SortSlot> scratch;
  std::vector<QString> reported;  // the paths of the folder just read, when progress is shown
  // A folder held two names that differ only in composition: their contents mix in key order,
  // which the folders' orders cannot give, and the scan sorts all its items instead.
  bool needsFullSort = false;

  SyncScanItem& add() {
    if (chunks.empty() || chunks.back().size() == kItemsPerChunk) {
      chunks.emplace_back();
      chunks.back().reserve(kItemsPerChunk);
    }
    return chunks.back().emplace_back();
  }
};

// The side's root as the readers know it: open, and its path for messages.
struct ScanRoot {
  int fd = -1;
  QString path;
  QString prefix;  // the root's path and "/"

  QString absolute(const QString& relative) const { return relative.isEmpty() ? path : prefix + relative; }
};

// Reads one folder into `part`; its subfolders go to `subfolders`, the paths of its items to the
// part's `reported` when the caller shows progress.
std::optional<Error> readFolder(const ScanRoot& root, const PendingFolder& folder, ScanPart& part,
                                std::vector<PendingFolder>& subfolders, bool report) {
  DIR* dir = FolderTreeWalk::openFolder(root.fd, folder.native);
  if (!dir) return SyncError::sourceReadFailed(readFailure(root.absolute(folder.relative), errno));
  const QString prefix = folder.relative.isEmpty() ? QString() : folder.relative + QLatin1Char('/');
  const QByteArray nativePrefix = folder.native.isEmpty() ? QByteArray() : folder.native + '/';
  std::optional<Error> failure;
  std::vector<SortSlot>& slots = part.scratch;
  slots.clear();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* bytes = entry->d_name;
    if (bytes[0] == '.' && (bytes[1] == 0 || (bytes[1] == '.' && bytes[2] == 0))) continue;
    const size_t length = std::strlen(bytes);
    const bool ascii = folder.ascii && isAsciiName(bytes, length);
    QString path;
    if (ascii) {
      path = prefix + QLatin1StringView(bytes, static_cast<qsizetype>(length));
    } else {
      const std::optional<QString> name = decodedName(bytes, length);
      if (!name) {
        const QString shown = prefix + NativeFileSystem::decode(bytes);
        part.rejected.push_back(
            {shown, QStringLiteral("The name of “%1” is not valid UTF-8; rename it to sync it.").arg(shown)});
        errno = 0;
        continue;
      }
      path = prefix + *name;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), bytes, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed: it is simply not there any more.
      if (errno == ENOENT) {
        errno = 0;
        continue;
      }
      failure = SyncError::sourceReadFailed(readFailure(root.absolute(path), errno));
      break;
    }
    SyncScanItem& item = part.add();
    LocalSyncScanner::record(item.entry, st);
    item.entry.isHidden = bytes[0] == '.';
    item.entry.nativeID = path;  // the side finds it below its root: no second text per item
    if (report) part.reported.push_back(path);
    item.path = std::move(path);
    const QString* key = &item.path;
    if (!ascii) {
      QString composed = SyncScan::keyOf(item.path);
      if (composed != item.path) key = &part.keys.insert_or_assign(&item, std::move(composed)).first->second;
    }
    const qsizetype slash = key->lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(*key).sliced(slash + 1);
    slots.push_back({name, &item});
    if (item.entry.isDir) {
      slots.push_back({name, &item, static_cast<int>(subfolders.size())});
      subfolders.push_back({nativePrefix + QByteArray(bytes, static_cast<qsizetype>(length)), item.path, ascii});
    }
    errno = 0;
  }
  if (!failure && errno != 0) failure = SyncError::sourceReadFailed(readFailure(root.absolute(folder.relative), errno));
  ::closedir(dir);
  if (failure) return failure;
  std::sort(slots.begin(), slots.end(), [&part](const SortSlot& a, const SortSlot& b) {
    const int byName = compareSlots(a, b);
    if (byName == 0 && a.item != b.item) part.needsFullSort = true;
    return byName < 0;
  });
  FolderOrder& order = part.orders.emplace_back();
  order.slots.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].contents())
      order.slots[i].item = slots[i].item;
    else
      subfolders[static_cast<size_t>(slots[i].subfolder)].order = &order.slots[i].folder;
  }
  *folder.order = &order;
  return std::nullopt;
}

// Every item in key order: each folder's order, with its subfolders' orders spliced in at their
// contents' places.
std::vector<const SyncScanItem*> orderedItems(const FolderOrder* root, size_t count) {
  std::vector<const SyncScanItem*> items;
  items.reserve(count);
  std::vector<std::pair<const FolderOrder*, size_t>> stack;
  if (root) stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& [folder, next] = stack.back();
    if (next == folder->slots.size()) {
      stack.pop_back();
      continue;
    }
    const OrderSlot& slot = folder->slots[next++];
    if (slot.item)
      items.push_back(slot.item);
    else if (slot.folder)
      stack.emplace_back(slot.folder, 0);
  }
  return items;
}

}  // namespace

void LocalSyncScanner::record(SyncFSEntry& entry, const struct stat& st) {
  entry.isDir = S_ISDIR(st.st_mode);
  entry.isSymlink = S_ISLNK(st.st_mode);
  entry.size = S_ISREG(st.st_mode) || entry.isSymlink ? static_cast<qint64>(st.st_size) : 0;
  entry.mtimeMs = millisecondsOf(st.st_mtim);
  // A file of several hard links has its change time moved whenever one of the others goes or is
  // replaced, a sync's own writes included: its size and modification time are all that tell.
  entry.changeTimeNs = st.st_nlink > 1 ? 0 : static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

SyncFileSystem::ScanResult LocalSyncScanner::scan(const QString& root, const SyncFileSystem::ScanProgress& progress,
                                                  const SyncFileSystem::CancelCheck& cancelled, int readers) {
  const QByteArray native = NativeFileSystem::encode(root);
  const int rootFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return SyncError::sourceReadFailed(readFailure(root, errno));
  const ScanRoot scanRoot{rootFd, root, root == QLatin1String("/") ? root : root + QLatin1Char('/')};
  FolderOrder* rootOrder = nullptr;
  PendingFolder top;
  top.order = &rootOrder;
  const bool report = bool(progress);
  FolderTreeWalk::Outcome<ScanPart> walk = FolderTreeWalk::run<PendingFolder, ScanPart>(
      std::move(top), readers > 0 ? readers : FolderTreeWalk::defaultReaders(),
      [&scanRoot, report](const PendingFolder& folder, ScanPart& part, std::vector<PendingFolder>& subfolders) {
        return readFolder(scanRoot, folder, part, subfolders, report);
      },
      cancelled,
      [&progress](ScanPart& part) {
        for (const QString& path : part.reported) progress(path);
        part.reported.clear();
      });
  // A root removed, or swapped for another folder, while it was read gives a partial list that
  // would plan the other side's copies of everything missing for deletion.
  const bool replaced = FolderTreeWalk::replaced(rootFd, native);
  ::close(rootFd);
  if (walk.failure) return *walk.failure;
  if (replaced)
    return SyncError::sourceReadFailed(QStringLiteral("“%1” was removed or replaced while it was read.").arg(root));

  SyncScan scan;
  bool needsFullSort = false;
  size_t count = 0;
  for (ScanPart& part : walk.parts) {
    for (SyncScan::Chunk& chunk : part.chunks) {
      count += chunk.size();
      scan.adopt(std::move(chunk));
    }
    scan.adoptKeys(std::move(part.keys));
    for (SyncRejectedItem& item : part.rejected) scan.rejected.push_back(std::move(item));
    needsFullSort = needsFullSort || part.needsFullSort;
  }
  if (needsFullSort)
    scan.finish();
  else
    scan.finishInOrder(orderedItems(rootOrder, count));
  return scan;
}

}  // namespace korvale
