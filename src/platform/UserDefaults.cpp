#include "platform/UserDefaults.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>

#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/NativeFileSystem.h"
#include "platform/SetAsideFiles.h"
#include "platform/UserFileMode.h"

namespace korvale {
namespace {

// Data and dates have no JSON type of their own; they are stored as one-key objects so that
// their type survives a round trip.
constexpr auto kDataTag = "$data";
constexpr auto kDateTag = "$date";

std::unique_ptr<UserDefaults>& sharedSlot() {
  static std::unique_ptr<UserDefaults> instance;
  return instance;
}

bool isTagged(const QJsonValue& v, const char* tag) {
  return v.isObject() && v.toObject().size() == 1 && v.toObject().contains(QLatin1String(tag));
}

std::mutex& sharedSlotMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Folder listings read settings from worker threads: the first use may come from one.
  std::lock_guard lock(sharedSlotMutex());
  auto& slot = sharedSlot();
  if (!slot) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    slot = std::make_unique<UserDefaults>(dir + QStringLiteral("/defaults.json"));
    // Its signals belong to the main thread even when a worker made it.
    if (auto* app = QCoreApplication::instance()) slot->moveToThread(app->thread());
  }
  return *slot;
}

void UserDefaults::resetStandardForTesting() {
  std::lock_guard lock(sharedSlotMutex());
  sharedSlot().reset();
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath) {
  load();
}

void UserDefaults::load() {
  QFile f(filePath_);
  // Only a file that is surely not there means no settings; a folder that may not be searched
  // hides them too.
  struct stat st {};
  const bool found = ::stat(QFile::encodeName(filePath_).constData(), &st) == 0;
  if (!found && errno == ENOENT) return;
  QByteArray bytes;
  if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    Log::write(QStringLiteral("[Korvale] Cannot read settings file ") + filePath_ + QStringLiteral(": ") +
               f.errorString());
    // Something other than a file stands there: writes will fail and say so; nothing to keep.
    if (found && !S_ISREG(st.st_mode)) return;
    // Unreadable is not damaged: the settings are all still in the file. It stays as it is, the
    // defaults serve this run, and no write replaces the user's settings with them.
    leftUnreadable_ = true;
    lastWriteOk_ = false;  // no write reaches the disk
    SetAsideFiles::recordLeftAlone(QStringLiteral("settings"), filePath_, f.errorString());
    return;
  }
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error == QJsonParseError::NoError && doc.isObject()) {
    values_ = doc.object();
    return;
  }
  // Keep what could be recovered by hand instead of overwriting it with the next write.
  const QString aside = filePath_ + QStringLiteral(".corrupt-") +
                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
  if (QFile::rename(filePath_, aside)) {
    setAsidePath_ = aside;
    SetAsideFiles::record(QStringLiteral("settings"), aside);
  }
  Log::write(QStringLiteral("[Korvale] Settings file was not readable; kept aside as ") + aside);
}

bool UserDefaults::save(QString* reason) {
  if (leftUnreadable_) return false;
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  const QByteArray text = QJsonDocument(values_).toJson(QJsonDocument::Indented);
  const int error = NativeFileSystem::replaceWhole(QFile::encodeName(filePath_), text, {.newFileMode = userFileMode()});
  if (error == 0) return true;
  *reason = qt_error_string(error);
  return false;
}

void UserDefaults::store(const QString& key, const QJsonValue& value) {
  bool unchanged = false;
  {
    // Writers are on the main thread; readers may be anywhere.
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    unchanged = value.isUndefined() ? it == values_.constEnd() : it != values_.constEnd() && it.value() == value;
    if (value.isUndefined())
      values_.remove(key);
    else
      values_.insert(key, value);
  }
  // A value stored again as it is (the window's frame at every quit, the version seen at every
  // start) leaves the file as the last write left it; only a failed write is tried again.
  if ((!unchanged || !lastWriteOk_) && !leftUnreadable_) {
    const bool wasWritten = lastWriteOk_;
    QString reason;
    lastWriteOk_ = save(&reason);
    if (!lastWriteOk_) {
      Log::write(QStringLiteral("[Korvale] Cannot write settings file ") + filePath_ + QStringLiteral(": ") + reason);
      // Once, until a write succeeds again: every store meanwhile fails the same way.
      if (wasWritten) Q_EMIT writeFailed(reason);
    }
  }
  Q_EMIT changed(key);
}

bool UserDefaults::contains(const QString& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}
QJsonValue UserDefaults::rawValue(const QString& key) const {
  std::lock_guard lock(mutex_);
  return values_.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isBool()) return v.toBool();
  return std::nullopt;
}

std::optional<bool> UserDefaults::boolConvertible(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble() != 0.0;
  return std::nullopt;
}

std::optional<double> UserDefaults::numberValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isDouble()) return v.toDouble();
  return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isString()) return v.toString();
  return std::nullopt;
}

std::optional<QJsonArray> UserDefaults::arrayValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isArray()) return v.toArray();
  return std::nullopt;
}

std::optional<QJsonObject> UserDefaults::dictionaryValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (v.isObject() && !isTagged(v, kDataTag) && !isTagged(v, kDateTag)) return v.toObject();
  return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (!isTagged(v, kDataTag)) return std::nullopt;
  const QJsonValue inner = v.toObject().value(QLatin1String(kDataTag));
  if (!inner.isString()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(inner.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const {
  const QJsonValue v = rawValue(key);
  if (!isTagged(v, kDateTag)) return std::nullopt;
  const QJsonValue inner = v.toObject().value(QLatin1String(kDateTag));
  if (!inner.isDouble()) return std::nullopt;
  const QDateTime date = Json::dateFromReferenceSeconds(inner.toDouble());
  if (!date.isValid()) return std::nullopt;
  return date;
}

void UserDefaults::setRawValue(const QString& key, const QJsonValue& value) {
  store(key, value);
}
void UserDefaults::setBool(const QString& key, bool value) {
  store(key, value);
}
void UserDefaults::setNumber(const QString& key, double value) {
  store(key, value);
}
void UserDefaults::setString(const QString& key, const QString& value) {
  store(key, value);
}
void UserDefaults::setArray(const QString& key, const QJsonArray& value) {
  store(key, value);
}
void UserDefaults::setDictionary(const QString& key, const QJsonObject& value) {
  store(key, value);
}
void UserDefaults::setData(const QString& key, const QByteArray& value) {
  store(key, QJsonObject{{QLatin1String(kDataTag), QString::fromLatin1(value.toBase64())}});
}
void UserDefaults::setDate(const QString& key, const QDateTime& value) {
  store(key, QJsonObject{{QLatin1String(kDateTag), Json::referenceSecondsFromDate(value)}});
}
void UserDefaults::remove(const QString& key) {
  store(key, QJsonValue(QJsonValue::Undefined));
}

}  // namespace korvale

#include "moc_UserDefaults.cpp"
