#include "platform/WebAuthSession.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QMutex>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace korvale {

namespace {

QMutex g_openerMutex;
std::function<bool(const QUrl&)> g_opener;

// A redirect is one short request line and a few headers; anything longer is no browser's redirect.
constexpr qsizetype kLongestRequest = 16 * 1024;

QByteArray page(int status, const QByteArray& reason, const QByteArray& text) {
  const QByteArray body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Korvale</title></head>"
      "<body><p>" +
      text + "</p></body></html>";
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
         "Content-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

WebAuthSession::WebAuthSession(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  timeout_.setInterval(kTimeoutMs);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    if (!active_) return;
    active_ = false;
    stopListening();
    Q_EMIT failed(QStringLiteral("The sign-in took too long and was stopped. Please try again."));
  });
}

WebAuthSession::~WebAuthSession() {
  stopListening();
}

void WebAuthSession::setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener) {
  QMutexLocker lock(&g_openerMutex);
  g_opener = std::move(opener);
}

quint16 WebAuthSession::keptPort(const Settings::Key<int>& setting) {
  const int kept = Settings::value(setting);
  if (kept > 0 && kept <= 65535) return static_cast<quint16>(kept);
  // Below the range the system hands out for outgoing connections, so that at a later sign-in the
  // port is not taken by some connection of the moment; and above the well-known services.
  constexpr int kFirstPort = 20000;
  constexpr int kPortCount = 12000;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto port = static_cast<quint16>(kFirstPort + QRandomGenerator::global()->bounded(kPortCount));
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, port)) continue;
    Settings::setValue(setting, port);
    return port;
  }
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  Settings::setValue(setting, probe.serverPort());
  return probe.serverPort();
}

QString WebAuthSession::listen(quint16 port) {
  stopListening();
  server_ = new QTcpServer(this);
  // Only this machine may answer: the address is the IPv4 loopback, never a wildcard.
  if (!server_->listen(QHostAddress::LocalHost, port)) {
    stopListening();
    return {};
  }
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (server_ && server_->hasPendingConnections()) {
      QTcpSocket* socket = server_->nextPendingConnection();
      // The browser's connection outlives the listener, which closes as soon as the redirect is in:
      // the page must still reach the browser.
      socket->setParent(nullptr);
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
  });
  redirectURI_ = QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort());
  return redirectURI_;
}

bool WebAuthSession::isListening() const {
  return server_ && server_->isListening();
}

bool WebAuthSession::start(const QUrl& authorizationURL) {
  active_ = true;
  timeout_.start();
  std::function<bool(const QUrl&)> opener;
  {
    QMutexLocker lock(&g_openerMutex);
    opener = g_opener;
  }
  return opener ? opener(authorizationURL) : QDesktopServices::openUrl(authorizationURL);
}

void WebAuthSession::readRequest(QTcpSocket* socket) {
  const QByteArray sofar = socket->property("korvaleRequest").toByteArray() + socket->readAll();
  if (sofar.size() > kLongestRequest) {
    socket->abort();
    return;
  }
  socket->setProperty("korvaleRequest", sofar);
  if (!sofar.contains("\r\n\r\n")) return;
  const QList<QByteArray> requestLine = sofar.left(sofar.indexOf("\r\n")).split(' ');
  const QUrl target = requestLine.size() == 3 && requestLine[0] == "GET"
                          ? QUrl(QString::fromLatin1(requestLine[1]), QUrl::StrictMode)
                          : QUrl();
  const QUrlQuery query(target);
  // A browser may ask for other things (an icon); only the redirect, which carries the answer of
  // the service, ends the sign-in.
  if (!active_ || !target.isValid() || target.path() != QLatin1String("/")) {
    socket->write(page(404, "Not Found", "Nothing here."));
    socket->disconnectFromHost();
    return;
  }
  // Any page or program on this machine can reach the port: a request without this sign-in's
  // state (a stale tab, a stranger's code) must neither end the sign-in nor be taken as its answer.
  const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
  if (expectedState_.isEmpty() || states != QStringList{expectedState_}) {
    socket->write(page(400, "Bad Request",
                       "This is not the answer of the sign-in Korvale is waiting for. Please finish signing in "
                       "on the page Korvale opened."));
    socket->disconnectFromHost();
    return;
  }
  socket->write(page(200, "OK", "You can close this page and return to Korvale."));
  socket->disconnectFromHost();
  active_ = false;
  timeout_.stop();
  const QUrl callback(redirectURI_.left(redirectURI_.size() - 1) + QString::fromLatin1(requestLine[1]));
  stopListening();
  Q_EMIT completed(callback);
}

void WebAuthSession::cancel() {
  const bool wasActive = active_;
  active_ = false;
  timeout_.stop();
  stopListening();
  if (wasActive) Q_EMIT cancelled();
}

void WebAuthSession::stopListening() {
  if (!server_) return;
  server_->close();
  server_->deleteLater();
  server_ = nullptr;
}

}  // namespace korvale

#include "moc_WebAuthSession.cpp"
