// The server transfers of one paste, drop or command of a pane. The queue runs them one by one in
// the background, and its Transfer Status window keeps each one's row; but the user looks at the
// window they pasted in, so that pane tells what failed and why once the batch's last transfer has
// ended, as a local copy run tells its failures: one alert for the whole batch, never one a file.
// Main thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "files/seams/RemoteTransferEntry.h"

namespace korvale {

class DetailViewController;

class ServerTransferBatch : public std::enable_shared_from_this<ServerTransferBatch> {
 public:
  // `move`: the batch moves its files (a Cut pasted), and its failures say so.
  static std::shared_ptr<ServerTransferBatch> make(DetailViewController& pane, bool move = false);

  // Counts the entry in the batch, before it is queued: its end runs `ended` (the pane lists its
  // destination again), then tells the batch.
  void add(RemoteTransferEntry& entry, std::function<void()> ended = {});
  // Every transfer of the batch is queued: once they have all ended, its failures may be told. A
  // batch is told once; transfers that start later (a folder's files, queued once its folders are
  // made) are added before this.
  void seal();

 private:
  ServerTransferBatch(DetailViewController& pane, bool move);
  void ended(const QString& name, const std::optional<QString>& failure);
  void tellWhenDone();

  QPointer<DetailViewController> pane_;
  bool move_ = false;
  int running_ = 0;
  bool sealed_ = false;
  QStringList failures_;  // "“name”: why", in the order they ended
};

}  // namespace korvale
