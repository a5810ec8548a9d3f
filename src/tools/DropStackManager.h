// The Drop Stack: one shelf of file references for the whole process, shared by every window and
// tab, kept in memory only. Putting an item on the shelf copies or moves nothing. Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Url.h"

namespace korvale {

class DropStackManager : public QObject {
  Q_OBJECT
 public:
  static DropStackManager& shared();
  // Tests: a fresh, empty shelf.
  static void resetSharedForTesting();

  const std::vector<Url>& items() const { return items_; }

  // Appends each local file URL not on the shelf yet, in the given order; other URLs (servers,
  // cloud drives, web pages) are left out.
  void add(const std::vector<Url>& urls);
  void setItems(std::vector<Url> urls);
  void clear() { setItems({}); }
  void removeAt(std::vector<int> positions);
  void removeAll(const Url& url);
  // Entries that were renamed or moved follow to their new location.
  void replace(const std::vector<std::pair<Url, Url>>& oldAndNew);

  // Sum of the entries' own sizes; a folder counts its own entry, not its contents, and an entry
  // that cannot be read counts 0. Asks the file system anew at each call.
  qint64 totalSize() const;
  // The entries' paths, one per line, as plain text on the clipboard.
  void copyPaths() const;
  // The entries as files on the clipboard, for a paste in any file manager.
  void copyFiles() const;

  // The result of an archive run: an empty message means success.
  struct CompressOutcome {
    QString archivePath;
    QString failureMessage;  // "Compression Failed" alert's informative text
  };
  // Zips the given entries into the archive path, off the GUI thread; the completion runs on the
  // main thread. The entries are checked first: a missing one fails the run and is named. zip
  // writes a temporary archive beside the target, which replaces the target only when complete, so
  // an existing archive is never added to and a failed run leaves it as it was.
  static void compressTo(const std::vector<Url>& entries, const QString& archivePath,
                         std::function<void(const CompressOutcome&)> completion);

 Q_SIGNALS:
  void itemsChanged();

 private:
  explicit DropStackManager(QObject* parent = nullptr);
  std::vector<Url> items_;
};

}  // namespace korvale
