// The user's pinned folders ("Quick Access"): one list of folder paths kept in the user defaults
// and shared by every window's sidebar and by the panes' Pin command. Every change goes through
// here, is stored in full before anyone hears of it, and is announced by pathsChanged so that all
// open sidebars show it at once.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace korvale {

class QuickAccessStore : public QObject {
  Q_OBJECT
 public:
  // The one store of the process.
  static QuickAccessStore& shared();

  // The pinned paths in sidebar order. The first call of a new user seeds the defaults (and the
  // folders an older version kept under "PinnedFolders") and stores them; later calls only read.
  // A stored value that is not a list of strings reads as the default list.
  QStringList paths();

  // The seed of a new user: the XDG Desktop, Documents, Downloads, Videos, Music and Pictures
  // folders, computed afresh on each call. A folder that XDG points at the home folder itself
  // (the user has not set it up) is left out.
  static QStringList defaultPaths();

  // Appends the path unless exactly that text is already pinned; answers whether it was added.
  // The path is taken as given: a trailing slash or a link is a different entry.
  bool pin(const QString& path);
  // Removes every entry equal to the path; answers whether one was removed.
  bool unpin(const QString& path);
  // Moves the entry `path` so that it stands before `beforePath` (at the end when that is empty or
  // not pinned); answers whether the order changed.
  bool move(const QString& path, const QString& beforePath);
  // Replaces the whole list.
  void setPaths(const QStringList& paths);

 Q_SIGNALS:
  // The stored list changed (it is already stored when this is sent).
  void pathsChanged(const QStringList& paths);

 private:
  QuickAccessStore() = default;
  void store(const QStringList& paths);
};

}  // namespace korvale
