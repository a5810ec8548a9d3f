// The file that keeps the transfer list across launches: "transfer_tasks.json" in Korvale's
// application data folder, one JSON array of task records, rewritten whole and atomically. Older
// versions kept the same array under the setting "com.korvale.transfer_tasks"; it is moved into the
// file once. A file that cannot be read whole is never overwritten: it is kept aside as
// "transfer_tasks.json.corrupt-<time>" (with the records that could not be read), and the records
// that could be read go on. A file that is there but cannot be read (no permission, an I/O error)
// is not damaged: it is left as it is, and no save replaces it until a later load reads it.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "transfers/TransferTask.h"

namespace korvale {

class TransferTaskStore {
 public:
  static QString filePath();
  static constexpr auto kLegacyDefaultsKey = "com.korvale.transfer_tasks";

  struct Loaded {
    std::vector<TransferTask> tasks;
    QString keptAsidePath;        // set when the file could not be read whole
    bool leftUnreadable = false;  // the file could not be read at all; saves write nothing
  };
  // Reads the file as the last save left it (a save still being written is waited for).
  static Loaded load();
  // false when the list could not be written, or was left unreadable at the last load (nothing is
  // reported beyond that).
  static bool save(const std::vector<TransferTask>& tasks);
  // The same on a worker thread: the list is taken at once and written there, synced as save()
  // writes it, so that the caller never waits for the disk (a sync waits for whatever else the
  // disk is writing: after a large download, hundreds of ms). Lists are written in the order they
  // are handed over; one that still waits for its turn is dropped for a newer one. `written`, when
  // given, runs on the main thread once this list, or a newer one, has been written or has failed.
  static void saveInBackground(const std::vector<TransferTask>& tasks, std::function<void()> written = {});
  // Blocks until every list handed over so far has been written.
  static void waitForSaves();
};

}  // namespace korvale
