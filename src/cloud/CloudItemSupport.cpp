#include "cloud/CloudItemSupport.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

#include "cloud/KeychainManager.h"
#include "platform/Url.h"

namespace korvale::CloudItemSupport {

void sortCloudItems(FileItemList& items) {
  // The C locale has no numeric collation; a file browser's order needs it.
  QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale());
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(items.begin(), items.end(), [&collator](const FileItemPtr& a, const FileItemPtr& b) {
    if (a->isDirectory != b->isDirectory) return a->isDirectory;
    return collator.compare(a->name, b->name) < 0;
  });
}

QString kindForName(const QString& name, bool isDirectory) {
  if (isDirectory) return QStringLiteral("Cloud Folder");
  const QString extension = PathString::extension(PathString::lastComponent(name)).toLower();
  if (extension.isEmpty()) return QStringLiteral("Document");
  static const QMimeDatabase database;
  const auto types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
  if (!types.isEmpty() && !types.first().comment().isEmpty()) return types.first().comment();
  return extension.toUpper() + QStringLiteral(" File");
}

std::optional<QDateTime> parseDate(const QString& text) {
  // Qt's ISO reader takes both forms; the pattern keeps out what it would also take (no zone, a
  // date alone), which the services never send.
  static const QRegularExpression form(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  return date;
}

QString failureText(const QByteArray& body, bool hasBody) {
  if (!hasBody) return QStringLiteral("Unknown error");
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(body);
  if (decoder.hasError()) return QStringLiteral("Unknown error");
  return text;
}

QString serviceMessage(const QByteArray& body) {
  const QJsonObject object = QJsonDocument::fromJson(body).object();
  const QJsonValue error = object.value(QLatin1String("error"));
  if (error.isObject()) {
    const QString message = error.toObject().value(QLatin1String("message")).toString();
    if (!message.isEmpty()) return message;
  }
  // Graph sometimes gives only its code ("nameAlreadyExists").
  const QString code = error.toObject().value(QLatin1String("code")).toString();
  if (!code.isEmpty()) return code;
  QString summary = object.value(QLatin1String("error_summary")).toString();
  // Dropbox ends its summaries with "/" and a few dots that vary between answers.
  static const QRegularExpression summaryTail(QStringLiteral(R"(/*\.*$)"));
  summary.remove(summaryTail);
  if (!summary.isEmpty()) return summary;
  const QString description = object.value(QLatin1String("error_description")).toString();
  if (!description.isEmpty()) return description;
  if (error.isString()) return error.toString();
  return {};
}

Error listingRefused(const QString& domain, int status, const QByteArray& body) {
  const QString message = serviceMessage(body);
  return make(domain, status,
              message.isEmpty()
                  ? QStringLiteral("The server refused the listing (HTTP %1).").arg(status)
                  : QStringLiteral("The server refused the listing (HTTP %1): %2").arg(status).arg(message));
}

Error unreadableAnswer(const QString& domain, const QString& detail) {
  return make(domain, -1, QStringLiteral("The server's answer could not be read: %1").arg(detail));
}

Error make(const QString& domain, int code, const QString& message) {
  return Error::make(domain, code, message);
}

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString errorDomain(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("GoogleDrive");
    case CloudProvider::oneDrive:
      return QStringLiteral("OneDrive");
    case CloudProvider::dropbox:
      return QStringLiteral("Dropbox");
    case CloudProvider::mockCloud:
      return QStringLiteral("MockCloud");
  }
  return {};
}

QString accountID(CloudProvider provider) {
  return KeychainManager::accountID(provider);
}

std::optional<QString> accessToken(CloudProvider provider) {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), provider,
                                        accountID(provider));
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

Error notAuthenticated(CloudProvider provider) {
  return make(errorDomain(provider), 401, QStringLiteral("Not authenticated."));
}

Error notConnected(CloudProvider provider) {
  return make(errorDomain(provider), 401,
              QStringLiteral("Not authenticated. Please connect %1 in Settings.").arg(serviceName(provider)));
}

Error sessionExpired(CloudProvider provider) {
  return make(errorDomain(provider), 401, QStringLiteral("Session expired."));
}

Error invalidItem(CloudProvider provider) {
  return make(errorDomain(provider), -1, QStringLiteral("Invalid item ID."));
}

Error invalidAddress(CloudProvider provider, const QString& message) {
  return make(errorDomain(provider), -1, message);
}

Error failedAnswer(CloudProvider provider, const CloudResponse& response, int code) {
  const QString message = response.hasAnswer() ? serviceMessage(response.body) : QString();
  return make(errorDomain(provider), code,
              message.isEmpty() ? failureText(response.body, response.hasAnswer()) : message);
}

Error throttled(CloudProvider provider, const CloudResponse& response) {
  QString text = QStringLiteral("%1 is receiving too many requests and refused this one (HTTP %2)")
                     .arg(serviceName(provider))
                     .arg(response.status);
  const QString message = serviceMessage(response.body);
  text += message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + message;
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  const QByteArray wait = response.header("Retry-After").trimmed();
  bool isNumber = false;
  const qint64 seconds = wait.toLongLong(&isNumber);
  text += isNumber && seconds > 0 ? QStringLiteral(" Try again in %1 seconds.").arg(seconds)
                                  : QStringLiteral(" Try again in a moment.");
  return make(errorDomain(provider), response.status, text);
}

QString serviceName(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("Google Drive");
    case CloudProvider::oneDrive:
      return QStringLiteral("OneDrive");
    case CloudProvider::dropbox:
      return QStringLiteral("Dropbox");
    case CloudProvider::mockCloud:
      return QStringLiteral("the test service");
  }
  return {};
}

}  // namespace korvale::CloudItemSupport
