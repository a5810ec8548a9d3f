// The installed applications that open a kind of file, found the way the desktop's other programs
// find them: the desktop entries under "applications" of XDG_DATA_HOME and XDG_DATA_DIRS (an entry id
// in a more important folder hides the same id further down), and the user's and the system's
// mimeapps.list files for the default application and the added or removed associations.
#pragma once

#include <QMimeType>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/DesktopEntry.h"

namespace korvale {

class DesktopApplications {
 public:
  struct ForType {
    // What the desktop opens the file with; nothing when no installed application opens it.
    std::optional<DesktopEntry> defaultApplication;
    // The other applications that open it, without the default, in the order of their entry ids
    // compared as plain text (upper case before lower case).
    std::vector<DesktopEntry> others;
  };

  // For the file's MIME type as its name and contents give it.
  static ForType forFile(const QString& path);
  static ForType forMimeType(const QMimeType& type);

  // Every installed application entry, each id once (the most important folder's entry).
  static std::vector<DesktopEntry> installed();

  // The "applications" folders, most important first.
  static QStringList applicationFolders();
  // The mimeapps.list files that exist, most important first.
  static QStringList mimeappsListFiles();
};

}  // namespace korvale
