#include "files/seams/TransferTypes.h"

namespace korvale {

QString rawValue(TransferStatus status) {
  switch (status) {
    case TransferStatus::pending:
      return QStringLiteral("pending");
    case TransferStatus::transferring:
      return QStringLiteral("transferring");
    case TransferStatus::paused:
      return QStringLiteral("paused");
    case TransferStatus::completed:
      return QStringLiteral("completed");
    case TransferStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}

std::optional<TransferStatus> transferStatusFromRawValue(const QString& text) {
  for (auto s : {TransferStatus::pending, TransferStatus::transferring, TransferStatus::paused,
                 TransferStatus::completed, TransferStatus::failed})
    if (rawValue(s) == text) return s;
  return std::nullopt;
}

QString rawValue(TransferType type) {
  switch (type) {
    case TransferType::upload:
      return QStringLiteral("upload");
    case TransferType::download:
      return QStringLiteral("download");
    case TransferType::cloudCopy:
      return QStringLiteral("cloudCopy");
  }
  return {};
}

std::optional<TransferType> transferTypeFromRawValue(const QString& text) {
  for (auto t : {TransferType::upload, TransferType::download, TransferType::cloudCopy})
    if (rawValue(t) == text) return t;
  return std::nullopt;
}

}  // namespace korvale
