// Watches one local folder's own node and tells its owner, on the main thread, that it changed.
// Subfolders are not watched. The owner debounces: one file operation may bring several signals.
//
// Built on inotify. All monitors of the process share one inotify descriptor, read by a
// QSocketNotifier on the main thread: inotify instances are few per user (128 by default, shared
// with every other program of the session), so one per pane would run out with many tabs open,
// while watches are plentiful. The owner calls and is called back on the main thread, so which
// monitor hears which watch changes in call order without a queue or a lock. Two monitors on the
// same folder share its watch; the watch ends when the last of them moves on, stops or is released.
//
// Adding a watch can take the kernel long: a folder watched for its entries' changes has every
// entry the kernel holds in its cache marked, tens of milliseconds at a million entries. A pane
// adds it off the main thread (startMonitoringInBackground), so the watch's own count of users is
// kept under a lock, apart from the main thread's table of who hears which watch.
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Url.h"

namespace korvale {

class DirectoryMonitor : public QObject {
  Q_OBJECT
 public:
  explicit DirectoryMonitor(QObject* parent = nullptr);
  virtual ~DirectoryMonitor();

  // Main thread. Watches the folder at a file URL instead of whatever was watched before; a folder
  // that cannot be watched (missing, not a folder, no permission, no watches left) changes
  // nothing, silently.
  virtual void startMonitoring(const Url& url);
  // Main thread. The same, except that the watch is added on a worker thread and the watch before
  // ends at once (nothing is watched when the new folder cannot be). `inForce` then runs on that
  // worker, once the new watch is in force or the folder proved unwatchable: what lists the folder
  // waits for it, so that no change falls between the listing and the watch. Changes the kernel
  // reports from then on are delivered, also those it reports before the main thread has taken
  // the watch in. isMonitoring() says false until it has.
  void startMonitoringInBackground(const Url& url, std::function<void()> inForce);
  // Main thread. As startMonitoringInBackground, except that the watch is added (and `inForce` run)
  // by the function answered, which the caller runs once on a thread of its choosing; empty when
  // there is nothing to add. A listing starts it once it has opened the folder: while the kernel
  // adds the watch it holds the folder's own entry, and an opening meanwhile waits for it.
  std::function<void()> watchAdder(const Url& url, std::function<void()> inForce);
  // Main thread. Ends the current watch, if any; the owner's connections stay.
  virtual void stopMonitoring();

  // What changed since the last call: the raw names of the entries that were made, removed,
  // renamed (both names), written or changed in their attributes, in the order the kernel told,
  // each once; or the whole folder, when events were lost or the folder itself changed (its
  // rights, its own removal), and the names then say nothing. Main thread.
  struct Changes {
    std::vector<QByteArray> names;
    bool wholeFolder = false;
  };
  Changes takeChanges();

  bool isMonitoring() const { return watch_ >= 0; }

  // Runs on the worker right after the kernel added a watch in the background, before the watch is
  // counted as used; lets a test make a change or end a watch at that moment. Empty: none.
  static void setAddedInBackgroundHookForTesting(std::function<void()> hook);

 Q_SIGNALS:
  // On the main thread, once for each batch of events the kernel delivers for the folder. A
  // listener may destroy the monitor from inside it.
  void directoryChanged();

 private:
  friend class DirectoryWatchHub;
  void deliver();
  void noteEntry(const char* name);
  void noteWholeFolder();

  int watch_ = -1;  // the inotify watch of the folder, or -1
  // The background add this monitor waits for, or 0; an add whose ticket no longer matches (the
  // monitor moved on, stopped or was released) gives its watch back.
  quint64 adding_ = 0;
  Changes changes_;
  // A folder written into without pause (a copy of thousands of files) would grow the names
  // without end; past this many they stop saying more than "the whole folder".
  static constexpr size_t kMostNames = 1024;
  // Posted callbacks reach the monitor only while this lives.
  std::shared_ptr<DirectoryMonitor*> self_;
};

}  // namespace korvale
