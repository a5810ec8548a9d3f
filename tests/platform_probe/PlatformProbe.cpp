// A second process for the platform tests: starts as another Korvale would, or uses the keychain
// in an environment of its own. Prints one line per event on stdout.
//
//   korvale_platform_probe handover [ARG...]            start once; print the role
//   korvale_platform_probe race EXPECTED [ARG...]       start; a primary prints each request until EXPECTED arrived
//   korvale_platform_probe defaults-set FILE KEY        open the defaults file, set KEY to true
//   korvale_platform_probe silent-secret-service        own the Secret Service name and never answer
//   korvale_platform_probe keychain-set SERVICE ACCOUNT [TIMEOUT_MS]  save (the secret comes on stdin, never as an
//   argument), read back
//   korvale_platform_probe heap                          start as the application does (HeapTunables); print the
//   GLIBC_TUNABLES its children get and whether its heap is advised for huge pages
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/Keychain.h"
#include "platform/SetAsideFiles.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "platform/launcher/HeapTunables.h"

using korvale::Keychain;
using korvale::SingleInstance;

namespace {

void say(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QString roleName(SingleInstance::Role role) {
  switch (role) {
    case SingleInstance::Role::Primary:
      return QStringLiteral("primary");
    case SingleInstance::Role::HandedOver:
      return QStringLiteral("handed-over");
    case SingleInstance::Role::Failed:
      return QStringLiteral("failed");
  }
  return {};
}

// Takes every call and never answers, like a Secret Service stuck behind an unlock prompt.
class SilentService : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    held_.push_back(message);
    return true;
  }

 private:
  std::vector<QDBusMessage> held_;
};

int race(QCoreApplication& app, int expected, const QStringList& arguments) {
  SingleInstance instance;
  const SingleInstance::Role role = instance.start(arguments);
  say(roleName(role) +
      (role == SingleInstance::Role::Failed ? QStringLiteral(" ") + instance.errorString() : QString()));
  if (role != SingleInstance::Role::Primary) return role == SingleInstance::Role::HandedOver ? 0 : 1;
  int received = 0;
  auto count = [&] {
    if (++received >= expected) QTimer::singleShot(0, &app, [&app] { app.exit(0); });
  };
  QObject::connect(&instance, &SingleInstance::foldersReceived, [&](const QStringList& paths) {
    say(QStringLiteral("folders ") + paths.join(QLatin1Char('\t')));
    count();
  });
  QObject::connect(&instance, &SingleInstance::reopenRequested, [&] {
    say(QStringLiteral("reopen"));
    count();
  });
  instance.setReady();
  if (expected <= 0) return 0;
  QTimer::singleShot(120000, &app, [&app] { app.exit(3); });  // never outlive a broken test
  return app.exec();
}

// Whether some of the main heap is advised for huge pages ("hg" among its VmFlags).
bool heapAdvised() {
  QFile maps(QStringLiteral("/proc/self/smaps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  // A mapping's lines start with its range ("55d0c1a2b000-55d0c1a4c000 rw-p ... [heap]"), then its
  // fields ("Size: ...", ..., "VmFlags: rd wr mr mw me ac hg").
  bool inHeap = false;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QByteArray first = line.left(line.indexOf(' '));
    if (first.contains('-') && !first.endsWith(':'))
      inHeap = line.endsWith("[heap]");
    else if (inHeap && first == "VmFlags:" && line.split(' ').contains("hg"))
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && qstrcmp(argv[1], "heap") == 0) {
    korvale::heap::startWithKorvalesHeap(argv);
    // Some heap, grown the way the program's first allocations grow it.
    void* volatile block = std::malloc(256 * 1024);
    static_cast<void>(block);
    // What a program it starts is given, asked of that program itself.
    std::fflush(stdout);
    if (std::system("printf 'tunables %s\\n' \"${GLIBC_TUNABLES-(unset)}\"; "
                    "[ -z \"${KORVALE_USERS_GLIBC_TUNABLES+set}\" ] && echo 'note gone' || echo 'note left'") != 0)
      return 1;
    std::printf("heap %s\n", heapAdvised() ? "advised" : "not advised");
    return 0;
  }
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0);
  if (mode == QLatin1String("handover")) {
    SingleInstance instance;
    const SingleInstance::Role role = instance.start(args.mid(1));
    say(roleName(role));
    return role == SingleInstance::Role::HandedOver ? 0 : (role == SingleInstance::Role::Primary ? 2 : 1);
  }
  if (mode == QLatin1String("race") && args.size() >= 2) return race(app, args.value(1).toInt(), args.mid(2));
  if (mode == QLatin1String("silent-secret-service")) {
    SilentService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets")))
      return 1;
    say(QStringLiteral("ready"));
    return app.exec();
  }
  if (mode == QLatin1String("keychain-set") && (args.size() == 3 || args.size() == 4)) {
    if (args.size() == 4) Keychain::setTimeout(args.value(3).toInt());
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
    const QString secret = QString::fromUtf8(in.readAll());
    const auto error = Keychain::setPassword(args.value(1), args.value(2), secret);
    if (error)
      say(QStringLiteral("error %1 %2 %3").arg(error->domain).arg(error->code).arg(error->message));
    else
      say(QStringLiteral("ok"));
    // Read it back, as a later use of the password would.
    const korvale::KeychainResult read = Keychain::readPassword(args.value(1), args.value(2));
    if (read.error)
      say(QStringLiteral("read %1 %2 %3").arg(read.error->domain).arg(read.error->code).arg(read.error->message));
    else
      say(QStringLiteral("read ") + (read.found() ? QStringLiteral("found") : QStringLiteral("absent")));
    return error ? 1 : 0;
  }
  if (mode == QLatin1String("defaults-set") && args.size() == 3) {
    korvale::UserDefaults defaults(args.value(1));
    defaults.setBool(args.value(2), true);
    QString told;
    for (const korvale::SetAsideFiles::Entry& entry : korvale::SetAsideFiles::takeAll())
      told += korvale::SetAsideFiles::sentence(entry);
    say(QStringLiteral("aside=%1 written=%2 told=%3")
            .arg(defaults.setAsidePath())
            .arg(defaults.lastWriteSucceeded())
            .arg(told));
    return 0;
  }
  std::fputs("usage: korvale_platform_probe handover|race|defaults-set|silent-secret-service|keychain-set ...\n",
             stderr);
  return 64;
}
