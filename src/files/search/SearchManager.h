// Runs the search of one browser pane: waits for a pause in typing, walks the pane's folder (or the
// home folder) with a MetadataQuery and hands the matches to its owner as FileItem records, batch by
// batch, as they are found. Also lists the pane's Recents. Each run carries a token; anything that
// arrives from an older run, or after cancel(), is dropped, so results never outlive their search.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "files/model/FileItem.h"
#include "files/search/SearchOptions.h"
#include "platform/Dispatch.h"
#include "platform/Url.h"

namespace korvale {

class MetadataQuery;

class SearchManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int debounceMs = 250;
  static constexpr int maxResults = 10'000;
  // Recents: what was used in the last 30 days.
  static constexpr qint64 recentsWindowSecs = 2'592'000;

  explicit SearchManager(QObject* parent = nullptr);
  ~SearchManager() override;

  // Starts a search after the typing pause; a newer call within the pause replaces it. No scope: the
  // home folder. filesOnly: folders are never results (a pane without a folder, as in Recents).
  void search(const QString& text, const SearchOptions& options, const std::optional<Url>& scope, bool filesOnly);
  // Runs the search at once, without the pause.
  void searchNow(const QString& text, const SearchOptions& options, const std::optional<Url>& scope, bool filesOnly);
  // Lists the files used in the last 30 days, newest first (the desktop's recently-used list).
  void loadRecents();
  // Ends whatever is pending or running; nothing more is delivered.
  void cancel();
  // Whether hidden files are found and listed (the owner follows the user's setting); read when a
  // search or Recents starts.
  void setIncludesHiddenFiles(bool include) { includesHiddenFiles_ = include; }
  bool includesHiddenFiles() const { return includesHiddenFiles_; }

  bool isDebouncing() const { return debounceTimer_.isActive(); }
  bool isRunning() const { return running_; }
  quint64 currentRun() const { return run_; }

  // Where the desktop keeps its recently-used list.
  static QString recentlyUsedPath();

 Q_SIGNALS:
  // A run begins (not sent when the expression does not compile).
  void started();
  // Matches of the current run, in the order found; several batches per run.
  void resultsGathered(const korvale::FileItemList& items);
  // The current run is over. `skippedFolders`: folders it could not read.
  void finished(int skippedFolders);
  // The text is not a valid expression: nothing is searched, the run is over with no results.
  void invalidExpression(const QString& message);

 private:
  void batchBuilt(quint64 run, FileItemList items);
  void walkFinished(quint64 run, int skippedFolders);
  void finishIfDone();

  QTimer debounceTimer_;
  std::function<void()> pendingStart_;
  QPointer<MetadataQuery> query_;
  SerialQueue itemBuilder_;
  quint64 run_ = 0;
  bool running_ = false;
  bool includesHiddenFiles_ = false;
  int buildsInFlight_ = 0;
  std::optional<int> skippedFolders_;  // set once the walk is over
};

}  // namespace korvale
