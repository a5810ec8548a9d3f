#include "remote/servers/transfers/RemoteTransferModel.h"

#include <algorithm>

#include "remote/servers/transfers/RemoteTransferQueue.h"

namespace korvale {

RemoteTransferModel::RemoteTransferModel(RemoteTransferQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue), entries_(queue.entries()) {
  connect(&queue, &RemoteTransferQueue::queueChanged, this, [this] {
    reloadFromQueue();
    Q_EMIT entriesChanged(true);
  });
  connect(&queue, &RemoteTransferQueue::progressUpdated, this, [this] {
    reloadFromQueue();
    Q_EMIT entriesChanged(false);
  });
}

bool RemoteTransferModel::hasCompletedEntries() const {
  return std::any_of(entries_.cbegin(), entries_.cend(),
                     [](const RemoteTransferEntry& e) { return e.status == RemoteTransferEntry::Status::completed; });
}

void RemoteTransferModel::reloadFromQueue() {
  entries_ = queue_.entries();
}

}  // namespace korvale

#include "moc_RemoteTransferModel.cpp"
