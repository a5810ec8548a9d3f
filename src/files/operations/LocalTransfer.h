// Local copy and move of one item of a copy or move run: the new item is built beside the target
// under a temporary name and only then put in place, so a failed or cancelled copy leaves nothing
// under the final name and "Replace" never loses the existing item before the new one is complete.
// Worker thread; undo steps are registered on the main thread.
#pragma once

#include <QString>

#include "files/operations/CopyBatch.h"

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
  static void registerUndo(CopyBatch& batch, const Url& source, const Url& target);
};

}  // namespace korvale
