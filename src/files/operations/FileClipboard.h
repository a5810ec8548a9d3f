// Files on the general clipboard: file URLs (text/uri-list, which other file managers read), and
// for a cut the same URLs under "com.Korvale.cut-item-urls" as well, so that a paste moves them.
// A later copy by any program replaces the whole clipboard, and with it the cut mark.
#pragma once

#include <QString>
#include <vector>

#include "platform/Url.h"

namespace korvale::FileClipboard {

inline const QString cutMarkerType = QStringLiteral("com.Korvale.cut-item-urls");
// Cloud items copied by a pane, one URL text a line: no other program can use them, and their
// account ids do not survive as URL hosts.
inline const QString cloudItemsType = QStringLiteral("com.Korvale.cloud-item-urls");

struct Contents {
  std::vector<Url> urls;       // local files only
  std::vector<Url> cloudUrls;  // cloud items (a pane's Copy puts them beside the files)
  bool cut = false;            // the marked URLs are exactly the ones on the clipboard
};

void write(const std::vector<Url>& urls, bool cut);
Contents read();

}  // namespace korvale::FileClipboard
