// A sync profile: which two folders are kept in step and how (a mode, filter rules, an optional
// schedule). Stored as JSON, dates as seconds since 2001, UUIDs in upper case.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "sync/SyncEndpoint.h"
#include "sync/SyncRules.h"

namespace korvale {

enum class SyncMode { mirrorLeftToRight, mirrorRightToLeft, synchronize, updateOnly };
inline constexpr std::array kAllSyncModes{SyncMode::mirrorLeftToRight, SyncMode::mirrorRightToLeft,
                                          SyncMode::synchronize, SyncMode::updateOnly};

// "mirror_l2r", "mirror_r2l", "sync", "update_only".
QString rawValue(SyncMode mode);
// Exact, case-sensitive match of the four texts.
std::optional<SyncMode> syncModeFromRawValue(const QString& text);
bool isMirror(SyncMode mode);
// The mode picker's title and the line that explains the mode.
QString title(SyncMode mode);
QString explanation(SyncMode mode);

struct SyncSchedule {
  enum class Frequency { everyHour, everyDay, everyWeek };
  static constexpr std::array kAllFrequencies{Frequency::everyHour, Frequency::everyDay, Frequency::everyWeek};

  bool isEnabled = false;
  Frequency frequency = Frequency::everyDay;
  std::optional<QDateTime> lastRunDate;  // when the check that last ran the profile began
  std::optional<QDateTime> nextRunDate;  // absent: due at the next check

  // "hourly", "daily", "weekly".
  static QString rawValue(Frequency frequency);
  static std::optional<Frequency> frequencyFromRawValue(const QString& text);
  // "Every Hour", "Every Day", "Every Week".
  static QString title(Frequency frequency);
  // 3600, 86400, 604800.
  static qint64 intervalSeconds(Frequency frequency);

  QJsonObject toJson() const;
  static std::optional<SyncSchedule> fromJson(const QJsonValue& value);

  friend bool operator==(const SyncSchedule&, const SyncSchedule&) = default;
};

struct FolderSyncProfile {
  QUuid id;
  QString name;
  SyncEndpoint leftEndpoint;
  SyncEndpoint rightEndpoint;
  SyncMode mode = SyncMode::synchronize;
  SyncRules rules;
  std::optional<QDateTime> lastRunDate;  // the end of the last run that had work to do
  std::optional<SyncSchedule> schedule;  // absent: runs only by hand

  // "New Sync": both sides the home folder, two-way, the usual clutter of other systems excluded,
  // hidden files left out.
  static FolderSyncProfile makeDefault(const QString& homePath);

  QJsonObject toJson() const;
  // nullopt when the object cannot be read (a missing required key, a wrong type, an unknown mode
  // or frequency, an id that is no UUID, an unreadable endpoint).
  static std::optional<FolderSyncProfile> fromJson(const QJsonValue& value);

  friend bool operator==(const FolderSyncProfile&, const FolderSyncProfile&) = default;
};

}  // namespace korvale
