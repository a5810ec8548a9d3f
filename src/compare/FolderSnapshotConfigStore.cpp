#include "compare/FolderSnapshotConfigStore.h"

#include <QJsonArray>
#include <memory>

#include "platform/StoredRecords.h"
#include "platform/UserDefaults.h"

namespace korvale {

const QString FolderSnapshotConfigStore::key = QStringLiteral("com.korvale.snapshotConfigs");
const QString FolderSnapshotConfigStore::unreadableKey = QStringLiteral("com.korvale.snapshotConfigs.unreadable");

namespace {
std::unique_ptr<FolderSnapshotConfigStore>& sharedSlot() {
  static std::unique_ptr<FolderSnapshotConfigStore> instance;
  return instance;
}
}  // namespace

FolderSnapshotConfigStore& FolderSnapshotConfigStore::shared() {
  auto& slot = sharedSlot();
  if (!slot || !slot->defaults_) slot = std::make_unique<FolderSnapshotConfigStore>(UserDefaults::standard());
  return *slot;
}

FolderSnapshotConfigStore::FolderSnapshotConfigStore(UserDefaults& defaults) : defaults_(&defaults) {
  load();
}

void FolderSnapshotConfigStore::load() {
  StoredRecords::load(*defaults_, key, unreadableKey, QStringLiteral("snapshot settings"),
                      [this](const QJsonValue& element) {
                        std::optional<FolderSnapshotConfig> config;
                        if (element.isObject()) config = FolderSnapshotConfig::fromJson(element.toObject());
                        if (config) configs_.push_back(*config);
                        return config.has_value();
                      });
}

std::optional<FolderSnapshotConfig> FolderSnapshotConfigStore::config(const QUuid& id) const {
  for (const FolderSnapshotConfig& config : configs_)
    if (config.id == id) return config;
  return std::nullopt;
}

void FolderSnapshotConfigStore::upsert(const FolderSnapshotConfig& config) {
  bool replaced = false;
  for (FolderSnapshotConfig& stored : configs_) {
    if (stored.id == config.id) {
      stored = config;
      replaced = true;
      break;
    }
  }
  if (!replaced) configs_.push_back(config);
  save();
}

void FolderSnapshotConfigStore::save() {
  if (!defaults_) return;
  QJsonArray array;
  for (const FolderSnapshotConfig& config : configs_) array.append(config.toJson());
  StoredRecords::save(*defaults_, key, array);
}

}  // namespace korvale
