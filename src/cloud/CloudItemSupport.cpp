#include "cloud/CloudItemSupport.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <vector>

#include "cloud/CloudSortedListing.h"
#include "cloud/KeychainManager.h"
#include "files/model/AsciiNameKeys.h"
#include "platform/Url.h"

namespace korvale::CloudItemSupport {

namespace {

// The C locale has no numeric collation; a file browser's order needs it. A collator of its own
// per call: one collator is not to be used from two threads at once.
QCollator nameCollator() {
  QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale());
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// The names' ASCII keys end to end, when every name has one.
bool makeAsciiKeys(const FileItemList& items, const AsciiNameKeys& ascii, SortedCloudItems& part) {
  part.asciiKeys.reserve(items.size() * 24);
  part.asciiEnds.reserve(items.size());
  for (const FileItemPtr& item : items) {
    if (!ascii.append(item->name, &part.asciiKeys)) return false;
    part.asciiEnds.push_back(uint32_t(part.asciiKeys.size()));
  }
  return true;
}

}  // namespace

SortedCloudItems sortedCloudItems(FileItemList items) {
  // A key per name made once, then compared as bytes: collating two names afresh at every
  // comparison of a sort made most of the time of a big folder's listing. A name of printable ASCII
  // has a short key of its own, made in a small part of the time of ICU's.
  const QCollator collator = nameCollator();
  SortedCloudItems part;
  if (const AsciiNameKeys* ascii = AsciiNameKeys::of(collator)) part.ascii = makeAsciiKeys(items, *ascii, part);
  if (!part.ascii) {
    part.asciiKeys.clear();
    part.asciiEnds.clear();
    part.keys.reserve(items.size());
    for (const FileItemPtr& item : items) part.keys.push_back(collator.sortKey(item->name));
  }
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  // Folders first; among folders and among files, by name.
  if (part.ascii)
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (items[a]->isDirectory != items[b]->isDirectory) return items[a]->isDirectory;
      return part.asciiKey(a) < part.asciiKey(b);
    });
  else
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (items[a]->isDirectory != items[b]->isDirectory) return items[a]->isDirectory;
      return part.keys[a].compare(part.keys[b]) < 0;
    });

  if (part.ascii) {
    // The items and their keys written out in that order.
    FileItemList sorted;
    sorted.reserve(items.size());
    std::vector<char> keys;
    keys.reserve(part.asciiKeys.size());
    std::vector<uint32_t> ends;
    ends.reserve(items.size());
    for (uint32_t i : order) {
      sorted.push_back(std::move(items[i]));
      const std::string_view key = part.asciiKey(i);
      keys.insert(keys.end(), key.begin(), key.end());
      ends.push_back(uint32_t(keys.size()));
    }
    part.items = std::move(sorted);
    part.asciiKeys = std::move(keys);
    part.asciiEnds = std::move(ends);
    return part;
  }
  // Put in that order in place, by swaps along the permutation's cycles: a key has a cheap swap but
  // no cheap move.
  std::vector<bool> placed(order.size(), false);
  for (size_t i = 0; i < order.size(); ++i) {
    if (placed[i]) continue;
    size_t j = i;
    while (order[j] != i) {
      std::swap(items[j], items[order[j]]);
      part.keys[j].swap(part.keys[order[j]]);
      placed[j] = true;
      j = order[j];
    }
    placed[j] = true;
  }
  part.items = std::move(items);
  return part;
}

void useCollationKeys(SortedCloudItems& part) {
  if (!part.ascii) return;
  const QCollator collator = nameCollator();
  part.keys.reserve(part.items.size());
  for (const FileItemPtr& item : part.items) part.keys.push_back(collator.sortKey(item->name));
  part.ascii = false;
  part.asciiKeys = {};
  part.asciiEnds = {};
}

FileItemList mergeSortedCloudItems(std::vector<SortedCloudItems> parts) {
  CloudSortedListing listing;
  for (SortedCloudItems& part : parts) listing.merge(std::move(part));
  return listing.take();
}

void sortCloudItems(FileItemList& items) {
  items = sortedCloudItems(std::move(items)).items;
}

namespace {

// The extension kindForName reads (see PathString::extension) of a name without a "/", as a view
// of the name; empty for none.
QStringView plainNameExtension(QStringView name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  const QStringView extension = name.mid(dot + 1);
  return extension.contains(u' ') ? QStringView() : extension;
}

// The kind of a name's extension from the type database, asked once per extension for the process.
QString kindFromTypeDatabase(const QString& name) {
  const QString extension = PathString::extension(PathString::lastComponent(name)).toLower();
  if (extension.isEmpty()) return QStringLiteral("Document");
  // A listing asks for thousands of names with a few endings: the type database once per ending
  // (it may be asked from several listings' threads at once). Never destroyed, like the other
  // tables the listings' workers read: one may still be reading a page while the program ends.
  static QMutex& lock = *new QMutex;
  static auto& kinds = *new QHash<QString, QString>;
  {
    QMutexLocker locker(&lock);
    if (const auto known = kinds.constFind(extension); known != kinds.constEnd()) return *known;
  }
  static const QMimeDatabase& database = *new QMimeDatabase;
  const auto types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
  QString kind = !types.isEmpty() && !types.first().comment().isEmpty() ? types.first().comment()
                                                                        : extension.toUpper() + QStringLiteral(" File");
  QMutexLocker locker(&lock);
  kinds.insert(extension, kind);
  return kind;
}

}  // namespace

QString kindForName(const QString& name, bool isDirectory) {
  if (isDirectory) return QStringLiteral("Cloud Folder");
  // The last few endings seen on this thread, as written (a kind depends on the ending alone): a
  // listing's thousands of names repeat a few endings, and looking one up here costs no text made
  // and no lock.
  struct Seen {
    QString extension;
    QString kind;
  };
  thread_local std::vector<Seen> seen;
  constexpr size_t kEndingsKept = 16;
  const bool plain = !name.contains(u'/');
  if (plain) {
    const QStringView extension = plainNameExtension(name);
    if (extension.isEmpty()) return QStringLiteral("Document");
    for (const Seen& known : seen)
      if (known.extension == extension) return known.kind;
  }
  QString kind = kindFromTypeDatabase(name);
  if (plain) {
    if (seen.size() == kEndingsKept) seen.erase(seen.begin());
    seen.push_back({plainNameExtension(name).toString(), kind});
  }
  return kind;
}

void prepareForListings() {
  static_cast<void>(kindForName(QStringLiteral("Document.pdf"), false));
  const QCollator collator = nameCollator();
  static_cast<void>(AsciiNameKeys::of(collator));
  static_cast<void>(collator.sortKey(QStringLiteral("Document 1")));
}

namespace {

// The form the services send nearly always, "2024-05-01T10:20:30Z" or with milliseconds
// (".123Z"), read directly; nullopt for any other text, which the general reader then takes.
std::optional<QDateTime> parseUtcDate(QStringView text) {
  const qsizetype n = text.size();
  if ((n != 20 && n != 24) || text[n - 1] != u'Z' || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' ||
      text[13] != u':' || text[16] != u':' || (n == 24 && text[19] != u'.'))
    return std::nullopt;
  const auto number = [&text](qsizetype from, qsizetype digits, int* value) {
    *value = 0;
    for (qsizetype i = from; i < from + digits; ++i) {
      const char16_t c = text[i].unicode();
      if (c < u'0' || c > u'9') return false;
      *value = *value * 10 + (c - u'0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour) ||
      !number(14, 2, &minute) || !number(17, 2, &second) || (n == 24 && !number(20, 3, &milliseconds)))
    return std::nullopt;
  const QDate date(year, month, day);
  const QTime time(hour, minute, second, milliseconds);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseDate(QStringView text) {
  if (auto date = parseUtcDate(text)) return date;
  // Qt's ISO reader takes both forms; the pattern keeps out what it would also take (no zone, a
  // date alone), which the services never send.
  static const QRegularExpression& form =
      *new QRegularExpression(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  QDateTime date = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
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
  static const QRegularExpression& summaryTail = *new QRegularExpression(QStringLiteral(R"(/*\.*$)"));
  summary.remove(summaryTail);
  // Dropbox keeps Paper documents (and a few other kinds) only on its site: no client gets their bytes.
  if (summary == QLatin1String("unsupported_file")) return *dropboxRefusalSentence(body);
  if (!summary.isEmpty()) return summary;
  const QString description = object.value(QLatin1String("error_description")).toString();
  if (!description.isEmpty()) return description;
  if (error.isString()) return error.toString();
  return {};
}

std::optional<QString> dropboxRefusalSentence(const QByteArray& body) {
  const QString summary = QJsonDocument::fromJson(body).object().value(QLatin1String("error_summary")).toString();
  if (summary.isEmpty()) return std::nullopt;
  // "path/insufficient_space/..", "lookup_failed/not_found/.", "unsupported_file/.": the tags
  // before the dots, the place the error concerns first.
  QStringList tags = summary.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  while (!tags.isEmpty() && tags.last().startsWith(QLatin1Char('.'))) tags.removeLast();
  const auto has = [&tags](const char* tag) { return tags.contains(QLatin1String(tag)); };
  if (has("insufficient_space"))
    return QStringLiteral("Your Dropbox is full: there is no room for this file. Free some space, then try again.");
  if (has("unsupported_file"))
    return QStringLiteral(
        "Dropbox gives no copy of this file: it is a Dropbox Paper document, or another kind "
        "of file that only dropbox.com opens. Open it there.");
  if (has("restricted_content")) return QStringLiteral("Dropbox has restricted this file and gives no copy of it.");
  if (has("no_write_permission") || has("access_restricted"))
    return QStringLiteral("Dropbox does not let this account write there: the folder is read-only for you.");
  if (has("disallowed_name"))
    return QStringLiteral("Dropbox does not store a file of this name: rename it, then try again.");
  if (has("malformed_path"))
    return QStringLiteral("Dropbox cannot use this name or path: rename the file, then try again.");
  if (has("payload_too_large") || has("too_large"))
    return QStringLiteral("The file is too large for Dropbox to take this way.");
  if (has("lookup_failed") && (has("not_found") || has("closed")))
    return QStringLiteral("Dropbox no longer holds the upload of this file: it is sent anew at the next try.");
  if (has("conflict"))
    return QStringLiteral("Dropbox holds another item of this name there, which it would not replace.");
  if (has("not_found")) return QStringLiteral("The item is no longer on Dropbox: it was moved or deleted.");
  if (has("team_folder") || has("operation_suppressed"))
    return QStringLiteral("Dropbox does not allow this change in that folder.");
  return std::nullopt;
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

QString ownItemID(const Url& url) {
  const StorageType type = StorageType::fromUrl(url);
  return type.isCloud() ? type.ownID() : QString();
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

QString sessionExpiredText(CloudProvider provider) {
  // A refresh that failed for the moment (the network) may work at the next try; a sign-in the
  // service refused for good wants the user to sign in again, and says so.
  return KeychainManager::shared().isSignedOut(provider) ? QStringLiteral("Signed out — sign in again")
                                                         : QStringLiteral("Session expired.");
}

Error sessionExpired(CloudProvider provider) {
  return make(errorDomain(provider), 401, sessionExpiredText(provider));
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

FileItemPtr folderRecord(CloudProvider provider, const QString& accountID, const QString& id, const QString& name) {
  return FileItem::make(cloudItemURL(provider, accountID, id), name, true, std::nullopt, kindForName(name, true),
                        std::nullopt, std::nullopt, std::nullopt);
}

FileItemPtr topFolderRecord(CloudProvider provider, const QString& accountID) {
  // The same address as the sidebar's row of the drive, so that the row is the one lit.
  const QString name = provider == CloudProvider::mockCloud ? QStringLiteral("Mock Cloud") : serviceName(provider);
  return folderRecord(provider, accountID, QStringLiteral("root|") + name, name);
}

}  // namespace korvale::CloudItemSupport
