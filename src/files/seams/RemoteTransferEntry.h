// One file of the server transfer queue: downloaded from a server, uploaded to one, or copied from
// one server to another. The caller (a pane, the sidebar) builds the whole entry, its destination
// complete, and hands it to RemoteServices::enqueueTransfer; the queue then changes only its status
// and progress. Folders are never queued: the caller queues their files.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

struct RemoteTransferEntry {
  enum class Direction { remoteToRemote, remoteToLocal, localToRemote };
  enum class Status { pending, downloading, uploading, completed, failed };

  QUuid id = QUuid::createUuid();
  Direction direction = Direction::remoteToLocal;
  // The file's name, shown in the queue's window; never used to build a destination. The queue
  // puts the name the file is written under in its place when that is another (Keep Both).
  QString fileName;
  RemoteFileProviderPtr sourceProvider;
  std::optional<QString> sourceRemotePath;
  std::optional<QString> sourceLocalPath;  // the local file to upload
  RemoteFileProviderPtr destProvider;
  QString destRemotePath;                // the server file to write; empty when none
  std::optional<QString> destLocalPath;  // the local file to write
  // The caller's answer when the destination's name is taken: true for "Replace". Without it the
  // file goes to the first free name beside it ("name 2.ext"); nothing is replaced unasked.
  bool replaceExisting = false;
  // A download that is a move (a Cut pasted onto the disk): the server file is removed once its
  // copy here has landed whole, with the server's size; never before, and never when that differs.
  bool removeSourceWhenLanded = false;
  // Called once on the main thread when the file has landed (no failure) or failed (why), so that
  // a pane showing the destination lists it again and the window that queued it tells a failure.
  std::function<void(const std::optional<QString>& failure)> onFinished;

  Status status = Status::pending;
  QString failureMessage;  // while status is failed
  double progress = 0;     // 0 to 1

  bool isFinished() const { return status == Status::completed || status == Status::failed; }
};

}  // namespace korvale
