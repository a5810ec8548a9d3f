#include "cloud/DropboxProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/KeychainManager.h"

namespace korvale {

namespace {

QString domain() {
  return QString::fromLatin1(DropboxProvider::kErrorDomain);
}
QString account() {
  return KeychainManager::accountID(CloudProvider::dropbox);
}
std::optional<QString> accessToken() {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), CloudProvider::dropbox,
                                        account());
}
Error sessionExpired() {
  return Error::make(domain(), 401, QStringLiteral("Session expired."));
}
Error notAuthenticated() {
  return Error::make(domain(), 401, QStringLiteral("Not authenticated."));
}
Error invalidItem() {
  return Error::make(domain(), -1, QStringLiteral("Invalid item ID."));
}
Error failedAnswer(const CloudResponse& response) {
  return Error::make(domain(), -1, CloudItemSupport::failureText(response.body, response.hasAnswer()));
}

bool isValidEntry(const QJsonObject& entry) {
  for (const char* key : {".tag", "id", "name"})
    if (!entry.value(QLatin1String(key)).isString()) return false;
  const QJsonValue size = entry.value(QLatin1String("size"));
  if (!size.isUndefined() && !size.isNull() &&
      !(size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger())))
    return false;
  for (const char* key : {"path_lower", "server_modified"}) {
    const QJsonValue v = entry.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull() && !v.isString()) return false;
  }
  return true;
}

// The new item an answer of copy_v2 or create_folder_v2 describes: its metadata object, when it
// holds an "id" and a "name" text.
std::optional<QJsonObject> newMetadata(const CloudResponse& response) {
  const QJsonObject metadata =
      QJsonDocument::fromJson(response.body).object().value(QLatin1String("metadata")).toObject();
  if (!metadata.value(QLatin1String("id")).isString() || !metadata.value(QLatin1String("name")).isString())
    return std::nullopt;
  return metadata;
}

QString parentPath(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childPath(const QString& folderPath, const QString& name) {
  return folderPath.isEmpty() || folderPath == QLatin1String("/") ? QLatin1Char('/') + name
                                                                  : folderPath + QLatin1Char('/') + name;
}

}  // namespace

DropboxProvider::DropboxProvider(QString apiBase) : apiBase_(std::move(apiBase)) {}

std::shared_ptr<DropboxProvider> DropboxProvider::makeDefault() {
  return std::make_shared<DropboxProvider>(CloudEndpoints::dropboxApi());
}

QByteArray DropboxProvider::apiArgHeader(const QJsonObject& argument) {
  const QString json = QString::fromUtf8(QJsonDocument(argument).toJson(QJsonDocument::Compact));
  QByteArray ascii;
  ascii.reserve(json.size());
  for (const QChar c : json) {
    if (c.unicode() < 0x80)
      ascii += static_cast<char>(c.unicode());
    else
      ascii += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
  }
  return ascii;
}

CloudRequest DropboxProvider::apiRequest(const QString& path, const QJsonObject& body, const QString& token) const {
  CloudRequest request;
  request.method = "POST";
  request.url = QUrl(apiBase_ + path);
  request.setBearer(token);
  request.setJsonBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
  return request;
}

std::optional<QString> DropboxProvider::cachedPath(const QString& itemID) {
  std::lock_guard guard(pathCacheLock_);
  const auto it = pathCache_.constFind(itemID);
  if (it == pathCache_.constEnd()) return std::nullopt;
  return *it;
}

void DropboxProvider::storePath(const QString& itemID, const QString& pathLower) {
  std::lock_guard guard(pathCacheLock_);
  pathCache_.insert(itemID, pathLower);
}

void DropboxProvider::movePaths(const QString& oldPath, const QString& newPath) {
  std::lock_guard guard(pathCacheLock_);
  const QString prefix = oldPath + QLatin1Char('/');
  for (auto it = pathCache_.begin(); it != pathCache_.end(); ++it) {
    if (*it == oldPath)
      *it = newPath;
    else if (it->startsWith(prefix))
      *it = newPath + it->mid(oldPath.size());
  }
}

void DropboxProvider::forgetPaths(const QString& itemID) {
  std::lock_guard guard(pathCacheLock_);
  const QString path = pathCache_.take(itemID);
  if (path.isEmpty()) return;
  const QString prefix = path + QLatin1Char('/');
  pathCache_.removeIf([&](const auto& entry) { return entry.value() == path || entry.value().startsWith(prefix); });
}

void DropboxProvider::listFolder(const Url& folderURL, bool isRetry, ListCompletion completion) {
  const auto token = accessToken();
  if (!token) {
    completion(Error::make(domain(), 401, QStringLiteral("Not authenticated. Please connect Dropbox in Settings.")));
    return;
  }
  const StorageType type = StorageType::fromUrl(folderURL);
  const QString path = !type.isCloud() || type.remoteID == QLatin1String("root") ? QString() : type.remoteID;
  auto state = std::make_shared<ListingState>();
  state->path = QStringLiteral("/2/files/list_folder");
  state->body = QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
  state->isRetry = isRetry;
  state->token = *token;
  state->completion = std::move(completion);
  fetchPage(std::move(state));
}

void DropboxProvider::fetchPage(std::shared_ptr<ListingState> state) {
  CloudRequest request;
  request.method = "POST";
  request.url = QUrl(apiBase_ + state->path);
  if (!request.url.isValid()) return state->completion(Error::make(domain(), -1, QStringLiteral("Invalid page URL.")));
  request.setBearer(state->token);
  request.setJsonBody(state->body);
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), state](CloudResponse response) {
    self->handlePage(state, response);
  });
}

void DropboxProvider::handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response) {
  if (response.transportError) return state->completion(*response.transportError);
  if (response.status == 401 && !state->isRetry) {
    CloudTokenRefreshGate::shared().refresh(CloudProvider::dropbox, account(),
                                            [self = shared_from_this(), state](bool refreshed) {
                                              const auto token = refreshed ? accessToken() : std::nullopt;
                                              if (!token) return state->completion(sessionExpired());
                                              state->token = *token;
                                              state->isRetry = true;
                                              self->fetchPage(state);
                                            });
    return;
  }
  if (!response.isSuccess())
    return state->completion(CloudItemSupport::listingRefused(domain(), response.status, response.body));
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  const QJsonObject page = doc.object();
  const QJsonValue entries = page.value(QLatin1String("entries"));
  const QJsonValue cursor = page.value(QLatin1String("cursor"));
  const QJsonValue hasMore = page.value(QLatin1String("has_more"));
  if (!doc.isObject() || !entries.isArray() || !cursor.isString() || !hasMore.isBool())
    return state->completion(CloudItemSupport::unreadableAnswer(domain(), parseError.error != QJsonParseError::NoError
                                                                              ? parseError.errorString()
                                                                              : QStringLiteral("no entry list")));
  const QJsonArray array = entries.toArray();
  for (const QJsonValue& value : array)
    if (!value.isObject() || !isValidEntry(value.toObject()))
      return state->completion(CloudItemSupport::unreadableAnswer(domain(), QStringLiteral("an entry is malformed")));
  for (const QJsonValue& value : array) {
    const QJsonObject entry = value.toObject();
    const QJsonValue pathLower = entry.value(QLatin1String("path_lower"));
    if (pathLower.isString()) storePath(entry.value(QLatin1String("id")).toString(), pathLower.toString());
    state->entries.push_back(entry);
  }
  if (hasMore.toBool()) {
    state->path = QStringLiteral("/2/files/list_folder/continue");
    state->body =
        QJsonDocument(QJsonObject{{QStringLiteral("cursor"), cursor.toString()}}).toJson(QJsonDocument::Compact);
    state->isRetry = false;
    return fetchPage(std::move(state));
  }
  QSet<QString> seen;
  FileItemList items;
  items.reserve(state->entries.size());
  const QString accountID = account();
  for (const QJsonObject& entry : state->entries) {
    const QString id = entry.value(QLatin1String("id")).toString();
    if (seen.contains(id)) continue;
    seen.insert(id);
    if (auto item = toFileItem(entry, accountID)) items.push_back(std::move(item));
  }
  state->entries.clear();
  CloudItemSupport::sortCloudItems(items);
  state->completion(std::move(items));
}

FileItemPtr DropboxProvider::toFileItem(const QJsonObject& entry, const QString& accountID) {
  const QString id = entry.value(QLatin1String("id")).toString();
  if (id.isEmpty()) return nullptr;
  const QString name = entry.value(QLatin1String("name")).toString();
  const bool isDirectory = entry.value(QLatin1String(".tag")).toString() == QLatin1String("folder");
  const QDateTime date = CloudItemSupport::parseDate(entry.value(QLatin1String("server_modified")).toString())
                             .value_or(QDateTime::currentDateTimeUtc());
  std::optional<qint64> size;
  if (!isDirectory) size = entry.value(QLatin1String("size")).toInteger(0);
  return FileItem::make(cloudItemURL(CloudProvider::dropbox, accountID, id), name, isDirectory, date,
                        CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
}

void DropboxProvider::resolvePath(const QString& itemID, const QString& token,
                                  std::function<void(std::optional<QString>)> completion) {
  CloudRequest request =
      apiRequest(QStringLiteral("/2/files/get_metadata"), QJsonObject{{QStringLiteral("path"), itemID}}, token);
  if (!request.url.isValid()) return completion(std::nullopt);
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), itemID, completion](CloudResponse response) {
    const QJsonValue path = QJsonDocument::fromJson(response.body).object().value(QLatin1String("path_lower"));
    if (!response.hasAnswer() || !path.isString()) return completion(std::nullopt);
    self->storePath(itemID, path.toString());
    completion(path.toString());
  });
}

void DropboxProvider::pathOf(const QString& itemID, const QString& token,
                             std::function<void(std::optional<QString>)> completion) {
  if (auto path = cachedPath(itemID)) return completion(path);
  resolvePath(itemID, token, std::move(completion));
}

void DropboxProvider::sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun,
                                    std::function<void(Error)> fail, std::function<void(const CloudResponse&)> answer) {
  CloudHttp::shared().send(
      std::move(request), [self = shared_from_this(), isRetry, rerun = std::move(rerun), fail = std::move(fail),
                           answer = std::move(answer)](CloudResponse response) {
        if (response.transportError) return fail(*response.transportError);
        if (response.status == 401 && !isRetry) {
          CloudTokenRefreshGate::shared().refresh(CloudProvider::dropbox, account(), [rerun, fail](bool refreshed) {
            if (refreshed)
              rerun();
            else
              fail(sessionExpired());
          });
          return;
        }
        answer(response);
      });
}

void DropboxProvider::rename(const FileItemPtr& item, const QString& newName, bool isRetry, ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const StorageType type = StorageType::fromUrl(item->url);
  if (!type.isCloud()) return completion(invalidItem());
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  pathOf(type.remoteID, *token,
         [self = shared_from_this(), item, newName, isRetry, token = *token, id = type.remoteID,
          shared](std::optional<QString> source) {
           if (!source) return (*shared)(Error::make(domain(), -1, QStringLiteral("Could not resolve item path.")));
           const QString target = childPath(parentPath(*source), newName);
           self->sendOperation(
               self->apiRequest(QStringLiteral("/2/files/move_v2"),
                                QJsonObject{{QStringLiteral("from_path"), *source},
                                            {QStringLiteral("to_path"), target},
                                            {QStringLiteral("autorename"), false}},
                                token),
               isRetry, [self, item, newName, shared] { self->rename(item, newName, true, *shared); },
               [shared](Error error) { (*shared)(std::move(error)); },
               [self, item, newName, source = *source, target, shared](const CloudResponse& response) {
                 if (response.status != 200) return (*shared)(failedAnswer(response));
                 // Later renames and copies must start from the new path, not the one that is gone.
                 self->movePaths(source, target.toLower());
                 const QDateTime now = QDateTime::currentDateTimeUtc();
                 (*shared)(FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size,
                                          std::nullopt, now));
               });
         });
}

void DropboxProvider::deleteItem(const FileItemPtr& item, bool isRetry, Completion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const StorageType type = StorageType::fromUrl(item->url);
  if (!type.isCloud()) return completion(invalidItem());
  CloudRequest request =
      apiRequest(QStringLiteral("/2/files/delete_v2"), QJsonObject{{QStringLiteral("path"), type.remoteID}}, *token);
  if (!request.url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid URL.")));
  auto shared = std::make_shared<Completion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry, [self = shared_from_this(), item, shared] { self->deleteItem(item, true, *shared); },
      [shared](Error error) { (*shared)(std::move(error)); },
      [self = shared_from_this(), id = type.remoteID, shared](const CloudResponse& response) {
        if (response.status != 200) return (*shared)(failedAnswer(response));
        self->forgetPaths(id);
        (*shared)(std::nullopt);
      });
}

void DropboxProvider::copy(const FileItemPtr& item, const Url& destinationFolderURL, bool isRetry,
                           ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const StorageType source = StorageType::fromUrl(item->url);
  if (!source.isCloud()) return completion(invalidItem());
  const StorageType destination = StorageType::fromUrl(destinationFolderURL);
  const QString destinationID = destination.isCloud() ? destination.remoteID : QStringLiteral("root");
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  auto self = shared_from_this();
  pathOf(source.remoteID, *token,
         [self, item, destinationFolderURL, destinationID, isRetry, token = *token,
          shared](std::optional<QString> sourcePath) {
           if (!sourcePath)
             return (*shared)(Error::make(domain(), -1, QStringLiteral("Could not resolve source path.")));
           auto send = [self, item, destinationFolderURL, isRetry, token, sourcePath = *sourcePath,
                        shared](std::optional<QString> folderPath) {
             if (!folderPath)
               return (*shared)(Error::make(domain(), -1, QStringLiteral("Could not resolve destination path.")));
             self->sendOperation(
                 self->apiRequest(QStringLiteral("/2/files/copy_v2"),
                                  QJsonObject{{QStringLiteral("from_path"), sourcePath},
                                              {QStringLiteral("to_path"), childPath(*folderPath, item->name)},
                                              {QStringLiteral("autorename"), true}},
                                  token),
                 isRetry,
                 [self, item, destinationFolderURL, shared] { self->copy(item, destinationFolderURL, true, *shared); },
                 [shared](Error error) { (*shared)(std::move(error)); },
                 [self, item, shared](const CloudResponse& response) {
                   const auto metadata = response.status == 200 ? newMetadata(response) : std::nullopt;
                   if (!metadata) return (*shared)(failedAnswer(response));
                   const QString id = metadata->value(QLatin1String("id")).toString();
                   const QJsonValue pathLower = metadata->value(QLatin1String("path_lower"));
                   if (pathLower.isString()) self->storePath(id, pathLower.toString());
                   const QDateTime now = QDateTime::currentDateTimeUtc();
                   (*shared)(FileItem::make(cloudItemURL(CloudProvider::dropbox, account(), id),
                                            metadata->value(QLatin1String("name")).toString(), item->isDirectory, now,
                                            item->kind, item->size, std::nullopt, now));
                 });
           };
           if (destinationID == QLatin1String("root")) return send(QString());
           self->pathOf(destinationID, token, send);
         });
}

void DropboxProvider::createFolder(const QString& name, const Url& parentURL, bool isRetry, ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const StorageType parent = StorageType::fromUrl(parentURL);
  const QString parentID = parent.isCloud() ? parent.remoteID : QStringLiteral("root");
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  auto send = [self = shared_from_this(), name, parentURL, isRetry, token = *token,
               shared](std::optional<QString> parentPath) {
    if (!parentPath)
      return (*shared)(Error::make(domain(), -1, QStringLiteral("Could not resolve parent folder path.")));
    self->sendOperation(
        self->apiRequest(
            QStringLiteral("/2/files/create_folder_v2"),
            QJsonObject{{QStringLiteral("path"), childPath(*parentPath, name)}, {QStringLiteral("autorename"), true}},
            token),
        isRetry, [self, name, parentURL, shared] { self->createFolder(name, parentURL, true, *shared); },
        [shared](Error error) { (*shared)(std::move(error)); },
        [self, shared](const CloudResponse& response) {
          const auto metadata = newMetadata(response);
          if (!metadata) return (*shared)(failedAnswer(response));
          const QString id = metadata->value(QLatin1String("id")).toString();
          const QJsonValue pathLower = metadata->value(QLatin1String("path_lower"));
          if (pathLower.isString()) self->storePath(id, pathLower.toString());
          const QDateTime now = QDateTime::currentDateTimeUtc();
          (*shared)(FileItem::make(cloudItemURL(CloudProvider::dropbox, account(), id),
                                   metadata->value(QLatin1String("name")).toString(), true, now,
                                   QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now));
        });
  };
  if (parentID == QLatin1String("root")) return send(QString());
  pathOf(parentID, *token, send);
}

}  // namespace korvale
