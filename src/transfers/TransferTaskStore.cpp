#include "transfers/TransferTaskStore.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NativeFileSystem.h"
#include "platform/SetAsideFiles.h"
#include "platform/UserDefaults.h"
#include "platform/UserFileMode.h"

namespace korvale {

namespace {

bool writeAtomically(const QString& path, const QByteArray& data, bool makeFolder = true) {
  if (makeFolder) QDir().mkpath(QFileInfo(path).absolutePath());
  const int error = NativeFileSystem::replaceWhole(QFile::encodeName(path), data, {.newFileMode = userFileMode()});
  if (error == 0) return true;
  Log::write(QStringLiteral("[Korvale] Transfer list could not be saved (") + qt_error_string(error) +
             QStringLiteral("); the file keeps the list saved before"));
  return false;
}

// The setting as an older version wrote it: data, or the array itself, or its text.
std::optional<QByteArray> legacyData() {
  auto& defaults = UserDefaults::standard();
  const QString key = QString::fromLatin1(TransferTaskStore::kLegacyDefaultsKey);
  if (!defaults.contains(key)) return std::nullopt;
  if (auto data = defaults.dataValue(key)) return data;
  if (auto array = defaults.arrayValue(key)) return QJsonDocument(*array).toJson(QJsonDocument::Compact);
  if (auto text = defaults.stringValue(key)) return text->toUtf8();
  return QByteArray();
}

// The file could not be read at the last load: nothing is saved over it.
bool& leftUnreadable() {
  static bool unreadable = false;
  return unreadable;
}

// The lists handed to the worker that writes them (saveInBackground).
struct BackgroundSaves {
  std::mutex mutex;  // the fields below
  std::condition_variable idle;
  struct List {
    QString path;
    QByteArray data;
  };
  std::optional<List> waiting;                 // the newest list not yet taken by the worker
  std::vector<std::function<void()>> written;  // to run once it is written
  bool working = false;                        // a worker is writing, or about to
  std::mutex writing;                          // held for each write, save()'s too; taken first
};

BackgroundSaves& backgroundSaves() {
  // Never destroyed: a worker may still be writing while the program ends.
  static BackgroundSaves& saves = *new BackgroundSaves;
  return saves;
}

QByteArray encode(const std::vector<TransferTask>& tasks) {
  QJsonArray array;
  for (const TransferTask& task : tasks) array.append(task.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The worker: writes the newest list waiting until none is left.
void writeWaitingLists() {
  BackgroundSaves& saves = backgroundSaves();
  for (;;) {
    // Taken and written under the one lock, so that save() never writes between the two.
    std::lock_guard write(saves.writing);
    std::unique_lock lock(saves.mutex);
    if (!saves.waiting) {
      saves.working = false;
      saves.idle.notify_all();
      return;
    }
    const BackgroundSaves::List list = *std::exchange(saves.waiting, std::nullopt);
    std::vector<std::function<void()>> written = std::exchange(saves.written, {});
    lock.unlock();
    // The folder was made when the list was handed over: one removed since (a test's home) is not
    // made again.
    writeAtomically(list.path, list.data, false);
    for (auto& done : written) runOnMain(std::move(done));
  }
}

}  // namespace

QString TransferTaskStore::filePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/transfer_tasks.json");
}

TransferTaskStore::Loaded TransferTaskStore::load() {
  waitForSaves();
  Loaded loaded;
  const QString path = filePath();
  if (const auto legacy = legacyData()) {
    // The setting goes only once its list is safe in the file; a file already there is kept aside
    // rather than overwritten.
    if (QFileInfo::exists(path))
      QFile::rename(path, path + QStringLiteral(".replaced-") + QString::number(QDateTime::currentSecsSinceEpoch()));
    if (writeAtomically(path, *legacy)) UserDefaults::standard().remove(QString::fromLatin1(kLegacyDefaultsKey));
  }
  QFile file(path);
  leftUnreadable() = false;
  // Only a file that is surely not there is an empty list; a folder that may not be searched hides
  // a list too.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT) return loaded;
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    // Unreadable is not damaged: the list is still in the file. It stays as it is, and no save
    // replaces it with the empty list of this run.
    leftUnreadable() = true;
    loaded.leftUnreadable = true;
    SetAsideFiles::recordLeftAlone(QStringLiteral("transfer list"), path, file.errorString());
    Log::write(QStringLiteral("[Korvale] Transfer list could not be read (") + file.errorString() +
               QStringLiteral("); left as it is"));
    return loaded;
  }
  file.close();
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  bool whole = document.isArray();
  for (const QJsonValue& value : document.array()) {
    if (auto task = value.isObject() ? TransferTask::fromJson(value.toObject()) : std::nullopt)
      loaded.tasks.push_back(std::move(*task));
    else
      whole = false;
  }
  if (!whole) {
    const QString aside = path + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    if (QFile::rename(path, aside)) {
      loaded.keptAsidePath = aside;
      // The first main window tells the user, once.
      SetAsideFiles::record(QStringLiteral("transfer list"), aside);
    }
    Log::write(QStringLiteral("[Korvale] Transfer list could not be read whole; kept aside as ") + aside);
  }
  return loaded;
}

bool TransferTaskStore::save(const std::vector<TransferTask>& tasks) {
  if (leftUnreadable()) return false;
  BackgroundSaves& saves = backgroundSaves();
  std::lock_guard write(saves.writing);
  std::vector<std::function<void()>> written;
  {
    // An older list still waiting for the worker is not written after this one.
    std::lock_guard lock(saves.mutex);
    saves.waiting.reset();
    written = std::exchange(saves.written, {});
  }
  const bool ok = writeAtomically(filePath(), encode(tasks));
  for (auto& done : written) runOnMain(std::move(done));
  return ok;
}

void TransferTaskStore::saveInBackground(const std::vector<TransferTask>& tasks, std::function<void()> written) {
  if (leftUnreadable()) {
    if (written) runOnMain(std::move(written));
    return;
  }
  const QString path = filePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  BackgroundSaves& saves = backgroundSaves();
  std::lock_guard lock(saves.mutex);
  saves.waiting = BackgroundSaves::List{path, encode(tasks)};
  if (written) saves.written.push_back(std::move(written));
  if (std::exchange(saves.working, true)) return;
  runInBackground("save transfers", writeWaitingLists);
}

void TransferTaskStore::waitForSaves() {
  BackgroundSaves& saves = backgroundSaves();
  std::unique_lock lock(saves.mutex);
  saves.idle.wait(lock, [&] { return !saves.working; });
}

}  // namespace korvale
