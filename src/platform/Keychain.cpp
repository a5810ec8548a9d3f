/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. A password call first asks
 * isAvailable, then hands its job to the keychain thread through runJob and sleeps on a future
 * until the job's finished signal fills it or the timeout passes. Success and a missing entry are
 * told apart from the rest, which failure() logs and turns into an Error. The thread is made on
 * first use, needs an application object and is stopped when that object goes. A delete takes one
 * more step and asks the Secret Service directly for locked items.
 */
#include "platform/Keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>

#include "platform/Log.h"

namespace korvale {
namespace {

// Milliseconds. Atomic because callers on any thread read it while setTimeout may be writing it.
std::atomic<int> g_timeoutMs{60000};

// QtKeychain queues its jobs in one executor object that is not thread-safe, and the Secret
// Service answers arrive on the thread that started a job. All jobs therefore run on one thread of
// their own with its own event loop; callers on any thread wait for the answer.
class KeychainThread {
 public:
  // Null while there is no application object; runJob turns that into NoBackendAvailable. The
  // mutex keeps two first callers from each starting a thread.
  static KeychainThread* instance() {
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    static KeychainThread* shared = nullptr;
    if (!shared && QCoreApplication::instance()) {
      shared = new KeychainThread;
      // Stop the thread with the application; a job stuck in the service is left to the process end.
      qAddPostRoutine([] {
        QMutexLocker routineLock(&mutex);
        if (!shared) return;
        shared->thread_.quit();
        // A QThread must not be destroyed while it runs, so the object is deleted only if the
        // thread ended within the 2000 ms.
        if (shared->thread_.wait(2000)) delete shared;
        shared = nullptr;
      });
    }
    return shared;
  }

  // Lives on the keychain thread, so a functor queued to it runs there and not on the caller's
  // thread.
  QObject* context() { return context_; }

 private:
  KeychainThread() {
    thread_.setObjectName(QStringLiteral("korvale.keychain"));
    // Has no parent, since Qt refuses to move an object with a parent to another thread. It is
    // deleted through the thread's finished signal instead.
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
  }
  QThread thread_;
  QObject* context_ = nullptr;
};

// A copy of what a job reported, because the job deletes itself after finishing. The text is
// filled only by a successful read.
struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString text;
};

enum class Operation { Read, Write, Delete };

QString operationName(Operation op) {
  switch (op) {
    case Operation::Read:
      return QStringLiteral("read");
    case Operation::Write:
      return QStringLiteral("save");
    case Operation::Delete:
      return QStringLiteral("delete");
  }
  return {};
}

// Only the first miss in a process is logged; later callers still get their error.
void logUnavailableOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log::write(
        QStringLiteral("[Korvale] Keychain unavailable: no Secret Service on the session bus; "
                       "passwords are not stored"));
  });
}

Error unavailableError() {
  return Error::make(QString::fromLatin1(Keychain::kErrorDomain), Keychain::Unavailable,
                     QStringLiteral("No keychain (Secret Service) is available. The password was not stored."));
}

// Runs one job on the keychain thread and waits for it; nullopt when it did not answer in time.
std::optional<JobOutcome> runJob(Operation op, const QString& service, const QString& account, const QString& secret) {
  KeychainThread* kt = KeychainThread::instance();
  if (!kt) return JobOutcome{QKeychain::NoBackendAvailable, QStringLiteral("no application object"), {}};
  // Shared between this call and the queued functor: after a timeout the caller is gone, but a
  // late answer still needs a live promise to write to.
  auto promise = std::make_shared<std::promise<JobOutcome>>();
  std::future<JobOutcome> answer = promise->get_future();
  // The caller blocks below while the keychain thread's event loop does the work, so runJob must
  // not be called on that thread: it would wait for itself.
  QMetaObject::invokeMethod(
      kt->context(),
      [op, service, account, secret, promise] {
        QKeychain::Job* job = nullptr;
        switch (op) {
          case Operation::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
          case Operation::Write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(secret);
            job = write;
            break;
          }
          case Operation::Delete:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a plain file
        job->setKey(account);
        // Runs before the job deletes itself, so everything the caller needs is copied here. The
        // cast below holds because an op of Read always made a ReadPasswordJob.
        QObject::connect(job, &QKeychain::Job::finished, job, [promise, op](QKeychain::Job* done) {
          JobOutcome outcome{done->error(), done->errorString(), {}};
          if (op == Operation::Read && done->error() == QKeychain::NoError)
            outcome.text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
          promise->set_value(std::move(outcome));
        });
        job->start();
      },
      Qt::QueuedConnection);
  // The time runs from the queuing, so waiting behind other work on the thread counts too. Giving
  // up does not stop the job: a write that timed out may still be stored later.
  if (answer.wait_for(std::chrono::milliseconds(g_timeoutMs.load())) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Logs the failure and builds the caller's Error. No outcome means a timeout: a read then gives
// code TimedOut and "The password could not be read from the keychain: the keychain did not answer
// in time." Errors other than a missing backend or denied access stay Failed.
Error failure(Operation op, const QString& service, const QString& account, const std::optional<JobOutcome>& outcome) {
  int code = Keychain::Failed;
  QString detail;
  if (!outcome) {
    code = Keychain::TimedOut;
    detail = QStringLiteral("the keychain did not answer in time");
  } else {
    detail = outcome->errorString;
    if (outcome->error == QKeychain::NoBackendAvailable) code = Keychain::Unavailable;
    if (outcome->error == QKeychain::AccessDenied || outcome->error == QKeychain::AccessDeniedByUser)
      code = Keychain::AccessDenied;
  }
  Log::write(QStringLiteral("[Korvale] Keychain %1 failed for service %2, account %3: %4")
                 .arg(operationName(op), service, account, detail));
  QString message;
  switch (op) {
    case Operation::Read:
      message = QStringLiteral("The password could not be read from the keychain: ");
      break;
    case Operation::Write:
      message = QStringLiteral("The password could not be saved in the keychain: ");
      break;
    case Operation::Delete:
      message = QStringLiteral("The password could not be removed from the keychain: ");
      break;
  }
  return Error::make(QString::fromLatin1(Keychain::kErrorDomain), code, message + detail + QLatin1Char('.'));
}

// Whether the Secret Service holds a locked item of QtKeychain's attributes for this service and
// account. A desktop keyring without the Secret Service interface answers no.
bool hasLockedItem(const QString& service, const QString& account) {
  using Attributes = QMap<QString, QString>;  // a{ss}
  // Qt D-Bus can only marshal the map once its type is registered; the static does that on the
  // first call.
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  QDBusMessage search = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  search << QVariant::fromValue(Attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
  // Blocks the calling thread with a timeout of its own, so a delete can wait twice: up to 120
  // seconds at the default of 60000 ms.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, g_timeoutMs.load());
  // SearchItems answers with two lists, unlocked items and then locked ones, so index 1 is the
  // locked list. An error or a timeout counts as no locked item.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
  return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

}  // namespace

void Keychain::setTimeout(int milliseconds) {
  g_timeoutMs = milliseconds;
}
int Keychain::timeout() {
  return g_timeoutMs;
}

bool Keychain::isAvailable() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QStringList candidates{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                               QStringLiteral("org.kde.kwalletd6")};
  QDBusConnectionInterface* iface = bus.interface();
  for (const QString& name : candidates)
    if (iface->isServiceRegistered(name).value()) return true;
  // A service that is not running yet still counts if the bus can start it on demand.
  const QStringList activatable = iface->activatableServiceNames().value();
  for (const QString& name : candidates)
    if (activatable.contains(name)) return true;
  return false;
}

std::optional<Error> Keychain::setPassword(const QString& service, const QString& account, const QString& secret) {
  if (!isAvailable()) {
    logUnavailableOnce();
    return unavailableError();
  }
  const auto outcome = runJob(Operation::Write, service, account, secret);
  // An empty optional is success; a timeout has no outcome and falls through to failure().
  if (outcome && outcome->error == QKeychain::NoError) return std::nullopt;
  return failure(Operation::Write, service, account, outcome);
}

KeychainResult Keychain::readPassword(const QString& service, const QString& account) {
  KeychainResult result;
  if (!isAvailable()) {
    logUnavailableOnce();
    result.status = KeychainResult::Status::Failed;
    result.error = Error::make(QString::fromLatin1(kErrorDomain), Unavailable,
                               QStringLiteral("No keychain (Secret Service) is available."));
    return result;
  }
  const auto outcome = runJob(Operation::Read, service, account, {});
  if (outcome && outcome->error == QKeychain::NoError) {
    result.status = KeychainResult::Status::Found;
    result.secret = outcome->text;
  } else if (outcome && outcome->error == QKeychain::EntryNotFound) {
    // A missing entry is an ordinary answer: it is not logged and carries no error, unlike a read
    // that failed.
    result.status = KeychainResult::Status::NotFound;
  } else {
    result.status = KeychainResult::Status::Failed;
    result.error = failure(Operation::Read, service, account, outcome);
  }
  return result;
}

std::optional<Error> Keychain::deletePassword(const QString& service, const QString& account) {
  if (!isAvailable()) {
    logUnavailableOnce();
    return Error::make(QString::fromLatin1(kErrorDomain), Unavailable,
                       QStringLiteral("No keychain (Secret Service) is available."));
  }
  const auto outcome = runJob(Operation::Delete, service, account, {});
  // Deleting what is not there reaches the caller's goal, so EntryNotFound is treated like
  // success, subject to the same check for a locked item.
  if (outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound)) {
    // In a locked keyring that cannot be unlocked (no prompt here, or the user dismissed it),
    // nothing is deleted and QtKeychain reports success all the same: ask the Secret Service.
    if (!hasLockedItem(service, account)) return std::nullopt;
    // Uses a made-up outcome so that a locked keyring takes the usual path: it is logged and
    // returned with code AccessDenied.
    return failure(Operation::Delete, service, account,
                   JobOutcome{QKeychain::AccessDenied, QStringLiteral("the keyring is locked"), {}});
  }
  return failure(Operation::Delete, service, account, outcome);
}

}  // namespace korvale
