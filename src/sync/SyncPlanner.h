// Planning of a sync: the file system of each endpoint, the check that the two endpoints are two
// separate folders, and the plan made from the two scans, one entry per path in path order.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "platform/Error.h"
#include "sync/FolderSyncProfile.h"
#include "sync/SyncEntry.h"
#include "sync/SyncFileSystem.h"

namespace korvale {

namespace SyncPlanner {

// The file system of an endpoint: a local folder as it is; a server folder through the saved
// connection's provider ("not connected" when there is none, or when the folder lies below the
// login's own folder, which only the connected server tells); a cloud folder when its account is
// the drive's signed-in account and holds a token ("not authenticated" otherwise). Main thread.
std::variant<SyncFileSystemPtr, Error> makeFileSystem(const SyncEndpoint& endpoint);

// The same folder on both sides, or one inside the other: a sync between them would copy a tree
// into itself, and a mirror would delete one side's files through the other.
std::optional<Error> checkSeparate(const SyncEndpoint& left, const SyncEndpoint& right);

// A mirror whose source scans as empty while its destination holds items: an unmounted disk looks
// like that, and the mirror would delete the whole other side. Refused with a clear error.
std::optional<Error> checkMirrorSource(const SyncScan& left, const SyncScan& right, const FolderSyncProfile& profile);

// What to do with one path. Both sides: two folders are in step; a folder against a file is a
// conflict (a folder is never replaced by a file); two files less than 2 seconds apart are in step
// when their sizes agree and a conflict otherwise; further apart, the later one wins, except that
// a mirror only ever writes to its destination. One side only: copied to the other, or deleted
// by the mirror whose destination it is.
SyncAction decideAction(const SyncFSEntry* left, const SyncFSEntry* right, SyncMode mode);

// The plan of two scans: the union of their paths (names that differ only in Unicode composition
// pair up) in code-point order of the composed texts, filtered by the rules, each with its action.
// Items a scan could not use come as entries that fail. Pure; any thread.
//
// `linksCopied`: both sides are local folders, between which a link is copied as a link. Elsewhere
// a link (a symbolic link, a Drive shortcut, a folder another user shares) is never the source or
// the destination of a copy, nor is anything at a path below it: its entry stays a skip with a
// note saying why, unless a mirror removes the link itself. A drive's own documents (Google Docs,
// Sheets, Slides) take no part, nor does an item of the same path on the other side; their number
// goes to `documentsLeftOut` when given.
std::vector<SyncEntry> plan(const SyncScan& left, const SyncScan& right, SyncMode mode, const SyncRules& rules,
                            bool linksCopied = false, int* documentsLeftOut = nullptr);

}  // namespace SyncPlanner

}  // namespace korvale
