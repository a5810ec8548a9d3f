#include "remote/servers/providers/SshConnectionShare.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <condition_variable>

#include "platform/ChildProcessGuard.h"
#include "platform/RuntimeFolder.h"
#include "remote/servers/providers/ToolProcess.h"

namespace korvale {

namespace {

// How long the master may take to log in; ssh's own ConnectTimeout bounds the connection itself,
// this bounds a server that accepts and then says nothing.
constexpr int kShareLoginMilliseconds = 120000;

}  // namespace

std::unique_ptr<SshConnectionShare> SshConnectionShare::start(const QStringList& options, const QString& destination,
                                                              const QMap<QString, QString>& environment,
                                                              QString* error) {
  const QString folder = RuntimeFolder::path();
  if (folder.isEmpty()) {
    *error = QStringLiteral("There is no private folder for the connection's socket.");
    return nullptr;
  }
  // Short: a socket's path must fit in 108 bytes, and ssh adds a suffix of its own while it
  // makes the socket.
  const QString socket =
      folder + QStringLiteral("/korvale-ssh-") + QString::number(QRandomGenerator::system()->generate64(), 36);
  std::unique_ptr<SshConnectionShare> share(new SshConnectionShare(socket));

  struct Start {
    std::mutex mutex;
    std::condition_variable changed;
    bool settled = false;
    bool ready = false;
    QString said;
  };
  auto state = std::make_shared<Start>();
  QStringList arguments = options;
  arguments << QStringLiteral("-o") << QStringLiteral("ControlMaster=yes") << QStringLiteral("-o")
            << QStringLiteral("ControlPath=") + socket << QStringLiteral("-o") << QStringLiteral("ControlPersist=no")
            << QStringLiteral("-N") << QStringLiteral("-T") << QStringLiteral("--") << destination;
  SshConnectionShare* self = share.get();
  // The master's own thread: the kernel ends a child when the thread that started it ends, so it
  // lives exactly as long as this loop, which ends on stop_ (or with Korvale).
  share->thread_ = std::thread([self, state, arguments, environment] {
    QProcess master;
    master.setProgram(QStringLiteral("/usr/bin/ssh"));
    master.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const QString locale = utf8ToolLocale(); !locale.isEmpty()) env.insert(QStringLiteral("LC_ALL"), locale);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    master.setProcessEnvironment(env);
    master.setStandardInputFile(QProcess::nullDevice());
    master.setStandardOutputFile(QProcess::nullDevice());
    ChildProcessGuard::install(master, /*newSession=*/true);
    master.start();
    auto settle = [&](bool ready, const QString& said) {
      std::lock_guard lock(state->mutex);
      if (state->settled) return;
      state->settled = true;
      state->ready = ready;
      state->said = said;
      state->changed.notify_all();
    };
    if (!master.waitForStarted(-1)) {
      settle(false, master.errorString());
      return;
    }
    self->pid_ = master.processId();
    QByteArray errors;
    int waited = 0;
    while (!self->stop_.load()) {
      if (master.waitForFinished(50)) break;
      errors += master.readAllStandardError();
      if (QFileInfo::exists(self->socket_)) settle(true, {});
      waited += 50;
      if (waited >= kShareLoginMilliseconds) settle(false, QStringLiteral("The server did not answer in time."));
    }
    errors += master.readAllStandardError();
    if (master.state() != QProcess::NotRunning) {
      // SIGTERM: the master closes its channels and removes its socket.
      master.terminate();
      if (!master.waitForFinished(3000)) {
        master.kill();
        master.waitForFinished(3000);
      }
    }
    self->pid_ = 0;
    QFile::remove(self->socket_);
    settle(false, decodeUtf8OrEmpty(errors).trimmed());
  });

  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->settled; });
  if (state->ready) return share;
  *error = state->said;
  lock.unlock();
  share.reset();
  return nullptr;
}

SshConnectionShare::~SshConnectionShare() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

QStringList SshConnectionShare::clientOptions() const {
  return {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"), QStringLiteral("-o"),
          QStringLiteral("ControlPath=") + socket_};
}

}  // namespace korvale
