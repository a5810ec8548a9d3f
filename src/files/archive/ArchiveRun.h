// How a compression or extraction run reports to the job that the caller watches: its progress
// from the run's background thread, then exactly one end (the archive or folder to select, an
// error, or a cancel).
#pragma once

#include <QString>
#include <functional>

#include "files/operations/Job.h"
#include "platform/Url.h"

namespace korvale {

class ArchiveRun {
 public:
  // A new job; `cancellable`: the run stops early when it is cancelled.
  static JobPtr startJob(const QString& title, bool cancellable);
  // A progress report for runs that count entries themselves: at most one waits on the main
  // thread at a time, and it shows the latest value when it runs.
  static std::function<void(qint64)> coalescedProgress(const JobPtr& job, std::function<void(Job&, qint64)> show);
  static void finishSuccessfully(const JobPtr& job, const Url& selected, const QString& notice);
  static void fail(const JobPtr& job, const QString& message, int code = 0);
  static void finishCancelled(const JobPtr& job);
};

}  // namespace korvale
