// The content comparison of a plan ("Use checksum comparison (SHA-256, slower but exact)"): two
// files of the same size are read whole on both sides and compared by their SHA-256 digests, so
// that the plan follows what they hold rather than their dates. Dates lie: a copy that did not
// keep its time looks newer, and an edit that kept size and time looks unchanged.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "sync/FolderSyncProfile.h"
#include "sync/SyncEntry.h"
#include "sync/SyncFileSystem.h"

namespace korvale::SyncContentComparison {

// Decides anew each entry whose two sides are files (not links) of equal size: equal contents take
// no part (skip); contents that differ while the dates agree are a conflict, or the mirror's copy
// from its source; contents that differ with dates apart keep the copy the dates chose. A file that
// cannot be read keeps its planned action. A local side is read in place, any other through a
// temporary download. Stops, leaving the rest as planned, once `cancelled` answers true. Reports
// paths as it reads them to `progress`, from the calling thread only. Any thread but the main one.
void apply(std::vector<SyncEntry>& entries, SyncMode mode, SyncFileSystem& left, SyncFileSystem& right,
           const std::function<bool()>& cancelled, const std::function<void(const QString&)>& progress);

}  // namespace korvale::SyncContentComparison
