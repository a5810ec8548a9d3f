// The total content size of the selected entries, for the pane's status line: files count their
// size, folders every file beneath them at any depth (hidden ones included, links not followed).
// The sum runs as a Job on the background pool; a new selection cancels the one running, whose
// result is then never reported.
#pragma once

#include <QObject>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"

namespace korvale {

class SelectionSizeCalculator : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SelectionSizeCalculator() override;

  // Cancels the running sum and starts one for the entries.
  void start(const FileItemList& items);
  // Cancels the running sum; nothing is reported for it.
  void cancel();
  bool isRunning() const { return job_ != nullptr; }

  // The sum itself, on the calling thread; stops early (answering what it had) once the job is
  // cancelled. Cloud and server folders add nothing: they are not on this disk.
  static qint64 totalSize(const FileItemList& items, const Job* job = nullptr);
  // Whether totalSize is the entries' whole size: not when one is a folder of a server or a drive,
  // whose size its listing does not give.
  static bool isWholeSizeKnown(const FileItemList& items);

 Q_SIGNALS:
  // The sum of the last started selection, when it was not cancelled.
  void finished(qint64 totalBytes);

 private:
  JobPtr job_;
};

}  // namespace korvale
