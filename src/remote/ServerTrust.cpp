#include "remote/ServerTrust.h"

#include <QLocale>
#include <mutex>

#include "platform/Dispatch.h"

namespace korvale {

namespace {

std::mutex& trustMutex() {
  static std::mutex mutex;
  return mutex;
}

ServerTrust::Asker& installedAsker() {
  static ServerTrust::Asker asker;
  return asker;
}

ServerTrust::CertificateKeeper& installedKeeper() {
  static ServerTrust::CertificateKeeper keeper;
  return keeper;
}

QString serverName(const ServerTrustQuestion& q) {
  return QStringLiteral("%1 (port %2)").arg(q.host).arg(q.port);
}

QString dateText(const QDateTime& date) {
  return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : QStringLiteral("unknown");
}

}  // namespace

void ServerTrust::setAsker(Asker asker) {
  std::lock_guard lock(trustMutex());
  installedAsker() = std::move(asker);
}

void ServerTrust::setCertificateKeeper(CertificateKeeper keeper) {
  std::lock_guard lock(trustMutex());
  installedKeeper() = std::move(keeper);
}

ServerTrustAnswer ServerTrust::ask(const ServerTrustQuestion& question) {
  Asker asker;
  {
    std::lock_guard lock(trustMutex());
    asker = installedAsker();
  }
  if (!asker) return ServerTrustAnswer::cancel;
  ServerTrustAnswer answer = ServerTrustAnswer::cancel;
  runOnMainAndWait([&] { answer = asker(question); });
  // Forgetting is a host key's answer only: a certificate is trusted or not.
  if (answer == ServerTrustAnswer::forgetOldKey && question.kind != ServerTrustQuestion::Kind::changedHostKey)
    return ServerTrustAnswer::cancel;
  if (answer == ServerTrustAnswer::trust && question.kind == ServerTrustQuestion::Kind::changedHostKey)
    return ServerTrustAnswer::cancel;
  return answer;
}

void ServerTrust::keepCertificate(const QUuid& connectionId, const QString& fingerprint) {
  CertificateKeeper keeper;
  {
    std::lock_guard lock(trustMutex());
    keeper = installedKeeper();
  }
  if (keeper) runOnMainAndWait([&] { keeper(connectionId, fingerprint); });
}

QString ServerTrust::title(const ServerTrustQuestion& q) {
  switch (q.kind) {
    case ServerTrustQuestion::Kind::newHostKey:
      return QStringLiteral("Unknown Server Key");
    case ServerTrustQuestion::Kind::changedHostKey:
      return QStringLiteral("Server Key Changed");
    case ServerTrustQuestion::Kind::untrustedCertificate:
      return QStringLiteral("Untrusted Certificate");
    case ServerTrustQuestion::Kind::changedCertificate:
      return QStringLiteral("Certificate Changed");
  }
  return {};
}

QString ServerTrust::text(const ServerTrustQuestion& q) {
  switch (q.kind) {
    case ServerTrustQuestion::Kind::newHostKey:
      return QStringLiteral(
                 "This is the first connection to the server %1. Its %2 key has the SHA-256 fingerprint\n\n%3\n\n"
                 "Trust it only if this is the fingerprint the server's administrator gave you. Nothing has been "
                 "sent to the server yet.")
          .arg(serverName(q), q.keyType, q.fingerprint);
    case ServerTrustQuestion::Kind::changedHostKey:
      return QStringLiteral(
                 "WARNING: the key of the server %1 has changed since the last connection.\n\nBefore: %2\nNow:    %3 "
                 "(%4)\n\nIf the server was not reinstalled or given a new key, someone may be intercepting the "
                 "connection. Nothing has been sent to the server.")
          .arg(serverName(q), q.previousFingerprint, q.fingerprint, q.keyType);
    case ServerTrustQuestion::Kind::untrustedCertificate:
    case ServerTrustQuestion::Kind::changedCertificate: {
      const QString head =
          q.kind == ServerTrustQuestion::Kind::untrustedCertificate
              ? QStringLiteral("This system does not trust the certificate of the server %1%2.")
                    .arg(serverName(q), q.reason.isEmpty() ? QString() : QStringLiteral(" (") + q.reason + u')')
              : QStringLiteral(
                    "The server %1 presents another certificate than the one trusted for this "
                    "connection before (SHA-256 %2).")
                    .arg(serverName(q), q.previousFingerprint);
      return head + QStringLiteral(
                        "\n\nSubject: %1\nIssuer: %2\nValid from %3 until %4\nSHA-256: %5\n\nTrust it for "
                        "this connection only if you know it is the server's own. Nothing has been sent "
                        "to the server yet.")
                        .arg(q.subject, q.issuer, dateText(q.validFrom), dateText(q.validUntil), q.fingerprint);
    }
  }
  return {};
}

QString ServerTrust::refusal(const ServerTrustQuestion& q) {
  switch (q.kind) {
    case ServerTrustQuestion::Kind::newHostKey:
      return QStringLiteral("The key of %1 (%2) was not trusted; nothing was sent to the server.")
          .arg(q.host, q.fingerprint);
    case ServerTrustQuestion::Kind::changedHostKey:
      return QStringLiteral(
                 "The host key of %1 has changed since the last connection (host key changed): it was %2, the "
                 "server now presents %3. If the server was not reinstalled, someone may be intercepting the "
                 "connection.")
          .arg(q.host, q.previousFingerprint, q.fingerprint);
    case ServerTrustQuestion::Kind::untrustedCertificate:
      return QStringLiteral("The server's certificate (SHA-256 %1) is not trusted; nothing was sent to the server.")
          .arg(q.fingerprint);
    case ServerTrustQuestion::Kind::changedCertificate:
      return QStringLiteral(
                 "The server's certificate changed since it was trusted (it was %1, it is now %2); nothing was sent "
                 "to the server.")
          .arg(q.previousFingerprint, q.fingerprint);
  }
  return {};
}

}  // namespace korvale
