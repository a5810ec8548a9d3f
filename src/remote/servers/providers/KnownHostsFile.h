// Korvale's own known-hosts file, in OpenSSH's format, and the keys a server presents. ssh itself
// runs with strict checking against this file: a key gets into it only by the user's Trust, and
// leaves it only by the user's Forget (both here).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvale {

struct SshHostKey {
  QString type;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
  QByteArray blob;  // the key as the wire carries it (the file's base64, decoded)

  // "SHA256:" and the unpadded base64 of the blob's SHA-256, as ssh shows it.
  QString fingerprint() const;
  // "ED25519", "ECDSA", "RSA", as ssh names the kind of key.
  QString kindLabel() const;
  friend bool operator==(const SshHostKey&, const SshHostKey&) = default;
};

class KnownHostsFile {
 public:
  explicit KnownHostsFile(const QString& path) : path_(path) {}

  // The name under which ssh looks a server up: "host", or "[host]:port" off port 22.
  static QString hostName(const QString& host, qint64 port);

  // The keys recorded for the name, hashed entries (HashKnownHosts) included.
  QList<SshHostKey> keysFor(const QString& name) const;
  // Appends one key for the name (the file and its folder are made private when new).
  bool add(const QString& name, const SshHostKey& key, QString* error) const;
  // Removes every key recorded for the name; the other lines stay as they are.
  bool forget(const QString& name, QString* error) const;

  // The kinds of key ssh-keyscan is asked for: "ed25519", "ecdsa", "rsa".
  static const QStringList kScanKinds;
  // Of kScanKinds, those of the given keys.
  static QStringList scanKindsOf(const QList<SshHostKey>& keys);

  // The keys of the given kinds (of kScanKinds) a server presents, by ssh-keyscan (no login: only a
  // key exchange for each kind), in the order ssh prefers them; empty when the server could not be
  // reached or presents none of them (*error says why). *reached: whether the server answered.
  static QList<SshHostKey> scan(const QString& host, qint64 port, qint64 timeoutSeconds, const QStringList& kinds,
                                QString* error, bool* reached = nullptr);

 private:
  const QString path_;
};

}  // namespace korvale
