// A list of records kept as one JSON array (a data value) under a defaults key. Each element is
// read on its own: one that cannot be read, or the whole value when it is no JSON array, is kept
// under a second key, so that one damaged record costs the user neither the others nor itself at
// the next save.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <functional>

namespace korvale {

class UserDefaults;

namespace StoredRecords {

// Hands each stored element to `read`, which answers whether it could use it. What is newly set
// aside is told once to the user (SetAsideFiles), as `what` ("sync profiles").
void load(UserDefaults& defaults, const QString& key, const QString& unreadableKey, const QString& what,
          const std::function<bool(const QJsonValue&)>& read);
// Replaces the stored array.
void save(UserDefaults& defaults, const QString& key, const QJsonArray& records);
// Adds `value` to what is kept under `unreadableKey` (an array; a single value an older version
// kept there stays as its first element), unless it is kept there already. Every copy kept stays:
// a second damage never replaces the first. Answers whether it was added.
bool keepAside(UserDefaults& defaults, const QString& unreadableKey, const QJsonValue& value);

}  // namespace StoredRecords

}  // namespace korvale
