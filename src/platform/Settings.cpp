#include "platform/Settings.h"

#include <cmath>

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

}  // namespace korvale::Settings
