// Measures how the content of a local folder is shared among its children: the sum of the files'
// sizes beneath each child, as the status line, the Size column and Quick Look count a file (a
// sparse file its whole length, every name of a hard-linked file, a symbolic link its own length,
// folders nothing of their own), so that one folder reads one size everywhere. The walk stays on
// the folder's file system and follows no symbolic link, so a link to / or a network mount inside
// the folder is never entered. Several threads walk the tree at once; the caller's flag stops them
// within one folder entry.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <vector>

namespace korvale {

class SpaceLensScanner {
 public:
  struct Child {
    QString name;     // as listed
    QByteArray path;  // native path
    bool isDirectory = false;
    qint64 size = 0;  // bytes of content beneath and including it
  };

  struct Measurement {
    bool listed = false;          // false: the folder itself could not be opened or listed
    std::vector<Child> children;  // in listing order, hidden ones left out unless asked for
    qint64 totalSize = 0;         // the sum of the children's sizes
  };

  // Blocks the calling thread; `threads` 0 picks one per core. Hidden entries (names starting
  // with ".") are skipped at every depth unless includeHidden. A cancelled walk answers what it
  // had measured so far; callers drop it.
  static Measurement measure(const QString& folderPath, bool includeHidden, const std::atomic<bool>& cancelled,
                             int threads = 0);
};

}  // namespace korvale
