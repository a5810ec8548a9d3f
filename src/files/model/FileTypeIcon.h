// The generic icon of a local file by its type, from the icon theme. Learning the type reads the
// disk and may run on any thread; QIcon is a GUI-thread object and is made on the main thread.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace korvale {

class FileTypeIcon {
 public:
  // Theme icon names for the file at `path`, best first. Any thread.
  static QStringList themeNames(const QString& path);
  // The first name the theme has, else a generic document icon. Main thread.
  static QIcon make(const QStringList& themeNames);
  // Both in one go, for callers already on the main thread.
  static QIcon forLocalFile(const QString& path) { return make(themeNames(path)); }
};

}  // namespace korvale
