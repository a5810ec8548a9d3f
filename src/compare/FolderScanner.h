// Lists one side of a folder comparison: every entry below a folder that is not hidden, with its
// size, modification time and folder flag as the entry itself reports them (symbolic links are
// entries, never followed, so a link cycle is just one more entry). Works on the file system's own
// bytes so that names which are not UTF-8 keep their identity. Any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace korvale {

class FolderScanner {
 public:
  // One entry. Its relative path ("/" between components, no leading "/") lies in one of the
  // result's path blocks: a tree of 100,000 files is a few dozen blocks instead of 100,000 small
  // strings.
  struct Item {
    qint64 size = 0;        // 0 for a folder
    qint64 modifiedNs = 0;  // nanoseconds since 1970; kUnknownTime when it could not be read
    quint32 pathBlock = 0;
    quint32 pathOffset = 0;
    quint32 pathLength = 0;
    bool isDirectory = false;
  };
  static constexpr qint64 kUnknownTime = std::numeric_limits<qint64>::min();

  struct Result {
    // errno when the folder itself could not be opened, or ENOENT when it was removed or replaced
    // during the scan; the list is then empty.
    int error = 0;
    std::vector<Item> items;  // sorted by relative path, byte by byte
    std::vector<QByteArray> pathBlocks;
    bool cancelled = false;

    QByteArrayView path(const Item& item) const {
      return QByteArrayView(pathBlocks[item.pathBlock]).sliced(item.pathOffset, item.pathLength);
    }
  };

  // Folders below the top level are entered only with includeSubfolders. Folders inside that
  // cannot be read are passed over (the folder itself is still an entry). `shouldStop`, when set,
  // is asked before each folder is read, from any of the reading threads; once it says yes the
  // scan ends with `cancelled`. Subfolders are read by up to `readers` threads at once (the
  // calling one and helpers from the background pool); 0 picks the number.
  static Result scan(const QByteArray& folder, bool includeSubfolders, const std::function<bool()>& shouldStop = {},
                     int readers = 0);
  // Two folders read at once, each result as scan() gives it, by one set of readers (0 picks twice
  // scan()'s number): whichever side is left to read has all of them. With a set for each side,
  // the side that ended first left its readers idle, or, with more readers than cores, took more
  // than its share of them while the other waited.
  static std::array<Result, 2> scanTogether(const QByteArray (&folders)[2], bool includeSubfolders,
                                            const std::function<bool()>& shouldStop = {}, int readers = 0);

 private:
  // One walk over one or two folders (`sides`); a result for each, the second empty for one.
  static std::array<Result, 2> scanSides(const QByteArray* folders, int sides, bool includeSubfolders,
                                         const std::function<bool()>& shouldStop, int readers);
};

}  // namespace korvale
