// Every sync profile, kept as one JSON array in the user's defaults and held in memory for the life
// of the process. The panel, the engine and the scheduler write whole profiles by id. Main thread
// only.
#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "sync/FolderSyncProfile.h"

namespace korvale {

class UserDefaults;

class FolderSyncProfileStore {
 public:
  static const QString key;  // "com.korvale.folderSyncProfiles"
  // Stored profiles that could not be read are moved here, one array element each (or the whole
  // value when it is no JSON array), so that the next save of the readable ones loses none.
  static const QString unreadableKey;

  // The store of the standard defaults, made on first use and made again should those defaults be
  // replaced (each test gets its own).
  static FolderSyncProfileStore& shared();

  explicit FolderSyncProfileStore(UserDefaults& defaults);

  // In stored order; new profiles are appended. Changed in place by the panel, which then saves.
  std::vector<FolderSyncProfile> profiles;

  // The stored profile with this id as it is now.
  std::optional<FolderSyncProfile> profile(const QUuid& id) const;
  // Replaces the profile with the same id in place, or appends it; then saves.
  void upsert(const FolderSyncProfile& profile);
  // Removes every profile with this id; then saves.
  void remove(const QUuid& id);
  void save();

 private:
  void load();

  QPointer<UserDefaults> defaults_;
};

}  // namespace korvale
