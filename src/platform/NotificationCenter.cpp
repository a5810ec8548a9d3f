#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace korvale {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::observe(const QString& name, QObject* receiver, Callback callback,
                                                      QObject* object) {
  Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
  const Token token = next_++;
  entries_.push_back({token, name, receiver, receiver != nullptr, object, object != nullptr, std::move(callback)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(QObject* receiver, const QString& name) {
  std::erase_if(entries_, [&](const Entry& e) {
    return e.hadReceiver && e.receiver == receiver && (name.isEmpty() || e.name == name);
  });
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
  // Drop observations whose receiver is gone before delivering.
  std::erase_if(entries_, [](const Entry& e) { return e.hadReceiver && e.receiver.isNull(); });
  std::vector<Token> targets;
  for (const Entry& e : entries_) {
    if (e.name != name) continue;
    if (e.hadObject && e.object != object) continue;
    targets.push_back(e.token);
  }
  const Notification n{name, object, userInfo};
  // An observer may add or remove observations while being called: look each one up again.
  for (Token t : targets) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [t](const Entry& e) { return e.token == t; });
    if (it == entries_.end()) continue;
    if (it->hadReceiver && it->receiver.isNull()) continue;
    Callback cb = it->callback;
    cb(n);
  }
}

}  // namespace korvale
