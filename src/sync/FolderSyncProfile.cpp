#include "sync/FolderSyncProfile.h"

#include <QJsonValue>

#include "platform/Json.h"

namespace korvale {

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kLeftEndpoint = QStringLiteral("leftEndpoint");
const QString kRightEndpoint = QStringLiteral("rightEndpoint");
const QString kMode = QStringLiteral("mode");
const QString kRules = QStringLiteral("rules");
const QString kLastRunDate = QStringLiteral("lastRunDate");
const QString kSchedule = QStringLiteral("schedule");
const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kFrequency = QStringLiteral("frequency");
const QString kNextRunDate = QStringLiteral("nextRunDate");

void writeProfileDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& date) {
  if (date) object.insert(key, Json::referenceSecondsFromDate(*date));
}

}  // namespace

QString rawValue(SyncMode mode) {
  switch (mode) {
    case SyncMode::mirrorLeftToRight:
      return QStringLiteral("mirror_l2r");
    case SyncMode::mirrorRightToLeft:
      return QStringLiteral("mirror_r2l");
    case SyncMode::synchronize:
      return QStringLiteral("sync");
    case SyncMode::updateOnly:
      return QStringLiteral("update_only");
  }
  return {};
}

std::optional<SyncMode> syncModeFromRawValue(const QString& text) {
  for (SyncMode mode : kAllSyncModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

bool isMirror(SyncMode mode) {
  return mode == SyncMode::mirrorLeftToRight || mode == SyncMode::mirrorRightToLeft;
}

QString title(SyncMode mode) {
  switch (mode) {
    case SyncMode::mirrorLeftToRight:
      return QStringLiteral("Mirror Left \u2192 Right");
    case SyncMode::mirrorRightToLeft:
      return QStringLiteral("Mirror Right \u2192 Left");
    case SyncMode::synchronize:
      return QStringLiteral("Synchronize (Two-Way)");
    case SyncMode::updateOnly:
      return QStringLiteral("Update Only");
  }
  return {};
}

QString explanation(SyncMode mode) {
  switch (mode) {
    case SyncMode::mirrorLeftToRight:
      return QStringLiteral("Right becomes identical to left. Files only on the right are deleted.");
    case SyncMode::mirrorRightToLeft:
      return QStringLiteral("Left becomes identical to right. Files only on the left are deleted.");
    case SyncMode::synchronize:
      return QStringLiteral("Two-way sync. The newer file wins. Conflicts require manual review.");
    case SyncMode::updateOnly:
      return QStringLiteral("Copies newer files in both directions. Nothing is ever deleted.");
  }
  return {};
}

QString SyncSchedule::rawValue(Frequency frequency) {
  switch (frequency) {
    case Frequency::everyHour:
      return QStringLiteral("hourly");
    case Frequency::everyDay:
      return QStringLiteral("daily");
    case Frequency::everyWeek:
      return QStringLiteral("weekly");
  }
  return {};
}

std::optional<SyncSchedule::Frequency> SyncSchedule::frequencyFromRawValue(const QString& text) {
  for (Frequency frequency : kAllFrequencies)
    if (rawValue(frequency) == text) return frequency;
  return std::nullopt;
}

QString SyncSchedule::title(Frequency frequency) {
  switch (frequency) {
    case Frequency::everyHour:
      return QStringLiteral("Every Hour");
    case Frequency::everyDay:
      return QStringLiteral("Every Day");
    case Frequency::everyWeek:
      return QStringLiteral("Every Week");
  }
  return {};
}

qint64 SyncSchedule::intervalSeconds(Frequency frequency) {
  switch (frequency) {
    case Frequency::everyHour:
      return 3600;
    case Frequency::everyDay:
      return 86400;
    case Frequency::everyWeek:
      return 604800;
  }
  return 86400;
}

QJsonObject SyncSchedule::toJson() const {
  QJsonObject object{{kIsEnabled, isEnabled}, {kFrequency, rawValue(frequency)}};
  writeProfileDate(object, kLastRunDate, lastRunDate);
  writeProfileDate(object, kNextRunDate, nextRunDate);
  return object;
}

std::optional<SyncSchedule> SyncSchedule::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  SyncSchedule schedule;
  const QJsonValue enabled = object.value(kIsEnabled);
  const QJsonValue frequency = object.value(kFrequency);
  if (!enabled.isBool() || !frequency.isString()) return std::nullopt;
  schedule.isEnabled = enabled.toBool();
  const std::optional<Frequency> parsed = frequencyFromRawValue(frequency.toString());
  if (!parsed) return std::nullopt;
  schedule.frequency = *parsed;
  if (!Json::readOptionalDate(object, kLastRunDate, &schedule.lastRunDate) ||
      !Json::readOptionalDate(object, kNextRunDate, &schedule.nextRunDate))
    return std::nullopt;
  return schedule;
}

FolderSyncProfile FolderSyncProfile::makeDefault(const QString& homePath) {
  FolderSyncProfile profile;
  profile.id = QUuid::createUuid();
  profile.name = QStringLiteral("New Sync");
  profile.leftEndpoint = SyncEndpoint::local(homePath);
  profile.rightEndpoint = SyncEndpoint::local(homePath);
  profile.mode = SyncMode::synchronize;
  profile.rules.excludePatterns = {QStringLiteral(".DS_Store"),       QStringLiteral("Thumbs.db"),
                                   QStringLiteral(".Spotlight-V100"), QStringLiteral(".Trashes"),
                                   QStringLiteral(".fseventsd"),      QStringLiteral("desktop.ini")};
  profile.rules.excludeHiddenFiles = true;
  return profile;
}

QJsonObject FolderSyncProfile::toJson() const {
  QJsonObject object{{kId, id.toString(QUuid::WithoutBraces).toUpper()},
                     {kName, name},
                     {kLeftEndpoint, leftEndpoint.toJson()},
                     {kRightEndpoint, rightEndpoint.toJson()},
                     {kMode, rawValue(mode)},
                     {kRules, rules.toJson()}};
  writeProfileDate(object, kLastRunDate, lastRunDate);
  if (schedule) object.insert(kSchedule, schedule->toJson());
  return object;
}

std::optional<FolderSyncProfile> FolderSyncProfile::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  FolderSyncProfile profile;
  const QJsonValue id = object.value(kId);
  const QJsonValue name = object.value(kName);
  const QJsonValue mode = object.value(kMode);
  if (!id.isString() || !name.isString() || !mode.isString()) return std::nullopt;
  profile.id = QUuid::fromString(id.toString());
  if (profile.id.isNull()) return std::nullopt;
  profile.name = name.toString();
  const auto left = SyncEndpoint::fromJson(object.value(kLeftEndpoint));
  const auto right = SyncEndpoint::fromJson(object.value(kRightEndpoint));
  const auto parsedMode = syncModeFromRawValue(mode.toString());
  const auto rules = SyncRules::fromJson(object.value(kRules));
  if (!left || !right || !parsedMode || !rules) return std::nullopt;
  profile.leftEndpoint = *left;
  profile.rightEndpoint = *right;
  profile.mode = *parsedMode;
  profile.rules = *rules;
  if (!Json::readOptionalDate(object, kLastRunDate, &profile.lastRunDate)) return std::nullopt;
  const QJsonValue schedule = object.value(kSchedule);
  if (!schedule.isUndefined() && !schedule.isNull()) {
    profile.schedule = SyncSchedule::fromJson(schedule);
    if (!profile.schedule) return std::nullopt;
  }
  return profile;
}

}  // namespace korvale
