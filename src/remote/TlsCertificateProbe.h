// Looks at the certificate a TLS server presents, without logging in or sending anything else: to
// show the user one the system does not trust, and to tell whether it is still the one the user
// trusted. Blocks: call it on a background worker.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace korvale {

struct TlsCertificateInfo {
  QString subject;
  QString issuer;
  QDateTime validFrom;
  QDateTime validUntil;
  QString fingerprint;  // SHA-256 of the certificate, "AB:CD:..."
  // SHA-1 of the certificate, "AB:CD:...": how gvfs names a certificate it asks about.
  QString sha1Fingerprint;
  // The SHA-256 of its public key, base64, as curl's pinned-key option takes it after "sha256//".
  QString publicKeyPin;
  // Why the system does not trust it; empty when it does.
  QString distrust;
};

class TlsCertificateProbe {
 public:
  // implicitTLS: TLS from the first byte (FTPS on 990, HTTPS); otherwise an FTP server's plain
  // greeting, then AUTH TLS (explicit FTPS).
  enum class Start { implicitTLS, ftpAuthTLS };
  static std::optional<TlsCertificateInfo> fetch(const QString& host, qint64 port, Start start, int timeoutMs,
                                                 QString* error);
};

}  // namespace korvale
