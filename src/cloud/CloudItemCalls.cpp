#include "cloud/CloudItemCalls.h"

#include <QJsonDocument>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"

namespace korvale {

void CloudItemCalls::rename(CloudProvider provider, const QString& token, const QUrl& url, const FileItemPtr& item,
                            const QString& newName, StorageProvider::ItemCompletion completion) {
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(provider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "PATCH";
  request.url = url;
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("name"), newName}}).toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      provider, token, std::move(request), std::move(completion),
      [provider, item, newName](const CloudResponse& response, const StorageProvider::ItemCompletion& done) {
        if (response.status != 200) return done(CloudItemSupport::failedAnswer(provider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(item->url, newName, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
      });
}

void CloudItemCalls::remove(CloudProvider provider, const QString& token, const QUrl& url,
                            StorageProvider::Completion completion) {
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(provider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "DELETE";
  request.url = url;
  CloudRestCall::operation(provider, token, std::move(request), std::move(completion),
                           [provider](const CloudResponse& response, const StorageProvider::Completion& done) {
                             if (response.status != 204)
                               return done(CloudItemSupport::failedAnswer(provider, response));
                             done(std::nullopt);
                           });
}

void CloudItemCalls::createFolder(CloudProvider provider, const QString& token, const QUrl& url,
                                  const QJsonObject& body, std::function<QString(const QString&)> itemID,
                                  StorageProvider::ItemCompletion completion) {
  if (!url.isValid())
    return completion(CloudItemSupport::invalidAddress(provider, QStringLiteral("Invalid create URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      provider, token, std::move(request), std::move(completion),
      [provider, itemID = std::move(itemID)](const CloudResponse& response,
                                             const StorageProvider::ItemCompletion& done) {
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!id.isString() || !name.isString()) return done(CloudItemSupport::failedAnswer(provider, response));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        done(FileItem::make(cloudItemURL(provider, CloudItemSupport::accountID(provider), itemID(id.toString())),
                            name.toString(), true, now, QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt,
                            now));
      });
}

}  // namespace korvale
