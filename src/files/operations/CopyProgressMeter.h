// How far the item a copy or move run is copying has come, byte by byte, so that one big item (a
// disk image, a folder of films) fills the run's bar while it is copied, not only once it is done.
// The copier adds what it has written, from whichever of its threads wrote it; the main thread reads
// the meter every so often (report) and tells the run's job. An item done within a moment is never
// told: the run's own line after each item says enough.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <mutex>

#include "files/operations/Job.h"

namespace korvale {

class CopyProgressMeter {
 public:
  // How long an item runs before its bytes are told, and how often they are read after that.
  static constexpr int kQuietMs = 500;
  static constexpr int kReadEveryMs = 250;

  // Worker: item `index` (from 0) of `count` begins to be copied; its size is not known yet.
  void begin(int index, int count, const QString& name);
  // Worker: the bytes of file data the item holds, once they are known.
  void setTotal(qint64 bytes);
  // Worker: the item is done (or failed). No report about it reaches the job after this returns, so
  // that the run's own line for the item comes last.
  void end();
  // The counter a copier adds the bytes it writes to; any thread.
  std::atomic<qint64>* counter() { return &bytes_; }

  // Main thread: tells the job "Processing 2 of 5: disk.img — 1.2 GB of 3 GB" and the share of the
  // run done by then, when an item has run long enough, is still copying data (what follows its
  // last byte, a flush of the disk, is no progress to show) and has come further since it was
  // last told.
  void report(Job& job);

 private:
  std::mutex mutex_;
  bool running_ = false;
  int index_ = 0;
  int count_ = 0;
  QString name_;
  qint64 total_ = -1;  // unknown
  qint64 told_ = -1;   // the bytes last told of this item
  QElapsedTimer since_;
  std::atomic<qint64> bytes_{0};
};

}  // namespace korvale
