#include "transfers/TransferManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/TempFolder.h"

namespace korvale {

namespace {

TransferManager*& sharedInstance() {
  static TransferManager* instance = nullptr;
  return instance;
}

}  // namespace

TransferManager::TransferManager(QObject* parent) : QObject(parent) {
  delayedSave_.setSingleShot(true);
  delayedSave_.setInterval(2000);
  connect(&delayedSave_, &QTimer::timeout, this, &TransferManager::saveTasks);
  loadTasks();
}

TransferManager& TransferManager::shared() {
  auto*& instance = sharedInstance();
  if (!instance) instance = new TransferManager;
  return *instance;
}

void TransferManager::installAsTransferQueueService() {
  TransferQueueService::install(&shared());
}

void TransferManager::resetSharedForTesting() {
  TransferManager* old = sharedInstance();
  const bool wasInstalled = old && TransferQueueService::installed() == old;
  sharedInstance() = new TransferManager;
  if (wasInstalled) installAsTransferQueueService();
  delete old;
}

QString TransferManager::tasksFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/transfer_tasks.json");
}

void TransferManager::loadTasks() {
  QFile file(tasksFilePath());
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  for (const QJsonValue& value : document.array())
    if (auto task = TransferTask::fromJson(value.toObject())) tasks_.push_back(std::move(*task));
}

bool TransferManager::enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
                              const QString& remoteID, CloudProvider provider, const QString& accountID,
                              qint64 totalSize) {
  if (!isMainThread()) {
    bool taken = false;
    runOnMainAndWait(
        [&] { taken = enqueue(localURL, type, destinationFolderURL, remoteID, provider, accountID, totalSize); });
    return taken;
  }
  TransferTask task;
  task.id = QUuid::createUuid();
  task.type = type;
  task.fileName = localURL.lastPathComponent();
  task.localURL = localURL;
  task.destinationFolderURL = destinationFolderURL;
  task.remoteID = remoteID;
  task.accountID = accountID;
  task.providerRawValue = rawValue(provider);
  task.totalSize = totalSize;
  return append(std::move(task));
}

bool TransferManager::enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID,
                                            CloudProvider sourceProvider, const QString& sourceAccountID,
                                            const Url& destinationFolderURL, const QString& destinationRemoteID,
                                            CloudProvider destinationProvider, const QString& destinationAccountID) {
  if (!isMainThread()) {
    bool taken = false;
    runOnMainAndWait([&] {
      taken = enqueueCrossCloudCopy(fileName, sourceRemoteID, sourceProvider, sourceAccountID, destinationFolderURL,
                                    destinationRemoteID, destinationProvider, destinationAccountID);
    });
    return taken;
  }
  // The intermediate download goes to Korvale's private temporary folder, never the shared /tmp:
  // without that folder the copy cannot be queued. The name comes from the drive; it stays one
  // plain name inside the folder.
  const auto temporary = TempFolder::path();
  if (!temporary) return false;
  QString localName = fileName;
  localName.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
  if (localName.isEmpty() || localName == QLatin1String(".") || localName == QLatin1String(".."))
    localName.prepend(QLatin1Char('_'));
  TransferTask task;
  task.id = QUuid::createUuid();
  task.type = TransferType::cloudCopy;
  task.fileName = fileName;
  task.localURL = Url::fromLocalFile(*temporary).appendingPathComponent(localName);
  task.destinationFolderURL = destinationFolderURL;
  task.remoteID = destinationRemoteID;
  task.accountID = destinationAccountID;
  task.providerRawValue = rawValue(destinationProvider);
  task.sourceRemoteID = sourceRemoteID;
  task.sourceProviderRawValue = rawValue(sourceProvider);
  task.sourceAccountID = sourceAccountID;
  return append(std::move(task));
}

bool TransferManager::append(TransferTask task) {
  if (static_cast<int>(tasks_.size()) >= maximumTaskCount) return false;
  tasks_.push_back(std::move(task));
  delayedSave_.stop();
  saveTasks();
  Notifications::postTransferTasksChanged();
  startNextPendingTask();
  return true;
}

void TransferManager::saveTasks() {
  const QString path = tasksFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QJsonArray array;
  for (const TransferTask& task : tasks_) array.append(task.toJson());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
  file.commit();
}

void TransferManager::startNextPendingTask() {
  const auto next = std::find_if(tasks_.begin(), tasks_.end(),
                                 [](const TransferTask& task) { return task.status == TransferStatus::pending; });
  if (next == tasks_.end()) return;
  // No transfer client exists yet to run it; the task stays pending, kept in the file.
}

}  // namespace korvale

#include "moc_TransferManager.cpp"
