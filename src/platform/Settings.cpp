#include "platform/Settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>

#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace korvale::Settings {

bool value(const Key<bool>& key) {
  return UserDefaults::standard().boolValue(key.name).value_or(key.defaultValue);
}

bool convertibleValue(const Key<bool>& key) {
  return UserDefaults::standard().boolConvertible(key.name).value_or(key.defaultValue);
}

QString value(const Key<QString>& key) {
  return storedValue(key).value_or(key.defaultValue);
}

std::optional<QString> storedValue(const Key<QString>& key) {
  return UserDefaults::standard().stringValue(key.name);
}

QByteArray value(const Key<QByteArray>& key) {
  return storedValue(key).value_or(key.defaultValue);
}

std::optional<QByteArray> storedValue(const Key<QByteArray>& key) {
  return UserDefaults::standard().dataValue(key.name);
}

int value(const Key<int>& key) {
  const std::optional<double> stored = UserDefaults::standard().numberValue(key.name);
  if (!stored || *stored != std::trunc(*stored) || std::abs(*stored) > 1e9) return key.defaultValue;
  return static_cast<int>(*stored);
}

std::optional<QStringList> storedValue(const Key<QStringList>& key) {
  const std::optional<QJsonArray> array = UserDefaults::standard().arrayValue(key.name);
  if (!array) return std::nullopt;
  QStringList list;
  list.reserve(array->size());
  for (const QJsonValue& entry : *array) {
    if (!entry.isString()) return std::nullopt;
    list.append(entry.toString());
  }
  return list;
}

void setValue(const Key<bool>& key, bool value) {
  UserDefaults::standard().setBool(key.name, value);
}

void setValue(const Key<QString>& key, const QString& value) {
  UserDefaults::standard().setString(key.name, value);
}

void setValue(const Key<QByteArray>& key, const QByteArray& value) {
  UserDefaults::standard().setData(key.name, value);
}

void setValue(const Key<int>& key, int value) {
  UserDefaults::standard().setNumber(key.name, value);
}

void setValue(const Key<QStringList>& key, const QStringList& value) {
  UserDefaults& defaults = UserDefaults::standard();
  if (defaults.contains(key.name) && !storedValue(key)) {
    const QString aside = key.name + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    defaults.setRawValue(aside, defaults.rawValue(key.name));
    Log::write(QStringLiteral("[Korvale] The setting ") + key.name +
               QStringLiteral(" was not a list of names; kept as ") + aside);
  }
  defaults.setArray(key.name, QJsonArray::fromStringList(value));
}

}  // namespace korvale::Settings
