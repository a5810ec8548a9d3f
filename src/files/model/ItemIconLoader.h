// Loads an item's icon once: the type is learnt off the main thread, the icon made on it and kept
// in the shared icon cache. A cloud item shows its downloaded copy's type, or the generic cloud
// icon (not cached, so that a later download can replace it).
#pragma once

#include <functional>

#include "files/model/FileItem.h"

namespace korvale {

class ItemIconLoader {
 public:
  // Sets item->cachedIcon, then calls the completion (main thread). An item with an icon, or
  // one whose icon is being loaded, is left alone and the completion not called.
  static void loadThumbnail(const FileItemPtr& item, std::function<void()> completion);
};

}  // namespace korvale
