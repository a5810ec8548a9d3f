// Whether a file's bytes still wait in memory for the system's writeback, or were sent on their way
// to the disk already: on a file system with delayed allocation (ext4), a file that nothing forced
// out has no blocks on the disk yet. Read with the FIEMAP ioctl, which (asked without its sync flag)
// moves nothing itself.
#pragma once

#include <QString>

namespace korvale::test::DelayedWrites {

// Whether the folder's file system leaves freshly written bytes in memory, found by writing a small
// file there (a tmpfs or an ext4 mounted with nodelalloc does not).
bool supported(const QString& folder);

// Whether the file has bytes and none of them has been given a place on the disk yet.
bool allPending(const QString& path);

}  // namespace korvale::test::DelayedWrites
