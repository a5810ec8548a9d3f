#include "cloud/GoogleDriveProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/KeychainManager.h"

namespace korvale {

namespace {

QString domain() {
  return QString::fromLatin1(GoogleDriveProvider::kErrorDomain);
}
QString account() {
  return KeychainManager::accountID(CloudProvider::googleDrive);
}
std::optional<QString> accessToken() {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), CloudProvider::googleDrive,
                                        account());
}
Error sessionExpired() {
  return Error::make(domain(), 401, QStringLiteral("Session expired."));
}

// "+42" and "-7" read, "12a", "", "+" and anything beyond 64 bits do not.
std::optional<qint64> readSize(const QString& text) {
  static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A record keeps its required texts and leaves optional keys absent or null; anything else makes
// the whole page unreadable.
bool isValidRecord(const QJsonObject& record) {
  for (const char* key : {"id", "name", "mimeType"})
    if (!record.value(QLatin1String(key)).isString()) return false;
  for (const char* key : {"size", "modifiedTime"}) {
    const QJsonValue v = record.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull() && !v.isString()) return false;
  }
  return true;
}

QString itemID(const Url& url) {
  const StorageType type = StorageType::fromUrl(url);
  return type.isCloud() ? type.remoteID : QString();
}
QString folderID(const Url& url) {
  const StorageType type = StorageType::fromUrl(url);
  return type.isCloud() && !type.remoteID.isEmpty() ? type.remoteID : QStringLiteral("root");
}
// Ids go into the address as one path segment: a "/" or "?" in an id must not change the request.
QString encodedID(const QString& id) {
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace

GoogleDriveProvider::GoogleDriveProvider(QString baseURL) : baseURL_(std::move(baseURL)) {}

std::shared_ptr<GoogleDriveProvider> GoogleDriveProvider::makeDefault() {
  return std::make_shared<GoogleDriveProvider>(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files"));
}

void GoogleDriveProvider::listFolder(const Url& folderURL, ListCompletion completion) {
  const auto token = accessToken();
  if (!token) {
    completion(
        Error::make(domain(), 401, QStringLiteral("Not authenticated. Please connect Google Drive in Settings.")));
    return;
  }
  auto state = std::make_shared<ListingState>();
  state->folderID = folderID(folderURL);
  state->token = *token;
  state->completion = std::move(completion);
  fetchPage(std::move(state));
}

void GoogleDriveProvider::fetchPage(std::shared_ptr<ListingState> state) {
  QUrl url(baseURL_);
  if (!url.isValid()) return state->completion(Error::make(domain(), -1, QStringLiteral("Invalid base URL.")));
  QUrlQuery query;
  // The folder id sits inside quotes in the query language: escape what would end the quote.
  QString quoted = state->folderID;
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
  const auto add = [&query](const QString& name, const QString& value) {
    query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                       QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  add(QStringLiteral("q"), QLatin1Char('\'') + quoted + QStringLiteral("' in parents and trashed = false"));
  add(QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime)"));
  add(QStringLiteral("pageSize"), QStringLiteral("1000"));
  if (state->pageToken) add(QStringLiteral("pageToken"), *state->pageToken);
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  if (!url.isValid())
    return state->completion(Error::make(domain(), -1, QStringLiteral("Could not build request URL.")));

  CloudRequest request;
  request.url = url;
  request.setBearer(state->token);
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), state](CloudResponse response) {
    self->handlePage(state, response);
  });
}

void GoogleDriveProvider::handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response) {
  if (response.transportError) return state->completion(*response.transportError);
  if (response.status == 401 && !state->isRetry) {
    CloudTokenRefreshGate::shared().refresh(CloudProvider::googleDrive, account(),
                                            [self = shared_from_this(), state](bool refreshed) {
                                              const auto token = refreshed ? accessToken() : std::nullopt;
                                              if (!token) return state->completion(sessionExpired());
                                              state->token = *token;
                                              state->isRetry = true;
                                              self->fetchPage(state);
                                            });
    return;
  }
  // An error answer is no page: a refused listing never shows as an empty folder.
  if (!response.isSuccess())
    return state->completion(CloudItemSupport::listingRefused(domain(), response.status, response.body));

  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (!doc.isObject())
    return state->completion(CloudItemSupport::unreadableAnswer(domain(), parseError.error != QJsonParseError::NoError
                                                                              ? parseError.errorString()
                                                                              : QStringLiteral("not an object")));
  const QJsonObject page = doc.object();
  const QJsonValue files = page.value(QLatin1String("files"));
  const QJsonValue next = page.value(QLatin1String("nextPageToken"));
  if ((!files.isUndefined() && !files.isNull() && !files.isArray()) ||
      (!next.isUndefined() && !next.isNull() && !next.isString()))
    return state->completion(CloudItemSupport::unreadableAnswer(domain(), QStringLiteral("unexpected page fields")));
  const QJsonArray array = files.toArray();
  for (const QJsonValue& value : array) {
    if (!value.isObject() || !isValidRecord(value.toObject()))
      return state->completion(
          CloudItemSupport::unreadableAnswer(domain(), QStringLiteral("a file record is malformed")));
    state->records.push_back(value.toObject());
  }
  if (next.isString()) {
    state->pageToken = next.toString();
    state->isRetry = false;
    return fetchPage(std::move(state));
  }
  finishListing(*state);
}

void GoogleDriveProvider::finishListing(ListingState& state) {
  QSet<QString> seen;
  FileItemList items;
  items.reserve(state.records.size());
  const QString accountID = account();
  for (const QJsonObject& record : state.records) {
    const QString id = record.value(QLatin1String("id")).toString();
    if (seen.contains(id)) continue;
    seen.insert(id);
    if (auto item = toFileItem(record, accountID)) items.push_back(std::move(item));
  }
  state.records.clear();
  CloudItemSupport::sortCloudItems(items);
  state.completion(std::move(items));
}

FileItemPtr GoogleDriveProvider::toFileItem(const QJsonObject& record, const QString& accountID) {
  const QString id = record.value(QLatin1String("id")).toString();
  if (id.isEmpty()) return nullptr;
  const QString name = record.value(QLatin1String("name")).toString();
  const bool isDirectory = record.value(QLatin1String("mimeType")).toString() == QLatin1String(kFolderMimeType);
  const QDateTime date = CloudItemSupport::parseDate(record.value(QLatin1String("modifiedTime")).toString())
                             .value_or(QDateTime::currentDateTimeUtc());
  std::optional<qint64> size;
  if (!isDirectory) {
    const QJsonValue sizeValue = record.value(QLatin1String("size"));
    size = readSize(sizeValue.isString() ? sizeValue.toString() : QStringLiteral("0"));
  }
  return FileItem::make(cloudItemURL(CloudProvider::googleDrive, accountID, id), name, isDirectory, date,
                        CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
}

void GoogleDriveProvider::sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun,
                                        std::function<void(Error)> fail,
                                        std::function<void(const CloudResponse&)> answer) {
  CloudHttp::shared().send(
      std::move(request), [self = shared_from_this(), isRetry, rerun = std::move(rerun), fail = std::move(fail),
                           answer = std::move(answer)](CloudResponse response) {
        if (response.transportError) return fail(*response.transportError);
        if (response.status == 401 && !isRetry) {
          CloudTokenRefreshGate::shared().refresh(CloudProvider::googleDrive, account(), [rerun, fail](bool refreshed) {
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

namespace {
Error notAuthenticated() {
  return Error::make(domain(), 401, QStringLiteral("Not authenticated."));
}
Error invalidItem() {
  return Error::make(domain(), -1, QStringLiteral("Invalid item ID."));
}
Error failedAnswer(const CloudResponse& response) {
  return Error::make(domain(), -1, CloudItemSupport::failureText(response.body, response.hasAnswer()));
}
// The "id" and "name" of an answer that describes a new item, when both are texts.
std::optional<std::pair<QString, QString>> newItem(const CloudResponse& response) {
  const QJsonObject object = QJsonDocument::fromJson(response.body).object();
  const QJsonValue id = object.value(QLatin1String("id"));
  const QJsonValue name = object.value(QLatin1String("name"));
  if (!id.isString() || !name.isString()) return std::nullopt;
  return std::make_pair(id.toString(), name.toString());
}
}  // namespace

void GoogleDriveProvider::copy(const FileItemPtr& item, const Url& destinationFolderURL, bool isRetry,
                               ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(baseURL_ + QLatin1Char('/') + encodedID(id) +
                 QStringLiteral("/copy?fields=id,name,mimeType,size,modifiedTime"));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setBearer(*token);
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("parents"), QJsonArray{folderID(destinationFolderURL)}},
                                                {QStringLiteral("name"), item->name}})
                          .toJson(QJsonDocument::Compact));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry,
      [self = shared_from_this(), item, destinationFolderURL, shared] {
        self->copy(item, destinationFolderURL, true, *shared);
      },
      [shared](Error error) { (*shared)(std::move(error)); },
      [item, shared](const CloudResponse& response) {
        const auto made = newItem(response);
        if (!made) return (*shared)(failedAnswer(response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        (*shared)(FileItem::make(cloudItemURL(CloudProvider::googleDrive, account(), made->first), made->second,
                                 item->isDirectory, now, item->kind, item->size, std::nullopt, now));
      });
}

void GoogleDriveProvider::rename(const FileItemPtr& item, const QString& newName, bool isRetry,
                                 ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(baseURL_ + QLatin1Char('/') + encodedID(id) + QStringLiteral("?fields=id,name"));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "PATCH";
  request.url = url;
  request.setBearer(*token);
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("name"), newName}}).toJson(QJsonDocument::Compact));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry,
      [self = shared_from_this(), item, newName, shared] { self->rename(item, newName, true, *shared); },
      [shared](Error error) { (*shared)(std::move(error)); },
      [item, newName, shared](const CloudResponse& response) {
        if (response.status != 200) return (*shared)(failedAnswer(response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        (*shared)(
            FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
      });
}

void GoogleDriveProvider::deleteItem(const FileItemPtr& item, bool isRetry, Completion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(baseURL_ + QLatin1Char('/') + encodedID(id));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "DELETE";
  request.url = url;
  request.setBearer(*token);
  auto shared = std::make_shared<Completion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry, [self = shared_from_this(), item, shared] { self->deleteItem(item, true, *shared); },
      [shared](Error error) { (*shared)(std::move(error)); },
      [shared](const CloudResponse& response) {
        if (response.status != 204) return (*shared)(failedAnswer(response));
        (*shared)(std::nullopt);
      });
}

void GoogleDriveProvider::createFolder(const QString& name, const Url& parentURL, bool isRetry,
                                       ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QUrl url(baseURL_ + QStringLiteral("?fields=id,name"));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid create URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setBearer(*token);
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                {QStringLiteral("mimeType"), QString::fromLatin1(kFolderMimeType)},
                                                {QStringLiteral("parents"), QJsonArray{folderID(parentURL)}}})
                          .toJson(QJsonDocument::Compact));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry,
      [self = shared_from_this(), name, parentURL, shared] { self->createFolder(name, parentURL, true, *shared); },
      [shared](Error error) { (*shared)(std::move(error)); },
      [shared](const CloudResponse& response) {
        const auto made = newItem(response);
        if (!made) return (*shared)(failedAnswer(response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        (*shared)(FileItem::make(cloudItemURL(CloudProvider::googleDrive, account(), made->first), made->second, true,
                                 now, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now));
      });
}

}  // namespace korvale
