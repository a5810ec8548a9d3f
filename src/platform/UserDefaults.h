// The user's defaults: one JSON object in $XDG_CONFIG_HOME/Korvale/defaults.json, key = the
// setting's name, value typed. Every read passes the caller's built-in default; a stored value of
// another type reads as absent, so a setting written by hand as "yes" never turns into true.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <mutex>
#include <optional>

namespace korvale {

class UserDefaults : public QObject {
  Q_OBJECT
 public:
  // The process-wide defaults, read from the standard file on first use.
  static UserDefaults& standard();
  // Tests: forget the shared instance so that the next standard() reads the (new) private home.
  static void resetStandardForTesting();

  explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);

  QString filePath() const { return filePath_; }
  bool contains(const QString& key) const;

  // Typed reads: absent, or a value of another type, gives std::nullopt.
  std::optional<bool> boolValue(const QString& key) const;
  std::optional<double> numberValue(const QString& key) const;
  std::optional<QString> stringValue(const QString& key) const;
  std::optional<QJsonArray> arrayValue(const QString& key) const;
  std::optional<QJsonObject> dictionaryValue(const QString& key) const;
  std::optional<QByteArray> dataValue(const QString& key) const;
  std::optional<QDateTime> dateValue(const QString& key) const;

  // Convenience reads with the caller's built-in default.
  bool boolForKey(const QString& key, bool fallback = false) const { return boolValue(key).value_or(fallback); }
  QString stringForKey(const QString& key, const QString& fallback = {}) const {
    return stringValue(key).value_or(fallback);
  }
  double numberForKey(const QString& key, double fallback = 0) const { return numberValue(key).value_or(fallback); }

  // A stored Boolean, or a number (non-zero = true): a switch may have been written as either (by an
  // older Korvale, or by hand in the JSON file); any other type is absent.
  std::optional<bool> boolConvertible(const QString& key) const;

  // The raw stored JSON value (undefined when absent).
  QJsonValue rawValue(const QString& key) const;

  void setBool(const QString& key, bool value);
  void setNumber(const QString& key, double value);
  void setString(const QString& key, const QString& value);
  void setArray(const QString& key, const QJsonArray& value);
  void setDictionary(const QString& key, const QJsonObject& value);
  void setData(const QString& key, const QByteArray& value);
  void setDate(const QString& key, const QDateTime& value);
  void remove(const QString& key);
  // Stores a JSON value as it is (to keep a value of unexpected type aside unchanged).
  void setRawValue(const QString& key, const QJsonValue& value);

  // Whether the last write reached the disk; a failed write keeps the value in memory.
  bool lastWriteSucceeded() const { return lastWriteOk_; }
  // Where an unreadable file was set aside at load, or empty.
  QString setAsidePath() const { return setAsidePath_; }
  // The file is there but could not be read (no permission, an I/O error): it is left as it is,
  // and nothing is written over it while this instance lives.
  bool isLeftUnreadable() const { return leftUnreadable_; }

 Q_SIGNALS:
  void changed(const QString& key);
  // A write failed (a full disk) after the last one had succeeded, with the system's reason; the
  // values stay in memory.
  void writeFailed(const QString& reason);

 private:
  void load();
  void store(const QString& key, const QJsonValue& value);
  bool save(QString* reason);

  QString filePath_;
  mutable std::mutex mutex_;  // guards values_: any thread reads, the main thread writes
  QJsonObject values_;
  bool lastWriteOk_ = true;
  QString setAsidePath_;
  bool leftUnreadable_ = false;
};

}  // namespace korvale
