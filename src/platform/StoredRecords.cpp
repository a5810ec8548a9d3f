#include "platform/StoredRecords.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/UserDefaults.h"

namespace korvale::StoredRecords {

namespace {

void setAside(UserDefaults& defaults, const QString& unreadableKey, const QJsonValue& unreadable) {
  QJsonArray aside = defaults.arrayValue(unreadableKey).value_or(QJsonArray());
  if (aside.contains(unreadable)) return;  // set aside at an earlier start already
  aside.append(unreadable);
  defaults.setArray(unreadableKey, aside);
}

}  // namespace

void load(UserDefaults& defaults, const QString& key, const QString& unreadableKey,
          const std::function<bool(const QJsonValue&)>& read) {
  if (!defaults.contains(key)) return;
  const std::optional<QByteArray> data = defaults.dataValue(key);
  QJsonParseError error{};
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
  if (!data || error.error != QJsonParseError::NoError || !document.isArray()) {
    setAside(defaults, unreadableKey, defaults.rawValue(key));
    return;
  }
  for (const QJsonValue& element : document.array())
    if (!read(element)) setAside(defaults, unreadableKey, element);
}

void save(UserDefaults& defaults, const QString& key, const QJsonArray& records) {
  defaults.setData(key, QJsonDocument(records).toJson(QJsonDocument::Compact));
}

}  // namespace korvale::StoredRecords
