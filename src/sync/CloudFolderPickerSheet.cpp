#include "sync/CloudFolderPickerSheet.h"

#include "files/model/FileItem.h"
#include "files/seams/CloudServices.h"
#include "sync/CloudSyncFileSystem.h"
#include "sync/SyncEndpoint.h"

namespace korvale {

CloudFolderPickerSheet::CloudFolderPickerSheet(const CloudPickerConfig& config, QWidget* parent)
    : FolderPickerSheet(cloudServiceName(config.provider), cloudServiceIconName(config.provider),
                        {QString(), cloudItemURL(config.provider, config.accountID, QStringLiteral("root")).toString()},
                        parent),
      config_(config) {
  loadFolder();
}

Url CloudFolderPickerSheet::rootURL() const {
  return cloudItemURL(config_.provider, config_.accountID, QStringLiteral("root"));
}

Url CloudFolderPickerSheet::currentURL() const {
  return Url::parse(currentFolder().id);
}

void CloudFolderPickerSheet::list(const Folder& folder, std::function<void(Listing)> done) {
  const Url url = Url::parse(folder.id);
  CloudServices* services = CloudServices::installed();
  const StorageType type = StorageType::fromUrl(url);
  StorageProvider* client = services && type.isCloud() ? services->provider(type.provider) : nullptr;
  if (!client) return done(QStringLiteral("Cloud provider not available. Please log in first."));
  client->listFolder(url, [done = std::move(done), provider = config_.provider](StorageProvider::ListResult result) {
    if (const Error* error = std::get_if<Error>(&result)) return done(error->message);
    std::vector<Folder> folders;
    for (const FileItemPtr& item : std::get<FileItemList>(result)) {
      if (!item->isDirectory) continue;
      // A folder reached through a shortcut, or another person's folder shared with the user, is
      // none of the user's own to sync into: a mirror would delete its owner's files.
      const std::optional<SyncLinkKind> link = CloudSyncFileSystem::linkKindOf(provider, *item);
      folders.push_back(
          {item->name, item->url.toString(), link ? syncLinkName(*link) + QStringLiteral(": not synced") : QString()});
    }
    done(std::move(folders));
  });
}

void CloudFolderPickerSheet::choose(const Folder& folder) {
  const StorageType type = StorageType::fromUrl(Url::parse(folder.id));
  const QString folderID = type.isCloud() ? type.remoteID : QStringLiteral("root");
  if (config_.onSelect) config_.onSelect(folderID, pathText());
}

}  // namespace korvale

#include "moc_CloudFolderPickerSheet.cpp"
