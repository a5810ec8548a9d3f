// Korvale's own file search: there is no system metadata index to ask, so a query walks its scope
// on a few worker threads, tests each entry with the caller's predicate and streams the matches to
// the main thread in batches. The walk stays on the scope's file system (so it never wanders into
// /proc, /sys or a network mount below the scope), follows no symbolic link, visits a folder only
// once (bind mounts can loop), skips folders it cannot read and stops as soon as it is cancelled.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace korvale {

// One entry met by the walk, as the predicate sees it (on a worker thread).
class MetadataCandidate {
 public:
  MetadataCandidate(int folderFd, const QByteArray& folderPath, std::string_view name, unsigned char type);

  // The name's native bytes (not necessarily UTF-8).
  std::string_view name() const { return name_; }
  // The native path of the entry.
  QByteArray path() const;
  bool isDirectory() const;
  bool isRegularFile() const;
  // The entry's own status (a link's, never its target's); null when it vanished.
  const struct stat* status() const;
  // Up to `limit` bytes of a regular file's start, opened beside the walk without following a link;
  // nullopt when it cannot be read.
  std::optional<QByteArray> readContents(qint64 limit) const;

 private:
  int folderFd_;
  const QByteArray& folderPath_;
  std::string_view name_;
  unsigned char type_;
  mutable bool statDone_ = false;
  mutable bool statOk_ = false;
  mutable struct stat status_ {};
};

class MetadataQuery : public QObject {
  Q_OBJECT
 public:
  // Called on the worker threads, several at once: it must only read shared state.
  using Predicate = std::function<bool(const MetadataCandidate&)>;

  struct Request {
    QString scope;               // the folder searched
    bool recursive = true;       // false: only the scope's own entries
    bool includeHidden = false;  // dot-names, and whatever lies inside dot-folders
    int maxResults = 10000;      // the walk stops after this many matches
    int threads = 0;             // 0: a few, by the machine's cores
    Predicate matches;
  };

  explicit MetadataQuery(QObject* parent = nullptr);
  ~MetadataQuery() override;  // cancels and waits for the workers

  // Starts the walk. A query runs once; start a new query for a new search.
  void start(Request request);
  // Stops the walk: no signal is sent after this returns.
  void cancel();
  bool isRunning() const;
  bool isCancelled() const;

 Q_SIGNALS:
  // Native paths of matches, in the order the walk met them; on the main thread.
  void gathered(const QList<QByteArray>& paths);
  // The walk is over (not sent after cancel). `skippedFolders`: folders that could not be read.
  void finished(int skippedFolders, bool reachedLimit);

 private:
  struct Walk;
  void deliver();

  std::shared_ptr<Walk> walk_;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace korvale
