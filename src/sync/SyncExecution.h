// The execution of a sync plan on a job's worker: one entry after the other through the two sides'
// file systems (a row of file copies between two local folders on several threads at once).
// Copies and folders come first, in plan order (a folder before its contents); then the deletions,
// in reverse plan order, so that a folder's contents go before the folder, and a folder that still
// holds an item this run keeps is not deleted. Each replace and delete acts only on the item the
// scan saw (SyncFileSystem::upload, deleteItem): one changed since fails its entry alone.
#pragma once

#include <QSet>
#include <functional>
#include <vector>

#include "sync/SyncEntry.h"
#include "sync/SyncFileSystem.h"

namespace korvale {

class SyncExecution {
 public:
  // What the run tells its watcher; called on the worker.
  struct Observer {
    std::function<void(int index, const QString& name)> entryStarted;
    std::function<void(double fraction)> transferProgress;
    // The entry's outcome and the run's fraction done.
    std::function<void(int index, const SyncEntryStatus& status, double progress)> entryFinished;
  };

  // `entries`: the whole plan with its actions as they stand when the run starts.
  SyncExecution(SyncFileSystemPtr left, SyncFileSystemPtr right, std::vector<SyncEntry> entries);

  // The positions of the entries to run, in the order they run.
  const std::vector<int>& order() const { return order_; }

  // Runs to the end, or until `cancelled` answers true before an entry. Worker only.
  void run(const std::function<bool()>& cancelled, const Observer& observer);

  // Copies one file from a side to a place on the other: disk to disk when both are local; else
  // from a local source straight up, or through a "korvale-sync-" file in the private temporary
  // folder, which goes again whatever happens. The copy carries the source's modification time.
  // A link is copied only between two local folders.
  static std::optional<Error> transferFile(SyncFileSystem& source, const QString& sourceNativeID, bool sourceIsSymlink,
                                           qint64 sourceMtimeMs, SyncFileSystem& destination,
                                           const QString& destinationPath, const std::optional<SyncSeenItem>& replacing,
                                           const SyncFileSystem::Progress& progress);

 private:
  // Runs the entries at positions [begin, end) of the order, on several threads when there are
  // many; false when the run was cancelled. *finished counts the entries run so far.
  bool runEntries(size_t begin, size_t end, size_t* finished, const std::function<bool()>& cancelled,
                  const Observer& observer);
  std::optional<Error> perform(const SyncEntry& entry, const Observer& observer);
  std::optional<Error> remove(const SyncEntry& entry, bool onLeft);
  // Why a copy of the entry must not run: a link, or a path below one, where links are not copied.
  std::optional<Error> linkRefusal(const SyncEntry& entry) const;

  SyncFileSystemPtr left_, right_;
  std::vector<SyncEntry> entries_;
  std::vector<int> order_;
  const bool linksCopied_;  // both sides are local folders: a link is copied as a link
  // Folders, by their path on each side, that hold an item this run keeps there.
  QSet<QString> keptLeft_, keptRight_;
};

}  // namespace korvale
