// "File already exists": the question a copy or move run asks the user about one name conflict,
// and the answer it gives the run's worker (which waits meanwhile). The pane and the sidebar ask it
// alike; they differ only in what they offer. Beside the name it shows the two items, the one
// already there and the incoming one, so that Replace is chosen knowing which is newer or larger.
#pragma once

#include <QString>
#include <optional>

#include "files/operations/Job.h"

class QWidget;

namespace korvale {

class ConflictQuestion {
 public:
  enum class Form {
    // Over the folder the user sees: the run can be stopped from here ("Cancel Operation").
    shownFolder,
    // Over a folder row the user dropped or pasted onto: "in this location", no Cancel Operation.
    folderRow,
  };

  // Asks modally over `window`. Keep Both, Skip or Replace with the "Apply to all" box's state;
  // Cancel Operation never applies to all; any other end of the question skips this item. The
  // question shows what `items` knows of the two: size, date, a picture's thumbnail.
  static ConflictAnswer ask(const QString& name, Form form, QWidget* window, const ConflictItems& items = {});
  // For a batch of queued transfers, which decide per file before anything runs: nullopt to leave
  // the item, else whether to replace it (false: keep both). "Apply to all" answers the rest of the
  // batch through `forAll`; Cancel Operation leaves this item and every later one.
  static std::optional<bool> replaceOrKeepBoth(const QString& name, std::optional<ConflictAnswer>& forAll,
                                               QWidget* window, const ConflictItems& items = {});

  // Answers every conflict of the job with the question over the anchor's window. Once the anchor
  // is gone nobody is asked: the item is skipped.
  static void answerConflicts(const JobPtr& job, Form form, QWidget* anchor);
};

}  // namespace korvale
