#include "cloud/CloudWriteGuard.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <algorithm>
#include <memory>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudFileTransfer.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"
#include "cloud/StorageRouter.h"

namespace korvale::CloudWriteGuard {

namespace {

using Done = std::shared_ptr<Completion>;

QJsonObject jsonOf(const CloudResponse& response) {
  return QJsonDocument::fromJson(response.body).object();
}

// Sends one request signed for the item's account (the REST core renews an expired token); a
// failure of the call itself ends `done`.
void send(const StorageType& item, CloudRequest request, const Done& done,
          std::function<void(const CloudResponse&)> answer) {
  const std::optional<QString> token =
      KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), item.provider, item.accountID);
  if (!token) return (*done)(CloudItemSupport::notAuthenticated(item.provider));
  CloudRestCall call;
  call.provider = item.provider;
  call.accountID = item.accountID;
  call.token = *token;
  call.request = std::move(request);
  call.fail = [done](Error error) { (*done)(std::move(error)); };
  call.answer = std::move(answer);
  CloudRestCall::send(std::move(call));
}

// The id of a drive's top folder, which its listings address as "root" while an item's parents
// name it by its own id: asked once per account.
struct TopFolders {
  QMutex lock;
  QHash<QString, QString> ids;
};
TopFolders& topFolders() {
  static auto* known = new TopFolders;  // never destroyed: a worker may ask while the program ends
  return *known;
}

// The folder's own id: `folderID` itself, or the top folder's id for "root".
void ownFolderID(const StorageType& item, const QString& folderID, const Done& done,
                 std::function<void(const QString&)> next) {
  if (folderID != QLatin1String("root")) return next(folderID);
  const QString key = rawValue(item.provider) + QLatin1Char(':') + item.accountID;
  {
    TopFolders& known = topFolders();
    QMutexLocker locked(&known.lock);
    if (const auto found = known.ids.constFind(key); found != known.ids.constEnd()) return next(*found);
  }
  CloudRequest request;
  request.url = item.provider == CloudProvider::googleDrive
                    ? QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/root?fields=id&") +
                           QLatin1String(GoogleDriveProvider::kAllDrives))
                    : QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(QStringLiteral("root")) +
                           QStringLiteral("?$select=id"));
  send(item, std::move(request), done, [provider = item.provider, key, done, next](const CloudResponse& response) {
    const QString id = jsonOf(response).value(QLatin1String("id")).toString();
    if (!response.isSuccess() || id.isEmpty()) return (*done)(CloudItemSupport::failedAnswer(provider, response));
    {
      TopFolders& known = topFolders();
      QMutexLocker locked(&known.lock);
      known.ids.insert(key, id);
    }
    next(id);
  });
}

bool sameTime(const std::optional<QDateTime>& seen, const QJsonValue& now) {
  if (!seen) return true;
  const std::optional<QDateTime> date = CloudItemSupport::parseDate(now.toString());
  return date && date->toMSecsSinceEpoch() == seen->toMSecsSinceEpoch();
}

// files.get of the item's name, parents, time, size and trash.
void checkGoogleDrive(const SeenItem& seen, const StorageType& item, const Done& done) {
  ownFolderID(item, CloudItemSupport::folderID(seen.folderURL), done, [seen, item, done](const QString& parent) {
    CloudRequest request;
    request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") +
                       CloudItemSupport::encodedID(item.ownID()) +
                       QStringLiteral("?fields=id,name,parents,modifiedTime,size,trashed&") +
                       QLatin1String(GoogleDriveProvider::kAllDrives));
    send(item, std::move(request), done, [seen, parent, done](const CloudResponse& response) {
      if (response.status == 404) return (*done)(changed(CloudProvider::googleDrive, seen.name));
      if (!response.isSuccess()) return (*done)(CloudItemSupport::failedAnswer(CloudProvider::googleDrive, response));
      const QJsonObject now = jsonOf(response);
      bool same = now.value(QLatin1String("name")).toString() == seen.name &&
                  now.value(QLatin1String("parents")).toArray().contains(parent) &&
                  !now.value(QLatin1String("trashed")).toBool();
      // A folder's own time moves with what it holds; a file without a size (a shortcut) reads as 0,
      // as its listing did.
      if (same && !seen.isFolder)
        same = GoogleDriveProvider::readSize(now.value(QLatin1String("size")).toString()).value_or(0) == seen.size &&
               sameTime(seen.modified, now.value(QLatin1String("modifiedTime")));
      (*done)(same ? std::nullopt : std::optional(changed(CloudProvider::googleDrive, seen.name)));
    });
  });
}

// The item's record: its name, parent and eTag.
void checkOneDrive(const SeenItem& seen, const StorageType& item, const Done& done) {
  const QString folder = CloudItemSupport::folderID(seen.folderURL);
  ownFolderID(item, folder, done, [seen, item, folder, done](const QString& parent) {
    CloudRequest request;
    request.url = QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(item.ownID()));
    send(item, std::move(request), done, [seen, folder, parent, done](const CloudResponse& response) {
      if (response.status == 404) return (*done)(changed(CloudProvider::oneDrive, seen.name));
      if (!response.isSuccess()) return (*done)(CloudItemSupport::failedAnswer(CloudProvider::oneDrive, response));
      const QJsonObject now = jsonOf(response);
      const QString parentNow = OneDriveProvider::inDrive(
          OneDriveProvider::driveOf(folder),
          now.value(QLatin1String("parentReference")).toObject().value(QLatin1String("id")).toString());
      bool same = now.value(QLatin1String("name")).toString() == seen.name && parentNow == parent;
      if (same && !seen.isFolder)
        same = !seen.version.isEmpty() ? now.value(QLatin1String("eTag")).toString() == seen.version
                                       : now.value(QLatin1String("size")).toInteger(-1) == seen.size &&
                                             sameTime(seen.modified, now.value(QLatin1String("lastModifiedDateTime")));
      (*done)(same ? std::nullopt : std::optional(changed(CloudProvider::oneDrive, seen.name)));
    });
  });
}

QString dropboxParentPath(const QString& pathLower) {
  return pathLower.left(std::max<qsizetype>(0, pathLower.lastIndexOf(QLatin1Char('/'))));
}

// get_metadata of an item by its id or path: its record, or nothing when there is no such item.
void dropboxMetadata(const StorageType& item, const QString& reference, const Done& done,
                     std::function<void(std::optional<QJsonObject>)> next) {
  CloudRequest request;
  request.method = "POST";
  request.repeatable = true;
  request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/2/files/get_metadata"));
  request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("path"), reference}}).toJson(QJsonDocument::Compact));
  send(item, std::move(request), done, [done, next](const CloudResponse& response) {
    if (response.status == 409) return next(std::nullopt);
    if (!response.isSuccess()) return (*done)(CloudItemSupport::failedAnswer(CloudProvider::dropbox, response));
    next(jsonOf(response));
  });
}

// The item's path and rev, and its folder's path now: a file keeps its rev when it moves.
void checkDropbox(const SeenItem& seen, const StorageType& item, const Done& done) {
  const QString folder = CloudItemSupport::folderID(seen.folderURL);
  const auto withFolder = [seen, item, done](const QString& folderPath) {
    dropboxMetadata(item, item.ownID(), done, [seen, folderPath, done](std::optional<QJsonObject> now) {
      bool same = now && now->value(QLatin1String("name")).toString() == seen.name &&
                  (now->value(QLatin1String(".tag")).toString() == QLatin1String("folder")) == seen.isFolder &&
                  dropboxParentPath(now->value(QLatin1String("path_lower")).toString()) == folderPath;
      if (same && !seen.isFolder)
        same = !seen.version.isEmpty() ? now->value(QLatin1String("rev")).toString() == seen.version
                                       : now->value(QLatin1String("size")).toInteger(-1) == seen.size &&
                                             sameTime(seen.modified, now->value(QLatin1String("server_modified")));
      (*done)(same ? std::nullopt : std::optional(changed(CloudProvider::dropbox, seen.name)));
    });
  };
  if (folder == QLatin1String("root") || folder.isEmpty()) return withFolder(QString());
  if (folder.startsWith(QLatin1Char('/'))) return withFolder(folder.toLower());
  dropboxMetadata(item, folder, done, [seen, withFolder, done](std::optional<QJsonObject> parent) {
    // The folder it was listed in is gone, and with it the item.
    if (!parent) return (*done)(changed(CloudProvider::dropbox, seen.name));
    withFolder(parent->value(QLatin1String("path_lower")).toString());
  });
}

// The delete itself, naming the version where the drive checks one.
void sendDelete(const SeenItem& seen, const StorageType& item, const Done& done) {
  const bool namesVersion = !seen.isFolder && !seen.version.isEmpty();
  CloudRequest request;
  switch (item.provider) {
    case CloudProvider::googleDrive:
      request.method = "DELETE";
      request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") +
                         CloudItemSupport::encodedID(item.ownID()) + QLatin1Char('?') +
                         QLatin1String(GoogleDriveProvider::kAllDrives));
      break;
    case CloudProvider::oneDrive:
      request.method = "DELETE";
      request.url = QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(item.ownID()));
      if (namesVersion) request.setHeader("If-Match", seen.version.toUtf8());
      break;
    default: {
      QJsonObject argument{{QStringLiteral("path"), item.ownID()}};
      if (namesVersion) argument.insert(QStringLiteral("parent_rev"), seen.version);
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/2/files/delete_v2"));
      request.setJsonBody(QJsonDocument(argument).toJson(QJsonDocument::Compact));
      break;
    }
  }
  send(item, std::move(request), done,
       [seen, provider = item.provider, id = item.ownID(), done](const CloudResponse& response) {
         if (response.isSuccess()) {
           // As the client's own delete does: its folder's path must not lead a later upload there.
           if (provider == CloudProvider::dropbox)
             if (const auto client = std::dynamic_pointer_cast<DropboxProvider>(
                     StorageRouter::shared().provider(CloudProvider::dropbox)))
               client->forgetPaths(id);
           return (*done)(std::nullopt);
         }
         if (isVersionRefusal(response)) return (*done)(changed(provider, seen.name));
         (*done)(CloudItemSupport::failedAnswer(provider, response));
       });
}

}  // namespace

Error changed(CloudProvider provider, const QString& name) {
  return CloudItemSupport::make(
      CloudItemSupport::errorDomain(provider), CloudServices::kChangedSinceSeen,
      QStringLiteral("“%1” has changed on %2 since it was listed.").arg(name, CloudItemSupport::serviceName(provider)));
}

bool isVersionRefusal(const CloudResponse& response) {
  if (response.status == 412 || response.status == 404) return true;
  if (response.status != 409) return false;
  const QString summary = jsonOf(response).value(QLatin1String("error_summary")).toString();
  // The documentation names no tag for a parent_rev that matches nothing: a lookup that finds no
  // such file, or a conflict of the write, both mean the file moved on.
  return summary.startsWith(QLatin1String("path/conflict")) ||
         summary.startsWith(QLatin1String("path_lookup/not_found")) ||
         summary.startsWith(QLatin1String("path_write/conflict"));
}

void check(const SeenItem& seen, Completion completion) {
  auto done = std::make_shared<Completion>(std::move(completion));
  const StorageType item = StorageType::fromUrl(seen.url);
  if (!item.isCloud()) return (*done)(CloudItemSupport::invalidItem(item.provider));
  switch (item.provider) {
    case CloudProvider::googleDrive:
      return checkGoogleDrive(seen, item, done);
    case CloudProvider::oneDrive:
      return checkOneDrive(seen, item, done);
    case CloudProvider::dropbox:
      return checkDropbox(seen, item, done);
    case CloudProvider::mockCloud:
      break;
  }
  (*done)(std::nullopt);
}

void remove(const SeenItem& seen, Completion completion) {
  auto done = std::make_shared<Completion>(std::move(completion));
  const StorageType item = StorageType::fromUrl(seen.url);
  if (!item.isCloud()) return (*done)(CloudItemSupport::invalidItem(item.provider));
  const auto checkedThenDeleted = [seen, item, done] {
    check(seen, [seen, item, done](std::optional<Error> refused) {
      if (refused) return (*done)(std::move(refused));
      sendDelete(seen, item, done);
    });
  };
  if (seen.isFolder) {
    // Its contents went first, each as its listing saw it: anything in it now came since.
    const std::shared_ptr<StorageProvider> client = StorageRouter::shared().provider(item.provider);
    if (!client) return (*done)(CloudItemSupport::notAuthenticated(item.provider));
    client->listFolder(seen.url, [seen, item, done, checkedThenDeleted](StorageProvider::ListResult listed) {
      if (Error* error = std::get_if<Error>(&listed)) return (*done)(std::move(*error));
      if (!std::get<FileItemList>(listed).empty()) return (*done)(changed(item.provider, seen.name));
      checkedThenDeleted();
    });
    return;
  }
  // OneDrive's If-Match covers the name and the folder too: its eTag changes with them.
  if (item.provider == CloudProvider::oneDrive && !seen.version.isEmpty()) return sendDelete(seen, item, done);
  checkedThenDeleted();
}

void replace(const QString& localPath, const SeenItem& seen, std::function<void(double)> progress,
             std::function<void(CloudServices::UploadResult)> completion) {
  const StorageType item = StorageType::fromUrl(seen.url);
  auto upload = [localPath, seen, progress = std::move(progress), completion]() {
    CloudFileTransfer::upload(localPath, seen.folderURL, seen.name, seen.url, seen.version, progress, completion);
  };
  if (item.provider == CloudProvider::oneDrive && !seen.version.isEmpty()) return upload();
  check(seen, [upload, completion](std::optional<Error> refused) {
    if (refused) return completion(std::move(*refused));
    upload();
  });
}

}  // namespace korvale::CloudWriteGuard
