#include "sync/FolderSyncProfileStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <memory>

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
  if (!defaults_->contains(key)) return;
  const std::optional<QByteArray> data = defaults_->dataValue(key);
  QJsonParseError error{};
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
  if (!data || error.error != QJsonParseError::NoError || !document.isArray()) {
    setAside(defaults_->rawValue(key));
    return;
  }
  // Each profile is read on its own: one damaged record must not cost the user the others, nor
  // be erased by the next save.
  for (const QJsonValue& element : document.array()) {
    if (std::optional<FolderSyncProfile> profile = FolderSyncProfile::fromJson(element))
      profiles.push_back(*profile);
    else
      setAside(element);
  }
}

void FolderSyncProfileStore::setAside(const QJsonValue& unreadable) {
  QJsonArray aside = defaults_->arrayValue(unreadableKey).value_or(QJsonArray());
  if (aside.contains(unreadable)) return;  // set aside at an earlier start already
  aside.append(unreadable);
  defaults_->setArray(unreadableKey, aside);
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
  defaults_->setData(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace korvale
