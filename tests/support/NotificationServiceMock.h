// A private D-Bus session bus with python3-dbusmock's notification daemon on it, for tests of the
// notices Korvale posts. The shared UserNotifications talks to it while the mock lives.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace korvale::test {

class NotificationServiceMock {
 public:
  struct Notice {
    QString appName;
    uint replacesID = 0;  // the earlier notice this one takes the place of; 0: a new one
    QString title;
    QString body;
    QVariantMap hints;
  };

  // Starts the bus and the mock; isReady() says whether both came up.
  explicit NotificationServiceMock(const QStringList& capabilities = {});
  ~NotificationServiceMock();
  NotificationServiceMock(const NotificationServiceMock&) = delete;
  NotificationServiceMock& operator=(const NotificationServiceMock&) = delete;

  bool isReady() const { return ready_; }
  QString failure() const { return failure_; }
  QDBusConnection bus() const { return bus_; }

  // The Notify calls the mock has received, oldest first.
  std::vector<Notice> notices() const;
  // Waits (processing events) until at least `count` notices have arrived.
  bool waitForNotices(size_t count, int timeoutMs = 5000) const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> daemon_;
  std::unique_ptr<QProcess> mock_;
  QString address_;
  QString connectionName_;
  QDBusConnection bus_{QString()};
  bool ready_ = false;
  QString failure_;
};

}  // namespace korvale::test
