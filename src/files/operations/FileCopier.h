// Copies one item (a file, a symbolic link, a special file or a whole folder) to a path that does
// not exist yet, on native byte paths so that any name survives. Keeps permissions, modification
// times and extended attributes, and the owner and group where the process may (set-id bits only
// along with them); copies symbolic links as links, and hard links as links within one run. File data goes by reflink
// where the file system offers it, else by copy_file_range, else by read and write in large blocks; holes of sparse
// files stay holes. The files of big folders are copied on a few threads at once. Whatever was made
// is removed again when the copy fails or is cancelled.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/operations/OperationProgress.h"

namespace korvale {

class FileCopier {
 public:
  struct Failure {
    int code = 0;             // errno
    QByteArray relativePath;  // the entry below the copied item where it happened; empty: the item itself
  };

  // The files of one copy run that have more than one name (hard links): a second name of a file
  // already copied becomes a second name of its copy, as cp -a keeps them. Shared by the copies of
  // one run; device and inode of the source -> path of the copy.
  class HardLinks {
   public:
    std::optional<QByteArray> copyOf(const struct stat& source) const;
    void add(const struct stat& source, const QByteArray& copy);
    // The copies under `from` now lie under `to` (the item was put in place); empty: they are gone.
    void moved(const QByteArray& from, const QByteArray& to);

   private:
    struct Copy {
      QByteArray path;
      off_t size;
      timespec modified;
    };
    std::map<std::pair<dev_t, ino_t>, Copy> copies_;
  };

  // progress: checked between files and between blocks of a large file; may be null.
  // A file that changed while it was copied is copied again, and fails (changedWhileCopying) after
  // a few tries. strict (used before a source is removed): every entry copied is remembered for
  // sourceUnchanged, and the files are copied one at a time.
  explicit FileCopier(const OperationProgress* progress = nullptr, bool strict = false);
  ~FileCopier();
  FileCopier(const FileCopier&) = delete;
  FileCopier& operator=(const FileCopier&) = delete;

  bool copy(const QByteArray& from, const QByteArray& to);
  // Keeps hard links within the run that `links` belongs to; null: every name gets its own copy.
  void setHardLinks(HardLinks* links) { hardLinks_ = links; }
  // Adds the bytes of file data written to `counter` as they are written (a clone counts its whole
  // file at once), from whichever thread copies them; null: nothing is counted.
  void setByteCounter(std::atomic<qint64>* counter) { byteCounter_ = counter; }

  bool wasCancelled() const { return cancelled_; }
  // Strict copies: whether every entry copied from `from` is still as it was copied (same size and
  // change time; a folder with no entry added or removed). Otherwise failure() names the first
  // that changed.
  bool sourceUnchanged(const QByteArray& from);
  const Failure& failure() const { return failure_; }

  // Tests: called on the copying thread after each block of data and each finished file (on any of
  // the threads copying the files of a big folder).
  static void setStepHookForTesting(std::function<void()> hook);

 private:
  bool copyEntry(int srcDir, const char* name, int dstDir, const char* dstName, unsigned char type);
  bool copyRegular(int srcDir, const char* name, int dstDir, const char* dstName);
  bool copyDirectory(int srcDir, const char* name, int dstDir, const char* dstName);
  // Copiers on threads of their own that copy the files of big folders.
  class Helpers;
  bool copySymlink(int srcDir, const char* name, int dstDir, const char* dstName);
  bool copySpecial(int srcDir, const char* name, int dstDir, const char* dstName, const struct stat& st);
  enum class SparseResult { copied, failed, notSupported };
  // Copies the file's data to its end (not to the size it had when it was opened).
  bool copyData(int in, int out, const struct stat& st);
  // Copies from offset `from` to the end of the file.
  bool copyRest(int in, int out, qint64 from);
  // Copies `length` bytes from the current offsets: by copy_file_range where it works, else by read
  // and write. *copied is less than `length` when the file ended early.
  bool copySpan(int in, int out, qint64 length, qint64* copied);
  // Copies the stretches of data and leaves the holes between them unwritten.
  SparseResult copySparse(int in, int out, qint64 size);
  // size < 0: to the end of the file.
  bool readWrite(int in, int out, qint64 size, qint64* copied);
  void copyExtendedAttributes(int in, int out);
  bool checkCancelled();
  bool fail(int code);
  QByteArray relativePath() const;  // of the entry being copied, below the item
  void record(const struct stat& st);
  // Called once an entry is made at the destination: the item itself when no entry below it is
  // being copied.
  void made() {
    if (names_.empty()) madeRoot_ = true;
  }
  void count(qint64 bytes) {
    if (byteCounter_) byteCounter_->fetch_add(bytes, std::memory_order_relaxed);
  }

  const OperationProgress* progress_;
  const bool strict_;
  HardLinks* hardLinks_ = nullptr;
  std::atomic<qint64>* byteCounter_ = nullptr;
  // Set once copiers of this copy run at once: guards hardLinks_, and tells of a failure elsewhere.
  std::mutex* hardLinksLock_ = nullptr;
  const std::atomic<bool>* stopped_ = nullptr;
  std::unique_ptr<Helpers> helpers_;  // made at the first big folder
  bool isHelper_ = false;             // copies files for another copier: makes no helpers of its own
  size_t sequence_ = 0;               // the entries met so far, in the walk's order
  size_t failedAt_ = 0;               // the entry of failure_
  QByteArray root_;                   // where the item being copied goes
  bool madeRoot_ = false;             // whether the item at root_ is this copy's to remove on failure
  bool cancelled_ = false;
  bool tryClone_ = true;
  bool tryCopyRange_ = true;
  Failure failure_;
  std::vector<const char*> names_;  // the entries being copied, below the item
  struct Copied {
    QByteArray relativePath;
    struct stat st;  // as it was copied
  };
  std::vector<Copied> copied_;  // strict copies only
  std::unique_ptr<char[]> buffer_;
  std::vector<char> attributeNames_;
  std::vector<char> attributeValue_;
};

}  // namespace korvale
