#include "compare/FolderSnapshotConfig.h"

#include <QJsonValue>
#include <cmath>

#include "platform/Json.h"

namespace korvale {

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kSourcePath = QStringLiteral("sourcePath");
const QString kDestPath = QStringLiteral("destPath");
const QString kMaxKeep = QStringLiteral("maxKeep");
const QString kScheduleEnabled = QStringLiteral("scheduleEnabled");
const QString kScheduleFrequency = QStringLiteral("scheduleFrequency");
const QString kNextRunDate = QStringLiteral("nextRunDate");
const QString kLastRunDate = QStringLiteral("lastRunDate");

// A JSON integer: a number without a fraction that a signed 64-bit value holds.
std::optional<qint64> integerValue(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
  return static_cast<qint64>(number);
}

}  // namespace

QString rawValue(SnapshotScheduleFrequency frequency) {
  switch (frequency) {
    case SnapshotScheduleFrequency::hourly:
      return QStringLiteral("hourly");
    case SnapshotScheduleFrequency::daily:
      return QStringLiteral("daily");
    case SnapshotScheduleFrequency::weekly:
      return QStringLiteral("weekly");
  }
  return {};
}

std::optional<SnapshotScheduleFrequency> snapshotScheduleFrequencyFromRaw(const QString& raw) {
  for (SnapshotScheduleFrequency frequency : kAllSnapshotScheduleFrequencies)
    if (rawValue(frequency) == raw) return frequency;
  return std::nullopt;
}

QString title(SnapshotScheduleFrequency frequency) {
  switch (frequency) {
    case SnapshotScheduleFrequency::hourly:
      return QStringLiteral("Every Hour");
    case SnapshotScheduleFrequency::daily:
      return QStringLiteral("Every Day");
    case SnapshotScheduleFrequency::weekly:
      return QStringLiteral("Every Week");
  }
  return {};
}

double intervalSeconds(SnapshotScheduleFrequency frequency) {
  static constexpr double kIntervals[] = {3600.0, 86400.0, 604800.0};
  return kIntervals[static_cast<int>(frequency)];
}

FolderSnapshotConfig FolderSnapshotConfig::makeDefault() {
  FolderSnapshotConfig config;
  config.id = QUuid::createUuid();
  config.name = QStringLiteral("New Snapshot");
  return config;
}

QJsonObject FolderSnapshotConfig::toJson() const {
  QJsonObject object;
  // Upper case, as the records of the other desktop were written.
  object.insert(kId, id.toString(QUuid::WithoutBraces).toUpper());
  object.insert(kName, name);
  object.insert(kSourcePath, sourcePath);
  object.insert(kDestPath, destPath);
  object.insert(kMaxKeep, static_cast<double>(maxKeep));
  object.insert(kScheduleEnabled, scheduleEnabled);
  object.insert(kScheduleFrequency, rawValue(scheduleFrequency));
  if (nextRunDate) object.insert(kNextRunDate, Json::referenceSecondsFromDate(*nextRunDate));
  if (lastRunDate) object.insert(kLastRunDate, Json::referenceSecondsFromDate(*lastRunDate));
  return object;
}

std::optional<FolderSnapshotConfig> FolderSnapshotConfig::fromJson(const QJsonObject& object) {
  const QJsonValue id = object.value(kId);
  const QJsonValue name = object.value(kName);
  const QJsonValue source = object.value(kSourcePath);
  const QJsonValue dest = object.value(kDestPath);
  const QJsonValue enabled = object.value(kScheduleEnabled);
  const QJsonValue frequency = object.value(kScheduleFrequency);
  if (!id.isString() || !name.isString() || !source.isString() || !dest.isString() || !enabled.isBool() ||
      !frequency.isString())
    return std::nullopt;
  FolderSnapshotConfig config;
  const QString idText = id.toString();
  config.id = QUuid::fromString(idText);
  if (config.id.isNull() || idText.size() != 36) return std::nullopt;
  const std::optional<qint64> maxKeep = integerValue(object.value(kMaxKeep));
  const std::optional<SnapshotScheduleFrequency> parsedFrequency =
      snapshotScheduleFrequencyFromRaw(frequency.toString());
  if (!maxKeep || !parsedFrequency) return std::nullopt;
  config.name = name.toString();
  config.sourcePath = source.toString();
  config.destPath = dest.toString();
  config.maxKeep = *maxKeep;
  config.scheduleEnabled = enabled.toBool();
  config.scheduleFrequency = *parsedFrequency;
  if (!Json::readOptionalDate(object, kNextRunDate, &config.nextRunDate) ||
      !Json::readOptionalDate(object, kLastRunDate, &config.lastRunDate))
    return std::nullopt;
  return config;
}

}  // namespace korvale
