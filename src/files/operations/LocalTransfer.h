// Local copy and move of one item of a copy or move run: the new item is built beside the target
// under a temporary name and only then put in place, so a failed or cancelled copy leaves nothing
// under the final name. "Replace" moves the existing item to the Trash only once the new one is
// complete, and the run's undo takes it back out. Worker thread; undo steps are registered on the
// main thread.
#pragma once

#include <QString>
#include <optional>

#include "files/operations/CopyBatch.h"
#include "platform/Trash.h"

namespace korvale {

class LocalTransfer {
 public:
  struct Outcome {
    bool done = false;
    QString speedSuffix;  // " — 2.5 MB/s" after a long enough item
  };

  // Errors go into batch.errors, the placed item into batch.processedURLs.
  static Outcome perform(CopyBatch& batch, const Url& source, const Url& target, bool replaceExisting);

 private:
  // `replaced`: the item the copy or move replaced, now in the Trash.
  static void registerUndo(CopyBatch& batch, const Url& source, const Url& target,
                           const std::optional<Trash::Entry>& replaced);
};

}  // namespace korvale
