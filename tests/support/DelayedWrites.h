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

// A small file written in the folder before the writes a test watches, removed with the witness:
// the system's own writeback (its periodic flush, or many dirty pages from other programs) takes
// the oldest writes first, so while the witness still waits, a watched file written after it that
// no longer waits was pushed out by the code under test.
class Witness {
 public:
  explicit Witness(const QString& folder);
  ~Witness();
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;
  // Whether the system has left the witness waiting: only then does a watched file that no longer
  // waits say anything about the code under test.
  bool stillPending() const;

 private:
  QString path_;
};

}  // namespace korvale::test::DelayedWrites
