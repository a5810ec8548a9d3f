// User notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Posting never blocks and its outcome is not reported: without a session bus or
// a notification service the notice is dropped, as the other desktop drops it when the user has
// not allowed notifications. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korvale {

struct UserNotification {
  // Ours; sent as the hint "x-korvale-identifier". A notice with the identifier of an earlier one
  // replaces that one on screen (the service's replaces_id) rather than piling up beside it.
  QString identifier;
  QString title;
  QString body;  // plain text; escaped for services that read markup
  bool playsDefaultSound = true;
};

class UserNotifications : public QObject {
  Q_OBJECT
 public:
  // The service on the session bus, made on first use.
  static UserNotifications& shared();
  // Tests: the shared instance talks to this bus from now on (a private bus with a mocked service).
  static void setSharedBusForTesting(const QDBusConnection& bus);

  explicit UserNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

  // There is no permission to ask for here; this asks the service what it can show, so that the
  // first notice does not wait for it.
  void requestAuthorization();
  void post(const UserNotification& notification);

  // The id the service gave the last notice of this identifier, once it has answered; 0 before.
  uint shownID(const QString& identifier) const { return shownIDs_.value(identifier, 0u); }

  // The service's capabilities once known (after the first answer).
  std::optional<QStringList> capabilities() const { return capabilities_; }

 private:
  void fetchCapabilities();
  void send(const UserNotification& notification);

  QDBusConnection bus_;
  std::optional<QStringList> capabilities_;
  bool fetching_ = false;
  // Notices posted before the service's capabilities are known, in the order they were posted.
  std::vector<UserNotification> waiting_;
  // The id the service gave the last notice of each identifier.
  QHash<QString, uint> shownIDs_;
};

}  // namespace korvale
