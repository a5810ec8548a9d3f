// One Space Lens analysis of a local folder: measured off the GUI thread, then sorted largest
// first, the 15 largest children kept by name and the rest folded into "Others". Its `job()` is the
// analysis as long work (progress with a message, cancel from any watcher, a result); the chart's
// data comes once through `finished`, on the main thread. A cancelled or deleted analysis reports
// nothing more, so a late result never lands on the pane's next item; its job still finishes,
// cancelled.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "files/operations/Job.h"
#include "platform/Url.h"

namespace korvale {

struct SpaceLensEntry {
  QString name;
  qint64 size = 0;
  QColor color;
  Url url;  // the child; empty for "Others"
  bool isOthers = false;
};

struct SpaceLensResult {
  bool listed = false;                  // false: the folder could not be listed
  std::vector<SpaceLensEntry> entries;  // at most 15 named, then "Others" when there is more
  qint64 totalSize = 0;                 // the content of every file beneath the folder, in bytes
};

namespace SpaceLens {

inline constexpr int maximumNamedEntries = 15;

// Sorts by size, largest first (equal sizes keep their order), keeps the first 15 and folds the
// rest into one "Others" entry in light grey when they add up to more than 0.
std::vector<SpaceLensEntry> group(std::vector<SpaceLensEntry> measured);

// The share shown in the legend: the whole part of size / total in per cent, in integers, so that
// 29 of 100 reads 29 and never 28.
qint64 sharePercent(qint64 size, qint64 total);

// The preview area's height for a chart of n entries ("Others" included).
int chartHeight(int entryCount);

// A slice colour: a random hue at saturation 0.6 and brightness 0.9.
QColor randomSliceColor();

// Whether a URL can be measured here: local folders only. Cloud and server folders are never
// measured as local paths of the same name.
bool isMeasurable(const Url& url);

// Synchronous: measure and group. Any thread.
SpaceLensResult analyze(const Url& folder, bool includeHidden, const std::atomic<bool>& cancelled, int threads = 0);

}  // namespace SpaceLens

class SpaceLensAnalysis : public QObject {
  Q_OBJECT
 public:
  SpaceLensAnalysis(const Url& folder, bool includeHidden, QObject* parent = nullptr);
  ~SpaceLensAnalysis() override;  // cancels: the walk stops within one folder entry

  // Main thread; once.
  void start();
  // Main thread. Nothing more is reported after this returns. The same as cancelling the job.
  void cancel();
  bool isCancelled() const;
  const Url& folder() const { return folder_; }
  const JobPtr& job() const { return job_; }

 Q_SIGNALS:
  void finished(const korvale::SpaceLensResult& result);

 private:
  struct Shared;
  Url folder_;
  bool includeHidden_;
  JobPtr job_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvale
