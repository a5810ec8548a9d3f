#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/RuntimeFolder.h"

namespace korvale {
namespace {

using instance::kAck;
using instance::kAnswerMs;
using instance::kConnectMs;
using instance::kRedirectScheme;
constexpr int kLockMs = 15000;
constexpr int kPeerIdleMs = 10000;
constexpr qsizetype kMaxPathLength = qsizetype(instance::kMaxPathLength);

bool peerIsSameUser(qintptr descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
    return false;
  return cred.uid == ::getuid();
}

bool isRedirectUrl(const QString& text) {
  return text.startsWith(QLatin1String(kRedirectScheme) + QLatin1Char(':'), Qt::CaseInsensitive);
}

bool isAcceptablePath(const QString& path) {
  return path.startsWith(QLatin1Char('/')) && path.size() <= kMaxPathLength && !path.contains(QChar(0));
}

bool isAcceptableUrl(const QString& url) {
  if (!isRedirectUrl(url) || url.size() > kMaxPathLength) return false;
  for (QChar c : url)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

// The lock that lets one of several starts at the same moment connect or listen at a time. It is
// held for a millisecond or two and means nothing once its process is gone, so it is an flock on
// a file, which the kernel lets go when the process ends: nothing is written or synced (a pid
// record synced to disk made every start wait for the disk where the runtime folder is not in
// memory). The file is removed while still held, as a lock file of older Korvales was, so a start
// of one of those (which creates the file exclusively and flocks it too) finds the path free, and
// a file left by a start that crashed holds nobody up.
class SingleInstanceStartLock {
 public:
  explicit SingleInstanceStartLock(const QString& path) : path_(QFile::encodeName(path)) {}
  ~SingleInstanceStartLock() {
    if (fd_ < 0) return;
    ::unlink(path_.constData());
    ::close(fd_);
  }
  SingleInstanceStartLock(const SingleInstanceStartLock&) = delete;
  SingleInstanceStartLock& operator=(const SingleInstanceStartLock&) = delete;

  bool tryLock(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return false;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The holder before may have removed the file between our open and our lock: a lock on
        // a file no longer at the path keeps nobody out, so take the one there now.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
          fd_ = fd;
          return true;
        }
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        ::close(fd);
        return false;
      }
      ::close(fd);
      if (deadline.hasExpired()) return false;
      QThread::msleep(2);
    }
  }

 private:
  QByteArray path_;
  int fd_ = -1;
};

QByteArray frame(const QByteArray& payload) {
  QByteArray out(4, '\0');
  instance::writeFrameLength(static_cast<quint32>(payload.size()), out.data());
  return out + payload;
}

// A message from a peer, checked entry by entry; nullopt when it is not one of ours.
std::optional<SingleInstance::Request> parseMessage(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject message = doc.object();
  if (message.value(QLatin1String("version")) != QJsonValue(1)) return std::nullopt;
  const QJsonValue folders = message.value(QLatin1String("folders"));
  const QJsonValue urls = message.value(QLatin1String("urls"));
  if ((!folders.isUndefined() && !folders.isArray()) || (!urls.isUndefined() && !urls.isArray())) return std::nullopt;
  SingleInstance::Request request;
  for (const QJsonValue& v : folders.toArray())
    if (v.isString() && isAcceptablePath(v.toString())) request.folderPaths << QDir::cleanPath(v.toString());
  for (const QJsonValue& v : urls.toArray())
    if (v.isString() && isAcceptableUrl(v.toString())) request.urls << v.toString();
  // Entries that were all refused do not turn into a reopen request.
  if (request.isReopen() && (!folders.toArray().isEmpty() || !urls.toArray().isEmpty())) return std::nullopt;
  return request;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(defaultSocketPath(), parent) {}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), socketPath_(socketPath) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
  const QString folder = RuntimeFolder::path();
  if (folder.isEmpty()) return {};
  return folder + QLatin1String(instance::kSocketPrefix) + QString::number(::getuid()) +
         QLatin1String(instance::kSocketSuffix);
}

SingleInstance::Request SingleInstance::requestFromArguments(const QStringList& arguments,
                                                             const QString& workingDirectory) {
  Request request;
  const QDir base(workingDirectory);
  for (const QString& argument : arguments) {
    if (argument.isEmpty()) continue;
    if (isRedirectUrl(argument)) {
      request.urls << argument;
      continue;
    }
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QUrl url(argument);
      // A file on another host is not a folder of this machine.
      if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) continue;
      path = url.toLocalFile();
    }
    request.folderPaths << QDir::cleanPath(base.absoluteFilePath(path));
  }
  return request;
}

bool SingleInstance::isListening() const {
  return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments) {
  if (socketPath_.isEmpty()) {
    error_ = QStringLiteral("No private runtime folder for the instance socket.");
    return Role::Failed;
  }
  // Two starts at the same moment: one connects or listens at a time, so exactly one listens.
  SingleInstanceStartLock lock(socketPath_ + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockMs)) {
    error_ = QStringLiteral("Cannot take the start lock %1.lock.").arg(socketPath_);
    return Role::Failed;
  }
  if (const std::optional<Role> role = handOverToRunning(arguments)) return *role;
  return listen() ? Role::Primary : Role::Failed;
}

std::optional<SingleInstance::Role> SingleInstance::handOverToRunning(const QStringList& arguments) {
  const QByteArray path = QFile::encodeName(socketPath_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  // A plain socket rather than QLocalSocket: this runs before the application object exists, whose
  // event dispatcher Qt's sockets need, and it blocks anyway. The timeouts bound a running instance
  // that accepts and never answers.
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
  const timeval connectTimeout{kConnectMs / 1000, 0};
  const timeval answerTimeout{kAnswerMs / 1000, 0};
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &answerTimeout, sizeof answerTimeout);
  int connected = -1;
  do {
    connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  // No socket, or one left over by an instance that ended: nobody listens.
  if (connected != 0) return std::nullopt;
  if (!peerIsSameUser(descriptor)) {
    error_ = QStringLiteral("The instance socket %1 belongs to another user.").arg(socketPath_);
    return Role::Failed;
  }
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &answerTimeout, sizeof answerTimeout);
  return handOver(descriptor, requestFromArguments(arguments)) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::handOver(int descriptor, const Request& request) {
  QJsonObject message{{QStringLiteral("version"), 1},
                      {QStringLiteral("folders"), QJsonArray::fromStringList(request.folderPaths)},
                      {QStringLiteral("urls"), QJsonArray::fromStringList(request.urls)}};
  const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
  if (payload.size() > kMaxMessageBytes) {
    error_ = QStringLiteral("Too many folders to hand over.");
    return false;
  }
  const QByteArray bytes = frame(payload);
  for (qsizetype sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL: an instance that closes on us is an answer we report, not a SIGPIPE that kills this start.
    const ssize_t n = ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = QLatin1String(errno == EAGAIN || errno == EWOULDBLOCK ? instance::kNoAnswer : instance::kRefused);
      return false;
    }
    sent += n;
  }
  char answer = 0;
  ssize_t n = -1;
  do {
    n = ::recv(descriptor, &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    error_ = QLatin1String(instance::kNoAnswer);
    return false;
  }
  if (n <= 0 || answer != kAck) {
    error_ = QLatin1String(instance::kRefused);
    return false;
  }
  return true;
}

bool SingleInstance::listen() {
  // Nobody answered: whatever is at the path is left over from an instance that ended.
  QLocalServer::removeServer(socketPath_);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  if (!server->listen(socketPath_)) {
    error_ = QStringLiteral("Cannot listen on %1: %2").arg(socketPath_, server->errorString());
    delete server;
    return false;
  }
  server_ = server;
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A peer that connects and then says nothing is not kept forever.
    QTimer::singleShot(kPeerIdleMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
  }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
  constexpr auto kBuffer = "korvale.buffer";
  if (socket->property("korvale.done").toBool()) {
    socket->readAll();
    return;
  }
  QByteArray buffer = socket->property(kBuffer).toByteArray();
  // What has come, and never more than one frame of the largest size, whatever the peer sends: a
  // read of the whole room would take a block of that size (1 MiB, mapped and unmapped on its own)
  // for every hand-over of a few hundred bytes.
  buffer += socket->read(std::min(socket->bytesAvailable(), qint64(4 + kMaxMessageBytes + 1 - buffer.size())));
  if (buffer.size() < 4) {
    socket->setProperty(kBuffer, buffer);
    return;
  }
  const quint32 length = instance::readFrameLength(buffer.constData());
  if (length > kMaxMessageBytes) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  if (buffer.size() < 4 + qint64(length)) {
    socket->setProperty(kBuffer, buffer);
    return;
  }
  socket->setProperty(kBuffer, QVariant());
  socket->setProperty("korvale.done", true);
  const auto request = parseMessage(buffer.mid(4, length));
  if (!request) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  socket->putChar(kAck);
  socket->flush();
  socket->disconnectFromServer();
  if (ready_)
    deliver(*request);
  else
    pending_.push_back(*request);
}

void SingleInstance::setReady() {
  if (ready_) return;
  ready_ = true;
  // A receiver may create windows or even stop listening: deliver from a copy.
  const std::vector<Request> queued = std::exchange(pending_, {});
  for (const Request& request : queued) deliver(request);
}

void SingleInstance::deliver(const Request& request) {
  if (!request.folderPaths.isEmpty()) Q_EMIT foldersReceived(request.folderPaths);
  if (!request.urls.isEmpty()) Q_EMIT urlsReceived(request.urls);
  if (request.isReopen()) Q_EMIT reopenRequested();
}

}  // namespace korvale

#include "moc_SingleInstance.cpp"
