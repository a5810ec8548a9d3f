#include "cloud/OneDriveProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudPagedListing.h"
#include "cloud/CloudRestCall.h"

namespace korvale {

namespace {

bool isOptionalGraphValue(const QJsonValue& v, bool (QJsonValue::*test)() const) {
  return v.isUndefined() || v.isNull() || (v.*test)();
}

// A record keeps the types the service gives; anything else makes the whole page unreadable.
bool isValidGraphItem(const QJsonObject& record) {
  if (!record.value(QLatin1String("id")).isString() || !record.value(QLatin1String("name")).isString()) return false;
  const QJsonValue size = record.value(QLatin1String("size"));
  if (!size.isUndefined() && !size.isNull() &&
      !(size.isDouble() && size.toDouble() == static_cast<double>(size.toInteger())))
    return false;
  const QJsonValue file = record.value(QLatin1String("file"));
  if (!isOptionalGraphValue(file, &QJsonValue::isObject)) return false;
  if (file.isObject() && !isOptionalGraphValue(file.toObject().value(QLatin1String("mimeType")), &QJsonValue::isString))
    return false;
  return isOptionalGraphValue(record.value(QLatin1String("lastModifiedDateTime")), &QJsonValue::isString);
}

}  // namespace

OneDriveProvider::OneDriveProvider(QString graphBase) : graphBase_(std::move(graphBase)) {}

std::shared_ptr<OneDriveProvider> OneDriveProvider::makeDefault() {
  return std::make_shared<OneDriveProvider>(CloudEndpoints::graph());
}

std::optional<CloudRequest> OneDriveProvider::pageRequest(const QString& address) const {
  const QUrl url(address, QUrl::StrictMode);
  const QUrl base(graphBase_);
  if (address.isEmpty() || !url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() ||
      url.port() != base.port())
    return std::nullopt;
  CloudRequest request;
  request.url = url;
  return request;
}

void OneDriveProvider::doListFolder(const Url& folderURL, ListCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notConnected(kProvider));
  const QString id = CloudItemSupport::folderID(folderURL);
  auto first =
      pageRequest(id == QLatin1String("root") ? graphBase_ + QStringLiteral("/v1.0/me/drive/root/children")
                                              : graphBase_ + QStringLiteral("/v1.0/me/drive/items/") +
                                                    CloudItemSupport::encodedID(id) + QStringLiteral("/children"));
  if (!first) return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid page URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(),
                 accountID](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject page = doc.object();
    const QJsonValue value = page.value(QLatin1String("value"));
    const QJsonValue next = page.value(QLatin1String("@odata.nextLink"));
    if (!doc.isObject() || !value.isArray() || !isOptionalGraphValue(next, &QJsonValue::isString))
      return CloudItemSupport::unreadableAnswer(domain, parseError.error != QJsonParseError::NoError
                                                            ? parseError.errorString()
                                                            : QStringLiteral("no item list"));
    CloudPagedListing::Page result;
    for (const QJsonValue& entry : value.toArray()) {
      if (!entry.isObject() || !isValidGraphItem(entry.toObject()))
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("an item record is malformed"));
      result.items.push_back(toFileItem(entry.toObject(), accountID));
    }
    if (next.isString()) {
      // A next link must lead to the service it came from: it carries the account's token.
      result.next = self->pageRequest(next.toString());
      if (!result.next) return CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid page URL."));
    }
    return result;
  };
  CloudPagedListing::list(kProvider, *token, std::move(*first), std::move(reader), false, std::move(completion));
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

void OneDriveProvider::doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + CloudItemSupport::encodedID(id) +
                 QStringLiteral("/copy"));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(
      QJsonDocument(QJsonObject{{QStringLiteral("parentReference"),
                                 QJsonObject{{QStringLiteral("id"), CloudItemSupport::folderID(destinationFolderURL)}}},
                                {QStringLiteral("name"), item->name}})
          .toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [self = shared_from_this(), item](const CloudResponse& response, const ItemCompletion& done) {
        auto shared = std::make_shared<ItemCompletion>(done);
        if (!response.hasAnswer())
          return (*shared)(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                                  QStringLiteral("Invalid server response.")));
        if (response.status == 202) {
          const QUrl monitor(QString::fromUtf8(response.header("Location")), QUrl::StrictMode);
          if (!monitor.isValid() || monitor.isRelative())
            return (*shared)(CloudItemSupport::make(
                CloudItemSupport::errorDomain(kProvider), 202,
                QStringLiteral("Copy is being processed by OneDrive. Please refresh the folder in a moment.")));
          return self->pollCopyMonitor(monitor, item, kMonitorAttempts, shared, true);
        }
        if (response.status == 200) {
          const QJsonValue newID = QJsonDocument::fromJson(response.body).object().value(QLatin1String("id"));
          if (!newID.isString() || newID.toString().isEmpty())
            return (*shared)(
                CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                       QStringLiteral("Copy succeeded but response was unreadable. Please refresh.")));
          const QDateTime now = QDateTime::currentDateTimeUtc();
          return (*shared)(
              FileItem::make(cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), newID.toString()),
                             item->name, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
        }
        (*shared)(CloudItemSupport::failedAnswer(kProvider, response, response.status));
      });
}

void OneDriveProvider::pollCopyMonitor(const QUrl& monitor, FileItemPtr source, int attemptsLeft,
                                       std::shared_ptr<ItemCompletion> completion, bool first) {
  if (!first && --attemptsLeft <= 0)
    return (*completion)(
        CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                               QStringLiteral("Copy is taking longer than expected. Please refresh the folder.")));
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
                          ? cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), resource.toString())
                          : Url();
      return (*completion)(
          FileItem::make(url, source->name, source->isDirectory, now, source->kind, source->size, std::nullopt, now));
    }
    if (doc.isObject() && state == QLatin1String("failed")) {
      const QString message =
          status.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
      return (*completion)(
          CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                 message.isEmpty() ? QStringLiteral("Copy failed on server.") : message));
    }
    QTimer::singleShot(self->monitorIntervalMs_, [self, monitor, source, attemptsLeft, completion] {
      self->pollCopyMonitor(monitor, source, attemptsLeft, completion, false);
    });
  });
}

void OneDriveProvider::doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + CloudItemSupport::encodedID(id));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "PATCH";
  request.url = url;
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("name"), newName}}).toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [item, newName](const CloudResponse& response, const ItemCompletion& done) {
        if (response.status != 200) return done(CloudItemSupport::failedAnswer(kProvider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
      });
}

void OneDriveProvider::doDeleteItem(const FileItemPtr& item, Completion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + CloudItemSupport::encodedID(id));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "DELETE";
  request.url = url;
  CloudRestCall::operation(kProvider, *token, std::move(request), std::move(completion),
                           [](const CloudResponse& response, const Completion& done) {
                             if (response.status != 204)
                               return done(CloudItemSupport::failedAnswer(kProvider, response));
                             done(std::nullopt);
                           });
}

void OneDriveProvider::doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString parent = CloudItemSupport::folderID(parentURL);
  const QUrl url(parent == QLatin1String("root")
                     ? graphBase_ + QStringLiteral("/v1.0/me/drive/root/children")
                     : graphBase_ + QStringLiteral("/v1.0/me/drive/items/") + CloudItemSupport::encodedID(parent) +
                           QStringLiteral("/children"));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid create URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(
      QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("folder"), QJsonObject{}},
                                {QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("rename")}})
          .toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [](const CloudResponse& response, const ItemCompletion& done) {
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue folderName = object.value(QLatin1String("name"));
        if (!id.isString() || !folderName.isString()) return done(CloudItemSupport::failedAnswer(kProvider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), id.toString()),
                            folderName.toString(), true, now, QStringLiteral("Cloud Folder"), std::nullopt,
                            std::nullopt, now));
      });
}

}  // namespace korvale
