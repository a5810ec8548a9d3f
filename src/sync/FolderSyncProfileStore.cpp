#include "sync/FolderSyncProfileStore.h"

#include <QJsonArray>
#include <algorithm>
#include <memory>

#include "platform/StoredRecords.h"
#include "platform/UserDefaults.h"

namespace korvale {

const QString FolderSyncProfileStore::key = QStringLiteral("com.korvale.folderSyncProfiles");
const QString FolderSyncProfileStore::unreadableKey = QStringLiteral("com.korvale.folderSyncProfiles.unreadable");

namespace {
std::unique_ptr<FolderSyncProfileStore>& sharedSyncStoreSlot() {
  static std::unique_ptr<FolderSyncProfileStore> instance;
  return instance;
}
}  // namespace

FolderSyncProfileStore& FolderSyncProfileStore::shared() {
  auto& slot = sharedSyncStoreSlot();
  if (!slot || !slot->defaults_) slot = std::make_unique<FolderSyncProfileStore>(UserDefaults::standard());
  return *slot;
}

FolderSyncProfileStore::FolderSyncProfileStore(UserDefaults& defaults) : defaults_(&defaults) {
  load();
}

void FolderSyncProfileStore::load() {
  StoredRecords::load(*defaults_, key, unreadableKey, QStringLiteral("sync profiles"),
                      [this](const QJsonValue& element) {
                        std::optional<FolderSyncProfile> profile = FolderSyncProfile::fromJson(element);
                        if (profile) profiles.push_back(*profile);
                        return profile.has_value();
                      });
}

std::optional<FolderSyncProfile> FolderSyncProfileStore::profile(const QUuid& id) const {
  for (const FolderSyncProfile& stored : profiles)
    if (stored.id == id) return stored;
  return std::nullopt;
}

void FolderSyncProfileStore::upsert(const FolderSyncProfile& profile) {
  const auto it = std::find_if(profiles.begin(), profiles.end(),
                               [&](const FolderSyncProfile& stored) { return stored.id == profile.id; });
  if (it != profiles.end())
    *it = profile;
  else
    profiles.push_back(profile);
  save();
}

void FolderSyncProfileStore::remove(const QUuid& id) {
  std::erase_if(profiles, [&](const FolderSyncProfile& stored) { return stored.id == id; });
  save();
}

void FolderSyncProfileStore::save() {
  if (!defaults_) return;
  QJsonArray array;
  for (const FolderSyncProfile& profile : profiles) array.append(profile.toJson());
  StoredRecords::save(*defaults_, key, array);
}

}  // namespace korvale
