#include "cloud/OneDriveProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/KeychainManager.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {

QString domain() {
  return QString::fromLatin1(OneDriveProvider::kErrorDomain);
}
QString account() {
  return KeychainManager::accountID(CloudProvider::oneDrive);
}
std::optional<QString> accessToken() {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), CloudProvider::oneDrive,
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
Error failedAnswer(const CloudResponse& response, int code = -1) {
  return Error::make(domain(), code, CloudItemSupport::failureText(response.body, response.hasAnswer()));
}

QString itemID(const Url& url) {
  const StorageType type = StorageType::fromUrl(url);
  return type.isCloud() ? type.remoteID : QString();
}
QString folderID(const Url& url) {
  const StorageType type = StorageType::fromUrl(url);
  return type.isCloud() && !type.remoteID.isEmpty() ? type.remoteID : QStringLiteral("root");
}
QString encodedID(const QString& id) {
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool isOptional(const QJsonValue& v, bool (QJsonValue::*test)() const) {
  return v.isUndefined() || v.isNull() || (v.*test)();
}

// A record keeps the types the service gives; anything else makes the whole page unreadable.
bool isValidRecord(const QJsonObject& record) {
  if (!record.value(QLatin1String("id")).isString() || !record.value(QLatin1String("name")).isString()) return false;
  const QJsonValue size = record.value(QLatin1String("size"));
  if (!size.isUndefined() && !size.isNull() &&
      !(size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger())))
    return false;
  const QJsonValue file = record.value(QLatin1String("file"));
  if (!isOptional(file, &QJsonValue::isObject)) return false;
  if (file.isObject() && !isOptional(file.toObject().value(QLatin1String("mimeType")), &QJsonValue::isString))
    return false;
  return isOptional(record.value(QLatin1String("lastModifiedDateTime")), &QJsonValue::isString);
}

}  // namespace

OneDriveProvider::OneDriveProvider(QString graphBase) : graphBase_(std::move(graphBase)) {}

std::shared_ptr<OneDriveProvider> OneDriveProvider::makeDefault() {
  return std::make_shared<OneDriveProvider>(CloudEndpoints::graph());
}

void OneDriveProvider::listFolder(const Url& folderURL, ListCompletion completion) {
  const auto token = accessToken();
  if (!token) {
    completion(Error::make(domain(), 401, QStringLiteral("Not authenticated. Please connect OneDrive in Settings.")));
    return;
  }
  const QString id = folderID(folderURL);
  auto state = std::make_shared<ListingState>();
  state->pageAddress = id == QLatin1String("root") ? graphBase_ + QStringLiteral("/v1.0/me/drive/root/children")
                                                   : graphBase_ + QStringLiteral("/v1.0/me/drive/items/") +
                                                         encodedID(id) + QStringLiteral("/children");
  state->token = *token;
  state->completion = std::move(completion);
  fetchPage(std::move(state));
}

void OneDriveProvider::fetchPage(std::shared_ptr<ListingState> state) {
  const QUrl url(state->pageAddress, QUrl::StrictMode);
  // A next link must lead to the service it came from: it carries the account's token.
  const QUrl base(graphBase_);
  if (state->pageAddress.isEmpty() || !url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() ||
      url.port() != base.port())
    return state->completion(Error::make(domain(), -1, QStringLiteral("Invalid page URL.")));
  CloudRequest request;
  request.url = url;
  request.setBearer(state->token);
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), state](CloudResponse response) {
    self->handlePage(state, response);
  });
}

void OneDriveProvider::handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response) {
  if (response.transportError) return state->completion(*response.transportError);
  if (response.status == 401 && !state->isRetry) {
    CloudTokenRefreshGate::shared().refresh(CloudProvider::oneDrive, account(),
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
  const QJsonValue value = page.value(QLatin1String("value"));
  const QJsonValue next = page.value(QLatin1String("@odata.nextLink"));
  if (!doc.isObject() || !value.isArray() || !isOptional(next, &QJsonValue::isString))
    return state->completion(CloudItemSupport::unreadableAnswer(domain(), parseError.error != QJsonParseError::NoError
                                                                              ? parseError.errorString()
                                                                              : QStringLiteral("no item list")));
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isObject() || !isValidRecord(entry.toObject()))
      return state->completion(
          CloudItemSupport::unreadableAnswer(domain(), QStringLiteral("an item record is malformed")));
    state->records.push_back(entry.toObject());
  }
  if (next.isString()) {
    state->pageAddress = next.toString();
    state->isRetry = false;
    return fetchPage(std::move(state));
  }
  FileItemList items;
  items.reserve(state->records.size());
  const QString accountID = account();
  for (const QJsonObject& record : state->records)
    if (auto item = toFileItem(record, accountID)) items.push_back(std::move(item));
  state->records.clear();
  CloudItemSupport::sortCloudItems(items);
  state->completion(std::move(items));
}

FileItemPtr OneDriveProvider::toFileItem(const QJsonObject& record, const QString& accountID) {
  const QString id = record.value(QLatin1String("id")).toString();
  if (id.isEmpty()) return nullptr;
  const QString name = record.value(QLatin1String("name")).toString();
  const QJsonValue folder = record.value(QLatin1String("folder"));
  const bool isDirectory = !folder.isUndefined() && !folder.isNull();
  const QDateTime date = CloudItemSupport::parseDate(record.value(QLatin1String("lastModifiedDateTime")).toString())
                             .value_or(QDateTime::currentDateTimeUtc());
  std::optional<qint64> size;
  if (!isDirectory) size = record.value(QLatin1String("size")).toInteger(0);
  return FileItem::make(cloudItemURL(CloudProvider::oneDrive, accountID, id), name, isDirectory, date,
                        CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
}

void OneDriveProvider::sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun,
                                     std::function<void(Error)> fail,
                                     std::function<void(const CloudResponse&)> answer) {
  CloudHttp::shared().send(
      std::move(request), [self = shared_from_this(), isRetry, rerun = std::move(rerun), fail = std::move(fail),
                           answer = std::move(answer)](CloudResponse response) {
        if (response.transportError) return fail(*response.transportError);
        if (response.status == 401 && !isRetry) {
          CloudTokenRefreshGate::shared().refresh(CloudProvider::oneDrive, account(), [rerun, fail](bool refreshed) {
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

void OneDriveProvider::copy(const FileItemPtr& item, const Url& destinationFolderURL, bool isRetry,
                            ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + encodedID(id) + QStringLiteral("/copy"));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setBearer(*token);
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("parentReference"),
                                                 QJsonObject{{QStringLiteral("id"), folderID(destinationFolderURL)}}},
                                                {QStringLiteral("name"), item->name}})
                          .toJson(QJsonDocument::Compact));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry,
      [self = shared_from_this(), item, destinationFolderURL, shared] {
        self->copy(item, destinationFolderURL, true, *shared);
      },
      [shared](Error error) { (*shared)(std::move(error)); },
      [self = shared_from_this(), item, shared](const CloudResponse& response) {
        if (!response.hasAnswer())
          return (*shared)(Error::make(domain(), -1, QStringLiteral("Invalid server response.")));
        if (response.status == 202) {
          const QUrl monitor(QString::fromUtf8(response.header("Location")), QUrl::StrictMode);
          if (!monitor.isValid() || monitor.isRelative())
            return (*shared)(Error::make(
                domain(), 202,
                QStringLiteral("Copy is being processed by OneDrive. Please refresh the folder in a moment.")));
          return self->pollCopyMonitor(monitor, item, kMonitorAttempts, shared, true);
        }
        if (response.status == 200) {
          const QJsonValue newID = QJsonDocument::fromJson(response.body).object().value(QLatin1String("id"));
          if (!newID.isString() || newID.toString().isEmpty())
            return (*shared)(Error::make(
                domain(), -1, QStringLiteral("Copy succeeded but response was unreadable. Please refresh.")));
          const QDateTime now = QDateTime::currentDateTimeUtc();
          return (*shared)(FileItem::make(cloudItemURL(CloudProvider::oneDrive, account(), newID.toString()),
                                          item->name, item->isDirectory, now, item->kind, item->size, std::nullopt,
                                          now));
        }
        (*shared)(failedAnswer(response, response.status));
      });
}

void OneDriveProvider::pollCopyMonitor(const QUrl& monitor, FileItemPtr source, int attemptsLeft,
                                       std::shared_ptr<ItemCompletion> completion, bool first) {
  if (!first && --attemptsLeft <= 0)
    return (*completion)(
        Error::make(domain(), -1, QStringLiteral("Copy is taking longer than expected. Please refresh the folder.")));
  // The monitor address is pre-authorised: no token goes with it.
  CloudRequest request;
  request.url = monitor;
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), monitor, source, attemptsLeft,
                                                completion](CloudResponse response) {
    if (response.transportError) return (*completion)(*response.transportError);
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    const QJsonObject status = doc.object();
    const QString state = status.value(QLatin1String("status")).toString();
    if (doc.isObject() && state == QLatin1String("completed")) {
      const QJsonValue resource = status.value(QLatin1String("resourceId"));
      const QDateTime now = QDateTime::currentDateTimeUtc();
      // Without the new id the copy's URL is unknown; never hand out the source's URL as the copy's,
      // or a later delete of "the copy" would remove the original.
      const Url url = resource.isString() && !resource.toString().isEmpty()
                          ? cloudItemURL(CloudProvider::oneDrive, account(), resource.toString())
                          : Url();
      return (*completion)(
          FileItem::make(url, source->name, source->isDirectory, now, source->kind, source->size, std::nullopt, now));
    }
    if (doc.isObject() && state == QLatin1String("failed")) {
      const QString message =
          status.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
      return (*completion)(
          Error::make(domain(), -1, message.isEmpty() ? QStringLiteral("Copy failed on server.") : message));
    }
    QTimer::singleShot(self->monitorIntervalMs_, [self, monitor, source, attemptsLeft, completion] {
      self->pollCopyMonitor(monitor, source, attemptsLeft, completion, false);
    });
  });
}

void OneDriveProvider::rename(const FileItemPtr& item, const QString& newName, bool isRetry,
                              ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + encodedID(id));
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

void OneDriveProvider::deleteItem(const FileItemPtr& item, bool isRetry, Completion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString id = itemID(item->url);
  if (id.isEmpty()) return completion(invalidItem());
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + encodedID(id));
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

void OneDriveProvider::createFolder(const QString& name, const Url& parentURL, bool isRetry,
                                    ItemCompletion completion) {
  const auto token = accessToken();
  if (!token) return completion(notAuthenticated());
  const QString parent = folderID(parentURL);
  const QUrl url(parent == QLatin1String("root") ? graphBase_ + QStringLiteral("/v1.0/me/drive/root/children")
                                                 : graphBase_ + QStringLiteral("/v1.0/me/drive/items/") +
                                                       encodedID(parent) + QStringLiteral("/children"));
  if (!url.isValid()) return completion(Error::make(domain(), -1, QStringLiteral("Invalid create URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setBearer(*token);
  request.setJsonBody(
      QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("folder"), QJsonObject{}},
                                {QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("rename")}})
          .toJson(QJsonDocument::Compact));
  auto shared = std::make_shared<ItemCompletion>(std::move(completion));
  sendOperation(
      std::move(request), isRetry,
      [self = shared_from_this(), name, parentURL, shared] { self->createFolder(name, parentURL, true, *shared); },
      [shared](Error error) { (*shared)(std::move(error)); },
      [shared](const CloudResponse& response) {
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue folderName = object.value(QLatin1String("name"));
        if (!id.isString() || !folderName.isString()) return (*shared)(failedAnswer(response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        (*shared)(FileItem::make(cloudItemURL(CloudProvider::oneDrive, account(), id.toString()), folderName.toString(),
                                 true, now, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now));
      });
}

}  // namespace korvale
