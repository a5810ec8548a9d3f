#include "sync/CloudSyncFileSystem.h"

#include <QSet>
#include <future>

#include "sync/SyncEndpoint.h"
#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale {

namespace {

// Waits on this worker for the one answer of a callback-style operation, which may come on any
// thread (or at once).
template <class Result, class Start>
Result awaitAnswer(Start start) {
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> answer = promise->get_future();
  start([promise](Result result) { promise->set_value(std::move(result)); });
  return answer.get();
}

}  // namespace

CloudSyncFileSystem::CloudSyncFileSystem(CloudServices& services, CloudProvider provider, const QString& accountID,
                                         const QString& rootPath, const QString& shownName)
    : services_(services), provider_(provider), accountID_(accountID), rootPath_(rootPath), shownName_(shownName) {}

QString CloudSyncFileSystem::shownRoot() const {
  if (!shownName_.isEmpty()) return shownName_;
  return SyncEndpoint::cloud(provider_, accountID_, rootPath_).displayName();
}

bool CloudSyncFileSystem::namesIgnoreCase() const {
  return cloudNamesIgnoreCase(provider_);
}

Url CloudSyncFileSystem::rootFolderURL() const {
  return cloudItemURL(provider_, accountID_, rootPath_.isEmpty() ? QStringLiteral("root") : rootPath_);
}

std::optional<SyncLinkKind> CloudSyncFileSystem::linkKindOf(CloudProvider provider, const FileItem& item) {
  if (item.link == FileItem::Link::none && StorageType::fromUrl(item.url).linkID.isEmpty()) return std::nullopt;
  if (provider != CloudProvider::oneDrive) return SyncLinkKind::driveShortcut;
  return item.isDirectory ? SyncLinkKind::sharedFolder : SyncLinkKind::sharedFile;
}

std::optional<QString> CloudSyncFileSystem::nativeID(const QString& relativePath) const {
  std::lock_guard lock(mutex_);
  const auto found = nativeIDMap_.constFind(relativePath);
  if (found == nativeIDMap_.constEnd()) return std::nullopt;
  return *found;
}

void CloudSyncFileSystem::record(const QString& relativePath, const QString& nativeID) {
  std::lock_guard lock(mutex_);
  nativeIDMap_.insert(relativePath, nativeID);
}

std::optional<Url> CloudSyncFileSystem::parentFolderURL(const QString& relativePath) const {
  const QString parent = SyncPaths::parent(relativePath);
  if (parent.isEmpty()) return rootFolderURL();
  const std::optional<QString> id = nativeID(parent);
  if (!id) return std::nullopt;
  const Url url = Url::parse(*id);
  if (url.isEmpty()) return std::nullopt;
  return url;
}

SyncFileSystem::ScanResult CloudSyncFileSystem::scan(const ScanProgress& progress, const CancelCheck& cancelled) {
  StorageProvider* client = services_.provider(provider_);
  if (!client) return SyncError::cloudNotAuthenticated(provider_);
  // A profile may name such a folder from before the folder picker refused them: a mirror would
  // delete its owner's files there, a two-way run write into them. Google Drive tells only when
  // asked whose a folder is.
  const CloudServices::OwnerResult owner = awaitAnswer<CloudServices::OwnerResult>(
      [&](auto done) { services_.isAnotherPersonsFolder(rootFolderURL(), std::move(done)); });
  if (const Error* error = std::get_if<Error>(&owner))
    return SyncError::sourceReadFailed(QStringLiteral("“%1” could not be read: %2").arg(shownRoot(), error->message));
  if (std::get<bool>(owner)) return SyncError::othersFolder();
  SyncScan scan;
  struct Folder {
    Url url;
    QString relativePath;
  };
  // Depth first, one listing at a time; a folder is recorded before its contents.
  std::vector<Folder> pending{{rootFolderURL(), QString()}};
  while (!pending.empty()) {
    if (cancelled && cancelled()) break;
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    StorageProvider::ListResult listing =
        awaitAnswer<StorageProvider::ListResult>([&](auto done) { client->listFolder(folder.url, std::move(done)); });
    // Named as the panel names the folder: the drive and the folder's names, never an address.
    if (const Error* error = std::get_if<Error>(&listing))
      return SyncError::sourceReadFailed(
          QStringLiteral("“%1” could not be listed: %2")
              .arg(folder.relativePath.isEmpty() ? shownRoot() : shownRoot() + u'/' + folder.relativePath,
                   error->message));
    std::vector<Folder> subfolders;
    const FileItemList& items = std::get<FileItemList>(listing);
    // Google Drive keeps two items of one name side by side: a path can name neither, so neither
    // takes part (the one listed later would stand for both, and the other be left out unseen).
    QHash<QString, std::pair<int, int>> named;  // name -> items, of them folders
    for (const FileItemPtr& item : items) {
      auto& [count, folders] = named[item->name];
      ++count;
      if (item->isDirectory) ++folders;
    }
    QSet<QString> told;
    for (const FileItemPtr& item : items) {
      const QString relativePath = SyncPaths::child(folder.relativePath, item->name);
      if (const auto [count, folders] = named.value(item->name); count > 1) {
        if (!told.contains(item->name)) {
          told.insert(item->name);
          const QString shown = SyncPaths::printable(relativePath);
          const QString number = count == 2 ? QStringLiteral("two") : QString::number(count);
          const QString kind = folders == count ? QStringLiteral("folders")
                               : folders == 0   ? QStringLiteral("files")
                                                : QStringLiteral("items");
          scan.rejected.push_back({shown,
                                   QStringLiteral("%1 %2 named “%3” on the drive: not synced")
                                       .arg(number, kind, SyncPaths::printable(item->name)),
                                   /*leftAlone=*/true});
        }
        continue;
      }
      if (!SyncPaths::isSafeName(item->name)) {
        const QString shown = SyncPaths::printable(relativePath);
        scan.rejected.push_back(
            {shown, QStringLiteral("The drive gave the name “%1”, which cannot be used in a folder here.").arg(shown)});
        continue;
      }
      SyncFSEntry entry;
      // A Drive shortcut leads elsewhere on the drive (even to a folder above this one), and a
      // OneDrive item shared with the user lives in its owner's drive: like a link on a disk each is
      // an item of its own, never walked through, so that a sync neither loops nor reaches beyond
      // its folder into files that are not the user's own.
      const std::optional<SyncLinkKind> link = linkKindOf(provider_, *item);
      entry.isSymlink = link.has_value();
      if (link) entry.linkKind = *link;
      entry.isDocument = !entry.isSymlink && services_.isDriveDocument(item->url);
      entry.isDir = item->isDirectory && !entry.isSymlink;
      entry.size = entry.isDir ? 0 : item->size.value_or(0);
      if (item->dateModified && item->dateModified->isValid()) entry.mtimeMs = item->dateModified->toMSecsSinceEpoch();
      entry.isHidden = item->name.startsWith(QLatin1Char('.'));
      entry.nativeID = item->url.toString();
      scan.add(relativePath, entry);
      record(relativePath, entry.nativeID);
      if (item->version) {
        std::lock_guard lock(mutex_);
        versions_.insert(entry.nativeID, *item->version);
      }
      if (progress) progress(relativePath);
      if (entry.isDir) subfolders.push_back({item->url, relativePath});
    }
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  scan.finish();
  return scan;
}

std::optional<Error> CloudSyncFileSystem::download(const QString& nativeID, const QString& localPath,
                                                   const Progress& progress) {
  const Url url = Url::parse(nativeID);
  const StorageType type = StorageType::fromUrl(url);
  if (url.isEmpty() || !type.isCloud())
    return SyncError::sourceReadFailed(QStringLiteral("Invalid cloud URL: ") + nativeID);
  // The drive and the account are this side's, whatever the id's text says.
  const Url item = cloudItemURL(provider_, accountID_, type.remoteID);
  const std::optional<Error> failure = awaitAnswer<std::optional<Error>>(
      [&](auto done) { services_.downloadFile(item, localPath, progress, std::move(done)); });
  if (failure) return SyncError::sourceReadFailed(failure->message);
  return std::nullopt;
}

std::optional<CloudServices::SeenItem> CloudSyncFileSystem::seenItem(const SyncSeenItem& seen) const {
  const std::optional<Url> folder = parentFolderURL(seen.path);
  const Url url = Url::parse(seen.nativeID);
  if (!folder || url.isEmpty() || !StorageType::fromUrl(url).isCloud()) return std::nullopt;
  CloudServices::SeenItem item;
  item.url = url;
  item.folderURL = *folder;
  item.name = SyncPaths::lastComponent(seen.path);
  item.isFolder = seen.isDir;
  item.size = seen.size;
  if (seen.mtimeMs != kSyncDistantPastMs) item.modified = QDateTime::fromMSecsSinceEpoch(seen.mtimeMs, Qt::UTC);
  std::lock_guard lock(mutex_);
  item.version = versions_.value(seen.nativeID);
  return item;
}

std::optional<Error> CloudSyncFileSystem::upload(const QString& localPath, const QString& relativePath,
                                                 const std::optional<SyncSeenItem>& replacing,
                                                 const Progress& progress) {
  const std::optional<Url> parent = parentFolderURL(replacing ? replacing->path : relativePath);
  if (!parent)
    return SyncError::destinationWriteFailed(QStringLiteral("Cannot resolve parent folder for ") + relativePath);
  std::optional<CloudServices::SeenItem> existing;
  if (replacing) {
    existing = seenItem(*replacing);
    if (!existing)
      return SyncError::destinationWriteFailed(QStringLiteral("Cannot resolve parent folder for ") + relativePath);
  }
  const QString name = existing ? existing->name : SyncPaths::lastComponent(relativePath);
  const CloudServices::UploadResult result = awaitAnswer<CloudServices::UploadResult>(
      [&](auto done) { services_.uploadFile(localPath, *parent, name, existing, progress, std::move(done)); });
  if (const Error* error = std::get_if<Error>(&result)) {
    if (error->code == CloudServices::kChangedSinceSeen) return SyncError::changedSinceScan();
    return SyncError::destinationWriteFailed(error->message);
  }
  record(relativePath, std::get<Url>(result).toString());
  return std::nullopt;
}

std::optional<Error> CloudSyncFileSystem::deleteItem(const SyncSeenItem& seen) {
  const std::optional<CloudServices::SeenItem> item = seenItem(seen);
  if (!item) return SyncError::destinationWriteFailed(QStringLiteral("Cannot delete cloud item: ") + seen.nativeID);
  const std::optional<Error> failure =
      awaitAnswer<std::optional<Error>>([&](auto done) { services_.deleteSeenItem(*item, std::move(done)); });
  if (failure && failure->code == CloudServices::kChangedSinceSeen) return SyncError::changedSinceScan();
  if (failure) return SyncError::destinationWriteFailed(failure->message);
  return std::nullopt;
}

std::optional<Error> CloudSyncFileSystem::createDirectory(const QString& relativePath) {
  const std::optional<Url> parent = parentFolderURL(relativePath);
  StorageProvider* client = services_.provider(provider_);
  if (!parent || !client)
    return SyncError::destinationWriteFailed(QStringLiteral("Cannot resolve parent for new folder: ") + relativePath);
  const StorageProvider::ItemResult result = awaitAnswer<StorageProvider::ItemResult>(
      [&](auto done) { client->createFolder(SyncPaths::lastComponent(relativePath), *parent, std::move(done)); });
  if (const Error* error = std::get_if<Error>(&result)) return SyncError::destinationWriteFailed(error->message);
  const FileItemPtr& made = std::get<FileItemPtr>(result);
  if (!made || made->url.isEmpty())
    return SyncError::destinationWriteFailed(QStringLiteral("Cannot resolve parent for new folder: ") + relativePath);
  record(relativePath, made->url.toString());
  return std::nullopt;
}

}  // namespace korvale
