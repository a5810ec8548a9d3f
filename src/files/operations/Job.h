// Long work the user watches and may stop: a copy or move, Trash, an archive, a transfer, a checksum.
// The worker reports from any thread; watchers (a progress sheet, a callback adapter, a test) hear
// the job's signals on the main thread. A conflict question goes out as a reply object, so the one
// who answers may take its time (a dialog) while the worker waits.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "files/operations/ConflictItems.h"
#include "files/operations/OperationProgress.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

enum class ConflictResolution { replace, skip, keepBoth, cancelOperation };

struct ConflictAnswer {
  ConflictResolution resolution = ConflictResolution::skip;
  bool applyToAll = false;
};

// How a job ended. A job that failed for some items still lists those it did.
struct JobResult {
  std::vector<Url> processed;
  std::vector<Error> errors;
  bool cancelled = false;
  // Something the user should read although the job did its work (entries left out, ...).
  QString notice;

  bool succeeded() const { return !cancelled && errors.empty(); }
};

// One conflict question: the name already taken at the destination, and what is known of the two
// items. Answer it once, now or later, on the main thread; the first answer counts. A reply
// destroyed unanswered answers "skip", and a cancelled job stops waiting for its answer.
class JobConflictReply : public QObject {
  Q_OBJECT
 public:
  struct State;

  JobConflictReply(const QString& name, const ConflictItems& items, std::shared_ptr<State> state,
                   QObject* parent = nullptr);
  ~JobConflictReply() override;

  const QString& name() const { return name_; }
  // What the worker knows of the item it brings and of the one already there.
  const ConflictItems& items() const { return items_; }
  bool isAnswered() const;
  void answer(ConflictAnswer answer);

 private:
  QString name_;
  ConflictItems items_;
  std::shared_ptr<State> state_;
};

class Job;
// Workers hold their job strongly; the last holder may be any thread, the object goes on the main one.
using JobPtr = std::shared_ptr<Job>;

class Job : public QObject, public std::enable_shared_from_this<Job> {
  Q_OBJECT
 public:
  // Main thread. `title` names the work for a progress sheet ("Copying", "Compressing", ...);
  // `totalUnitCount` is what the progress object counts towards (items, entries, bytes).
  static JobPtr create(const QString& title, qint64 totalUnitCount = 0);
  ~Job() override;

  const QString& title() const { return title_; }

  // What the watchers were last told (main thread). A fraction below 0 means "not known".
  const QString& message() const { return shownMessage_; }
  double fraction() const { return shownFraction_; }
  bool isFinished() const { return finished_; }
  const JobResult& result() const { return result_; }

  // Any thread.
  bool isCancelled() const { return progress_->isCancelled(); }
  // The cancel flag and unit counts that a worker's inner loops read (FileCopier, ...).
  const OperationProgressPtr& progress() const { return progress_; }

  // Main thread, before the work starts: whether the work can stop early (a sheet shows Cancel).
  void setCancellable(bool cancellable) { cancellable_ = cancellable; }
  bool isCancellable() const { return cancellable_; }

  // Worker side, any thread. Every report reaches the watchers, in order: a worker with many small
  // steps reports every few of them, not each one. Made on the main thread, a report is heard at once.
  void setProgress(const QString& message, double fraction);
  void setMessage(const QString& message);
  void setFraction(double fraction);
  // Blocks the calling worker until the question is answered on the main thread, or the job is
  // cancelled (then: cancelOperation). Nobody listening answers "skip". Never call it on the main
  // thread while a watcher would answer later: there it gets only an answer given at once.
  ConflictAnswer askConflict(const QString& name, const ConflictItems& items = {});
  // Ends the job; only the first call counts. `cancelled` is set when the job was cancelled.
  void finish(JobResult result);

 public Q_SLOTS:
  // Main thread. Asks the work to stop; the job still finishes (cancelled) when the worker has.
  void cancel();

 Q_SIGNALS:
  // One per report: the part the report set (message first), then the whole state.
  void messageChanged(const QString& message);
  void fractionChanged(double fraction);
  void progressChanged(const QString& message, double fraction);
  void conflict(korvale::JobConflictReply* reply);
  void cancelRequested();
  void finished(const korvale::JobResult& result);

 private:
  Job(const QString& title, qint64 totalUnitCount);
  void report(const std::function<void()>& change, bool setsMessage, bool setsFraction);

  const QString title_;
  const OperationProgressPtr progress_;

  // Written by the worker, read by the report on the main thread.
  std::mutex mutex_;
  QString pendingMessage_;
  double pendingFraction_ = -1.0;
  bool finishQueued_ = false;

  // Main thread only.
  QString shownMessage_;
  double shownFraction_ = -1.0;
  bool finished_ = false;
  bool cancellable_ = true;
  JobResult result_;
};

}  // namespace korvale

Q_DECLARE_METATYPE(korvale::JobResult)
