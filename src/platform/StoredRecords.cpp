#include "platform/StoredRecords.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/SetAsideFiles.h"
#include "platform/UserDefaults.h"

namespace korvale::StoredRecords {

bool keepAside(UserDefaults& defaults, const QString& unreadableKey, const QJsonValue& value) {
  const QJsonValue kept = defaults.rawValue(unreadableKey);
  QJsonArray aside;
  if (kept.isArray())
    aside = kept.toArray();
  else if (!kept.isUndefined())
    aside.append(kept);                     // the one copy an older version kept here, as it was
  if (aside.contains(value)) return false;  // set aside, and told, at an earlier start already
  aside.append(value);
  defaults.setArray(unreadableKey, aside);
  return true;
}

void load(UserDefaults& defaults, const QString& key, const QString& unreadableKey, const QString& what,
          const std::function<bool(const QJsonValue&)>& read) {
  if (!defaults.contains(key)) return;
  const std::optional<QByteArray> data = defaults.dataValue(key);
  QJsonParseError error{};
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data, &error) : QJsonDocument();
  bool newlyAside = false;
  if (!data || error.error != QJsonParseError::NoError || !document.isArray()) {
    newlyAside = keepAside(defaults, unreadableKey, defaults.rawValue(key));
  } else {
    for (const QJsonValue& element : document.array())
      if (!read(element)) newlyAside = keepAside(defaults, unreadableKey, element) || newlyAside;
  }
  // Records missing from a list look lost: the first main window tells where they are.
  if (newlyAside) SetAsideFiles::recordKeptRecords(what, unreadableKey);
}

void save(UserDefaults& defaults, const QString& key, const QJsonArray& records) {
  defaults.setData(key, QJsonDocument(records).toJson(QJsonDocument::Compact));
}

}  // namespace korvale::StoredRecords
