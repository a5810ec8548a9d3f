// One queued transfer: an upload, a download or a cloud-to-cloud copy. Stored as JSON with the
// field names as keys; absent optional fields are left out.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "files/seams/TransferTypes.h"
#include "platform/Url.h"

namespace korvale {

struct TransferTask {
  QUuid id;
  TransferType type = TransferType::upload;
  QString fileName;
  Url localURL;
  std::optional<Url> destinationFolderURL;
  QString remoteID;
  QString accountID;
  QString providerRawValue;
  std::optional<QString> sourceRemoteID;
  std::optional<QString> sourceProviderRawValue;
  std::optional<QString> sourceAccountID;
  qint64 totalSize = 0;
  qint64 bytesTransferred = 0;
  TransferStatus status = TransferStatus::pending;
  std::optional<QString> cloudCopyPhase;
  std::optional<QString> errorDescription;
  std::optional<Url> uploadSessionURL;
  // An upload that replaces a file of its folder (the user answered Replace): that file's id. The
  // drive swaps the content only once the upload is whole.
  std::optional<QString> replacingRemoteID;
  // When the last upload of the task's bytes began (seconds since 1 January 2001): an upload whose
  // answer never came (Korvale ended meanwhile) may have reached the drive after this moment.
  std::optional<double> uploadStartedAt;
  // A download into a folder of the disk whose name the user chose to replace; otherwise it lands
  // under the first free name beside `localURL`.
  bool replaceExisting = false;

  QJsonObject toJson() const;
  // nullopt when a required field is missing or has the wrong type.
  static std::optional<TransferTask> fromJson(const QJsonObject& object);

  friend bool operator==(const TransferTask&, const TransferTask&) = default;
};

}  // namespace korvale
