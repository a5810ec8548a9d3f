// A disk whose writes wait: a small ext4 file system (an image of the test's own, mounted by root
// through a loop device over a folder, and unmounted at the end) that can be frozen as a backup
// tool freezes one. While it is frozen every write to it waits, as a write waits for a disk busy
// with a large file's writeback; reads go on. A frozen disk is thawed again after `thawAfterMs` at
// the latest, whatever the test does meanwhile, so that a write that waits on it (the fault under
// test) ends in a failed test rather than a hung one.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace korvale::test {

class FrozenDisk {
 public:
  // Mounted over the folder `at` (made when missing), which shows an empty file system.
  explicit FrozenDisk(const QString& at);
  ~FrozenDisk();
  FrozenDisk(const FrozenDisk&) = delete;
  FrozenDisk& operator=(const FrozenDisk&) = delete;
  QString error() const { return error_; }

  void freeze(int thawAfterMs);
  void thaw();

 private:
  QTemporaryDir image_;
  QString path_;
  QString error_;
  bool mounted_ = false;
  std::atomic<bool> frozen_ = false;
  std::thread watchdog_;
};

}  // namespace korvale::test
