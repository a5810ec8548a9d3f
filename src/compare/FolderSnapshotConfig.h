// One snapshot job: which folder is copied where, how many copies are kept and its schedule, with
// its stored JSON form.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

namespace korvale {

enum class SnapshotScheduleFrequency { hourly, daily, weekly };
inline constexpr std::array<SnapshotScheduleFrequency, 3> kAllSnapshotScheduleFrequencies = {
    SnapshotScheduleFrequency::hourly, SnapshotScheduleFrequency::daily, SnapshotScheduleFrequency::weekly};

QString rawValue(SnapshotScheduleFrequency frequency);
std::optional<SnapshotScheduleFrequency> snapshotScheduleFrequencyFromRaw(const QString& raw);
// "Every Hour", "Every Day", "Every Week".
QString title(SnapshotScheduleFrequency frequency);
// 3600, 86400 or 604800 seconds.
double intervalSeconds(SnapshotScheduleFrequency frequency);

struct FolderSnapshotConfig {
  QUuid id;
  QString name;
  QString sourcePath;  // empty: not chosen
  QString destPath;    // empty: not chosen
  qint64 maxKeep = 0;  // 0 or less keeps every snapshot
  bool scheduleEnabled = false;
  SnapshotScheduleFrequency scheduleFrequency = SnapshotScheduleFrequency::daily;
  std::optional<QDateTime> nextRunDate;
  std::optional<QDateTime> lastRunDate;

  // The job the panel starts from when none is stored: "New Snapshot", nothing chosen, daily.
  static FolderSnapshotConfig makeDefault();

  QJsonObject toJson() const;
  // Nothing when a required key is missing, has the wrong type or names no frequency.
  static std::optional<FolderSnapshotConfig> fromJson(const QJsonObject& object);

  friend bool operator==(const FolderSnapshotConfig&, const FolderSnapshotConfig&) = default;
};

}  // namespace korvale
