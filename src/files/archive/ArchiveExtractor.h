// Extracts one archive on the calling (background) thread into a new folder named after it:
// tar-family archives straight into that folder; ZIP archives into a hidden staging folder of ours
// in the destination first (same file system: the entries are then renamed, never copied, and a ZIP
// that fits the destination never fails for want of room in the home), from which each entry is
// moved into the new folder behind the path-escape check of ArchiveEntryRelocator. The run reports
// to its job and ends it.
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
