// Reads the tree below a local sync side: every entry by its relative path, with its size, time
// to the millisecond, folder, link and hidden flags, links never followed. Subfolders are read by
// several threads at once (one stat per item is most of the work, and the kernel answers stats in
// parallel); the items are then sorted into one list. A folder that cannot be read, or a root
// removed or replaced while it is read, fails the whole scan: a side is never taken for smaller
// than it is. Any thread but the main one.
#pragma once

#include <sys/stat.h>

#include "sync/SyncFileSystem.h"

namespace korvale {

class LocalSyncScanner {
 public:
  // `root`: an absolute path without a trailing "/" (but "/" itself). `readers`: how many threads
  // read folders at once (the calling one and helpers from the background pool); 0 picks.
  static SyncFileSystem::ScanResult scan(const QString& root, const SyncFileSystem::ScanProgress& progress,
                                         const SyncFileSystem::CancelCheck& cancelled, int readers = 0);
  // What the scan records of an item from its status (of the entry itself, not what a link leads
  // to): its kind, size and times. A write compares the same with what the scan saw.
  static void record(SyncFSEntry& entry, const struct stat& st);
};

}  // namespace korvale
