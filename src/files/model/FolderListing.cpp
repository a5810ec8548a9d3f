#include "files/model/FolderListing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <QCollator>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/model/LocalItemBuilder.h"
#include "files/operations/FileOperationError.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// An entry's name as text. Names are bytes on Linux; one that is not valid UTF-8 cannot be named
// by any text of the program, so it shows with replacement characters. Its item's path then names
// no existing file, and operations on it fail with "not found" instead of reaching another file.
// When the replaced name does name an existing entry, the entry is left out, for the same reason.
bool entryName(int dirfd, const char* raw, size_t length, QString* name) {
  bool ascii = true;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(raw[i]) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    *name = QString::fromLatin1(raw, qsizetype(length));
    return true;
  }
  const QByteArrayView bytes(raw, qsizetype(length));
  if (std::optional<QString> valid = NativeFileSystem::decodeValid(bytes)) {
    *name = std::move(*valid);
    return true;
  }
  *name = NativeFileSystem::decode(bytes);
  const QByteArray replaced = name->toUtf8();
  struct stat st;
  return ::fstatat(dirfd, replaced.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}

// An entry's path, its text allocated to its length: `prefix + name` (and QStringBuilder, which
// does the same for two strings) copies the prefix with room to grow, about an eighth more on each
// of a big folder's million paths.
QString entryPath(const QString& prefix, const QString& name) {
  QString path(prefix.size() + name.size(), Qt::Uninitialized);
  std::copy(name.begin(), name.end(), std::copy(prefix.begin(), prefix.end(), path.begin()));
  return path;
}

// The folder's descriptor for reading and for stats relative to it, or -1.
int openFolder(const QString& folderPath) {
  return ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Hands each entry of the open folder (its descriptor, raw name, type from the kernel, the folder's
// path with a final "/", a name buffer) to `visit`, in the order the kernel returns them. The
// descriptor stays open for the caller. Answers 0, or the errno of a reading that stopped short
// (a share whose server went away, a folder removed meanwhile): the entries visited are then not
// all of them.
template <typename Visit>
int readEntries(int fd, const QString& folderPath, Visit&& visit) {
  const int readFd = ::dup(fd);  // closedir closes the one it reads through
  if (readFd < 0) return errno;
  DIR* dir = ::fdopendir(readFd);
  if (!dir) {
    const int error = errno;
    ::close(readFd);
    return error;
  }
  QString prefix = folderPath;
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  QString name;
  int error = 0;
  for (;;) {
    errno = 0;  // readdir tells its end from its failure by errno alone; `visit` may have set it
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) continue;
    visit(fd, raw, entry->d_type, prefix, name);
  }
  ::closedir(dir);
  return error;
}

// The folder's own times: making, removing or renaming an entry sets both to the time of the change.
struct FolderStamp {
  statx_timestamp modified;
  statx_timestamp changed;
};

std::optional<FolderStamp> folderStampOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_CTIME, &st) != 0) return std::nullopt;
  if ((st.stx_mask & (STATX_MTIME | STATX_CTIME)) != (STATX_MTIME | STATX_CTIME)) return std::nullopt;
  return FolderStamp{st.stx_mtime, st.stx_ctime};
}

bool sameTime(const statx_timestamp& a, const statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder's times before its names are read while its watch is still being added, when they
// will tell whether an entry changed before the watch was in force: on a local disk only (a share's
// client may keep the folder's times it read last while its server moves on), and only when the
// folder's last change is over two seconds old. A change is stamped with the file system's clock,
// which is no earlier than the coarse clock read here and ticks in up to a second on some disks, so
// an older stamp cannot come again; a folder changed just now is read once its watch is in force.
std::optional<FolderStamp> stampBeforeReading(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      break;
    default:
      return std::nullopt;
  }
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return std::nullopt;
  std::optional<FolderStamp> stamp = folderStampOf(fd);
  if (!stamp || stamp->modified.tv_sec + 2 > now.tv_sec) return std::nullopt;
  return stamp;
}

// Whether a failed stat of one entry says the folder's file system cannot be read any more (a
// share's server gone or not answering, a disk failing), rather than that this entry went away.
bool failsTheFolder(int error) {
  switch (error) {
    case EIO:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case ESTALE:
      return true;
    default:
      return false;
  }
}

// A folder that is not there, is no folder or may not be read is simply an empty one: the pane
// tells those apart before it lists. Any other failure to open it is the file system's own.
bool failsToOpen(int error) {
  return error != ENOENT && error != ENOTDIR && error != EACCES && error != EPERM;
}

Error listingError(const QString& folderPath, int error) {
  const QString name =
      QStringLiteral("\u201C") + Url::fromLocalFile(folderPath).lastPathComponent() + QStringLiteral("\u201D");
  return Error::make(QStringLiteral("NSPOSIXErrorDomain"), error,
                     QStringLiteral("The folder ") + name + QStringLiteral(" couldn't be read because ") +
                         FileOperationError::reason(error) + QLatin1Char('.'));
}

// As readEntries, opening and closing the folder; false when it cannot be opened.
template <typename Visit>
bool readFolder(const QString& folderPath, Visit&& visit) {
  const int fd = openFolder(folderPath);
  if (fd < 0) return false;
  readEntries(fd, folderPath, std::forward<Visit>(visit));
  ::close(fd);
  return true;
}

// Builds and hands over the first rows of a big folder (see FolderListing::ListingHead). Whether a name
// is a folder decides its place (folders come first), so links and entries the kernel did not type
// (`untyped`, their positions in `listed`) are stat'ed; a file system that types none of them gets
// no head: that would be the whole listing.
// `picked` runs once the first rows are known (or none will be), before they are built.
void deliverHead(const FolderListing::ListingHead& head, int folderFd, const QString& prefix,
                 std::vector<FolderListing::ListedName>& listed, const std::vector<size_t>& untyped,
                 bool showHiddenFiles, const std::function<void()>& picked) {
  constexpr size_t kMostUntyped = 1024;
  if (untyped.size() > kMostUntyped) return picked();
  for (size_t i : untyped) {
    struct stat st;
    listed[i].isFolder = ::fstatat(folderFd, listed[i].raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }
  std::vector<size_t> first = head.pick(listed);
  picked();
  std::sort(first.begin(), first.end());  // the folder's own order, as the whole listing has it
  LocalItemBuilder builder(showHiddenFiles);
  FileItemList items;
  items.reserve(first.size());
  QString name;
  for (size_t i : first) {
    if (i >= listed.size()) continue;
    const char* raw = listed[i].raw;
    if (!entryName(folderFd, raw, listed[i].length, &name)) continue;
    struct statx st {};
    if (!LocalItemBuilder::statEntry(folderFd, raw, &st)) continue;
    if (auto item = builder.build(entryPath(prefix, name), name, folderFd, raw, st, std::nullopt))
      items.push_back(std::move(item));
  }
  head.deliver(std::move(items), listed.size());
}

// A folder's names as read, each ended by a NUL, in blocks that never move, so that the listed
// names point into them as they come. Before the first rows of a big folder are shown, this is all
// the memory the listing touches, and each fresh page is dear: a copy of the names grown and copied
// again as it filled, their offsets and then the list made from them took twice as many pages (a
// million names: 16,000 page faults, 8,000 now). The blocks grow from 4 KiB (a small folder's
// names) to 1 MiB, each far more than a name's 256 bytes.
struct ReadNames {
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t blockSize = 0;
  size_t blockUsed = 0;
  std::vector<FolderListing::ListedName> listed;
  std::vector<size_t> untyped;  // the positions in `listed` of links and entries of no known type

  void add(const char* raw, size_t length, unsigned char type) {
    if (blockUsed + length + 1 > blockSize) {
      blockSize = std::min(size_t(1) << 20, size_t(4096) << std::min<size_t>(blocks.size(), 8));
      blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
      blockUsed = 0;
    }
    char* copy = blocks.back().get() + blockUsed;
    std::memcpy(copy, raw, length);
    copy[length] = '\0';
    blockUsed += length + 1;
    if (type == DT_LNK || type == DT_UNKNOWN) untyped.push_back(listed.size());
    listed.push_back({copy, uint32_t(length), type == DT_DIR});
  }
};

// One range of a folder's positions read by a reader of its own (see readNamesInParts).
struct NamesPart {
  ReadNames names;
  int error = 0;
  bool unordered = false;  // a position went back: the folder is not read by hash ranges
  size_t entriesRead = 0;  // all of them, "." and hidden ones too
  // The first entry read, to tell a range that holds no entry of its own.
  uint64_t firstInode = 0;
  int64_t firstNext = -1;
  std::string firstName;
};

// Reads the entries whose positions are at or above `start` and below `end` through `fd`, a
// descriptor of the folder's own for this range. The position of an entry is the `d_off` of the one
// read before it: the reading stops after the first entry whose `d_off` reaches `end`. The first
// entry's own position is not told; it is in the range unless the range has none of its own (see
// readNamesInParts).
void readNamesPart(int fd, uint64_t start, uint64_t end, bool showHiddenFiles, size_t expected, NamesPart& part) {
  if (::lseek(fd, off_t(start), SEEK_SET) != off_t(start)) {
    part.unordered = true;  // positions of another kind: one reader reads the folder
    return;
  }
  part.names.listed.reserve(expected);
  constexpr size_t kBufferSize = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  uint64_t previous = start;
  for (bool done = false; !done;) {
    const ssize_t got = ::getdents64(fd, buffer.get(), kBufferSize);
    if (got < 0) {
      part.error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      const uint64_t next = uint64_t(entry->d_off);
      if (next < previous) {
        part.unordered = true;
        done = true;
        break;
      }
      previous = next;
      const char* raw = entry->d_name;
      if (part.entriesRead++ == 0) {
        part.firstInode = entry->d_ino;
        part.firstNext = entry->d_off;
        part.firstName = raw;
      }
      const bool dots = raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'));
      if (!dots && (showHiddenFiles || raw[0] != '.')) part.names.add(raw, std::strlen(raw), entry->d_type);
      if (next >= end) {
        done = true;
        break;
      }
    }
  }
}

// A big folder on ext4 keeps its entries in a tree ordered by a hash of their names, and a reading
// of it returns them in that order, each entry's position being its hash: a reading that starts
// at a position returns the entries from that hash on. So several readers can each read a range
// of the hashes at once; the hashes of real names spread evenly over the positions. One reader of a
// million names takes 0.2-0.5 s, and over half a second at a load of 6, before the first rows in an
// order by name can be known; four readers take about a third of that.
// The descriptors for the readers, one each, or none when the folder is not read this way
// (another file system, a folder without the tree, too few entries to be worth the threads).
// They are opened before the folder's watch is added: adding it marks every entry the kernel holds
// of the folder with the folder's own entry locked (a million: 90 ms), and opening the folder again
// meanwhile waits for that lock spinning, a core each, which left the GUI thread none.
class NameReaders {
 public:
  NameReaders(int folderFd, size_t expected) {
    const int parts = partsFor(expected, 32768);
    if (parts < 2) return;
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0) return;
    // An overlay hands a folder of one layer to that layer's own reading (a merged one counts
    // positions of its own, which all fall in the first range).
    if (fs.f_type != EXT4_SUPER_MAGIC && fs.f_type != OVERLAYFS_SUPER_MAGIC) return;
    int flags = 0;
    if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_INDEX_FL)) return;
    for (int part = 0; part < parts; ++part) {
      const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
    }
    if (fds_.size() < 2) close();
  }
  ~NameReaders() { close(); }
  NameReaders(const NameReaders&) = delete;
  NameReaders& operator=(const NameReaders&) = delete;

  const std::vector<int>& fds() const { return fds_; }
  void close() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

// Reads the folder's names through `readers`, each reader a range of the positions. Answers
// nullopt when there are no readers or the positions did not behave as hashes (then one reader
// reads the folder, and `names` is as it was), else 0 or the errno of a reading that stopped short,
// as readEntries does.
std::optional<int> readNamesInParts(const NameReaders& readers, bool showHiddenFiles, size_t expected,
                                    ReadNames& names) {
  const std::vector<int>& fds = readers.fds();
  const int parts = int(fds.size());
  if (parts < 2) return std::nullopt;
  // Positions run to 2^63 - 1, the end of a reading by 64-bit hashes; a reading by 32-bit ones
  // refuses positions above 2^31 and is left to one reader.
  constexpr uint64_t kPositions = uint64_t(1) << 63;
  std::vector<NamesPart> read(static_cast<size_t>(parts));
  runInParts(size_t(parts), parts, [&](int part, size_t, size_t) {
    const uint64_t start = kPositions / uint64_t(parts) * uint64_t(part);
    const uint64_t end = part + 1 == parts ? UINT64_MAX : kPositions / uint64_t(parts) * uint64_t(part + 1);
    readNamesPart(fds[size_t(part)], start, end, showHiddenFiles, expected / size_t(parts) + expected / 8,
                  read[size_t(part)]);
  });
  for (const NamesPart& part : read) {
    if (part.unordered) return std::nullopt;
    if (part.error) return part.error;
  }
  // A range with no entry of its own: its reader started at the first entry of the next range, took
  // it and stopped there, and the next range's reader took it too.
  for (size_t i = 0; i + 1 < read.size(); ++i) {
    NamesPart& part = read[i];
    const NamesPart& next = read[i + 1];
    if (part.entriesRead == 1 && next.entriesRead > 0 && part.firstInode == next.firstInode &&
        part.firstNext == next.firstNext && part.firstName == next.firstName) {
      part.names.listed.clear();
      part.names.untyped.clear();
    }
  }
  size_t total = 0;
  for (const NamesPart& part : read) total += part.names.listed.size();
  names = std::move(read[0].names);
  names.listed.reserve(total);
  for (NamesPart& part : std::span(read).subspan(1)) {
    for (size_t position : part.names.untyped) names.untyped.push_back(names.listed.size() + position);
    names.listed.insert(names.listed.end(), part.names.listed.begin(), part.names.listed.end());
    for (auto& block : part.names.blocks) names.blocks.push_back(std::move(block));
  }
  return 0;
}

// The items of a local folder in the kernel's order. A stat of each entry is most of the time: in
// a big folder the names are read first and then stat'ed and built on several cores at once (the
// kernel answers stats of one folder in parallel), each part with its own builder. `error`: 0, or
// the errno of a folder that could not be read (see failsToOpen, readEntries, failsTheFolder);
// the items are then none, since a part of a folder would pass for all of it.
FileItemList listLocalFolder(const QString& folderPath, bool showHiddenFiles,
                             const std::optional<FolderListing::ListingHead>& head,
                             const std::optional<FolderListing::WatchMeeting>& watch, int* error) {
  FileItemList items;
  *error = 0;
  const int folderFd = openFolder(folderPath);
  const int openError = errno;
  // A folder's own size tells roughly how many entries it holds (tens of bytes each on most disks):
  // room for them is set aside at once instead of the list being copied as it grows.
  struct stat folderStat {};
  const size_t expected = folderFd >= 0 && ::fstat(folderFd, &folderStat) == 0
                              ? std::min<size_t>(size_t(std::max<off_t>(folderStat.st_size, 0)) / 24, size_t(1) << 24)
                              : 0;
  NameReaders readers(folderFd, expected);
  if (watch && watch->opened) watch->opened();
  const std::function<void()> awaitWatch = watch ? watch->awaitWatch : std::function<void()>();
  if (folderFd < 0) {
    errno = openError;
    if (failsToOpen(errno)) *error = errno;
    return items;
  }
  ReadNames names;
  const auto readNames = [&] {
    names = ReadNames();
    if (std::optional<int> partsError = readNamesInParts(readers, showHiddenFiles, expected, names)) return *partsError;
    names.listed.reserve(expected);
    // The reading shares the descriptor's position: a second one starts again from the first entry.
    if (::lseek(folderFd, 0, SEEK_SET) != 0) return errno;
    return readEntries(folderFd, folderPath, [&](int, const char* raw, unsigned char type, const QString&, QString&) {
      if (!showHiddenFiles && raw[0] == '.') return;  // hidden: no need to stat it
      names.add(raw, std::strlen(raw), type);
    });
  };
  // Adding the watch of a big folder takes the kernel about as long as reading its names (it marks
  // every entry it holds in its cache), so both are done at once when the folder's times can tell
  // a change that fell between the reading and the watch; the names are then read again.
  const std::optional<FolderStamp> stamp = awaitWatch ? stampBeforeReading(folderFd) : std::nullopt;
  if (awaitWatch && !stamp) awaitWatch();
  *error = readNames();
  if (stamp) {
    awaitWatch();
    const std::optional<FolderStamp> now = folderStampOf(folderFd);
    if (!*error && !(now && sameTime(now->modified, stamp->modified) && sameTime(now->changed, stamp->changed)))
      *error = readNames();
  }
  readers.close();  // any watch of the folder is in force by now: closing them waits for nothing
  if (*error) {
    ::close(folderFd);
    return items;
  }
  QString prefix = folderPath;
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  std::vector<FolderListing::ListedName>& listed = names.listed;
  const bool withHead = head && head->pick && head->deliver && listed.size() >= head->minimumEntries;

  // The entries are stat'ed and built on several cores in runs of a few hundred, each thread taking
  // the next run as it comes for one, and the runs put together in the folder's order. Fixed ranges,
  // one a thread, ended up to a quarter apart: a thread whose heap had to grow, or that lost its core
  // for a while, held the whole listing up. The first thread picks and builds the first rows first,
  // then joins them; meanwhile the others stat on the cores the pick leaves, but one, which the
  // window takes to show the first rows (with every core taken, they came a fifth later). Below a
  // few thousand entries the threads cost more than they save.
  constexpr size_t kRun = 512;
  const size_t runs = (listed.size() + kRun - 1) / kRun;
  const int parts = partsFor(listed.size(), 4096);
  const int pickCores = withHead && head->pickCores ? std::max(1, head->pickCores(listed.size())) : 1;
  std::vector<FileItemList> built(runs);
  std::atomic<size_t> nextRun = 0;
  std::atomic<int> failure = 0;
  std::atomic<bool> headPicked = !withHead;
  const auto picked = [&headPicked] {
    headPicked = true;
    headPicked.notify_all();
  };
  runInParts(size_t(parts), parts, [&](int part, size_t, size_t) {
    if (part == 0 && withHead) {
      deliverHead(*head, folderFd, prefix, listed, names.untyped, showHiddenFiles, picked);
    } else if (part >= parts - pickCores) {
      headPicked.wait(false);
    }
    LocalItemBuilder builder(showHiddenFiles);
    QString name;
    for (size_t run = nextRun++; run < runs && !failure.load(std::memory_order_relaxed); run = nextRun++) {
      const size_t begin = run * kRun;
      const size_t end = std::min(begin + kRun, listed.size());
      FileItemList& out = built[run];
      out.reserve(end - begin);
      for (size_t i = begin; i < end; ++i) {
        const char* raw = listed[i].raw;
        if (!entryName(folderFd, raw, listed[i].length, &name)) continue;
        struct statx st {};
        if (!LocalItemBuilder::statEntry(folderFd, raw, &st)) {
          if (failsTheFolder(errno)) {
            failure = errno;
            return;
          }
          continue;
        }
        if (auto item = builder.build(entryPath(prefix, name), name, folderFd, raw, st, std::nullopt))
          out.push_back(std::move(item));
      }
    }
  });
  ::close(folderFd);
  if (const int failed = failure.load()) {
    *error = failed;
    return items;
  }
  items.reserve(listed.size());
  for (FileItemList& part : built)
    items.insert(items.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return items;
}

}  // namespace

void FolderListing::listLocalContents(const Url& folder, bool showHiddenFiles, ListCallback completion,
                                      const std::optional<ListingHead>& head, std::function<void(const Error&)> failure,
                                      const std::optional<WatchMeeting>& watch) {
  FileItemList items;
  int error = 0;
  if (folder.isLocalFile()) {
    items = listLocalFolder(folder.path(), showHiddenFiles, head, watch, &error);
  } else if (watch) {
    if (watch->opened) watch->opened();
    if (watch->awaitWatch) watch->awaitWatch();
  }
  std::optional<Error> failed;
  if (error) failed = listingError(folder.path(), error);
  runOnMain([completion = std::move(completion), failure = std::move(failure), items = std::move(items),
             failed = std::move(failed)]() mutable {
    if (failed && failure) failure(*failed);
    if (completion) completion(std::move(items));
  });
}

void FolderListing::loadChildren(const Url& folder, bool showHiddenFiles, std::function<void(const Error&)> failure,
                                 ListCallback success, std::optional<ListingHead> head,
                                 std::optional<WatchMeeting> watch) {
  const auto provider = cloudProviderFromRawValue(folder.scheme());
  if (!provider) {
    runBelowInterface("list folder",
                      [folder, showHiddenFiles, failure = std::move(failure), success = std::move(success),
                       head = std::move(head), watch = std::move(watch)]() mutable {
                        listLocalContents(folder, showHiddenFiles, std::move(success), head, std::move(failure), watch);
                      });
    return;
  }
  CloudServices* services = CloudServices::installed();
  StorageProvider* client = services ? services->provider(*provider) : nullptr;
  if (!client) {
    runOnMain([success = std::move(success)] {
      if (success) success({});
    });
    return;
  }
  client->listFolder(
      folder, [failure = std::move(failure), success = std::move(success)](StorageProvider::ListResult result) mutable {
        runOnMain([failure = std::move(failure), success = std::move(success), result = std::move(result)]() mutable {
          if (auto* list = std::get_if<FileItemList>(&result)) {
            if (success) success(std::move(*list));
            return;
          }
          if (failure) failure(std::get<Error>(result));
          if (success) success({});
        });
      });
}

void FolderListing::listSubfolders(const FileItemPtr& item, bool showHiddenFiles, std::function<void()> completion) {
  FileItemList folders;
  if (item->url.isLocalFile()) {
    LocalItemBuilder builder(showHiddenFiles);
    const bool showHidden = showHiddenFiles;
    readFolder(item->url.path(),
               [&](int fd, const char* raw, unsigned char type, const QString& prefix, QString& name) {
                 if (!showHidden && raw[0] == '.') return;
                 // The kernel usually says what an entry is; only folders and links can lead to a folder.
                 if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
                 if (!entryName(fd, raw, std::strlen(raw), &name)) return;
                 struct statx st {};
                 if (!LocalItemBuilder::statEntry(fd, raw, &st)) return;
                 auto folder = builder.build(entryPath(prefix, name), name, fd, raw, st, std::nullopt);
                 if (folder && folder->isDirectory) folders.push_back(std::move(folder));
               });
    // The C locale collates by code point and ignores numeric mode; names then sort as in English.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(folders.begin(), folders.end(), [&](const FileItemPtr& a, const FileItemPtr& b) {
      return collator.compare(a->name, b->name) < 0;
    });
  }
  // The worker holds the folder item until its children are set.
  runOnMain([item, folders = std::move(folders), completion = std::move(completion)]() mutable {
    item->children = std::move(folders);
    if (completion) completion();
  });
}

void FolderListing::loadSubfolders(const FileItemPtr& item, bool showHiddenFiles, std::function<void()> completion) {
  if (!item->isDirectory || item->children) {
    if (completion) completion();
    return;
  }
  if (isCloudLocation(item->url)) {
    // Cloud folders show no subfolders in the tree; children stay unloaded.
    runOnMain([completion = std::move(completion)] {
      if (completion) completion();
    });
    return;
  }
  runInBackground("list subfolders", [item, showHiddenFiles, completion = std::move(completion)]() mutable {
    listSubfolders(item, showHiddenFiles, std::move(completion));
  });
}

}  // namespace korvale
