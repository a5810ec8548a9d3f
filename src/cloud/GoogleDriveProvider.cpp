#include "cloud/GoogleDriveProvider.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>

#include "cloud/CloudDocuments.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemCalls.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudPagedListing.h"
#include "cloud/CloudRestCall.h"
#include "cloud/GoogleDriveFilesPage.h"
#include "cloud/KeychainManager.h"

namespace korvale {

namespace {

// The Workspace files seen in listings (id -> the service's type), for the cache and the queue,
// which know an item only by its id. Made on first use and never destroyed: the listings' workers
// fill it, and one may still be reading a page while the program ends.
struct WorkspaceFiles {
  QMutex lock;
  QHash<QString, QString> types;
};
WorkspaceFiles& workspaceFiles() {
  static auto* seen = new WorkspaceFiles;
  return *seen;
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

Error intoSharedDrivesFolder() {
  return CloudItemSupport::make(CloudItemSupport::errorDomain(CloudProvider::googleDrive), -1,
                                GoogleDriveProvider::sharedDrivesRefusal());
}

}  // namespace

GoogleDriveProvider::GoogleDriveProvider(QString baseURL) : baseURL_(std::move(baseURL)) {}

QString GoogleDriveProvider::sharedDrivesRefusal() {
  return QStringLiteral(
      "Shared drives are added on the Google Drive website; open a shared drive to put items into it.");
}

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
  add(QStringLiteral("fields"),
      QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime,shortcutDetails)"));
  add(QStringLiteral("pageSize"), QStringLiteral("1000"));
  if (pageToken) add(QStringLiteral("pageToken"), *pageToken);
  // Without these the service answers "File not found" for a folder of a shared drive.
  add(QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true"));
  add(QStringLiteral("supportsAllDrives"), QStringLiteral("true"));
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
  if (folder == QLatin1String(kGoogleSharedDrivesID)) return listSharedDrives(*token, std::move(completion));
  auto first = pageRequest(folder, std::nullopt);
  if (!first)
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(), folder,
                 accountID](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    if (auto fast = GoogleDriveFilesPage::read(response.body)) {
      CloudPagedListing::Page result;
      if (const auto& nextToken = fast->nextPageToken()) {
        result.next = self->pageRequest(folder, *nextToken);
        if (!result.next)
          return CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL."));
      }
      // The records become items on a worker thread while the next page is on its way.
      result.readItems = [page = std::move(*fast), accountID, domain]() -> std::variant<FileItemList, Error> {
        if (auto items = page.items(accountID)) return std::move(*items);
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("a file record is malformed"));
      };
      return result;
    }
    // A page the fast reader does not take: Qt's reader reads it, or says what is wrong with it.
    auto read = CloudPagedListing::readJsonPage(
        kProvider, response.body, QLatin1String("files"),
        [](const QJsonValue& files) { return files.isUndefined() || files.isNull() || files.isArray(); },
        QLatin1String("nextPageToken"), QStringLiteral("not an object"), QStringLiteral("unexpected page fields"));
    if (auto* error = std::get_if<Error>(&read)) return std::move(*error);
    const auto& [files, next] = std::get<CloudPagedListing::JsonPage>(read);
    CloudPagedListing::Page result;
    // The records become items on a worker thread while the next page is on its way.
    result.readItems = [records = files.toArray(), accountID, domain]() -> std::variant<FileItemList, Error> {
      FileItemList items;
      items.reserve(size_t(records.size()));
      for (const QJsonValue& value : records) {
        if (!value.isObject() || !isValidDriveFile(value.toObject()))
          return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("a file record is malformed"));
        items.push_back(toFileItem(value.toObject(), accountID));
      }
      return items;
    };
    if (next.isString()) {
      result.next = self->pageRequest(folder, next.toString());
      if (!result.next)
        return CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL."));
    }
    return result;
  };
  CloudPagedListing::list(kProvider, *token, std::move(*first), std::move(reader), true, std::move(completion));
}

std::optional<CloudRequest> GoogleDriveProvider::sharedDrivesRequest(const std::optional<QString>& pageToken) const {
  // The shared drives have a collection of their own beside the files one.
  QUrl url(baseURL_.left(baseURL_.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/drives"));
  if (!url.isValid()) return std::nullopt;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("fields"), QStringLiteral("nextPageToken,drives(id,name,createdTime)"));
  query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));  // the service's largest page
  if (pageToken)
    query.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(*pageToken)));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  CloudRequest request;
  request.url = url;
  return request;
}

void GoogleDriveProvider::listSharedDrives(const QString& token, ListCompletion completion) {
  auto first = sharedDrivesRequest(std::nullopt);
  if (!first)
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(),
                 accountID](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    const QString unexpected = QStringLiteral("unexpected page fields");
    auto read = CloudPagedListing::readJsonPage(
        kProvider, response.body, QLatin1String("drives"),
        [](const QJsonValue& drives) { return drives.isUndefined() || drives.isArray(); },
        QLatin1String("nextPageToken"), unexpected, unexpected);
    if (auto* error = std::get_if<Error>(&read)) return std::move(*error);
    const auto& [drives, next] = std::get<CloudPagedListing::JsonPage>(read);
    CloudPagedListing::Page result;
    for (const QJsonValue& value : drives.toArray()) {
      const QJsonObject drive = value.toObject();
      const QString id = drive.value(QLatin1String("id")).toString();
      const QJsonValue name = drive.value(QLatin1String("name"));
      if (id.isEmpty() || !name.isString())
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("a shared drive record is malformed"));
      const QDateTime date = CloudItemSupport::parseDate(drive.value(QLatin1String("createdTime")).toString())
                                 .value_or(QDateTime::currentDateTimeUtc());
      result.items.push_back(FileItem::make(cloudItemURL(kProvider, accountID, id), name.toString(), true, date,
                                            QStringLiteral("Cloud Folder"), std::nullopt, std::nullopt, date));
    }
    if (next.isString()) {
      result.next = self->sharedDrivesRequest(next.toString());
      if (!result.next)
        return CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Could not build request URL."));
    }
    return result;
  };
  CloudPagedListing::list(kProvider, token, std::move(*first), std::move(reader), true, std::move(completion));
}

std::optional<GoogleDriveProvider::WorkspaceExport> GoogleDriveProvider::workspaceExport(const QString& driveMimeType) {
  static const auto& formats = *new QHash<QString, WorkspaceExport>{
      {QStringLiteral("application/vnd.google-apps.document"),
       {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("docx")}},
      {QStringLiteral("application/vnd.google-apps.spreadsheet"),
       {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), QStringLiteral("xlsx")}},
      {QStringLiteral("application/vnd.google-apps.presentation"),
       {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
        QStringLiteral("pptx")}},
      {QStringLiteral("application/vnd.google-apps.drawing"), {QStringLiteral("image/png"), QStringLiteral("png")}},
  };
  // Every Workspace type is one of the service's own: most listed files are none, and are told so
  // without hashing their type.
  if (!driveMimeType.startsWith(QLatin1String("application/vnd.google-apps."))) return std::nullopt;
  const auto it = formats.constFind(driveMimeType);
  if (it == formats.constEnd()) return std::nullopt;
  return *it;
}

std::optional<GoogleDriveProvider::WorkspaceExport> GoogleDriveProvider::exportOf(const QString& itemID) {
  WorkspaceFiles& seen = workspaceFiles();
  QMutexLocker lock(&seen.lock);
  const auto it = seen.types.constFind(itemID);
  if (it == seen.types.constEnd()) return std::nullopt;
  return workspaceExport(*it);
}

QString GoogleDriveProvider::exportedName(const QString& itemID, const QString& name) {
  const auto format = exportOf(itemID);
  if (!format) return name;
  const QString suffix = QLatin1Char('.') + format->extension;
  return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

QUrl GoogleDriveProvider::contentURL(const QString& itemID) {
  const QString base = CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(itemID));
  if (const auto format = exportOf(itemID))
    return QUrl(base + QStringLiteral("/export?mimeType=") +
                QString::fromLatin1(QUrl::toPercentEncoding(format->mimeType)));
  return QUrl(base + QStringLiteral("?alt=media&") + QLatin1String(kAllDrives));
}

QUrl GoogleDriveProvider::typeURL(const QString& itemID) {
  return QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") +
              QString::fromLatin1(QUrl::toPercentEncoding(itemID)) + QStringLiteral("?fields=mimeType&") +
              QLatin1String(kAllDrives));
}

bool GoogleDriveProvider::noteType(const QString& itemID, const QString& driveMimeType) {
  if (CloudDocuments::isGoogleDocumentType(driveMimeType)) CloudDocuments::note(kProvider, itemID);
  if (!workspaceExport(driveMimeType)) return false;
  WorkspaceFiles& seen = workspaceFiles();
  QMutexLocker lock(&seen.lock);
  seen.types.insert(itemID, driveMimeType);
  return true;
}

bool GoogleDriveProvider::isNotDownloadable(int status, const QByteArray& body) {
  if (status != 403) return false;
  const QJsonArray errors = QJsonDocument::fromJson(body)
                                .object()
                                .value(QLatin1String("error"))
                                .toObject()
                                .value(QLatin1String("errors"))
                                .toArray();
  for (const QJsonValue& error : errors)
    if (error.toObject().value(QLatin1String("reason")).toString() == QLatin1String("fileNotDownloadable")) return true;
  return false;
}

void GoogleDriveProvider::isAnotherPersonsFolder(const QString& folderID, const QString& accountID,
                                                 std::function<void(std::variant<bool, Error>)> completion) {
  if (folderID.isEmpty() || folderID == QLatin1String("root") || folderID == QLatin1String(kGoogleSharedDrivesID))
    return completion(false);
  const auto token =
      KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), kProvider, accountID);
  if (!token) return completion(CloudItemSupport::notConnected(kProvider));
  CloudRequest request;
  request.url =
      QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") + CloudItemSupport::encodedID(folderID) +
           QStringLiteral("?fields=id,mimeType,ownedByMe,driveId&") + QLatin1String(kAllDrives));
  if (!request.url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  auto done = std::make_shared<std::function<void(std::variant<bool, Error>)>>(std::move(completion));
  CloudRestCall call;
  call.provider = kProvider;
  call.accountID = accountID;
  call.token = *token;
  call.request = std::move(request);
  call.fail = [done](Error error) { (*done)(std::move(error)); };
  call.answer = [done](const CloudResponse& response) {
    if (!response.isSuccess()) return (*done)(CloudItemSupport::failedAnswer(kProvider, response, response.status));
    const QJsonObject record = QJsonDocument::fromJson(response.body).object();
    const bool shortcut = record.value(QLatin1String("mimeType")).toString() == QLatin1String(kShortcutMimeType);
    const bool othersOwn = record.value(QLatin1String("ownedByMe")) == QJsonValue(false) &&
                           record.value(QLatin1String("driveId")).toString().isEmpty();
    (*done)(shortcut || othersOwn);
  };
  CloudRestCall::send(std::move(call));
}

std::optional<qint64> GoogleDriveProvider::readSize(const QString& text) {
  // Plain digits, as the service sends every size, read at once: the pattern below costs more than
  // the rest of a listed item.
  if (!text.isEmpty() && text.size() <= 18 &&
      std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
    qint64 value = 0;
    for (const QChar c : text) value = value * 10 + (c.unicode() - u'0');
    return value;
  }
  static const QRegularExpression& form = *new QRegularExpression(QStringLiteral(R"(^[+-]?\d+$)"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

FileItemPtr GoogleDriveProvider::toFileItem(const QJsonObject& record, const QString& accountID) {
  FileRecord fields;
  fields.id = record.value(QLatin1String("id")).toString();
  fields.name = record.value(QLatin1String("name")).toString();
  fields.mimeType = record.value(QLatin1String("mimeType")).toString();
  const QJsonObject target = record.value(QLatin1String("shortcutDetails")).toObject();
  fields.targetID = target.value(QLatin1String("targetId")).toString();
  fields.targetMimeType = target.value(QLatin1String("targetMimeType")).toString();
  fields.modifiedTime = CloudItemSupport::parseDate(record.value(QLatin1String("modifiedTime")).toString());
  const QJsonValue size = record.value(QLatin1String("size"));
  if (size.isString()) fields.size = readSize(size.toString());
  return toFileItem(fields, accountID);
}

FileItemPtr GoogleDriveProvider::toFileItem(const FileRecord& record, const QString& accountID) {
  if (record.id.isEmpty()) return nullptr;
  QString id = record.id;
  QString mimeType = record.mimeType;
  // A shortcut is an item of its own that leads to another: it is opened and downloaded as its
  // target, but renamed and deleted as itself (deleting the target would delete the user's folder
  // with all inside), and folder sync does not walk through it.
  const bool isShortcut = mimeType == QLatin1String(kShortcutMimeType) && !record.targetID.isEmpty();
  if (isShortcut) {
    id = record.targetID;
    mimeType = record.targetMimeType;
  }
  const Url url = cloudItemURL(kProvider, accountID, isShortcut ? cloudLinkItemText(id, record.id) : id);
  const bool isDirectory = mimeType == QLatin1String(kFolderMimeType);
  const QDateTime date = record.modifiedTime ? *record.modifiedTime : QDateTime::currentDateTimeUtc();
  FileItemPtr item;
  // Any of the service's own types but a folder and a shortcut (a Form, a Site, a third-party
  // app's file) holds no file content: nothing is ever uploaded onto it, and a sync leaves it out.
  // The export table below only decides which of them can be downloaded.
  if (CloudDocuments::isGoogleDocumentType(mimeType)) CloudDocuments::note(kProvider, id);
  if (const auto format = workspaceExport(mimeType)) {
    {
      WorkspaceFiles& seen = workspaceFiles();
      QMutexLocker lock(&seen.lock);
      seen.types.insert(id, mimeType);
    }
    // Its size is the exported file's, which the service does not tell.
    item = FileItem::make(url, record.name, false, date,
                          CloudItemSupport::kindForName(record.name + QLatin1Char('.') + format->extension, false),
                          std::nullopt, std::nullopt, date);
  } else {
    const std::optional<qint64> size = isDirectory ? std::nullopt : record.size;
    item = FileItem::make(url, record.name, isDirectory, date, CloudItemSupport::kindForName(record.name, isDirectory),
                          size, std::nullopt, date);
  }
  if (isShortcut) item->link = FileItem::Link::toTarget;
  return item;
}

void GoogleDriveProvider::doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  if (CloudItemSupport::folderID(destinationFolderURL) == QLatin1String(kGoogleSharedDrivesID))
    return completion(intoSharedDrivesFolder());
  // The service copies files only (a folder is refused with a bare 403).
  if (item->isDirectory)
    return completion(CloudItemSupport::make(
        CloudItemSupport::errorDomain(kProvider), -1,
        QStringLiteral("Google Drive cannot copy a folder in one step: create a new folder and copy the "
                       "files of \"%1\" into it.")
            .arg(item->name)));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) +
                 QStringLiteral("/copy?fields=id,name,mimeType,size,modifiedTime&") + QLatin1String(kAllDrives));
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
  const QString id = CloudItemSupport::ownItemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) + QStringLiteral("?fields=id,name&") +
                 QLatin1String(kAllDrives));
  CloudItemCalls::rename(kProvider, *token, url, item, newName, std::move(completion));
}

void GoogleDriveProvider::doDeleteItem(const FileItemPtr& item, Completion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::ownItemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  const QUrl url(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) + QLatin1Char('?') +
                 QLatin1String(kAllDrives));
  CloudItemCalls::remove(kProvider, *token, url, std::move(completion));
}

void GoogleDriveProvider::doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  if (CloudItemSupport::folderID(parentURL) == QLatin1String(kGoogleSharedDrivesID))
    return completion(intoSharedDrivesFolder());
  const QUrl url(baseURL_ + QStringLiteral("?fields=id,name&") + QLatin1String(kAllDrives));
  const QJsonObject folder{{QStringLiteral("name"), name},
                           {QStringLiteral("mimeType"), QString::fromLatin1(kFolderMimeType)},
                           {QStringLiteral("parents"), QJsonArray{CloudItemSupport::folderID(parentURL)}}};
  CloudItemCalls::createFolder(
      kProvider, *token, url, folder, [](const QString& id) { return id; }, std::move(completion));
}

CloudRequest GoogleDriveProvider::recordRequest(const QString& id, const QString& fields) const {
  CloudRequest request;
  request.url = QUrl(baseURL_ + QLatin1Char('/') + CloudItemSupport::encodedID(id) + QStringLiteral("?fields=") +
                     fields + QLatin1Char('&') + QLatin1String(kAllDrives));
  return request;
}

void GoogleDriveProvider::doParentFolder(const Url& folderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::folderID(folderURL);
  if (id == QLatin1String("root") || id == QLatin1String(kGoogleSharedDrivesID)) return completion(FileItemPtr());
  CloudRequest request = recordRequest(id, QStringLiteral("id,parents,driveId"));
  if (!request.url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [self = shared_from_this(), id, token = *token, accountID](const CloudResponse& response,
                                                                 const ItemCompletion& done) {
        if (!response.isSuccess()) return done(CloudItemSupport::failedAnswer(kProvider, response, response.status));
        const QJsonObject record = QJsonDocument::fromJson(response.body).object();
        const QJsonArray parents = record.value(QLatin1String("parents")).toArray();
        if (parents.isEmpty() || !parents.first().isString()) {
          // A shared drive's top folder has the drive's id and no parent: it lies in the folder of
          // the shared drives. Any other folder without one is shared with the user from a drive
          // they cannot see.
          const bool sharedDriveTop = record.value(QLatin1String("driveId")).toString() == id;
          return done(sharedDriveTop ? CloudItemSupport::folderRecord(
                                           kProvider, accountID,
                                           QLatin1String(kGoogleSharedDrivesID) + QStringLiteral("|Shared Drives"),
                                           QStringLiteral("Shared Drives"))
                                     : FileItemPtr());
        }
        // The parent's own record: its name, and whether it is a top (the user's drive's, whose id
        // is not "root" in the service's answers, or a shared drive's).
        const QString parentID = parents.first().toString();
        CloudRequest parentRequest = self->recordRequest(parentID, QStringLiteral("id,name,parents,driveId"));
        CloudRestCall::operation(
            kProvider, token, std::move(parentRequest), done,
            [parentID, accountID](const CloudResponse& answer, const ItemCompletion& finish) {
              if (!answer.isSuccess()) return finish(CloudItemSupport::failedAnswer(kProvider, answer, answer.status));
              const QJsonObject parent = QJsonDocument::fromJson(answer.body).object();
              const QJsonValue name = parent.value(QLatin1String("name"));
              const bool top = parent.value(QLatin1String("parents")).toArray().isEmpty();
              const bool sharedDriveTop = parent.value(QLatin1String("driveId")).toString() == parentID;
              if (top && !sharedDriveTop) return finish(CloudItemSupport::topFolderRecord(kProvider, accountID));
              if (!name.isString())
                return finish(CloudItemSupport::unreadableAnswer(CloudItemSupport::errorDomain(kProvider),
                                                                 QStringLiteral("the folder record has no name")));
              finish(CloudItemSupport::folderRecord(kProvider, accountID, parentID, name.toString()));
            });
      });
}

}  // namespace korvale
