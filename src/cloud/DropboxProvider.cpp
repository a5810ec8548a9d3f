#include "cloud/DropboxProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include "cloud/CloudDocuments.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudPagedListing.h"
#include "cloud/CloudRestCall.h"
#include "cloud/KeychainManager.h"

namespace korvale {

namespace {

bool isValidDropboxEntry(const QJsonObject& entry) {
  for (const char* key : {".tag", "id", "name"})
    if (!entry.value(QLatin1String(key)).isString()) return false;
  const QJsonValue size = entry.value(QLatin1String("size"));
  if (!size.isUndefined() && !size.isNull() &&
      !(size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger())))
    return false;
  for (const char* key : {"path_lower", "server_modified", "rev"}) {
    const QJsonValue v = entry.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull() && !v.isString()) return false;
  }
  return true;
}

// The new item an answer of copy_v2 or create_folder_v2 describes: its metadata object, when it
// holds an "id" and a "name" text.
std::optional<QJsonObject> newDropboxMetadata(const CloudResponse& response) {
  const QJsonObject metadata =
      QJsonDocument::fromJson(response.body).object().value(QLatin1String("metadata")).toObject();
  if (!metadata.value(QLatin1String("id")).isString() || !metadata.value(QLatin1String("name")).isString())
    return std::nullopt;
  return metadata;
}

QString dropboxParentPath(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString dropboxChildPath(const QString& folderPath, const QString& name) {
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
    // DEL is a control character, which a header value may not hold either.
    if (c.unicode() < 0x7F)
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
  // Reads sent as POST: sending one again after a server error does no harm. (Never destroyed: a
  // listing's next page may be asked for from a worker while the program ends.)
  static const QStringList& reads =
      *new QStringList{QStringLiteral("/2/files/list_folder"), QStringLiteral("/2/files/list_folder/continue"),
                       QStringLiteral("/2/files/get_metadata")};
  request.repeatable = reads.contains(path);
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

FileItemPtr DropboxProvider::learnNewItem(const QJsonObject& metadata, bool isDirectory, const QString& kind,
                                          std::optional<qint64> size) {
  const QString id = metadata.value(QLatin1String("id")).toString();
  const QJsonValue pathLower = metadata.value(QLatin1String("path_lower"));
  if (pathLower.isString()) storePath(id, pathLower.toString());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return FileItem::make(cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), id),
                        metadata.value(QLatin1String("name")).toString(), isDirectory, now, kind, size, std::nullopt,
                        now);
}

void DropboxProvider::forgetPaths(const QString& itemID) {
  std::lock_guard guard(pathCacheLock_);
  const QString path = pathCache_.take(itemID);
  if (path.isEmpty()) return;
  const QString prefix = path + QLatin1Char('/');
  pathCache_.removeIf([&](const auto& entry) { return entry.value() == path || entry.value().startsWith(prefix); });
}

void DropboxProvider::doListFolder(const Url& folderURL, ListCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notConnected(kProvider));
  const StorageType type = StorageType::fromUrl(folderURL);
  const QString path = !type.isCloud() || type.remoteID == QLatin1String("root") ? QString() : type.remoteID;
  CloudRequest first =
      apiRequest(QStringLiteral("/2/files/list_folder"), QJsonObject{{QStringLiteral("path"), path}}, *token);
  if (!first.url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid page URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(), accountID,
                 token = *token](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject page = doc.object();
    const QJsonValue entries = page.value(QLatin1String("entries"));
    const QJsonValue cursor = page.value(QLatin1String("cursor"));
    const QJsonValue hasMore = page.value(QLatin1String("has_more"));
    if (!doc.isObject() || !entries.isArray() || !cursor.isString() || !hasMore.isBool())
      return CloudItemSupport::unreadableAnswer(domain, parseError.error != QJsonParseError::NoError
                                                            ? parseError.errorString()
                                                            : QStringLiteral("no entry list"));
    const QJsonArray array = entries.toArray();
    for (const QJsonValue& value : array)
      if (!value.isObject() || !isValidDropboxEntry(value.toObject()))
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("an entry is malformed"));
    CloudPagedListing::Page result;
    for (const QJsonValue& value : array) {
      const QJsonObject entry = value.toObject();
      const QJsonValue pathLower = entry.value(QLatin1String("path_lower"));
      if (pathLower.isString()) self->storePath(entry.value(QLatin1String("id")).toString(), pathLower.toString());
      result.items.push_back(toFileItem(entry, accountID));
    }
    if (hasMore.toBool())
      result.next = self->apiRequest(QStringLiteral("/2/files/list_folder/continue"),
                                     QJsonObject{{QStringLiteral("cursor"), cursor.toString()}}, token);
    return result;
  };
  CloudPagedListing::list(kProvider, *token, std::move(first), std::move(reader), true, std::move(completion));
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
  // A file only dropbox.com opens (a Paper document) has no bytes to download, only exports: a
  // drive document, which nothing is uploaded onto and a sync leaves out.
  if (!isDirectory && entry.value(QLatin1String("is_downloadable")) == QJsonValue(false))
    CloudDocuments::note(kProvider, id);
  FileItemPtr item = FileItem::make(cloudItemURL(CloudProvider::dropbox, accountID, id), name, isDirectory, date,
                                    CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
  // A file's revision: a sync's Replace and delete name it ("update" mode, parent_rev).
  const QString rev = entry.value(QLatin1String("rev")).toString();
  if (!isDirectory && !rev.isEmpty()) item->version = rev;
  return item;
}

void DropboxProvider::resolvePath(const QString& itemID, const QString& token,
                                  std::function<void(std::optional<QString>)> completion) {
  CloudRequest request =
      apiRequest(QStringLiteral("/2/files/get_metadata"), QJsonObject{{QStringLiteral("path"), itemID}}, token);
  if (!request.url.isValid()) return completion(std::nullopt);
  // Through the REST core like every other call: an access token that expired since the listing is
  // renewed, not taken for a folder that cannot be found.
  auto shared = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(completion));
  CloudRestCall call;
  call.provider = kProvider;
  call.accountID = KeychainManager::accountID(kProvider);
  call.token = token;
  call.request = std::move(request);
  call.fail = [shared](const Error&) { (*shared)(std::nullopt); };
  call.answer = [self = shared_from_this(), itemID, shared](const CloudResponse& response) {
    const QJsonValue path = QJsonDocument::fromJson(response.body).object().value(QLatin1String("path_lower"));
    if (!response.isSuccess() || !path.isString()) return (*shared)(std::nullopt);
    self->storePath(itemID, path.toString());
    (*shared)(path.toString());
  };
  CloudRestCall::send(std::move(call));
}

void DropboxProvider::pathOf(const QString& itemID, const QString& token,
                             std::function<void(std::optional<QString>)> completion) {
  if (auto path = cachedPath(itemID)) return completion(path);
  resolvePath(itemID, token, std::move(completion));
}

void DropboxProvider::doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const StorageType type = StorageType::fromUrl(item->url);
  if (!type.isCloud()) return completion(CloudItemSupport::invalidItem(kProvider));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  // The item may have moved since the folder was listed: its folder is asked for now, and the
  // move names the item by its id, so that nothing that took its old path is ever renamed.
  resolvePath(
      type.remoteID, *token,
      [self = shared_from_this(), item, id = type.remoteID, newName, token = *token,
       shared](std::optional<QString> source) {
        if (!source)
          return (*shared)(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                                  QStringLiteral("Could not resolve item path.")));
        const QString target = dropboxChildPath(dropboxParentPath(*source), newName);
        const auto renamed = [self, item, newName, source = *source, target](const ItemCompletion& done) {
          // Later renames and copies must start from the new path, not the one that is gone.
          self->movePaths(source, target.toLower());
          const QDateTime now = QDateTime::currentDateTimeUtc();
          done(FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
        };
        if (target.toLower() != *source) return self->move(id, target, token, *shared, renamed);
        // The service refuses a move onto the item's own path in other letters: the new
        // spelling is reached through a name nothing else has.
        const QString aside =
            target + QStringLiteral(".korvale-rename-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString original = dropboxChildPath(dropboxParentPath(*source), item->name);
        self->move(id, aside, token, *shared,
                   [self, id, target, original, token, renamed, shared](const ItemCompletion&) {
                     self->move(
                         id, target, token,
                         [self, id, original, token, shared](StorageProvider::ItemResult failed) {
                           // The item goes back to its old name rather than keep the made-up one.
                           self->move(
                               id, original, token, [](StorageProvider::ItemResult) {}, [](const ItemCompletion&) {});
                           (*shared)(std::move(failed));
                         },
                         [renamed, shared](const ItemCompletion&) { renamed(*shared); });
                   });
      });
}

void DropboxProvider::move(const QString& itemID, const QString& toPath, const QString& token, ItemCompletion failed,
                           std::function<void(const ItemCompletion&)> moved) {
  CloudRestCall::operation(kProvider, token,
                           apiRequest(QStringLiteral("/2/files/move_v2"),
                                      QJsonObject{{QStringLiteral("from_path"), itemID},
                                                  {QStringLiteral("to_path"), toPath},
                                                  {QStringLiteral("autorename"), false}},
                                      token),
                           std::move(failed), [moved](const CloudResponse& response, const ItemCompletion& done) {
                             if (response.status != 200)
                               return done(CloudItemSupport::failedAnswer(kProvider, response));
                             moved(done);
                           });
}

void DropboxProvider::doDeleteItem(const FileItemPtr& item, Completion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const StorageType type = StorageType::fromUrl(item->url);
  if (!type.isCloud()) return completion(CloudItemSupport::invalidItem(kProvider));
  CloudRequest request =
      apiRequest(QStringLiteral("/2/files/delete_v2"), QJsonObject{{QStringLiteral("path"), type.remoteID}}, *token);
  if (!request.url.isValid())
    return completion(
        CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1, QStringLiteral("Invalid URL.")));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [self = shared_from_this(), id = type.remoteID](const CloudResponse& response, const Completion& done) {
        if (response.status != 200) return done(CloudItemSupport::failedAnswer(kProvider, response));
        self->forgetPaths(id);
        done(std::nullopt);
      });
}

void DropboxProvider::doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const StorageType source = StorageType::fromUrl(item->url);
  if (!source.isCloud()) return completion(CloudItemSupport::invalidItem(kProvider));
  const StorageType destination = StorageType::fromUrl(destinationFolderURL);
  const QString destinationID = destination.isCloud() ? destination.remoteID : QStringLiteral("root");
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  // The source is named by its id: a path from an older listing may now be another item's.
  auto send = [self = shared_from_this(), item, token = *token, sourceID = source.remoteID,
               shared](std::optional<QString> folderPath) {
    if (!folderPath)
      return (*shared)(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                              QStringLiteral("Could not resolve destination path.")));
    CloudRestCall::operation(
        kProvider, token,
        self->apiRequest(QStringLiteral("/2/files/copy_v2"),
                         QJsonObject{{QStringLiteral("from_path"), sourceID},
                                     {QStringLiteral("to_path"), dropboxChildPath(*folderPath, item->name)},
                                     {QStringLiteral("autorename"), true}},
                         token),
        *shared, [self, item](const CloudResponse& response, const ItemCompletion& done) {
          const auto metadata = response.status == 200 ? newDropboxMetadata(response) : std::nullopt;
          if (!metadata) return done(CloudItemSupport::failedAnswer(kProvider, response));
          done(self->learnNewItem(*metadata, item->isDirectory, item->kind, item->size));
        });
  };
  if (destinationID == QLatin1String("root")) return send(QString());
  pathOf(destinationID, *token, send);
}

void DropboxProvider::doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const StorageType parent = StorageType::fromUrl(parentURL);
  const QString parentID = parent.isCloud() ? parent.remoteID : QStringLiteral("root");
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  auto send = [self = shared_from_this(), name, token = *token, shared](std::optional<QString> parentPath) {
    if (!parentPath)
      return (*shared)(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                              QStringLiteral("Could not resolve parent folder path.")));
    CloudRestCall::operation(kProvider, token,
                             self->apiRequest(QStringLiteral("/2/files/create_folder_v2"),
                                              QJsonObject{{QStringLiteral("path"), dropboxChildPath(*parentPath, name)},
                                                          {QStringLiteral("autorename"), true}},
                                              token),
                             *shared, [self](const CloudResponse& response, const ItemCompletion& done) {
                               const auto metadata = newDropboxMetadata(response);
                               if (!metadata) return done(CloudItemSupport::failedAnswer(kProvider, response));
                               done(self->learnNewItem(*metadata, true, QStringLiteral("Cloud Folder"), std::nullopt));
                             });
  };
  if (parentID == QLatin1String("root")) return send(QString());
  pathOf(parentID, *token, send);
}

void DropboxProvider::doParentFolder(const Url& folderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::folderID(folderURL);
  if (id == QLatin1String("root")) return completion(FileItemPtr());
  const QString accountID = CloudItemSupport::accountID(kProvider);
  // The folder's path now (it may have moved since it was listed), then the record at the path above.
  CloudRestCall::operation(
      kProvider, *token,
      apiRequest(QStringLiteral("/2/files/get_metadata"), QJsonObject{{QStringLiteral("path"), id}}, *token),
      std::move(completion),
      [self = shared_from_this(), id, token = *token, accountID](const CloudResponse& response,
                                                                 const ItemCompletion& done) {
        const QJsonValue path = QJsonDocument::fromJson(response.body).object().value(QLatin1String("path_display"));
        if (response.status != 200 || !path.isString())
          return done(CloudItemSupport::failedAnswer(kProvider, response));
        const QString above = dropboxParentPath(path.toString());
        if (above == QLatin1String("/")) return done(CloudItemSupport::topFolderRecord(kProvider, accountID));
        CloudRestCall::operation(
            kProvider, token,
            self->apiRequest(QStringLiteral("/2/files/get_metadata"), QJsonObject{{QStringLiteral("path"), above}},
                             token),
            done, [self, accountID](const CloudResponse& answer, const ItemCompletion& finish) {
              const QJsonObject record = QJsonDocument::fromJson(answer.body).object();
              const QJsonValue parentID = record.value(QLatin1String("id"));
              const QJsonValue name = record.value(QLatin1String("name"));
              if (answer.status != 200 || !parentID.isString() || !name.isString())
                return finish(CloudItemSupport::failedAnswer(kProvider, answer));
              const QJsonValue pathLower = record.value(QLatin1String("path_lower"));
              if (pathLower.isString()) self->storePath(parentID.toString(), pathLower.toString());
              finish(CloudItemSupport::folderRecord(kProvider, accountID, parentID.toString(), name.toString()));
            });
      });
}

}  // namespace korvale
