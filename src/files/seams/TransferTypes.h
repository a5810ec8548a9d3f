// The transfer queue's value types that the file model carries or hands over.
#pragma once

#include <QString>
#include <optional>

namespace korvale {

// A byte: a record of every listed entry has one beside its flags.
enum class TransferStatus : quint8 { pending, transferring, paused, completed, failed };
enum class TransferType { upload, download, cloudCopy };

QString rawValue(TransferStatus status);  // "pending", "transferring", ...
std::optional<TransferStatus> transferStatusFromRawValue(const QString& text);
QString rawValue(TransferType type);  // "upload", "download", "cloudCopy"
std::optional<TransferType> transferTypeFromRawValue(const QString& text);

}  // namespace korvale
