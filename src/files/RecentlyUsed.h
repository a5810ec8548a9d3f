// Recently used files: the desktop's shared list, $XDG_DATA_HOME/recently-used.xbel, which other
// programs keep up to date.
#pragma once

#include <QString>

#include "files/FileItem.h"

namespace korvale::RecentlyUsed {

// Where the list lives for this user.
QString listPath();

// The local files of the list at `path` that still exist, newest use first, each once; hidden
// files only with showHiddenFiles. Any thread.
FileItemList read(const QString& path, bool showHiddenFiles);

}  // namespace korvale::RecentlyUsed
