// The writes that replace or delete a drive's item as a listing saw it (folder sync): each goes
// ahead only while the item is still so, and otherwise fails with CloudServices::kChangedSinceSeen,
// nothing written or removed. Where the drive checks a version itself, the write names it, so that
// nothing can come between the check and the write: OneDrive's If-Match with the eTag, Dropbox's
// "update" mode and parent_rev with the rev. Google Drive checks none: it is asked the item's name,
// folder, time, size and whether it is trashed (files.get) just before. So is Dropbox the item's
// path, since a file keeps its rev when it moves, and OneDrive a folder. A folder is deleted only
// while it holds nothing: what the listing saw in it was deleted on its own before.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudServices.h"

namespace korvale::CloudWriteGuard {

using SeenItem = CloudServices::SeenItem;
using Completion = std::function<void(std::optional<Error>)>;

// Whether the item is still as seen: nothing when it is, kChangedSinceSeen when it is gone,
// renamed, moved, trashed or of another version, another error when the drive could not tell.
// The completion runs once, on any thread.
void check(const SeenItem& item, Completion completion);

// Deletes the item while it is as seen, a folder while it holds nothing.
void remove(const SeenItem& item, Completion completion);

// Gives the file the local file's content while it is as seen (CloudFileTransfer's upload).
void replace(const QString& localPath, const SeenItem& item, std::function<void(double)> progress,
             std::function<void(CloudServices::UploadResult)> completion);

// Whether a write that named a version was refused because the item is no longer that version: a
// failed If-Match (412), an item gone (404), a Dropbox conflict of the "update" mode or a
// parent_rev that matches nothing (409 "path/conflict", "path_lookup/not_found",
// "path_write/conflict").
bool isVersionRefusal(const CloudResponse& response);

// The error of an item no longer as seen.
Error changed(CloudProvider provider, const QString& name);

}  // namespace korvale::CloudWriteGuard
