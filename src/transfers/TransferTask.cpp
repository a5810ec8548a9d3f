#include "transfers/TransferTask.h"

#include <QJsonValue>

namespace korvale {

namespace {

void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
  if (value) object.insert(QLatin1String(key), *value);
}

void putOptional(QJsonObject& object, const char* key, const std::optional<Url>& value) {
  if (value) object.insert(QLatin1String(key), value->toString());
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<Url> optionalUrl(const QJsonObject& object, const char* key) {
  const auto text = optionalString(object, key);
  if (!text) return std::nullopt;
  const Url url = Url::parse(*text);
  if (url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

QJsonObject TransferTask::toJson() const {
  QJsonObject object;
  object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
  object.insert(QStringLiteral("type"), rawValue(type));
  object.insert(QStringLiteral("fileName"), fileName);
  object.insert(QStringLiteral("localURL"), localURL.toString());
  putOptional(object, "destinationFolderURL", destinationFolderURL);
  object.insert(QStringLiteral("remoteID"), remoteID);
  object.insert(QStringLiteral("accountID"), accountID);
  object.insert(QStringLiteral("providerRawValue"), providerRawValue);
  putOptional(object, "sourceRemoteID", sourceRemoteID);
  putOptional(object, "sourceProviderRawValue", sourceProviderRawValue);
  putOptional(object, "sourceAccountID", sourceAccountID);
  object.insert(QStringLiteral("totalSize"), static_cast<double>(totalSize));
  object.insert(QStringLiteral("bytesTransferred"), static_cast<double>(bytesTransferred));
  object.insert(QStringLiteral("status"), rawValue(status));
  putOptional(object, "cloudCopyPhase", cloudCopyPhase);
  putOptional(object, "errorDescription", errorDescription);
  putOptional(object, "uploadSessionURL", uploadSessionURL);
  putOptional(object, "replacingRemoteID", replacingRemoteID);
  if (uploadStartedAt) object.insert(QStringLiteral("uploadStartedAt"), *uploadStartedAt);
  if (replaceExisting) object.insert(QStringLiteral("replaceExisting"), true);
  return object;
}

std::optional<TransferTask> TransferTask::fromJson(const QJsonObject& object) {
  TransferTask task;
  const auto id = optionalString(object, "id");
  const auto type = optionalString(object, "type");
  const auto status = optionalString(object, "status");
  const auto localURL = optionalUrl(object, "localURL");
  if (!id || !type || !status || !localURL) return std::nullopt;
  task.id = QUuid::fromString(*id);
  const auto parsedType = transferTypeFromRawValue(*type);
  const auto parsedStatus = transferStatusFromRawValue(*status);
  if (task.id.isNull() || !parsedType || !parsedStatus) return std::nullopt;
  task.type = *parsedType;
  task.status = *parsedStatus;
  task.localURL = *localURL;
  task.fileName = object.value(QStringLiteral("fileName")).toString();
  task.destinationFolderURL = optionalUrl(object, "destinationFolderURL");
  task.remoteID = object.value(QStringLiteral("remoteID")).toString();
  task.accountID = object.value(QStringLiteral("accountID")).toString();
  task.providerRawValue = object.value(QStringLiteral("providerRawValue")).toString();
  task.sourceRemoteID = optionalString(object, "sourceRemoteID");
  task.sourceProviderRawValue = optionalString(object, "sourceProviderRawValue");
  task.sourceAccountID = optionalString(object, "sourceAccountID");
  task.totalSize = static_cast<qint64>(object.value(QStringLiteral("totalSize")).toDouble());
  task.bytesTransferred = static_cast<qint64>(object.value(QStringLiteral("bytesTransferred")).toDouble());
  task.cloudCopyPhase = optionalString(object, "cloudCopyPhase");
  task.errorDescription = optionalString(object, "errorDescription");
  if (const QJsonValue started = object.value(QStringLiteral("uploadStartedAt")); started.isDouble())
    task.uploadStartedAt = started.toDouble();
  task.uploadSessionURL = optionalUrl(object, "uploadSessionURL");
  task.replacingRemoteID = optionalString(object, "replacingRemoteID");
  task.replaceExisting = object.value(QStringLiteral("replaceExisting")).toBool(false);
  return task;
}

}  // namespace korvale
