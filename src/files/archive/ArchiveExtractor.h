// Extracts one archive on the calling (background) thread into a new folder named after it. The
// tool writes into a hidden staging folder of ours in the destination (same file system: nothing
// is copied afterwards, and an archive that fits the destination never fails for want of room in
// the home), so that a run stopped half-way never leaves an entry cut short under its final name.
// A tar-family archive's staging folder becomes the new folder once tar has ended; a ZIP's entries
// are moved from it into the new folder behind the path-escape check of ArchiveEntryRelocator. The
// run reports to its job and ends it.
#pragma once

#include <QString>
#include <optional>

#include "files/operations/Job.h"
#include "platform/Url.h"

namespace korvale {

class ArchiveExtractor {
 public:
  // The folder a tar-family archive extracts into, before a free name is chosen beside it.
  static Url tarFolder(const Url& archive, const Url& destination);
  // `named`: the folder's own name; `chosen`: the free name picked for it when the run was asked for.
  static void runTar(const JobPtr& job, const Url& archive, const Url& named, const Url& chosen);
  static void runUnzip(const JobPtr& job, const Url& archive, const Url& destination,
                       const std::optional<QString>& password);
};

}  // namespace korvale
