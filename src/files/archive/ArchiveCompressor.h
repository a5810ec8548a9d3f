// Writes one archive of local items on the calling (background) thread: the items are staged by
// hard links in a private folder, which the tool (or libarchive, for a password ZIP) then archives
// as ".". The run reports to its job and ends it.
#pragma once

#include <vector>

#include "files/archive/ArchiveManager.h"
#include "files/operations/Job.h"
#include "platform/Url.h"

namespace korvale {

class ArchiveCompressor {
 public:
  static void run(const JobPtr& job, const std::vector<Url>& items, const Url& archiveURL,
                  const ArchiveManager::Format& format);
};

}  // namespace korvale
