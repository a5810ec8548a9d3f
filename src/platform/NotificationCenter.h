// Notifications between subsystems: a string name, an optional object and a user-info map.
// Posting is synchronous on the posting thread (the main thread in practice), so observers have
// run when post() returns.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace korvale {

struct Notification {
  QString name;
  QObject* object = nullptr;
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;
  using Token = quint64;

  static NotificationCenter& defaultCenter();

  // Observe `name` (posted with `object`, or with any object when `object` is null). The
  // observation ends when `receiver` is destroyed or removeObserver is called.
  Token observe(const QString& name, QObject* receiver, Callback callback, QObject* object = nullptr);
  void removeObserver(Token token);
  void removeObserver(QObject* receiver, const QString& name = {});

  void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});

 private:
  struct Entry {
    Token token;
    QString name;
    QPointer<QObject> receiver;
    bool hadReceiver;
    QPointer<QObject> object;
    bool hadObject;
    Callback callback;
  };
  std::vector<Entry> entries_;
  Token next_ = 1;
};

}  // namespace korvale
