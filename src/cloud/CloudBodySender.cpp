#include "cloud/CloudBodySender.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace korvale {

namespace {

// An answer's status line, a header or a chunk's size line is never this long; a longer one is not
// HTTP.
constexpr qint64 kMaxAnswerLineBytes = 256 * 1024;
constexpr qsizetype kMaxAnswerHeaders = 1000;

bool isHeaderText(const QByteArray& text) {
  return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

bool isHeader(const QByteArray& name, const char* wanted) {
  return name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
}

// The next line of `buffer` without its end (CRLF, or a bare LF as lenient servers send), or
// nothing while the line is incomplete.
std::optional<QByteArray> takeLine(QByteArray& buffer) {
  const qsizetype end = buffer.indexOf('\n');
  if (end < 0) return std::nullopt;
  QByteArray line = buffer.left(end);
  if (line.endsWith('\r')) line.chop(1);
  buffer.remove(0, end + 1);
  return line;
}

Error senderError(const QString& message) {
  return Error::make(QString::fromLatin1(CloudHttp::kErrorDomain), -1, message);
}

}  // namespace

bool CloudBodySender::suits(const CloudRequest& request, qint64 bodySize) {
  if (!request.bodyFile || !request.downloadPath.isEmpty() || bodySize < kMinimumBodyBytes) return false;
  const QUrl& url = request.url;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (scheme == QLatin1String("https") && !QSslSocket::supportsSsl()) return false;
  if (!isHeaderText(request.method) || request.method.contains(' ')) return false;
  for (const auto& [name, value] : request.headers) {
    if (name.isEmpty() || name.contains(':') || !isHeaderText(name) || !isHeaderText(value)) return false;
  }
  // The network manager asks the same question of the application (it has no proxy or factory of
  // its own), which leaves loopback addresses out: a proxy the application or the system set for
  // this address is never bypassed.
  for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
    if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy) return false;
  return true;
}

CloudBodySender::CloudBodySender(const CloudRequest& request, std::unique_ptr<CloudUploadBody> body, Done done,
                                 QObject* parent)
    : QObject(parent), request_(request), body_(std::move(body)), done_(std::move(done)) {}

CloudBodySender::~CloudBodySender() = default;

void CloudBodySender::start() {
  const bool tls = request_.url.scheme() == QLatin1String("https");
  const QString host = request_.url.host();
  const auto port = static_cast<quint16>(request_.url.port(tls ? 443 : 80));
  // Like the network manager's transfer timeout: the request fails when nothing moved for this long.
  idle_ = new QTimer(this);
  idle_->setSingleShot(true);
  connect(idle_, &QTimer::timeout, this, [this] { fail(QStringLiteral("The server did not answer in time.")); });
  touch();

  if (tls) {
    auto* socket = new QSslSocket(this);
    // The configuration every request of the network manager carries, peer verification with the
    // host name included; only the protocol is fixed, as this sender speaks HTTP/1.1 alone.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    socket->setSslConfiguration(configuration);
    socket_ = socket;
    connect(socket, &QSslSocket::encrypted, this, &CloudBodySender::connected);
    // A TLS socket reports bytesWritten once it has encrypted the bytes, not once they left: the
    // encrypted bytes going out are what says that the connection moves and that there is room.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &CloudBodySender::encryptedBytesWritten);
  } else {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &CloudBodySender::connected);
  }
  // suits() found that no proxy applies to the URL: the socket must not ask again, as a TCP
  // socket, and be told otherwise.
  socket_->setProxy(QNetworkProxy::NoProxy);
  connect(socket_, &QAbstractSocket::bytesWritten, this, &CloudBodySender::bytesWritten);
  connect(socket_, &QAbstractSocket::readyRead, this, &CloudBodySender::readAnswer);
  connect(socket_, &QAbstractSocket::errorOccurred, this, &CloudBodySender::socketError);
  connect(socket_, &QAbstractSocket::disconnected, this, &CloudBodySender::socketError);
  if (tls)
    static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(host, port);
  else
    socket_->connectToHost(host, port);
}

void CloudBodySender::touch() {
  if (request_.timeoutMs > 0) idle_->start(request_.timeoutMs);
}

void CloudBodySender::abort() {
  fail(QStringLiteral("The transfer was stopped."), true);
}

void CloudBodySender::connected() {
  if (finished_) return;
  touch();
  QByteArray target = request_.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  QByteArray host = request_.url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  const bool tls = request_.url.scheme() == QLatin1String("https");
  const int port = request_.url.port();
  if (port >= 0 && port != (tls ? 443 : 80)) host += ':' + QByteArray::number(port);

  QByteArray head = request_.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : request_.headers) {
    // These describe the connection and the body, which this sender sets itself.
    if (isHeader(name, "Host") || isHeader(name, "Content-Length") || isHeader(name, "Connection") ||
        isHeader(name, "Transfer-Encoding") || isHeader(name, "Expect"))
      continue;
    head += name + ": " + value + "\r\n";
  }
  head += "Content-Length: " + QByteArray::number(body_->size()) + "\r\nConnection: close\r\n\r\n";
  headBytes_ = head.size();
  socket_->write(head);
  refill();
}

void CloudBodySender::refill() {
  // Once the answer has begun the rest of the body is not wanted; a server that refuses an upload
  // early (401, 413) would otherwise be sent all of it.
  while (!finished_ && phase_ == Phase::head && response_.status == 0 && queued_ < body_->size() &&
         waitingBytes() < kRefillBelowBytes) {
    if (request_.abortHandle && request_.abortHandle->isAborted()) return abort();
    const qint64 want = std::min(kPieceBytes, body_->size() - queued_);
    QByteArray piece(want, Qt::Uninitialized);
    const qint64 read = body_->read(piece.data(), want);
    if (read <= 0 || body_->failed()) {
      return fail(body_->failed() ? body_->failureText() : QStringLiteral("The file is shorter than expected."));
    }
    piece.truncate(read);
    socket_->write(piece);
    queued_ += read;
  }
}

qint64 CloudBodySender::waitingBytes() const {
  // A TLS socket encrypts what it is given at once, into a buffer of its own that bytesToWrite()
  // leaves out: without it the whole file would wait there, in memory, ahead of a slow link.
  const auto* tls = qobject_cast<const QSslSocket*>(socket_);
  return socket_->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void CloudBodySender::encryptedBytesWritten() {
  if (finished_) return;
  touch();
  // The handshake's own bytes are reported too, before the head is written.
  if (headBytes_ > 0) refill();
}

void CloudBodySender::bytesWritten(qint64 count) {
  if (finished_) return;
  touch();
  written_ += count;
  const qint64 sent = std::clamp(written_ - headBytes_, qint64(0), body_->size());
  if (sent > 0 && request_.uploadProgress) request_.uploadProgress(sent, body_->size());
  refill();
}

void CloudBodySender::readAnswer() {
  if (finished_) return;
  touch();
  in_ += socket_->readAll();
  if (parse()) answered();
}

void CloudBodySender::socketError() {
  if (finished_) return;
  const QAbstractSocket::SocketError error = socket_->error();
  // What arrived before the connection ended is read first: an answer the server sent before it
  // closed (one refusing the body, typically) is the request's result.
  in_ += socket_->readAll();
  if (parse()) return answered();
  if (finished_) return;
  // An answer with neither a length nor chunks ends with the connection.
  if (phase_ == Phase::body && bodyLeft_ < 0 &&
      (error == QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::UnconnectedState))
    return answered();
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return failConnection(QStringLiteral("Connection refused"));
    case QAbstractSocket::HostNotFoundError:
      return failConnection(QStringLiteral("Host %1 not found").arg(request_.url.host()));
    case QAbstractSocket::SslHandshakeFailedError:
      return failConnection(QStringLiteral("SSL handshake failed: ") + socket_->errorString());
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::UnknownSocketError:
      return failConnection(QStringLiteral("Connection closed"));
    default:
      return failConnection(socket_->errorString());
  }
}

bool CloudBodySender::parse() {
  while (!finished_) {
    switch (phase_) {
      case Phase::head:
      case Phase::headers:
      case Phase::trailers: {
        const std::optional<QByteArray> line = takeLine(in_);
        if (!line) return incompleteLine();
        if (phase_ == Phase::head) {
          if (!parseHead(*line)) return false;
          phase_ = Phase::headers;
        } else if (line->isEmpty()) {
          if (phase_ == Phase::trailers) return true;
          headersEnded();
        } else if (phase_ == Phase::headers) {
          const qsizetype colon = line->indexOf(':');
          if (colon <= 0) {
            failConnection(QStringLiteral("Data corrupted"));
            return false;
          }
          response_.headers.append({line->left(colon).trimmed(), line->mid(colon + 1).trimmed()});
          if (response_.headers.size() > kMaxAnswerHeaders) {
            failConnection(QStringLiteral("Data corrupted"));
            return false;
          }
        }
        break;
      }
      case Phase::body:
        if (bodyLeft_ < 0) {
          takeBody(in_.size());
          return false;  // to the close
        }
        takeBody(std::min<qint64>(bodyLeft_, in_.size()));
        return !finished_ && bodyLeft_ == 0;
      case Phase::chunkSize: {
        const std::optional<QByteArray> line = takeLine(in_);
        if (!line) return incompleteLine();
        bool ok = false;
        const qint64 size = line->split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
          failConnection(QStringLiteral("Data corrupted"));
          return false;
        }
        bodyLeft_ = size;
        phase_ = size == 0 ? Phase::trailers : Phase::chunkData;
        break;
      }
      case Phase::chunkData:
        takeBody(std::min<qint64>(bodyLeft_, in_.size()));
        if (finished_ || bodyLeft_ > 0) return false;
        phase_ = Phase::chunkEnd;
        break;
      case Phase::chunkEnd: {
        const std::optional<QByteArray> line = takeLine(in_);
        if (!line) return incompleteLine();
        if (!line->isEmpty()) {
          failConnection(QStringLiteral("Data corrupted"));
          return false;
        }
        phase_ = Phase::chunkSize;
        break;
      }
    }
  }
  return false;
}

bool CloudBodySender::incompleteLine() {
  // A line of the answer's head or of its chunks' framing that has not ended yet: one that never
  // ends would otherwise be held whole, however much the server sends.
  if (in_.size() > kMaxAnswerLineBytes) failConnection(QStringLiteral("Data corrupted"));
  return false;
}

bool CloudBodySender::parseHead(const QByteArray& line) {
  // "HTTP/1.1 200 OK"
  const QList<QByteArray> parts = line.split(' ');
  bool ok = false;
  const int status = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
  if (!ok || status < 100 || status > 999) {
    failConnection(QStringLiteral("Data corrupted"));
    return false;
  }
  response_.status = status;
  return true;
}

void CloudBodySender::headersEnded() {
  const int status = response_.status;
  if (status >= 100 && status < 200 && status != 101) {
    // An interim answer (100 Continue): the real one follows, and the body goes on. While the
    // interim answer was read, no piece was added; the socket may have sent all it held since, and
    // then no write of its own would ask for more.
    response_.status = 0;
    response_.headers.clear();
    phase_ = Phase::head;
    refill();
    return;
  }
  phase_ = Phase::body;
  chunked_ = response_.header("Transfer-Encoding").toLower().contains("chunked");
  bool known = false;
  announced_ = response_.header("Content-Length").trimmed().toLongLong(&known);
  if (!known) announced_ = -1;
  if (request_.method == "HEAD" || status == 204 || status == 304) {
    bodyLeft_ = 0;
  } else if (chunked_) {
    phase_ = Phase::chunkSize;
  } else if (announced_ > CloudHttp::kMaxBodyBytes) {
    fail(QStringLiteral("The server's answer is too large."));
  } else {
    bodyLeft_ = announced_;
  }
}

void CloudBodySender::takeBody(qint64 count) {
  if (count <= 0) return;
  if (response_.body.size() + count > CloudHttp::kMaxBodyBytes) {
    fail(QStringLiteral("The server's answer is too large."));
    return;
  }
  response_.body += in_.left(count);
  in_.remove(0, count);
  if (bodyLeft_ > 0) bodyLeft_ -= count;
}

void CloudBodySender::answered() {
  if (finished_) return;
  // The whole file was read before the answer came: it must still be the version that was sent.
  if (queued_ == body_->size() && !body_->checkUnchanged()) return fail(body_->failureText());
  finish(response_);
}

void CloudBodySender::failConnection(const QString& detail) {
  fail(QStringLiteral("The connection to the server failed: ") + detail);
}

void CloudBodySender::fail(const QString& message, bool aborted) {
  CloudResponse response;
  response.transportError = senderError(message);
  response.aborted = aborted;
  finish(std::move(response));
}

void CloudBodySender::finish(CloudResponse response) {
  if (finished_) return;
  finished_ = true;
  if (idle_) idle_->stop();
  if (request_.abortHandle && request_.abortHandle->sender_ == this) request_.abortHandle->sender_ = nullptr;
  if (socket_) {
    // Nothing queued is sent any more, and the connection closes now.
    socket_->disconnect(this);
    socket_->abort();
  }
  body_->close();
  Done done = std::move(done_);
  deleteLater();
  done(std::move(response));
}

}  // namespace korvale

#include "moc_CloudBodySender.cpp"
