// The real servers of the server tests, started once per test program from tests/servers/ on free
// loopback ports and stopped at its end. A server that cannot start fails the tests that need it,
// with the launcher's own message.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "files/seams/RemoteFileProvider.h"
#include "remote/RemoteConnection.h"
#include "remote/ServerTrust.h"
#include "support/SmallDisk.h"

namespace korvale::test {

struct TestServer {
  QString name;      // "ftp", "ftps-implicit", ...
  QString stateDir;  // private config, keys and logs
  QString rootDir;   // the served folder, owned by the test account
  qint64 port = 0;
  bool chrooted = false;  // the login sees rootDir as "/"
  QString startError;     // empty when the server runs
};

inline const QString kTestUser = QStringLiteral("korvaletest");
inline const QString kTestPassword = QStringLiteral("korvale-test-pw");
// The second account the SSH server lets in (tests/servers/test-user second): another login on
// the same host, which may read the first account's folders but not write them.
inline const QString kSecondUser = QStringLiteral("korvaletest2");
inline const QString kSecondPassword = QStringLiteral("korvale-test-pw2");

// The server started under that name, starting it on first use.
const TestServer& testServer(const QString& name);
// Stops the started server and starts it again on the same port and folders, with new keys and
// certificates (its script makes them at each start); the error, or empty.
QString restartTestServer(const QString& name);
// Stops the started server, with every session it serves, as when its machine goes down; a later
// restartTestServer starts it again.
void stopTestServer(const QString& name);
// tests/servers/tcp-relay: a port on 127.0.0.1 that leads to a server's. It can vanish (every
// connection through it dropped at once, as when the network goes away) and come back on the same
// port, where the server is the one it was (its keys and certificates unchanged).
class TcpRelay {
 public:
  explicit TcpRelay(qint64 target);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  qint64 port() const { return port_; }  // 0 when it did not start
  void vanish();
  // Starts again on the same port; false when it could not.
  bool comeBack();

 private:
  bool start(qint64 listenPort);
  const qint64 target_;
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> process_;
  qint64 port_ = 0;
};
// The user every server test plays unless it says otherwise: a server's key seen for the first
// time is trusted (the test servers are the user's own), a changed key or a certificate the
// system does not trust is refused. Installed when a test program starts; a test that answers
// otherwise puts it back when it ends.
void trustNewHostKeysOnly();
// A user who answers the trust questions with the given answers in turn (cancel when they run
// out), and the questions asked; certificates trusted are recorded as the store would keep them.
// Put back to trustNewHostKeysOnly() at the end of its scope.
class ScriptedTrust {
 public:
  explicit ScriptedTrust(QList<ServerTrustAnswer> answers);
  ~ScriptedTrust();
  ScriptedTrust(const ScriptedTrust&) = delete;
  ScriptedTrust& operator=(const ScriptedTrust&) = delete;

  QList<ServerTrustQuestion> asked;
  QList<ServerTrustAnswer> answers;
  QStringList keptCertificates;
};
// The SHA-256 fingerprint of a host's public key file as ssh-keygen shows it ("SHA256:...").
QString keyFingerprint(const QString& publicKeyFile);

// A new empty folder inside the server's served folder, owned by the test account (absolute path
// as the server names it, which is the local path when the server is not chrooted).
QString freshServerFolder(const TestServer& server, const QString& label);
// The path by which the server names a local path inside its served folder.
QString serverPath(const TestServer& server, const QString& local);
// An empty file whose name is these bytes, which need not be UTF-8; removed again at the end of
// its scope (Qt cannot name it to remove it with its folder).
class FileNamedInBytes {
 public:
  FileNamedInBytes(const QString& folder, const QByteArray& name);
  ~FileNamedInBytes();
  FileNamedInBytes(const FileNamedInBytes&) = delete;
  FileNamedInBytes& operator=(const FileNamedInBytes&) = delete;

 private:
  QByteArray path_;
};
// Gives a local path to the test account (files made by the test for the server to see), or to
// another account.
void giveToTestUser(const QString& path, const QString& account = kTestUser);

// In a local folder: "target" holding "inside.txt" and "sub/deeper.txt", a link "link" to it beside
// it, and a read-only folder "locked" holding "link" to it (a link the server may not delete). All
// given to the test account. Answers the paths of what target holds, to be found there afterwards.
QStringList makeLinksToAFolder(const QString& folder);
// The paths of the files under a local folder, relative to it, sorted; links are not followed.
QStringList filesUnder(const QString& folder);

// The files of a local folder, hidden ones included, sorted.
QStringList filesIn(const QString& folder);

// The entries of a server folder; a failed listing fails the test and gives none.
QList<RemoteEntry> listOrFail(RemoteFileProvider& provider, const QString& path);
// The entries' names, sorted.
QStringList sortedNames(const QList<RemoteEntry>& entries);
// A local file's bytes, or "<unreadable>".
QByteArray readBytes(const QString& path);
// One look at this process and every process below it (what its providers started, and what
// those started): the processes whose arguments or environment hold `secret`, each described as
// "pid <pid> <file>: <its arguments>" so that a failure names the program; `sawProgram` is set
// when one of those processes' arguments hold `program`.
QStringList processesShowing(const QByteArray& secret, const QByteArray& program, bool* sawProgram);
// Kills (SIGKILL) the processes below this one that run one of these programs ("curl", "sftp"), as
// when Korvale itself is killed; answers how many.
int killToolsBelow(const QStringList& programs);
// Bytes of the given size that repeat no short run, so that a shifted or dropped block shows.
QByteArray patternBytes(qsizetype size);

// Sets a local file's modification time (whole seconds, UTC); answers whether it could.
bool setModificationTime(const QString& path, qint64 secondsSinceEpoch);
// A local file's modification time in whole seconds since the epoch, or -1.
qint64 modificationTime(const QString& path);

// A connection to the server for the test account.
RemoteConnection connectionTo(const TestServer& server, NetworkProtocol protocol);

}  // namespace korvale::test
