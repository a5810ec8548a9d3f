// The snapshot jobs, kept as one JSON array in the user's defaults and held in memory for the life
// of the process. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "compare/FolderSnapshotConfig.h"

namespace korvale {

class UserDefaults;

class FolderSnapshotConfigStore {
 public:
  static const QString key;  // "com.korvale.snapshotConfigs"
  // Stored jobs that could not be read are moved here, one array element each, so that the next
  // save of the readable jobs loses none of them.
  static const QString unreadableKey;

  // The store of the standard defaults, made on first use and made again should those defaults be
  // replaced (each test gets its own).
  static FolderSnapshotConfigStore& shared();

  explicit FolderSnapshotConfigStore(UserDefaults& defaults);

  const std::vector<FolderSnapshotConfig>& configs() const { return configs_; }
  // The stored job with this id as it is now.
  std::optional<FolderSnapshotConfig> config(const QUuid& id) const;

  // Replaces the job with the same id in place, or appends it; then saves.
  void upsert(const FolderSnapshotConfig& config);
  void save();

 private:
  void load();

  QPointer<UserDefaults> defaults_;
  std::vector<FolderSnapshotConfig> configs_;
};

}  // namespace korvale
