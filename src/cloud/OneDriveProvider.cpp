#include "cloud/OneDriveProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

#include "cloud/CloudDocuments.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemCalls.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudPagedListing.h"
#include "cloud/CloudRestCall.h"
#include "cloud/CloudTransferRequests.h"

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

std::optional<QString> OneDriveProvider::nameRefusal(const QString& name) {
  static const QString forbidden = QStringLiteral("\"*:<>?/\\|");
  for (const QChar c : name)
    if (forbidden.contains(c))
      return QStringLiteral("OneDrive does not allow the character %1 in a name: rename \"%2\" first.")
          .arg(c)
          .arg(name);
  if (name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' ')))
    return QStringLiteral("OneDrive does not allow a name that begins or ends with a blank: rename \"%1\" first.")
        .arg(name);
  static const QRegularExpression reserved(QStringLiteral(R"(^(\.lock|desktop\.ini|con|prn|aux|nul|com\d|lpt\d)$)"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (reserved.match(name).hasMatch() || name.startsWith(QLatin1String("~$")) || name.contains(QLatin1String("_vti_")))
    return QStringLiteral("OneDrive keeps the name \"%1\" for itself: rename it first.").arg(name);
  return std::nullopt;
}

QString OneDriveProvider::itemAddress(const QString& id) {
  if (id.isEmpty() || id == QLatin1String("root")) return QStringLiteral("/v1.0/me/drive/root");
  const int colon = id.indexOf(QLatin1Char(':'));
  if (colon > 0)
    return QStringLiteral("/v1.0/drives/") + CloudTransferRequests::pathSegment(id.left(colon)) +
           QStringLiteral("/items/") + CloudTransferRequests::pathSegment(id.mid(colon + 1));
  return QStringLiteral("/v1.0/me/drive/items/") + CloudTransferRequests::pathSegment(id);
}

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
  auto first = pageRequest(graphBase_ + itemAddress(id) + QStringLiteral("/children"));
  if (!first) return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid page URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  auto reader = [self = shared_from_this(), accountID,
                 driveID = driveOf(id)](const CloudResponse& response) -> std::variant<CloudPagedListing::Page, Error> {
    const QString domain = CloudItemSupport::errorDomain(kProvider);
    const QString noItemList = QStringLiteral("no item list");
    auto read = CloudPagedListing::readJsonPage(
        kProvider, response.body, QLatin1String("value"), [](const QJsonValue& value) { return value.isArray(); },
        QLatin1String("@odata.nextLink"), noItemList, noItemList);
    if (auto* error = std::get_if<Error>(&read)) return std::move(*error);
    const auto& [value, next] = std::get<CloudPagedListing::JsonPage>(read);
    CloudPagedListing::Page result;
    for (const QJsonValue& entry : value.toArray()) {
      if (!entry.isObject() || !isValidGraphItem(entry.toObject()))
        return CloudItemSupport::unreadableAnswer(domain, QStringLiteral("an item record is malformed"));
      result.items.push_back(toFileItem(entry.toObject(), accountID, driveID));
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

QString OneDriveProvider::driveOf(const QString& id) {
  const int colon = id.indexOf(QLatin1Char(':'));
  return colon > 0 ? id.left(colon) : QString();
}

QString OneDriveProvider::inDrive(const QString& driveID, const QString& id) {
  return driveID.isEmpty() ? id : driveID + QLatin1Char(':') + id;
}

FileItemPtr OneDriveProvider::toFileItem(const QJsonObject& record, const QString& accountID, const QString& driveID) {
  QString id = record.value(QLatin1String("id")).toString();
  if (id.isEmpty()) return nullptr;
  const QString name = record.value(QLatin1String("name")).toString();
  // An item shared with the user is a link in their drive to an item of another drive: it is
  // entered and opened as that one, but renamed and deleted as the link (deleting the owner's item
  // would remove it for everybody it is shared with).
  const QJsonObject remote = record.value(QLatin1String("remoteItem")).toObject();
  const QString remoteDrive =
      remote.value(QLatin1String("parentReference")).toObject().value(QLatin1String("driveId")).toString();
  const QString remoteID = remote.value(QLatin1String("id")).toString();
  const bool isRemote = !remoteDrive.isEmpty() && !remoteID.isEmpty() && !remoteDrive.contains(QLatin1Char(':')) &&
                        !remoteDrive.contains(QLatin1Char('~')) && !remoteID.contains(QLatin1Char('~'));
  const QJsonObject facets = isRemote ? remote : record;
  // The items of a folder of another drive are that drive's too.
  id = isRemote ? cloudLinkItemText(inDrive(remoteDrive, remoteID), inDrive(driveID, id)) : inDrive(driveID, id);
  const QJsonValue folder = facets.value(QLatin1String("folder"));
  const bool isDirectory = !folder.isUndefined() && !folder.isNull();
  const QDateTime date = CloudItemSupport::parseDate(record.value(QLatin1String("lastModifiedDateTime")).toString())
                             .value_or(QDateTime::currentDateTimeUtc());
  // A package (a OneNote notebook) is neither a folder to enter nor a file with bytes to download
  // (its size is not its content's): a drive document, which nothing is uploaded onto and a sync
  // leaves out. It shows as what it is.
  const QJsonValue package = facets.value(QLatin1String("package"));
  if (!isDirectory && package.isObject()) {
    CloudDocuments::note(kProvider, id);
    const bool notebook = package.toObject().value(QLatin1String("type")).toString() == QLatin1String("oneNote");
    return FileItem::make(cloudItemURL(CloudProvider::oneDrive, accountID, id), name, false, date,
                          notebook ? QLatin1String(kOneNoteKind) : CloudItemSupport::kindForName(name, false),
                          std::nullopt, std::nullopt, date);
  }
  std::optional<qint64> size;
  if (!isDirectory) size = facets.value(QLatin1String("size")).toInteger(0);
  FileItemPtr item = FileItem::make(cloudItemURL(CloudProvider::oneDrive, accountID, id), name, isDirectory, date,
                                    CloudItemSupport::kindForName(name, isDirectory), size, std::nullopt, date);
  // The record's own tag (a link's, for a link): a Replace or a sync's delete names it in If-Match.
  const QJsonValue eTag = record.value(QLatin1String("eTag"));
  if (eTag.isString() && !eTag.toString().isEmpty()) item->version = eTag.toString();
  return item;
}

void OneDriveProvider::doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
  doWatchedCopy(item, destinationFolderURL, std::move(completion), {});
}

namespace {

Error copyCancelled() {
  return CloudItemSupport::make(CloudItemSupport::errorDomain(CloudProvider::oneDrive), StorageProvider::kCopyCancelled,
                                QStringLiteral("The copy was cancelled."));
}

bool isCopyCancelled(const StorageProvider::CopyWatch& watch) {
  return watch.isCancelled && watch.isCancelled();
}

// The item id in the address a finished copy's monitor redirects to (".../items/<id>", perhaps
// with a query); empty when the address names none.
QString copiedItemID(const QString& location) {
  const QString path = QUrl(location).path();
  const int items = int(path.lastIndexOf(QLatin1String("/items/")));
  if (items < 0) return QString();
  const QString id = path.mid(items + 7);
  return id.contains(QLatin1Char('/')) ? QString() : id;
}

// While a cancel is looked out for, a pause is waited in steps this long.
constexpr int kCancelCheckMs = 100;

}  // namespace

void OneDriveProvider::doWatchedCopy(const FileItemPtr& item, const Url& destinationFolderURL,
                                     ItemCompletion completion, CopyWatch watch) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::itemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  // The copy's parentReference needs the destination's drive and its real id ("root" alone is
  // refused): both are asked of the folder first.
  const QUrl folder(graphBase_ + itemAddress(CloudItemSupport::folderID(destinationFolderURL)) +
                    QStringLiteral("?$select=id,parentReference"));
  if (!folder.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.url = folder;
  CloudRestCall::operation(kProvider, *token, std::move(request), std::move(completion),
                           [self = shared_from_this(), item, token = *token, watch = std::move(watch),
                            destinationDrive = driveOf(CloudItemSupport::folderID(destinationFolderURL))](
                               const CloudResponse& response, const ItemCompletion& done) {
                             const QJsonObject object = QJsonDocument::fromJson(response.body).object();
                             const QString folderID = object.value(QLatin1String("id")).toString();
                             const QJsonObject reference = object.value(QLatin1String("parentReference")).toObject();
                             const QString driveID = reference.value(QLatin1String("driveId")).toString();
                             if (!response.isSuccess() || folderID.isEmpty() || driveID.isEmpty())
                               return done(CloudItemSupport::failedAnswer(kProvider, response, response.status));
                             auto finish = std::make_shared<ItemCompletion>(done);
                             // A personal drive takes no conflict behaviour for a copy: onto a name the folder holds
                             // (in any letter case) the copy fails, after the user was told it runs. Ask first.
                             if (reference.value(QLatin1String("driveType")).toString() != QLatin1String("personal"))
                               return self->sendCopy(item, driveID, folderID, token, watch, finish, destinationDrive);
                             self->refuseTakenName(item, driveID, folderID, token, finish, [=] {
                               self->sendCopy(item, driveID, folderID, token, watch, finish, destinationDrive);
                             });
                           });
}

void OneDriveProvider::sendCopy(const FileItemPtr& item, const QString& driveID, const QString& folderID,
                                const QString& token, CopyWatch watch, std::shared_ptr<ItemCompletion> completion,
                                const QString& namingDrive) {
  if (isCopyCancelled(watch)) return (*completion)(copyCancelled());
  // A name the destination already holds becomes the next free one, as the other drives do.
  const QUrl url(graphBase_ + itemAddress(CloudItemSupport::itemID(item->url)) +
                 QStringLiteral("/copy?@microsoft.graph.conflictBehavior=rename"));
  if (!url.isValid())
    return (*completion)(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRequest request;
  request.method = "POST";
  request.url = url;
  request.setJsonBody(
      QJsonDocument(QJsonObject{{QStringLiteral("parentReference"),
                                 QJsonObject{{QStringLiteral("driveId"), driveID}, {QStringLiteral("id"), folderID}}},
                                {QStringLiteral("name"), item->name}})
          .toJson(QJsonDocument::Compact));
  CloudRestCall::operation(
      kProvider, token, std::move(request),
      [completion](StorageProvider::ItemResult r) { (*completion)(std::move(r)); },
      [self = shared_from_this(), item, driveID, watch, completion, namingDrive](const CloudResponse& response,
                                                                                 const ItemCompletion&) {
        if (!response.hasAnswer())
          return (*completion)(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                                      QStringLiteral("Invalid server response.")));
        if (response.status == 202) {
          const QUrl monitor(QString::fromUtf8(response.header("Location")), QUrl::StrictMode);
          if (!monitor.isValid() || monitor.isRelative())
            return (*completion)(CloudItemSupport::make(
                CloudItemSupport::errorDomain(kProvider), 202,
                QStringLiteral("Copy is being processed by OneDrive. Please refresh the folder in a moment.")));
          auto followed = std::make_shared<MonitoredCopy>();
          followed->monitor = monitor;
          followed->source = item;
          followed->driveID = driveID;
          followed->namingDrive = namingDrive;
          followed->watch = watch;
          followed->completion = completion;
          return self->pollCopyMonitor(std::move(followed));
        }
        if (response.status == 200) {
          const QJsonValue newID = QJsonDocument::fromJson(response.body).object().value(QLatin1String("id"));
          if (!newID.isString() || newID.toString().isEmpty())
            return (*completion)(
                CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                       QStringLiteral("Copy succeeded but response was unreadable. Please refresh.")));
          const QDateTime now = QDateTime::currentDateTimeUtc();
          return (*completion)(FileItem::make(
              cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider), inDrive(namingDrive, newID.toString())),
              item->name, item->isDirectory, now, item->kind, item->size, std::nullopt, now));
        }
        (*completion)(CloudItemSupport::failedAnswer(kProvider, response, response.status));
      });
}

void OneDriveProvider::refuseTakenName(const FileItemPtr& item, const QString& driveID, const QString& folderID,
                                       const QString& token, std::shared_ptr<ItemCompletion> completion,
                                       std::function<void()> proceed) {
  CloudRequest request;
  request.url = QUrl(graphBase_ + QStringLiteral("/v1.0/drives/") + CloudTransferRequests::pathSegment(driveID) +
                     QStringLiteral("/items/") + CloudTransferRequests::pathSegment(folderID) + QStringLiteral(":/") +
                     CloudTransferRequests::pathSegment(item->name) + QStringLiteral("?$select=id"));
  if (!request.url.isValid())
    return (*completion)(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  CloudRestCall::operation(
      kProvider, token, std::move(request),
      [completion](StorageProvider::ItemResult r) { (*completion)(std::move(r)); },
      [item, completion, proceed = std::move(proceed)](const CloudResponse& response, const ItemCompletion&) {
        if (response.status == 404) return proceed();
        if (response.status != 200) return (*completion)(CloudItemSupport::failedAnswer(kProvider, response));
        (*completion)(CloudItemSupport::make(
            CloudItemSupport::errorDomain(kProvider), 409,
            QStringLiteral("\"%1\" is already in the destination folder, and OneDrive does not give a copy another "
                           "name on a personal account: rename one of the two first.")
                .arg(item->name)));
      });
}

bool OneDriveProvider::answerIfCancelled(MonitoredCopy& copy) {
  if (copy.answered || !isCopyCancelled(copy.watch)) return false;
  copy.answered = true;
  (*copy.completion)(copyCancelled());
  return true;
}

void OneDriveProvider::pollCopyMonitor(std::shared_ptr<MonitoredCopy> copy) {
  answerIfCancelled(*copy);
  // A big folder takes the service minutes to copy: the pauses grow from the first one to fifteen
  // times it, and the copy is given up only after a long while.
  if (copy->waitedMs > static_cast<qint64>(monitorIntervalMs_) * kMonitorPatience) {
    if (!copy->answered)
      (*copy->completion)(
          CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                 QStringLiteral("Copy is taking longer than expected. Please refresh the folder.")));
    return;
  }
  // The monitor address is pre-authorised: no token goes with it. Once the copy is done the monitor
  // may answer with a redirect to the new item, which is no monitor (it wants the token): the
  // redirect itself says that the copy is done, and where the new item is.
  CloudRequest request;
  request.url = copy->monitor;
  request.followsRedirects = false;
  CloudHttp::shared().send(std::move(request), [self = shared_from_this(), copy](CloudResponse response) {
    if (response.transportError) {
      if (!copy->answered) (*copy->completion)(*response.transportError);
      return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    const QJsonObject status = doc.object();
    const QString state = status.value(QLatin1String("status")).toString();
    const bool redirected = response.status >= 300 && response.status < 400;
    if (redirected || (doc.isObject() && state == QLatin1String("completed"))) {
      const QString resource = redirected ? copiedItemID(QString::fromUtf8(response.header("Location")))
                                          : status.value(QLatin1String("resourceId")).toString();
      // Graph cannot stop a copy it has begun: a cancelled one is removed once it is there.
      if (copy->answered) return self->removeCancelledCopy(copy->driveID, resource);
      const QDateTime now = QDateTime::currentDateTimeUtc();
      // Without the new id the copy's URL is unknown; never hand out the source's URL as the copy's,
      // or a later delete of "the copy" would remove the original.
      const Url url = resource.isEmpty() ? Url()
                                         : cloudItemURL(kProvider, CloudItemSupport::accountID(kProvider),
                                                        inDrive(copy->namingDrive, resource));
      const FileItemPtr& source = copy->source;
      return (*copy->completion)(
          FileItem::make(url, source->name, source->isDirectory, now, source->kind, source->size, std::nullopt, now));
    }
    if (doc.isObject() && state == QLatin1String("failed")) {
      if (copy->answered) return;
      const QString message =
          status.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
      return (*copy->completion)(
          CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1,
                                 message.isEmpty() ? QStringLiteral("Copy failed on server.") : message));
    }
    // Still running: the service says how far it is (0 to 100) while it copies.
    const QJsonValue percentage = status.value(QLatin1String("percentageComplete"));
    if (!copy->answered && percentage.isDouble() && copy->watch.progress)
      copy->watch.progress(std::clamp(percentage.toDouble() / 100.0, 0.0, 1.0));
    copy->pauseMs =
        copy->pauseMs == 0 ? self->monitorIntervalMs_ : std::min(copy->pauseMs * 2, self->monitorIntervalMs_ * 15);
    copy->waitedMs += copy->pauseMs;
    self->pauseBeforePoll(copy, copy->pauseMs);
  });
}

void OneDriveProvider::pauseBeforePoll(std::shared_ptr<MonitoredCopy> copy, int leftMs) {
  // A pause grows to half a minute: a cancel must not wait for its end.
  const bool watching = !copy->answered && copy->watch.isCancelled;
  const int step = watching ? std::min(leftMs, kCancelCheckMs) : leftMs;
  CloudHttp::shared().after(step, [self = shared_from_this(), copy, left = leftMs - step] {
    self->answerIfCancelled(*copy);
    if (left > 0) return self->pauseBeforePoll(copy, left);
    self->pollCopyMonitor(copy);
  });
}

void OneDriveProvider::removeCancelledCopy(const QString& driveID, const QString& itemID) {
  if (itemID.isEmpty()) return;
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return;
  CloudRequest request;
  request.method = "DELETE";
  request.url = QUrl(graphBase_ + itemAddress(driveID + QLatin1Char(':') + itemID));
  if (!request.url.isValid()) return;
  // Nobody waits for this answer: the job ended when the user cancelled it.
  CloudRestCall::operation(kProvider, *token, std::move(request), Completion([](std::optional<Error>) {}),
                           [](const CloudResponse&, const Completion&) {});
}

void OneDriveProvider::doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::ownItemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  if (const auto refusal = nameRefusal(newName))
    return completion(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1, *refusal));
  CloudItemCalls::rename(kProvider, *token, QUrl(graphBase_ + itemAddress(id)), item, newName, std::move(completion));
}

void OneDriveProvider::doDeleteItem(const FileItemPtr& item, Completion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::ownItemID(item->url);
  if (id.isEmpty()) return completion(CloudItemSupport::invalidItem(kProvider));
  CloudItemCalls::remove(kProvider, *token, QUrl(graphBase_ + itemAddress(id)), std::move(completion));
}

void OneDriveProvider::doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  if (const auto refusal = nameRefusal(name))
    return completion(CloudItemSupport::make(CloudItemSupport::errorDomain(kProvider), -1, *refusal));
  const QString parent = CloudItemSupport::folderID(parentURL);
  const QJsonObject folder{{QStringLiteral("name"), name},
                           {QStringLiteral("folder"), QJsonObject{}},
                           {QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("rename")}};
  // The items of a folder of another drive are that drive's too.
  CloudItemCalls::createFolder(
      kProvider, *token, QUrl(graphBase_ + itemAddress(parent) + QStringLiteral("/children")), folder,
      [drive = driveOf(parent)](const QString& id) { return inDrive(drive, id); }, std::move(completion));
}

void OneDriveProvider::doParentFolder(const Url& folderURL, ItemCompletion completion) {
  const auto token = CloudItemSupport::accessToken(kProvider);
  if (!token) return completion(CloudItemSupport::notAuthenticated(kProvider));
  const QString id = CloudItemSupport::folderID(folderURL);
  if (id == QLatin1String("root")) return completion(FileItemPtr());
  CloudRequest request;
  request.url = QUrl(graphBase_ + itemAddress(id) + QStringLiteral("?$select=id,parentReference"));
  if (!request.url.isValid())
    return completion(CloudItemSupport::invalidAddress(kProvider, QStringLiteral("Invalid item URL.")));
  const QString accountID = CloudItemSupport::accountID(kProvider);
  CloudRestCall::operation(
      kProvider, *token, std::move(request), std::move(completion),
      [self = shared_from_this(), drive = driveOf(id), token = *token, accountID](const CloudResponse& response,
                                                                                  const ItemCompletion& done) {
        if (!response.isSuccess()) return done(CloudItemSupport::failedAnswer(kProvider, response, response.status));
        const QJsonObject reference =
            QJsonDocument::fromJson(response.body).object().value(QLatin1String("parentReference")).toObject();
        const QString parent = reference.value(QLatin1String("id")).toString();
        // A drive's top has no parent to name.
        if (parent.isEmpty()) return done(FileItemPtr());
        // The parent's name, and whether it is a drive's top (its id is the drive's own, not "root").
        const QString parentID = inDrive(drive, parent);
        CloudRequest parentRequest;
        parentRequest.url = QUrl(self->graphBase_ + itemAddress(parentID) + QStringLiteral("?$select=id,name,root"));
        CloudRestCall::operation(
            kProvider, token, std::move(parentRequest), done,
            [drive, parentID, accountID](const CloudResponse& answer, const ItemCompletion& finish) {
              // Another person's drive above a folder they share is not the user's to open.
              if (!drive.isEmpty() && (answer.status == 403 || answer.status == 404)) return finish(FileItemPtr());
              if (!answer.isSuccess()) return finish(CloudItemSupport::failedAnswer(kProvider, answer, answer.status));
              const QJsonObject record = QJsonDocument::fromJson(answer.body).object();
              // The root facet marks the top; asked for by $select, another folder may name it as null.
              if (record.value(QLatin1String("root")).isObject())
                return finish(drive.isEmpty() ? CloudItemSupport::topFolderRecord(kProvider, accountID)
                                              : FileItemPtr());
              const QJsonValue name = record.value(QLatin1String("name"));
              if (!name.isString())
                return finish(CloudItemSupport::unreadableAnswer(CloudItemSupport::errorDomain(kProvider),
                                                                 QStringLiteral("the folder record has no name")));
              finish(CloudItemSupport::folderRecord(kProvider, accountID, parentID, name.toString()));
            });
      });
}

}  // namespace korvale
