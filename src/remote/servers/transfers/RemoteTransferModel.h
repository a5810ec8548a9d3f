// What the transfer status window shows: a copy of the queue's entries, replaced whole whenever
// the queue says its list or a progress changed. Main thread.
#pragma once

#include <QList>
#include <QObject>

#include "files/seams/RemoteTransferEntry.h"

namespace korvale {

class RemoteTransferQueue;

class RemoteTransferModel : public QObject {
  Q_OBJECT
 public:
  explicit RemoteTransferModel(RemoteTransferQueue& queue, QObject* parent = nullptr);

  const QList<RemoteTransferEntry>& entries() const { return entries_; }
  // Whether an entry has completed; failed ones do not count.
  bool hasCompletedEntries() const;
  void reloadFromQueue();

 Q_SIGNALS:
  // The list was replaced; `listChanged` is false when only progress moved.
  void entriesChanged(bool listChanged);

 private:
  RemoteTransferQueue& queue_;
  QList<RemoteTransferEntry> entries_;
};

}  // namespace korvale
