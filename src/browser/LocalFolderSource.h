// The listing of a folder of the disk, read on a background thread (a big one in parts, with its
// first rows early), and its watcher: what changes in the folder listed is announced by
// changed() and taken with takeChanges(). The watch comes first: a change made while the folder
// is read is then in the listing or told by the watch. Adding a watch takes the kernel long in a
// big folder, so a listing adds it on a worker and starts the listing there right after.
#pragma once

#include "browser/FolderSource.h"
#include "files/model/DirectoryMonitor.h"

namespace korvale {

class LocalFolderSource : public FolderSource {
  Q_OBJECT
 public:
  explicit LocalFolderSource(QObject* parent = nullptr);

  void list(Request request) override;
  void forget() override;
  // The folder as it is on disk (the Trash's files/ named "Trash"); one gone since, as a folder
  // that cannot be read.
  FileItemPtr recordOf(const Url& place) const override;

  // Watches the folder (in place of the one watched before), at once: for a folder not listed.
  void watch(const Url& folder);
  void stopWatching();
  bool isWatching() const { return monitor_.isMonitoring(); }
  DirectoryMonitor::Changes takeChanges() { return monitor_.takeChanges(); }

 Q_SIGNALS:
  // A big folder's first rows (the first in the order asked for), with the number of its entries.
  void firstRowsListed(korvale::FileItemList first, size_t total);
  // The folder watched has changed on disk.
  void changed();

 private:
  quint64 generation_ = 0;
  DirectoryMonitor monitor_;
};

}  // namespace korvale
