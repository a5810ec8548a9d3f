#include "support/LockedKeyring.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace korvale::test {

namespace {

// A bus that starts nothing by activation: the keyring's unlock prompt cannot start either.
const char* const kLockedKeyringBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)";

}  // namespace

LockedKeyring::LockedKeyring() {
  const QString config = dir_.path() + QStringLiteral("/bus.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QString::fromLatin1(kLockedKeyringBusConfig).arg(dir_.path()).toUtf8()) < 0) {
    error_ = QStringLiteral("cannot write the bus configuration");
    return;
  }
  file.close();
  bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                             QStringLiteral("--config-file=") + config});
  if (!bus_.waitForStarted() || !bus_.waitForReadyRead(30000)) {
    error_ = QStringLiteral("dbus-daemon did not start");
    return;
  }
  address_ = QString::fromUtf8(bus_.readLine()).trimmed();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path() + QStringLiteral("/share"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path() + QStringLiteral("/run"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  QDir().mkpath(dir_.path() + QStringLiteral("/share"));
  QDir().mkpath(dir_.path() + QStringLiteral("/run"));
  QFile::setPermissions(dir_.path() + QStringLiteral("/run"), privateFolder);
  // The password only guards this throw-away keyring; it is typed once, to create and unlock it.
  QProcess keyring;
  keyring.setProcessEnvironment(env);
  keyring.start(QStringLiteral("gnome-keyring-daemon"),
                {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  if (!keyring.waitForStarted()) {
    error_ = QStringLiteral("gnome-keyring-daemon did not start");
    return;
  }
  keyring.write("korvale-test");
  keyring.closeWriteChannel();
  keyring.waitForFinished(30000);

  // The daemon went to the background and takes its name on the bus a moment later; its process
  // id, to end it with the test.
  QDeadlineTimer deadline(30000);
  QString failure;
  for (;;) {
    QProcess ask;
    ask.setProcessEnvironment(env);
    ask.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                                        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                                        QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                                        QStringLiteral("org.freedesktop.secrets")});
    ask.waitForFinished(30000);
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("(\\d+)")).match(QString::fromUtf8(ask.readAllStandardOutput()));
    if (ask.exitCode() == 0 && pid.hasMatch()) {
      keyringPid_ = pid.captured(1).toLongLong();
      return;
    }
    failure = QString::fromUtf8(ask.readAllStandardError());
    if (deadline.hasExpired()) break;
    QThread::msleep(50);
  }
  error_ = QStringLiteral("no Secret Service on the private bus: ") + failure;
}

LockedKeyring::~LockedKeyring() {
  if (keyringPid_ > 0) ::kill(pid_t(keyringPid_), SIGTERM);
  if (bus_.state() != QProcess::NotRunning) {
    bus_.terminate();
    bus_.waitForFinished(10000);
  }
}

bool LockedKeyring::lockAll() {
  QProcess lock;
  lock.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                       QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                                       QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                                       QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                       QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
  return lock.waitForFinished(30000) && lock.exitStatus() == QProcess::NormalExit && lock.exitCode() == 0;
}

}  // namespace korvale::test
