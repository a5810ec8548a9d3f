#include "support/NotificationServiceMock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "platform/UserNotifications.h"
#include "support/TestSupport.h"

namespace korvale::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Debian's dbusmock lives in the system Python, which a user-installed python3 may not see.
const QString kPython = QStringLiteral("/usr/bin/python3");

QVariant plain(const QVariant& value) {
  if (value.canConvert<QDBusVariant>()) return plain(value.value<QDBusVariant>().variant());
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() == QDBusArgument::MapType) {
      QVariantMap map;
      argument >> map;
      for (auto it = map.begin(); it != map.end(); ++it) it.value() = plain(it.value());
      return map;
    }
  }
  return value;
}
}  // namespace

NotificationServiceMock::NotificationServiceMock(const QStringList& capabilities) {
  daemon_ = std::make_unique<QProcess>();
  daemon_->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--address=unix:path=") + dir_.path() + QStringLiteral("/bus")});
  if (!daemon_->waitForStarted(5000)) {
    failure_ = QStringLiteral("dbus-daemon did not start");
    return;
  }
  if (!waitUntil([this] { return daemon_->canReadLine(); }, 10000)) {
    failure_ = QStringLiteral("dbus-daemon printed no address");
    return;
  }
  address_ = QString::fromUtf8(daemon_->readLine()).trimmed();

  mock_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  mock_->setProcessEnvironment(env);
  mock_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args = {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")};
  if (!capabilities.isEmpty()) {
    QJsonObject parameters{{QStringLiteral("capabilities"), capabilities.join(QLatin1Char(' '))}};
    args << QStringLiteral("-p") << QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
  }
  mock_->start(kPython, args);
  if (!mock_->waitForStarted(5000)) {
    failure_ = QStringLiteral("python3-dbusmock did not start");
    return;
  }

  connectionName_ = QStringLiteral("korvale-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  bus_ = QDBusConnection::connectToBus(address_, connectionName_);
  if (!bus_.isConnected()) {
    failure_ = QStringLiteral("cannot connect to the private bus");
    return;
  }
  if (!waitUntil([this] { return bus_.interface()->isServiceRegistered(kService).value(); }, 15000)) {
    failure_ = QStringLiteral("the mocked notification service did not appear");
    return;
  }
  UserNotifications::setSharedBusForTesting(bus_);
  ready_ = true;
}

NotificationServiceMock::~NotificationServiceMock() {
  UserNotifications::setSharedBusForTesting(QDBusConnection(QString()));
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  for (QProcess* process : {mock_.get(), daemon_.get()}) {
    if (!process || process->state() == QProcess::NotRunning) continue;
    process->terminate();
    if (!process->waitForFinished(5000)) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
}

std::vector<NotificationServiceMock::Notice> NotificationServiceMock::notices() const {
  std::vector<Notice> result;
  if (!ready_) return result;
  const QDBusMessage reply = bus_.call(QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls")));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return result;
  const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
  calls.beginArray();
  while (!calls.atEnd()) {
    quint64 timestamp = 0;
    QString method;
    QVariantList args;
    calls.beginStructure();
    calls >> timestamp >> method >> args;
    calls.endStructure();
    if (method != QLatin1String("Notify") || args.size() < 8) continue;
    Notice notice;
    notice.appName = plain(args.at(0)).toString();
    notice.replacesID = plain(args.at(1)).toUInt();
    notice.title = plain(args.at(3)).toString();
    notice.body = plain(args.at(4)).toString();
    notice.hints = plain(args.at(6)).toMap();
    result.push_back(notice);
  }
  calls.endArray();
  return result;
}

bool NotificationServiceMock::waitForNotices(size_t count, int timeoutMs) const {
  return waitUntil([&] { return notices().size() >= count; }, timeoutMs);
}

}  // namespace korvale::test
