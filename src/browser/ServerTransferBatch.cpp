#include "browser/ServerTransferBatch.h"

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "platform/Dispatch.h"

namespace korvale {

std::shared_ptr<ServerTransferBatch> ServerTransferBatch::make(DetailViewController& pane, bool move) {
  return std::shared_ptr<ServerTransferBatch>(new ServerTransferBatch(pane, move));
}

ServerTransferBatch::ServerTransferBatch(DetailViewController& pane, bool move) : pane_(&pane), move_(move) {}

void ServerTransferBatch::add(RemoteTransferEntry& entry, std::function<void()> ended) {
  ++running_;
  entry.onFinished = [batch = shared_from_this(), name = entry.fileName,
                      ended = std::move(ended)](const std::optional<QString>& failure) {
    if (ended) ended();
    batch->ended(name, failure);
  };
}

void ServerTransferBatch::seal() {
  sealed_ = true;
  tellWhenDone();
}

void ServerTransferBatch::ended(const QString& name, const std::optional<QString>& failure) {
  --running_;
  if (failure) failures_ << QStringLiteral("\u201C%1\u201D: %2").arg(name, *failure);
  tellWhenDone();
}

void ServerTransferBatch::tellWhenDone() {
  if (!sealed_ || running_ > 0 || failures_.isEmpty()) return;
  const QString text = FileCommands::copyOrMoveFailureText(move_, failures_.front(), failures_.size());
  failures_.clear();
  // After the queue's turn: its next transfer starts while the alert waits for the user.
  runOnMain([pane = pane_, text] {
    if (pane) pane->showError(text);
  });
}

}  // namespace korvale
