/*
 * Serves one secret over a Unix socket to askpass helpers, from a thread of its own. start binds a
 * randomly named socket, makes a wake eventfd and then starts the thread; serve polls both
 * descriptors and passes each accepted connection to answer, which sends only after isOurHelper
 * agrees. The secret and the descriptors stay unchanged while the thread runs, so only answered_
 * is atomic, and the destructor joins before releasing them. Tool runs take their variables from
 * environment(), so the server must outlive the moment they ask.
 */
#include "platform/AskpassServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/ProcessStat.h"
#include "platform/RuntimeFolder.h"

namespace korvale {

namespace {

// ssh, scp or sftp (and the ssh that sftp or scp start) stand between this process and the helper.
constexpr int kAskpassMaxGenerations = 6;

bool socketAddress(const QByteArray& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that memset put there: with Linux's 108-byte
  // sun_path, 107 bytes fit and 108 are refused.
  if (path.isEmpty() || size_t(path.size()) >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
  return true;
}

// Field 4 of the stat line is the parent's pid. A process that has already gone gives -1, which
// ends the walk in isOurHelper.
qint64 parentOf(qint64 pid) {
  bool ok = false;
  const qint64 parent = processStatField(QStringLiteral("/proc/%1/stat").arg(pid), 4).toLongLong(&ok);
  return ok ? parent : -1;
}

// Only a helper that one of our own tool runs started may have the secret: the same user, and
// this process among its ancestors.
bool isOurHelper(int connection) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) return false;
  qint64 pid = cred.pid;
  // Each step moves to the parent before comparing. For a helper started by ssh, itself started by
  // scp, the steps give ssh, scp and then this process, a match on the third.
  for (int generation = 0; generation < kAskpassMaxGenerations && pid > 1; ++generation) {
    pid = parentOf(pid);
    if (pid == ::getpid()) return true;
  }
  return false;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a helper that has hung up into an error return; a SIGPIPE would by
    // default end the whole process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::mutex helperFolderLock;
QString chosenHelperFolder;  // guarded by helperFolderLock

}  // namespace

QString AskpassServer::helperPath() {
  QString folder;
  {
    // Held just long enough to copy the folder, since setHelperFolder may run on another thread.
    std::lock_guard lock(helperFolderLock);
    folder = chosenHelperFolder;
  }
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
  return folder + u'/' + QString::fromLatin1(askpass::kHelperName);
}

void AskpassServer::setHelperFolder(const QString& folder) {
  std::lock_guard lock(helperFolderLock);
  chosenHelperFolder = folder;
}

std::unique_ptr<AskpassServer> AskpassServer::start(const QByteArray& secret, QString* error) {
  auto fail = [error](const QString& why) -> std::unique_ptr<AskpassServer> {
    if (error) *error = QStringLiteral("The password could not be handed to ssh: ") + why;
    return nullptr;
  };
  // Without it ssh would say only that the password was refused.
  const QString helper = helperPath();
  if (!QFileInfo(helper).isExecutable()) return fail(QStringLiteral("its helper program %1 is missing.").arg(helper));
  const QString folder = RuntimeFolder::path();
  if (folder.isEmpty()) return fail(QStringLiteral("there is no private runtime folder."));
  const QString path = folder + u'/' + kSocketPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un address{};
  if (!socketAddress(native, &address)) return fail(QStringLiteral("the runtime folder's path is too long."));

  const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  // The node is made 0600 as it is bound, not after: no moment in which others may connect.
  ::fchmod(listenFd, 0600);
  if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(native.constData(), 0600) != 0 || ::listen(listenFd, 16) != 0) {
    // Read errno first: close and unlink may overwrite it.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(listenFd);
    ::unlink(native.constData());
    return fail(why);
  }
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(listenFd);
    ::unlink(native.constData());
    return fail(why);
  }
  std::unique_ptr<AskpassServer> server(new AskpassServer(secret, path, listenFd, wakeFd));
  // Started last, when every member is set. A helper that connects before the thread runs waits in
  // the listen backlog.
  server->thread_ = std::thread([s = server.get()] { s->serve(); });
  return server;
}

AskpassServer::AskpassServer(QByteArray secret, QString socketPath, int listenFd, int wakeFd)
    : secret_(std::move(secret)), socketPath_(std::move(socketPath)), listenFd_(listenFd), wakeFd_(wakeFd) {
  // QByteArray shares its buffer between copies. Detaching now gives the server its own, so the
  // wipe in the destructor hits the bytes that were in use and not a fresh copy made by data().
  secret_.detach();
}

AskpassServer::~AskpassServer() {
  const quint64 one = 1;
  // Nothing reads the eventfd, so it stays readable and serve sees it even if it was busy with a
  // connection at the time.
  [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::unlink(QFile::encodeName(socketPath_).constData());
  ::close(listenFd_);
  ::close(wakeFd_);
  ::explicit_bzero(secret_.data(), size_t(secret_.size()));
}

// The helper's path is looked up anew here, so a setHelperFolder call after start changes it.
// "force" makes ssh use the helper even when it has a terminal to ask on.
QMap<QString, QString> AskpassServer::environment() const {
  return {{QStringLiteral("SSH_ASKPASS"), helperPath()},
          {QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force")},
          {QString::fromLatin1(kSocketVariable), socketPath_}};
}

void AskpassServer::serve() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so stopping wins over connections still waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void AskpassServer::answer(int connection) {
  // Nothing is sent to a stranger; serve closes the connection and the peer reads end of file.
  if (!isOurHelper(connection)) return;
  // Connections are served one at a time, so a peer that stops reading must not hold up the others
  // or the destructor's join.
  const timeval timeout{askpass::kWaitMs / 1000, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  QByteArray line = secret_ + '\n';
  if (sendAll(connection, line.constData(), size_t(line.size()))) ++answered_;
  ::explicit_bzero(line.data(), size_t(line.size()));
}

void AskpassServer::removeStaleSockets() {
  const QString folder = RuntimeFolder::path();
  if (folder.isEmpty()) return;
  // Qt lists sockets only when QDir::System is given.
  const QStringList names = QDir(folder).entryList({kSocketPrefix + u'*'}, QDir::System | QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    const QByteArray native = QFile::encodeName(folder + u'/' + name);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || st.st_uid != ::getuid()) continue;
    if (S_ISSOCK(st.st_mode)) {
      // A live server (another of our processes) still answers; a dead one's node refuses.
      sockaddr_un address{};
      if (!socketAddress(native, &address)) continue;
      const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (probe < 0) continue;
      // Only a refused connection shows that nobody listens; after any other error the node is
      // left in place.
      const bool alive =
          ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno != ECONNREFUSED;
      ::close(probe);
      if (alive) continue;
    }
    ::unlink(native.constData());
  }
}

}  // namespace korvale
