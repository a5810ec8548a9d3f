// Watches one local folder's own node and tells its owner, on the main thread, that it changed.
// Subfolders are not watched. The owner debounces: one file operation may bring several calls.
//
// Built on inotify, one inotify instance per watch, read by a QSocketNotifier on the main thread:
// the owner calls and is called back there, so the watch changes in call order without a queue or
// a lock, and no thread is spent per pane. Each watch's inotify descriptor is closed as soon as the
// watch is replaced, stopped or the monitor is released.
#pragma once

#include <functional>
#include <memory>

#include "platform/Url.h"

class QSocketNotifier;

namespace korvale {

class DirectoryMonitor {
 public:
  DirectoryMonitor();
  virtual ~DirectoryMonitor();
  DirectoryMonitor(const DirectoryMonitor&) = delete;
  DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

  // Main thread. Watches the folder at a file URL instead of whatever was watched before; a folder
  // that cannot be watched (missing, not a folder, no permission, no descriptors left) changes
  // nothing, silently.
  virtual void startMonitoring(const Url& url);
  // Main thread. Ends the current watch, if any; onDirectoryChanged stays set.
  virtual void stopMonitoring();

  // Called on the main thread once for each batch of events the kernel delivers.
  std::function<void()> onDirectoryChanged;

  bool isMonitoring() const { return monitorSource_ != nullptr; }

 private:
  struct Source;
  void cancelSource();
  void deliver();

  std::unique_ptr<Source> monitorSource_;
  // Posted callbacks reach the monitor only while this lives.
  std::shared_ptr<DirectoryMonitor*> self_;
};

}  // namespace korvale
