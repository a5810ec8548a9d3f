// The user's word on a server that proves itself with something nothing vouches for yet: an SSH
// host key seen for the first time or changed since, a TLS certificate the system does not trust
// or that differs from the one trusted before. Nothing is accepted without that word: the
// providers and the share mounter ask here, on whatever thread they run, and wait for the answer,
// which the installed asker (the dialog in the application, a scripted one in tests) gives on the
// main thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>

namespace korvale {

struct ServerTrustQuestion {
  enum class Kind { newHostKey, changedHostKey, untrustedCertificate, changedCertificate };
  Kind kind = Kind::newHostKey;
  QUuid connectionId;
  QString host;
  qint64 port = 0;
  // SHA-256: "SHA256:<base64>" for a host key, colon-separated hex pairs for a certificate.
  QString fingerprint;
  QString previousFingerprint;  // the changed kinds: what was trusted before
  QString keyType;              // host keys: "ED25519", "ECDSA", "RSA"
  // Certificates: as the certificate names them, and why the system does not trust it.
  QString subject;
  QString issuer;
  QDateTime validFrom;
  QDateTime validUntil;
  QString reason;

  bool isHostKey() const { return kind == Kind::newHostKey || kind == Kind::changedHostKey; }
  bool isChanged() const { return kind == Kind::changedHostKey || kind == Kind::changedCertificate; }
};

// forgetOldKey: only for a changed host key; the old key is removed for that host and the question
// of a first connection comes next.
enum class ServerTrustAnswer { trust, cancel, forgetOldKey };

class ServerTrust {
 public:
  using Asker = std::function<ServerTrustAnswer(const ServerTrustQuestion&)>;
  // Where a connection asks for a certificate fingerprint to be kept with it (the store, in the
  // application): main thread.
  using CertificateKeeper = std::function<void(const QUuid& connectionId, const QString& fingerprint)>;

  // Main thread, at start-up (tests: before connecting). An empty asker answers cancel.
  static void setAsker(Asker asker);
  static void setCertificateKeeper(CertificateKeeper keeper);
  // Any thread: puts the question to the user on the main thread and waits for the answer.
  static ServerTrustAnswer ask(const ServerTrustQuestion& question);
  // Any thread: keeps a trusted certificate's fingerprint with its connection.
  static void keepCertificate(const QUuid& connectionId, const QString& fingerprint);

  // The texts of the question, for the dialog and for the error when the user said no.
  static QString title(const ServerTrustQuestion& question);
  static QString text(const ServerTrustQuestion& question);
  // The error of a connection the user did not trust.
  static QString refusal(const ServerTrustQuestion& question);
};

}  // namespace korvale
