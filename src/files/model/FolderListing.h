// Lists folders into items: a local folder by reading and stat'ing its entries (in parts, on
// several cores, for a big one), a cloud folder through CloudServices. Callbacks run on the main
// thread; hidden entries are left out unless showHiddenFiles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class FolderListing {
 public:
  using ListCallback = std::function<void(FileItemList)>;

  // A name read from a local folder before its entry is stat'ed: the raw bytes (NUL-ended), their
  // length, and whether it is a folder (a link counts as what it leads to).
  struct ListedName {
    const char* raw;
    uint32_t length;
    bool isFolder;
  };
  // The first rows of a big local folder, handed over before the rest of its listing is built: the
  // names are read first (a small part of the time), `pick` says which of them come first in the
  // order the caller shows (their positions in `names`), those are built, and `deliver` gets them,
  // in the folder's own order, with the number of entries the folder lists. Both run on the
  // listing's thread, before the listing itself is delivered.
  struct ListingHead {
    size_t minimumEntries = 4096;
    std::function<std::vector<size_t>(const std::vector<ListedName>& names)> pick;
    std::function<void(FileItemList first, size_t total)> deliver;
    // How many cores `pick` takes for this many names (one when not set): the listing's other
    // threads stat the folder's entries meanwhile on the cores it leaves, the rest after it.
    std::function<int(size_t names)> pickCores;
  };

  // How a local folder's listing meets its watch, added at the same time on another thread: the
  // names are read meanwhile and trusted only if the folder did not change before the watch took
  // over; else they are read again. `opened` runs once the folder is open (or could not be), so
  // that the watch is added after that: the kernel holds the folder's own entry while it adds it.
  // `awaitWatch` returns once the watch is in force (it may block).
  struct WatchMeeting {
    std::function<void()> opened;
    std::function<void()> awaitWatch;
  };

  // Any folder, in the background. A folder that cannot be listed calls `failure`, then `success`
  // with no items: a cloud folder the drive refuses, a local folder whose reading failed (a share
  // whose server is gone, a disk error, the folder removed while it was read). A local folder that
  // is not there, is no folder or may not be read lists as empty, with no failure.
  // `watch`: a local folder read while its watch is being added on another thread (see WatchMeeting).
  static void loadChildren(const Url& folder, bool showHiddenFiles, std::function<void(const Error&)> failure,
                           ListCallback success, std::optional<ListingHead> head = std::nullopt,
                           std::optional<WatchMeeting> watch = std::nullopt);
  // A local folder, on the calling thread; `failure` and the completion run on the main thread.
  static void listLocalContents(const Url& folder, bool showHiddenFiles, ListCallback completion,
                                const std::optional<ListingHead>& head = std::nullopt,
                                std::function<void(const Error&)> failure = {},
                                const std::optional<WatchMeeting>& watch = std::nullopt);
  // Sets the item's children to its subfolders, sorted by name as people read them.
  static void listSubfolders(const FileItemPtr& item, bool showHiddenFiles, std::function<void()> completion);
  // As listSubfolders, in the background, once per folder; cloud folders show no subfolders.
  static void loadSubfolders(const FileItemPtr& item, bool showHiddenFiles, std::function<void()> completion);
};

}  // namespace korvale
