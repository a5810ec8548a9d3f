#include "cloud/GoogleDriveProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudPagedListing.h"
#include "cloud/CloudRestCall.h"

namespace korvale {

namespace {

// "+42" and "-7" read, "12a", "", "+" and anything beyond 64 bits do not.
std::optional<qint64> readDriveSize(const QString& text) {
  static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A record keeps its required texts and leaves optional keys absent or null; anything else makes
// the whole page unreadable.
bool isValidDriveFile(const QJsonObject& record) {
  for (const char* key : {"id", "name", "mimeType"})
    if (!record.value(QLatin1String(key)).isString()) return false;
  for (const char* key : {"size", "modifiedTime"}) {
    const QJsonValue v = record.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isNull() && !v.isString()) return false;
  }
  return true;
}

// The "id" and "name" of an answer that describes a new item, when both are texts.
std::optional<std::pair<QString, QString>> newDriveItem(const CloudResponse& response) {
  const QJsonObject object = QJsonDocument::fromJson(response.body).object();
  const QJsonValue id = object.value(QLatin1String("id"));
  const QJsonValue name = object.value(QLatin1String("name"));
  if (!id.isString() || !name.isString()) return std::nullopt;
  return std::make_pair(id.toString(), name.toString());
}

}  // namespace

GoogleDriveProvider::GoogleDriveProvider(QString baseURL) : baseURL_(std::move(baseURL)) {}

std::shared_ptr<GoogleDriveProvider> GoogleDriveProvider::makeDefault() {
  return std::make_shared<GoogleDriveProvider>(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files"));
}

std::optional<CloudRequest> GoogleDriveProvider::pageRequest(const QString& folderID,
                                                             const std::optional<QString>& pageToken) const {
  QUrl url(baseURL_);
  if (!url.isValid()) return std::nullopt;
  QUrlQuery query;
  // The folder id sits inside quotes in the query language: escape what would end the quote.
  QString quoted = folderID;
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
  const auto add = [&query](const QString& name, const QString& value) {
    query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                       QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  add(QStringLiteral("q"), QLatin1Char('\'') + quoted + QStringLiteral("' in parents and trashed = false"));
  add(QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime)"));
  add(QStringLiteral("pageSize"), QStringLiteral("1000"));
  if (pageToken) add(QStringLiteral("pageToken"), *pageToken);
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  CloudRequest request;
  request.url = url;
  return request;
}

void GoogleDriveProvider::doListFolder(const Url& folderURL, ListCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notConnected(kProvider));
  if (!QUrl(baseURL_).isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid base URL.")));
  const QString folder = CloudItemSupport::folderID(folderURL);
  auto first = pageRequest(folder, std::nullopt);
  if (!first)
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(), folder,
                 accountID](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (!doc.isObject())
      return CloudItemSupport::unreadableAnswer(domain, parseError.error != QJsonParseError::NoError
                                                            ? parseError.errorString()
                                                            : QStringLiteral("not an object"));
    const QJsonObject page = doc.object();
    const QJsonValue files = page.value(QLatin1String("files"));
    const QJsonValue next = page.value(QLatin1String("nextPageToken"));
    if ((!files.isUndefined() && !files.isNull() && !files.isArray()) ||
        (!next.isUndefined() && !next.isNull() && !next.isString()))
      return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("unexpected page fields"));
    CloudPagedListing::Page result;
    for (const QJsonValue& value : files.toArray()) {
      if (!value.isObject() || !isValidDriveFile(value.toObject()))
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("a file record is malformed"));
      result.items.push_back(toFileItem(value.toObject(), accountID));
    }
    if (next.isString()) {
      result.next = self->pageRequest(folder, next.toString());
      if (!result.next)
        return CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL."));
    }
    return result;
  };
  CloudPagedListing::list(kProvider, *token, std::move(*first), std::move(reader), true, std::move(completion));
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
    size = readDriveSize(sizeValue.isString() ? sizeValue.toString() : QStringLiteral("0"));
  }
  return FileItem::make(cloudItemURL(kProvider, accountID, id), name, isDirectory, date,
                        CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
}

void GoogleDriveProvider::doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) +
                 QStringLiteral("/copy?fields=id,name,mimeType,size,modifiedTime"));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("parents"),
                                                 QJsonArray{CloudItemSupport::folderID(destinationFolderURL)}},
                                                {QStringLiteral("name"), item->name}})
                          .toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [item](const CloudResponse& response, const ItemCompletion& done) {
        const auto made = newDriveItem(response);
        if (!made) return done(CloudItemSupport::failedAnswer(kProvider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), made->first), made->second,
                            item->isDirectory, now, item->kind, item->size, std::nullopt, now));
      });
}

void GoogleDriveProvider::doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) + QStringLiteral("?fields=id,name"));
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

void GoogleDriveProvider::doDeleteItem(const FileItemPtr& item, Completion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id));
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

void GoogleDriveProvider::doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QUrl url(baseURL_ + QStringLiteral("?fields=id,name"));
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid create URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(
      QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("mimeType"), QString::fromLatin1(kFolderMimeType)},
                                {QStringLiteral("parents"), QJsonArray{CloudItemSupport::folderID(parentURL)}}})
          .toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [](const CloudResponse& response, const ItemCompletion& done) {
        const auto made = newDriveItem(response);
        if (!made) return done(CloudItemSupport::failedAnswer(kProvider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), made->first), made->second,
                            true, now, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, now));
      });
}

}  // namespace korvale
