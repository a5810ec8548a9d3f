#include "compare/FolderSnapshotConfigStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <memory>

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
  if (!defaults_->contains(key)) return;
  const std::optional<QByteArray> data = defaults_->dataValue(key);
  QJsonParseError error{};
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
  if (!data || error.error != QJsonParseError::NoError || !document.isArray()) {
    setAside(defaults_->rawValue(key));
    return;
  }
  // Each job is read on its own: one damaged record must not cost the user the others.
  for (const QJsonValue& element : document.array()) {
    std::optional<FolderSnapshotConfig> config;
    if (element.isObject()) config = FolderSnapshotConfig::fromJson(element.toObject());
    if (config)
      configs_.push_back(*config);
    else
      setAside(element);
  }
}

void FolderSnapshotConfigStore::setAside(const QJsonValue& unreadable) {
  QJsonArray aside = defaults_->arrayValue(unreadableKey).value_or(QJsonArray());
  if (aside.contains(unreadable)) return;  // set aside at an earlier start already
  aside.append(unreadable);
  defaults_->setArray(unreadableKey, aside);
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
  defaults_->setData(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace korvale
