#include "platform/UserNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <utility>

namespace korvale {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Owned by the application object, so it goes before the bus connections are torn down.
QPointer<UserNotifications>& sharedNotifications() {
  static QPointer<UserNotifications> instance;
  return instance;
}

}  // namespace

UserNotifications& UserNotifications::shared() {
  auto& slot = sharedNotifications();
  if (!slot) slot = new UserNotifications(QDBusConnection::sessionBus(), QCoreApplication::instance());
  return *slot;
}

void UserNotifications::setSharedBusForTesting(const QDBusConnection& bus) {
  delete sharedNotifications().data();
  sharedNotifications() = new UserNotifications(bus, QCoreApplication::instance());
}

UserNotifications::UserNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

void UserNotifications::requestAuthorization() {
  if (!capabilities_) fetchCapabilities();
}

void UserNotifications::post(const UserNotification& notification) {
  if (!bus_.isConnected()) return;
  if (capabilities_) {
    send(notification);
    return;
  }
  // The body's form depends on whether the service reads markup: ask first, then send.
  waiting_.push_back(notification);
  fetchCapabilities();
}

void UserNotifications::fetchCapabilities() {
  if (fetching_ || !bus_.isConnected()) return;
  fetching_ = true;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    fetching_ = false;
    const QDBusPendingReply<QStringList> reply = *finished;
    // No service answering: what waits is dropped, and the next notice asks again.
    if (reply.isError()) {
      waiting_.clear();
      return;
    }
    capabilities_ = reply.value();
    for (const UserNotification& notification : std::exchange(waiting_, {})) send(notification);
  });
}

void UserNotifications::send(const UserNotification& notification) {
  QString body = notification.body;
  // A service that reads markup would take "<" and "&" in a folder's name for tags.
  if (capabilities_ && capabilities_->contains(QStringLiteral("body-markup")))
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korvale"));
  if (notification.playsDefaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  if (!notification.identifier.isEmpty()) hints.insert(QStringLiteral("x-korvale-identifier"), notification.identifier);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const uint replaces = notification.identifier.isEmpty() ? 0u : shownIDs_.value(notification.identifier, 0u);
  call << QCoreApplication::applicationName() << replaces << QStringLiteral("korvale") << notification.title << body
       << QStringList() << hints << -1;
  if (notification.identifier.isEmpty()) {
    bus_.asyncCall(call);
    return;
  }
  // The service's id for this notice is what the next notice of the identifier replaces.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, identifier = notification.identifier](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            if (!reply.isError()) shownIDs_.insert(identifier, reply.value());
          });
}

}  // namespace korvale

#include "moc_UserNotifications.cpp"
