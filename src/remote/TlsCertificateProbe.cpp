#include "remote/TlsCertificateProbe.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>

namespace korvale {

namespace {

QString certificateNames(const QSslCertificate& certificate, bool issuer) {
  const QStringList common = issuer ? certificate.issuerInfo(QSslCertificate::CommonName)
                                    : certificate.subjectInfo(QSslCertificate::CommonName);
  const QStringList organisation = issuer ? certificate.issuerInfo(QSslCertificate::Organization)
                                          : certificate.subjectInfo(QSslCertificate::Organization);
  QStringList parts = common + organisation;
  if (parts.isEmpty()) return issuer ? certificate.issuerDisplayName() : certificate.subjectDisplayName();
  return parts.join(QStringLiteral(", "));
}

// An FTP reply: its lines up to the last one ("220 ", after any "220-" lines).
QString readFtpReply(QSslSocket& socket, int timeoutMs) {
  QString reply;
  while (true) {
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(timeoutMs)) return {};
    const QString line = QString::fromUtf8(socket.readLine()).trimmed();
    reply += line + u'\n';
    if (line.size() >= 4 && line[3] == u' ') return reply;
  }
}

}  // namespace

std::optional<TlsCertificateInfo> TlsCertificateProbe::fetch(const QString& host, qint64 port, Start start,
                                                             int timeoutMs, QString* error) {
  QSslSocket socket;
  socket.setPeerVerifyName(host);
  // The handshake is completed whatever the certificate, to read it; its errors are kept and
  // shown, and nothing but the handshake (and for FTP, AUTH TLS) is ever sent on this socket.
  QStringList distrust;
  QObject::connect(
      &socket, &QSslSocket::sslErrors, &socket,
      [&](const QList<QSslError>& errors) {
        for (const QSslError& problem : errors) distrust << problem.errorString();
        socket.ignoreSslErrors();
      },
      Qt::DirectConnection);
  if (start == Start::implicitTLS) {
    socket.connectToHostEncrypted(host, quint16(port));
  } else {
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(timeoutMs)) {
      *error = socket.errorString();
      return std::nullopt;
    }
    if (!readFtpReply(socket, timeoutMs).startsWith(QLatin1String("220"))) {
      *error = QStringLiteral("The server did not greet as an FTP server.");
      return std::nullopt;
    }
    socket.write("AUTH TLS\r\n");
    const QString reply = readFtpReply(socket, timeoutMs);
    if (!reply.startsWith(QLatin1String("234"))) {
      *error = QStringLiteral("The server does not offer TLS on this port (%1).").arg(reply.trimmed());
      return std::nullopt;
    }
    socket.startClientEncryption();
  }
  if (!socket.waitForEncrypted(timeoutMs) || socket.peerCertificate().isNull()) {
    *error = socket.errorString();
    return std::nullopt;
  }
  const QSslCertificate certificate = socket.peerCertificate();
  TlsCertificateInfo info;
  info.subject = certificateNames(certificate, false);
  info.issuer = certificateNames(certificate, true);
  info.validFrom = certificate.effectiveDate();
  info.validUntil = certificate.expiryDate();
  info.fingerprint = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
  info.sha1Fingerprint = QString::fromLatin1(certificate.digest(QCryptographicHash::Sha1).toHex(':').toUpper());
  info.publicKeyPin = QString::fromLatin1(
      QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
  info.distrust = distrust.join(QStringLiteral("; "));
  socket.abort();
  return info;
}

}  // namespace korvale
