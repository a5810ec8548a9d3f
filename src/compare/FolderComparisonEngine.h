// Compares two local folders by name, size and modification date: every relative path found on
// either side gets one status, and single items are copied across or moved to the Trash, after
// which the folders are compared again. State changes on the main thread only and is announced by
// the change signals; the panel and its rows follow them.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compare/ComparisonEntry.h"
#include "compare/FolderScanner.h"
#include "files/operations/Job.h"
#include "platform/Error.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

class FolderComparisonEngine : public QObject {
  Q_OBJECT
 public:
  // Below this difference two modification dates count as equal (file systems that keep dates in
  // two-second steps would otherwise make every file different).
  static constexpr qint64 kDateToleranceNs = 2'000'000'000LL;

  explicit FolderComparisonEngine(QObject* parent = nullptr);
  ~FolderComparisonEngine() override;

  const std::optional<Url>& leftURL() const { return leftURL_; }
  const std::optional<Url>& rightURL() const { return rightURL_; }
  // Another folder makes the shown result meaningless: the list is emptied, a running comparison
  // is dropped and the phase returns to idle, so no row can act on a folder it was not made from.
  void setLeftURL(const std::optional<Url>& url);
  void setRightURL(const std::optional<Url>& url);

  const std::vector<ComparisonEntry>& entries() const { return entries_; }
  const ComparisonPhase& phase() const { return phase_; }
  bool includeSubfolders() const { return includeSubfolders_; }
  void setIncludeSubfolders(bool include);
  ComparisonFilter filter() const { return filter_; }
  void setFilter(ComparisonFilter filter);
  bool isCancelled() const { return isCancelled_; }

  // Starts comparing the two folders and returns at once; nothing happens while one is missing.
  // Only the latest comparison publishes its result.
  void compare();
  // Stops listening to the running comparison: phase idle, the list as it is.
  void cancel();

  std::vector<ComparisonEntry> filteredEntries() const;
  ComparisonStatusCounts statusCounts() const;

  // Copy the entry's item to the other side (what is there goes to the Trash once the copy is
  // complete) or move one side's item to the Trash; then compare again. Only entries of the shown
  // result are acted on. A failure is announced by actionFailed and leaves the items as they were.
  // Each answers the action's job (of one item, ending with its error), or none for an entry
  // refused. With an undo manager, one undo takes each action back: the copy goes to the Trash and
  // what it replaced, or what was trashed, comes back.
  JobPtr copyToRight(const ComparisonEntry& entry);
  JobPtr copyToLeft(const ComparisonEntry& entry);
  JobPtr moveToTrash(const ComparisonEntry& entry, ComparisonSide side);
  void setUndoManager(UndoManager* manager) { undoManager_ = manager; }
  // Copies and moves to the Trash still under way.
  int actionsInProgress() const { return actionsInProgress_; }

  // The comparison of two already scanned sides; exposed for the benchmark.
  struct Side {
    Url folder;
    FolderScanner::Result scanned;  // items sorted by relative path
  };
  // Two folders are compared by what they hold, never by their dates: the entries below them when
  // the sides were scanned with their subfolders, else a scan of the two folders' trees.
  static std::vector<ComparisonEntry> merge(Side left, Side right, bool withSubfolders = true,
                                            const std::function<bool()>& shouldStop = {});

 Q_SIGNALS:
  void leftURLChanged();
  void rightURLChanged();
  void entriesChanged();
  void phaseChanged();
  void includeSubfoldersChanged();
  void filterChanged();
  void actionFailed(const QString& message);
  // A copy or a move to the Trash has ended, well or not (before the comparison it starts).
  void actionFinished();

 private:
  struct Run;
  void setFolder(std::optional<Url>* slot, const std::optional<Url>& url, void (FolderComparisonEngine::*changed)());
  void setPhase(const ComparisonPhase& phase);
  void setEntries(std::vector<ComparisonEntry> entries);
  void dropRunningComparison();
  bool isShown(const ComparisonEntry& entry) const;
  JobPtr copyAcross(const ComparisonEntry& entry, ComparisonSide from);
  // A row's action as a job of one item, ended by finishAction.
  JobPtr startAction(const QString& title);
  static void finishAction(QPointer<FolderComparisonEngine> self, const JobPtr& job,
                           const std::optional<Error>& failure);
  // Registers the undo of a finished action: `made` (a copy, or nothing) goes to the Trash, then
  // `trashed` (what the action put there) returns to `place`.
  void registerUndo(const QString& actionName, const QByteArray& made, const std::optional<Trash::Entry>& trashed,
                    const QByteArray& place);

  std::optional<Url> leftURL_;
  std::optional<Url> rightURL_;
  std::vector<ComparisonEntry> entries_;
  ComparisonPhase phase_;
  bool includeSubfolders_ = false;
  ComparisonFilter filter_ = ComparisonFilter::all;
  bool isCancelled_ = false;
  std::shared_ptr<Run> run_;  // the comparison whose result may still be published
  int actionsInProgress_ = 0;
  QPointer<UndoManager> undoManager_;
};

}  // namespace korvale
