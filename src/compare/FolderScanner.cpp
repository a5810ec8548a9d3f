#include "compare/FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/model/FolderTreeWalk.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"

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

// Reads one folder below the root into `part` (the top folder when `relative` is empty); the
// relative paths of the folders in it go to `subfolders` when given.
void readScannedFolder(int root, const QByteArray& relative, ScannerPart* part, std::vector<QByteArray>* subfolders) {
  DIR* dir = FolderTreeWalk::openFolder(root, relative);
  if (!dir) return;  // unreadable or gone: its contents are left out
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

// A folder with its subfolders gets the walk's number of readers; without them it is one read.
int scannerReaders(bool includeSubfolders) {
  return includeSubfolders ? FolderTreeWalk::defaultReaders() : 1;
}

// The items the readers found of one side, in one list sorted by path.
void gatherScanned(std::vector<ScannerPart*> parts, FolderScanner::Result* result) {
  using Item = FolderScanner::Item;
  size_t itemCount = 0;
  for (const ScannerPart* part : parts)
    for (const std::vector<Item>& chunk : part->itemChunks) itemCount += chunk.size();
  result->items.reserve(itemCount);
  // Filled from end to end right now: a block of 2 MB for 50,000 items, mapped afresh.
  HeapPolicy::faultIn(result->items.data(), itemCount * sizeof(Item));
  for (ScannerPart* part : parts) {
    const auto firstBlock = static_cast<quint32>(result->pathBlocks.size());
    for (const std::vector<Item>& chunk : part->itemChunks) {
      for (Item item : chunk) {
        item.pathBlock += firstBlock;
        result->items.push_back(item);
      }
    }
    for (QByteArray& block : part->pathBlocks) result->pathBlocks.push_back(std::move(block));
    *part = {};
  }
  std::vector<const char*> blocks;
  blocks.reserve(result->pathBlocks.size());
  for (const QByteArray& block : result->pathBlocks) blocks.push_back(block.constData());
  std::sort(result->items.begin(), result->items.end(), [&blocks](const Item& a, const Item& b) {
    const int c = std::memcmp(blocks[a.pathBlock] + a.pathOffset, blocks[b.pathBlock] + b.pathOffset,
                              std::min(a.pathLength, b.pathLength));
    return c != 0 ? c < 0 : a.pathLength < b.pathLength;
  });
}

// A folder still to read in a walk of both sides.
struct SideFolder {
  int side = 0;
  QByteArray relative;
};

// What one reader found of each side (a scan of one folder uses the first).
struct PairPart {
  ScannerPart sides[2];
};

}  // namespace

FolderScanner::Result FolderScanner::scan(const QByteArray& folder, bool includeSubfolders,
                                          const std::function<bool()>& shouldStop, int readers) {
  return std::move(scanSides(&folder, 1, includeSubfolders, shouldStop, readers)[0]);
}

std::array<FolderScanner::Result, 2> FolderScanner::scanTogether(const QByteArray (&folders)[2], bool includeSubfolders,
                                                                 const std::function<bool()>& shouldStop, int readers) {
  return scanSides(folders, 2, includeSubfolders, shouldStop, readers);
}

std::array<FolderScanner::Result, 2> FolderScanner::scanSides(const QByteArray* folders, int sides,
                                                              bool includeSubfolders,
                                                              const std::function<bool()>& shouldStop, int readers) {
  std::array<Result, 2> results;
  int roots[2] = {-1, -1};
  std::vector<SideFolder> tops;
  for (int side = 0; side < sides; ++side) {
    roots[side] = ::open(folders[side].constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (roots[side] < 0)
      results[side].error = errno;
    else
      tops.push_back({side, QByteArray()});
  }
  if (readers <= 0) readers = sides * scannerReaders(includeSubfolders);
  // The walk starts from one of the tops; the other, when there are two, is its first "subfolder".
  FolderTreeWalk::Outcome<PairPart> walk;
  if (!tops.empty()) {
    const SideFolder first = tops.front();
    const std::optional<SideFolder> second =
        tops.size() > 1 ? std::optional<SideFolder>(tops.back()) : std::optional<SideFolder>();
    walk = FolderTreeWalk::run<SideFolder, PairPart>(
        first, readers,
        [&roots, &second, includeSubfolders](const SideFolder& folder, PairPart& part,
                                             std::vector<SideFolder>& subfolders) {
          // A reader keeps every path and item it finds until the scan ends: many small blocks, on
          // huge pages where the process has them rather than one fault per 4 KiB page.
          HeapPolicy::prepareThreadHeap();
          std::vector<QByteArray> found;
          readScannedFolder(roots[folder.side], folder.relative, &part.sides[folder.side],
                            includeSubfolders ? &found : nullptr);
          for (QByteArray& relative : found) subfolders.push_back({folder.side, std::move(relative)});
          if (second && folder.relative.isEmpty() && folder.side != second->side) subfolders.push_back(*second);
          return std::optional<Error>();
        },
        shouldStop);
  }
  for (int side = 0; side < sides; ++side) {
    if (roots[side] < 0) continue;
    results[side].cancelled = walk.cancelled;
    // A folder removed (or swapped for another) while it was read gives a partial list that would
    // show its items as missing: that is a failure, not a result.
    const bool replaced = FolderTreeWalk::replaced(roots[side], folders[side]);
    ::close(roots[side]);
    if (replaced) {
      results[side].error = ENOENT;
      roots[side] = -1;
    }
  }
  // With two sides, each side's list is put together and sorted at the same time as the other's,
  // when they are big enough to pay for a thread (a few hundred microseconds to start).
  size_t itemCount = 0;
  for (const PairPart& part : walk.parts)
    for (const ScannerPart& side : part.sides)
      for (const std::vector<Item>& chunk : side.itemChunks) itemCount += chunk.size();
  constexpr size_t kItemsForTwoThreads = 20000;
  runInParts(size_t(sides), sides > 1 && itemCount >= kItemsForTwoThreads ? 2 : 1, [&](int, size_t begin, size_t end) {
    for (size_t side = begin; side < end; ++side) {
      if (roots[side] < 0) continue;
      std::vector<ScannerPart*> parts;
      for (PairPart& part : walk.parts) parts.push_back(&part.sides[side]);
      gatherScanned(std::move(parts), &results[side]);
    }
  });
  return results;
}

}  // namespace korvale
