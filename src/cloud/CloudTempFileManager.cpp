#include "cloud/CloudTempFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <memory>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudHttp.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRetry.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"
#include "files/seams/CloudTypes.h"
#include "platform/PartialsLedger.h"
#include "platform/TempFolder.h"

namespace korvale {

namespace {

Error downloadError(int code, const QString& message) {
  return Error::make(QString::fromLatin1(CloudTempFileManager::kErrorDomain), code, message);
}

// A folder that only this user can enter: created 0700 when missing; a link, a file or a folder of
// another owner is refused, so no copy is ever written where someone else can swap it.
bool ensurePrivateFolder(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QStringLiteral("Could not create the download cache folder %1.").arg(path);
    return false;
  }
  struct stat st;
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    if (error) *error = QStringLiteral("The download cache folder %1 is not a private folder of this user.").arg(path);
    return false;
  }
  if ((st.st_mode & 077) != 0) ::chmod(native.constData(), 0700);
  return true;
}

bool sameSecond(const QDateTime& a, const QDateTime& b) {
  return a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

}  // namespace

CloudTempFileManager& CloudTempFileManager::shared() {
  static CloudTempFileManager* manager = new CloudTempFileManager;  // its queue serves the whole process
  return *manager;
}

std::optional<QString> CloudTempFileManager::cacheFolder(QString* error) const {
  const auto temp = TempFolder::path(error);
  if (!temp) return std::nullopt;
  const QString folder = *temp + QStringLiteral("/KorvaleCloudTemp");
  if (!ensurePrivateFolder(folder, error)) return std::nullopt;
  return folder;
}

QString CloudTempFileManager::cacheFileName(const FileItem& item) {
  QString name = PathString::lastComponent(item.name);
  name.replace(QLatin1Char('/'), QLatin1Char('_'))
      .replace(QLatin1Char('\\'), QLatin1Char('_'))
      .replace(QChar(0), QLatin1Char('_'));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("downloaded_file");
  // A Google Workspace file is kept as its export, under that format's extension.
  const StorageType type = StorageType::fromUrl(item.url);
  if (type.isCloud() && type.provider == CloudProvider::googleDrive)
    name = GoogleDriveProvider::exportedName(type.remoteID, name);
  // File systems take 255 bytes per name: shorten the stem and keep the extension.
  constexpr int kMaxBytes = 255;
  if (QFile::encodeName(name).size() > kMaxBytes) {
    QString extension = PathString::extension(name);
    if (!extension.isEmpty()) extension.prepend(QLatin1Char('.'));
    if (QFile::encodeName(extension).size() > 32) extension.clear();
    QString stem = name.left(name.size() - extension.size());
    while (!stem.isEmpty() && QFile::encodeName(stem + extension).size() > kMaxBytes) stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
    name = stem + extension;
  }
  return name;
}

std::optional<QString> CloudTempFileManager::itemFolder(const FileItem& item, bool create, QString* error) const {
  const StorageType type = StorageType::fromUrl(item.url);
  if (!type.isCloud()) return std::nullopt;
  std::optional<QString> folder = create ? cacheFolder(error) : TempFolder::path();
  if (!folder) return std::nullopt;
  if (!create) folder = *folder + QStringLiteral("/KorvaleCloudTemp");
  QCryptographicHash digest(QCryptographicHash::Sha256);
  digest.addData(rawValue(type.provider).toUtf8() + '\0' + type.accountID.toUtf8() + '\0' + type.remoteID.toUtf8());
  const QString path = *folder + QLatin1Char('/') + QString::fromLatin1(digest.result().toHex().left(32));
  if (create && !ensurePrivateFolder(path, error)) return std::nullopt;
  return path;
}

std::optional<QString> CloudTempFileManager::cachePath(const FileItem& item) const {
  const auto folder = itemFolder(item, false, nullptr);
  if (!folder) return std::nullopt;
  return *folder + QLatin1Char('/') + cacheFileName(item);
}

std::optional<Url> CloudTempFileManager::cachedFileURL(const FileItem& item) const {
  const auto path = cachePath(item);
  if (!path) return std::nullopt;
  // Only a regular file counts; a link is never followed out of the cache.
  struct stat st;
  if (::lstat(QFile::encodeName(*path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!item.isDirectory && item.size && *item.size != st.st_size) return std::nullopt;
  if (item.dateModified && !sameSecond(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC), *item.dateModified))
    return std::nullopt;
  return Url::fromLocalFile(*path);
}

void CloudTempFileManager::prefetch(const FileItemPtr& item) {
  if (cachedFileURL(*item)) return;
  downloadCloudItem(item, false, {}, [](Result) {});
}

void CloudTempFileManager::downloadCloudItem(const FileItemPtr& item, bool isRetry,
                                             std::function<void(double)> progress, Completion completion) {
  if (auto cached = cachedFileURL(*item)) return completion(*cached);
  const StorageType type = StorageType::fromUrl(item->url);
  if (!type.isCloud())
    return completion(downloadError(400, QStringLiteral("\"%1\" is not a cloud file.").arg(item->name)));
  const auto token =
      KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), type.provider, type.accountID);
  if (!token)
    return completion(downloadError(401, QStringLiteral("Not authenticated. Please connect %1 in Settings.")
                                             .arg(CloudItemSupport::serviceName(type.provider))));
  if (type.provider == CloudProvider::mockCloud) return createMockFile(item, std::move(completion));

  QString error;
  const auto folder = itemFolder(*item, true, &error);
  if (!folder) return completion(downloadError(-1, error));
  const QString destination = *folder + QLatin1Char('/') + cacheFileName(*item);
  // Written beside the destination under a hidden name, so a half-written file is never "the copy".
  const QString part = *folder + QStringLiteral("/.part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Held until the answer is in: a killed run leaves the half-written file to the next start.
  auto held = std::make_shared<PartialsLedger::Registration>(
      PartialsLedger::shared().record(QFile::encodeName(*folder), QByteArrayLiteral(".part-")));

  CloudRequest request;
  request.downloadPath = part;
  // The listing's size, where the drive tells one (a Google Workspace file's export has none).
  if (item->size) request.knownSize = *item->size;
  switch (type.provider) {
    case CloudProvider::googleDrive:
      request.url = GoogleDriveProvider::contentURL(type.remoteID);
      request.setBearer(*token);
      break;
    case CloudProvider::oneDrive:
      request.url =
          QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(type.remoteID) + QStringLiteral("/content"));
      request.setBearer(*token);
      break;
    default:
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxContent() + QStringLiteral("/2/files/download"));
      request.setBearer(*token);
      request.setHeader("Dropbox-API-Arg",
                        DropboxProvider::apiArgHeader(QJsonObject{{QStringLiteral("path"), type.remoteID}}));
      request.repeatable = true;  // a download changes nothing at the service
      break;
  }
  if (!request.url.isValid()) return completion(downloadError(400, QStringLiteral("The item's address is not valid.")));

  CloudRetry::send(
      type.provider, type.accountID, std::move(request),
      [this, item, isRetry, progress, completion, type, part, destination, held](CloudResponse response) {
        if (response.transportError) return completion(*response.transportError);
        if (response.status != 200) QFile::remove(part);
        if (response.status == 401 && !isRetry) {
          CloudTokenRefreshGate::shared().refresh(
              type.provider, type.accountID, [this, item, progress, completion, type](bool refreshed) {
                if (!refreshed)
                  return completion(downloadError(401, CloudItemSupport::sessionExpiredText(type.provider)));
                downloadCloudItem(item, true, progress, completion);
              });
          return;
        }
        if (response.status != 200) {
          const QString reason = CloudItemSupport::serviceMessage(response.body);
          return completion(downloadError(
              response.status,
              reason.isEmpty()
                  ? QStringLiteral("The download of \"%1\" failed (HTTP %2).").arg(item->name).arg(response.status)
                  : QStringLiteral("The download of \"%1\" failed (HTTP %2): %3")
                        .arg(item->name)
                        .arg(response.status)
                        .arg(reason)));
        }
        place(part, destination, item, completion);
      },
      {}, progress);
}

void CloudTempFileManager::place(const QString& downloaded, const QString& destination, const FileItemPtr& item,
                                 Completion completion) {
  cacheQueue_.async([this, downloaded, destination, item, completion] {
    const QByteArray from = QFile::encodeName(downloaded);
    ::chmod(from.constData(), 0600);
    // The copy carries the item's date, which is how a later lookup knows it is still current.
    if (item->dateModified) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {item->dateModified->toSecsSinceEpoch(), 0}};
      ::utimensat(AT_FDCWD, from.constData(), times, 0);
    }
    // An outdated copy goes first: on ext4, a rename onto an existing file starts writing the new
    // one out within the call (tens of ms for a large file), which a copy in the cache does not
    // need. Until the rename, a lookup finds no copy, which at worst downloads it again.
    const QByteArray to = QFile::encodeName(destination);
    ::unlink(to.constData());
    if (::rename(from.constData(), to.constData()) != 0) {
      const int saved = errno;
      QFile::remove(downloaded);
      return completion(downloadError(-1, QStringLiteral("Could not place the download in the cache: %1")
                                              .arg(QString::fromLocal8Bit(std::strerror(saved)))));
    }
    trimCache(destination);
    completion(Url::fromLocalFile(destination));
  });
}

void CloudTempFileManager::injectCachedFile(const QString& localPath, const FileItemPtr& item,
                                            std::function<void()> then) {
  cacheQueue_.async([this, localPath, item, then = std::move(then)] {
    struct Then {
      std::function<void()> work;
      ~Then() {
        if (work) work();
      }
    } finally{then};
    const auto folder = itemFolder(*item, true, nullptr);
    if (!folder) return;
    const QString destination = *folder + QLatin1Char('/') + cacheFileName(*item);
    const QString part = *folder + QStringLiteral("/.part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const PartialsLedger::Registration held =
        PartialsLedger::shared().record(QFile::encodeName(*folder), QByteArrayLiteral(".part-"));
    if (!QFile::copy(localPath, part)) return;
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    if (item->dateModified) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {item->dateModified->toSecsSinceEpoch(), 0}};
      ::utimensat(AT_FDCWD, QFile::encodeName(part).constData(), times, 0);
    }
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(destination).constData()) != 0) {
      QFile::remove(part);
      return;
    }
    trimCache(destination);
  });
}

void CloudTempFileManager::trimCache(const QString& spare) {
  const qint64 limit = limit_;
  const auto folder = cacheFolder();
  if (!folder) return;
  struct Entry {
    QString path;
    qint64 size;
    qint64 placed;  // the status-change time: when the copy was put in place
  };
  std::vector<Entry> entries;
  qint64 total = 0;
  const auto itemFolders = QDir(*folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QFileInfo& itemFolder : itemFolders) {
    for (const QFileInfo& file : QDir(itemFolder.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
      struct stat st;
      if (::lstat(QFile::encodeName(file.filePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      entries.push_back({file.filePath(), st.st_size, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec});
      total += st.st_size;
    }
  }
  if (total <= limit) return;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.placed < b.placed; });
  for (const Entry& entry : entries) {
    if (total <= limit) break;
    if (entry.path == spare) continue;
    QFile::remove(entry.path);
    QDir().rmdir(QFileInfo(entry.path).path());  // only when it is empty now
    total -= entry.size;
  }
}

void CloudTempFileManager::waitForCacheQueue() {
  cacheQueue_.sync([] {});
}

void CloudTempFileManager::createMockFile(const FileItemPtr& item, Completion completion) {
  const int delay = mockDelayMs_;
  runInBackground([this, item, completion, delay] {
    QThread::msleep(static_cast<unsigned long>(delay));
    QString error;
    const auto folder = itemFolder(*item, true, &error);
    if (!folder) return completion(downloadError(-1, error));
    const QString path = *folder + QLatin1Char('/') + cacheFileName(*item);
    if (!QFileInfo::exists(path)) {
      QFile file(path);
      if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write("This is a mock cloud file.\nFile Name: " + item->name.toUtf8());
      }
    }
    completion(Url::fromLocalFile(path));
  });
}

}  // namespace korvale
