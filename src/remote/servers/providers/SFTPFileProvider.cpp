#include "remote/servers/providers/SFTPFileProvider.h"

#include <string.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "platform/AskpassServer.h"
#include "platform/UserFileMode.h"
#include "remote/RemoteArgumentCheck.h"
#include "remote/ServerTrust.h"
#include "remote/servers/providers/FindTreeReader.h"
#include "remote/servers/providers/KnownHostsFile.h"
#include "remote/servers/providers/LsListingParser.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/ModificationTimeNotice.h"
#include "remote/servers/providers/PartialDownload.h"
#include "remote/servers/providers/RemotePartialsLedger.h"
#include "remote/servers/providers/SftpFolderLister.h"
#include "remote/servers/providers/SshConnectionShare.h"
#include "remote/servers/providers/ToolProcess.h"

namespace korvale {

namespace {

const QString kSftp = QStringLiteral("/usr/bin/sftp");
const QString kSsh = QStringLiteral("/usr/bin/ssh");
const QString kSftpLostConnection = QStringLiteral("The connection to the server was lost before the server finished.");
// Printed by a shell command after it has done its work: a server that runs no shell (one that
// allows SFTP only, or hands every command to its SFTP service) never prints it.
const QString kShellDoneMarker = QStringLiteral("korvale-shell-done");

QString sftpOnlyMessage(const QString& what) {
  return QStringLiteral("This server allows SFTP only: %1 needs a shell on the server, which it does not offer.")
      .arg(what);
}

QString lastPathComponent(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
  return trimmed.section(u'/', -1);
}

// "-rwxr-x---" as "750"; nullopt for text that is no listing's mode. Set-id and sticky bits are not
// carried over to a new file.
std::optional<QString> octalMode(const QString& permissions) {
  if (permissions.size() != 10) return std::nullopt;
  int mode = 0;
  for (int i = 0; i < 9; ++i) {
    const QChar c = permissions.at(i + 1);
    if (c != u'-' && c != u'S' && c != u'T') mode |= 1 << (8 - i);
  }
  return QString::number(mode, 8).rightJustified(3, u'0');
}

// sftp's words without what a listing in the same run said of a path that is not there (the file
// an upload may replace, listed with "-ls"): that is no reason for another command's failure, and
// its words would read as a file that is missing.
QString withoutListingComplaints(const QString& said) {
  QStringList lines = said.split(u'\n');
  lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Can't ls: ")); });
  return lines.join(u'\n').trimmed();
}

qint64 sshTimeoutSeconds(double seconds) {
  if (std::isnan(seconds)) return 15;
  if (seconds < 1) return 1;
  if (seconds > 3600) return 3600;
  return static_cast<qint64>(seconds);
}

// How far a running tool has read or written the given file: the offset of the descriptor it has
// open on it. scp shows no progress meter when its output is a pipe.
std::optional<qint64> fileOffsetInProcess(qint64 pid, const QString& path) {
  const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
  for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    if (QFile::symLinkTarget(fdDir + u'/' + fd) != path) continue;
    QFile info(QStringLiteral("/proc/%1/fdinfo/").arg(pid) + fd);
    if (!info.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : info.readAll().split('\n'))
      if (line.startsWith("pos:")) return line.mid(4).trimmed().toLongLong();
  }
  return std::nullopt;
}

}  // namespace

SFTPFileProvider::SFTPFileProvider(const RemoteConnection& connection, const QString& knownHostsPath)
    : connection_(connection),
      knownHostsPath_(knownHostsPath),
      timeNotice_(connection.host),
      stallLimitMs_(1000 * std::max<qint64>(120, 6 * sshTimeoutSeconds(connection.connectTimeoutSeconds))) {}

SFTPFileProvider::~SFTPFileProvider() {
  stopSharedLogin();
  stopAskpassServer();
}

QString SFTPFileProvider::shellQuoted(const QString& text) {
  return ::korvale::shellQuoted(text);
}

QString SFTPFileProvider::batchQuoted(const QString& path) {
  // Unquoted, with a backslash before every character that sftp's command line reads specially:
  // blanks, quotes and the backslash itself lose their meaning, and sftp's own globbing takes the
  // pattern characters literally.
  QString escaped;
  for (const QChar c : path) {
    if (c.isSpace() || QStringLiteral("\\\"'*?[]#").contains(c)) escaped += u'\\';
    escaped += c;
  }
  return escaped;
}

LsListingReader SFTPFileProvider::listingReader(const QString& folder) {
  LsListingReader reader(folder);
  reader.setDecodeOctalEscapes(true);
  reader.setControlCharactersSendable(true);
  reader.setLinesEndInLineFeedAlone(true);
  return reader;
}

QStringList SFTPFileProvider::sshOptions() const {
  QStringList options = ownSshOptions();
  std::lock_guard lock(mutex_);
  if (share_) options << share_->clientOptions();
  return options;
}

qint64 SFTPFileProvider::sharedLoginProcessId() const {
  std::lock_guard lock(mutex_);
  return share_ ? share_->masterProcessId() : 0;
}

void SFTPFileProvider::startSharedLogin() {
  stopSharedLogin();
  if (checkHostAndUser(connection_)) return;
  QString error;
  // A master that cannot log in is no failure here: the listing that proves the connection then
  // logs in on its own, and says why it could not.
  std::shared_ptr<SshConnectionShare> share =
      SshConnectionShare::start(ownSshOptions() << QStringLiteral("-p") << QString::number(connection_.port),
                                userAtHost(), askpassEnvironment(), &error);
  std::lock_guard lock(mutex_);
  share_ = std::move(share);
}

void SFTPFileProvider::stopSharedLogin() {
  std::shared_ptr<SshConnectionShare> share;
  {
    std::lock_guard lock(mutex_);
    share.swap(share_);
  }
}

QStringList SFTPFileProvider::ownSshOptions() const {
  QStringList options = {
      QStringLiteral("-o"),
      // A key reaches the file only by the user's word (trustHostKey); ssh never adds one itself.
      QStringLiteral("StrictHostKeyChecking=yes"),
      QStringLiteral("-o"),
      QStringLiteral("UserKnownHostsFile=") + knownHostsPath_,
      QStringLiteral("-o"),
      QStringLiteral("ConnectTimeout=") + QString::number(sshTimeoutSeconds(connection_.connectTimeoutSeconds)),
      QStringLiteral("-o"),
      QStringLiteral("ServerAliveInterval=15"),
      QStringLiteral("-o"),
      QStringLiteral("ServerAliveCountMax=4"),
      // One wrong password is enough to know; asking the script again gives the same answer.
      QStringLiteral("-o"),
      QStringLiteral("NumberOfPasswordPrompts=1"),
  };
  if (connection_.authMethod == RemoteAuthMethod::sshKey) {
    options << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    if (!connection_.sshKeyPath.isEmpty())
      options << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes") << QStringLiteral("-i")
              << connection_.sshKeyPath;
  } else {
    options << QStringLiteral("-o") << QStringLiteral("BatchMode=no") << QStringLiteral("-o")
            << QStringLiteral("PubkeyAuthentication=no") << QStringLiteral("-o")
            << QStringLiteral("PreferredAuthentications=password,keyboard-interactive");
  }
  return options;
}

QString SFTPFileProvider::userAtHost() const {
  return connection_.username.isEmpty() ? connection_.host : connection_.username + u'@' + connection_.host;
}

std::optional<QString> SFTPFileProvider::askpassPath() const {
  std::lock_guard lock(mutex_);
  if (!askpass_) return std::nullopt;
  return askpass_->socketPath();
}

QMap<QString, QString> SFTPFileProvider::askpassEnvironment() const {
  std::lock_guard lock(mutex_);
  return askpass_ ? askpass_->environment() : QMap<QString, QString>();
}

RemoteOutcome SFTPFileProvider::startAskpassServer(const QString& password) {
  stopAskpassServer();
  QString error;
  QByteArray secret = password.toUtf8();
  std::shared_ptr<AskpassServer> server = AskpassServer::start(secret, &error);
  ::explicit_bzero(secret.data(), size_t(secret.size()));
  if (!server) return RemoteFileProviderError::connectionFailed(error);
  std::lock_guard lock(mutex_);
  askpass_ = std::move(server);
  return std::nullopt;
}

void SFTPFileProvider::stopAskpassServer() {
  std::shared_ptr<AskpassServer> server;
  {
    std::lock_guard lock(mutex_);
    server.swap(askpass_);
  }
}

namespace {

// ssh refused the server because its key is not the one on record: changed since (OpenSSH's
// warning), or gone from the file meanwhile.
bool refusedForItsHostKey(const QString& standardError) {
  return standardError.contains(QLatin1String("remote host identification has changed"), Qt::CaseInsensitive) ||
         standardError.contains(QLatin1String("host key verification failed"), Qt::CaseInsensitive);
}

}  // namespace

RemoteResult<ToolResult> SFTPFileProvider::runSshTool(const ToolRun& run) const {
  RemoteResult<ToolResult> result = runThroughGate(run);
  const auto* done = std::get_if<ToolResult>(&result);
  if (!done || done->exitStatus == 0 || done->cancelled || done->stalled || !refusedForItsHostKey(done->standardError))
    return result;
  // The server's key changed while the connection was open (its runs log in afresh once the shared
  // login has ended): the user is asked as when connecting, and the run goes on once they have
  // forgotten the old key and trusted the new one. ssh itself refused it and sent nothing. (The
  // time the user takes to answer is no stall: the run that goes on is a new one.)
  if (!askAboutChangedHostKey()) return result;
  return runThroughGate(run);
}

RemoteResult<ToolResult> SFTPFileProvider::runThroughGate(const ToolRun& run) const {
  const ParallelRunGate::Pass pass = gate_.enter();
  RemoteResult<ToolResult> result = runTool(run);
  if (const auto* done = std::get_if<ToolResult>(&result); done && done->stalled) gate_.stalled(pass);
  return result;
}

RemoteFileProviderError SFTPFileProvider::stalledRunError() const {
  return RemoteFileProviderError::connectionFailed(
      QStringLiteral("The server stopped answering: nothing came from it for %1 seconds, so Korvale stopped waiting.")
          .arg(qRound(double(stallLimitMs_.load()) / 1000.0)));
}

bool SFTPFileProvider::askAboutChangedHostKey() const {
  // One question at a time: the runs that failed meanwhile find the key trusted afterwards, or
  // refused, and are not asked again.
  std::lock_guard lock(hostKeyQuestionMutex_);
  if (hostKeyRefused_.load()) return false;
  if (RemoteOutcome refused = trustHostKey()) {
    hostKeyRefused_ = true;
    hostKeyRefusal_ = refused->detail();
    return false;
  }
  return true;
}

RemoteFileProviderError SFTPFileProvider::sshError(const QString& message,
                                                   RemoteFileProviderError::Kind fallback) const {
  using Kind = RemoteFileProviderError::Kind;
  const QString lower = message.toLower();
  if (lower.contains(QLatin1String("remote host identification has changed")) ||
      lower.contains(QLatin1String("host key verification failed"))) {
    const QRegularExpressionMatch fingerprint =
        QRegularExpression(QStringLiteral("(SHA256:[A-Za-z0-9+/=]+)")).match(message);
    const QList<SshHostKey> known =
        KnownHostsFile(knownHostsPath_).keysFor(KnownHostsFile::hostName(connection_.host, connection_.port));
    // No key of this server was ever trusted (the user said no to its first one, or forgot the old
    // one and said no to the new): nothing changed, nothing warns of interception.
    if (known.isEmpty()) {
      std::lock_guard lock(hostKeyQuestionMutex_);
      return RemoteFileProviderError(
          Kind::connectionFailed,
          hostKeyRefusal_.isEmpty()
              ? QStringLiteral("The key of %1 has not been trusted; nothing was sent to the server. Connect again to "
                               "see its fingerprint and decide.")
                    .arg(connection_.host)
              : hostKeyRefusal_);
    }
    // Changed after connect() checked it: named with the key it was trusted with.
    ServerTrustQuestion question;
    question.kind = ServerTrustQuestion::Kind::changedHostKey;
    question.host = connection_.host;
    question.previousFingerprint = known.first().fingerprint();
    question.fingerprint = fingerprint.hasMatch() ? fingerprint.captured(1) : QStringLiteral("an unknown key");
    return RemoteFileProviderError(Kind::connectionFailed, ServerTrust::refusal(question));
  }
  if (lower.contains(QLatin1String("could not resolve hostname")))
    return RemoteFileProviderError(Kind::serverUnreachable,
                                   QStringLiteral("The server \"%1\" could not be found.").arg(connection_.host));
  if (lower.contains(QLatin1String("connection refused")))
    return RemoteFileProviderError(
        Kind::serverUnreachable,
        QStringLiteral("The server %1 refused the connection on port %2.").arg(connection_.host).arg(connection_.port));
  if (lower.contains(QLatin1String("timed out")))
    return RemoteFileProviderError(Kind::serverUnreachable, QStringLiteral("The server did not answer in time."));
  if (lower.contains(QLatin1String("permission denied (")))
    return RemoteFileProviderError(
        Kind::authFailed,
        QStringLiteral("The server refused the user name, password or key. (") + message.trimmed() + u')');
  if (lower.contains(QLatin1String("no space left on device")))
    return RemoteFileProviderError(
        Kind::transferFailed,
        QStringLiteral("The file could not be written: the disk is full. (") + message.trimmed() + u')');
  // The server or the network went away in the middle: a listing cut short is an error, never a
  // shorter list, and a transfer cut short keeps nothing.
  if (lower.contains(QLatin1String("connection closed")) || lower.contains(QLatin1String("connection reset")) ||
      lower.contains(QLatin1String("broken pipe")) || lower.contains(QLatin1String("lost connection")))
    return RemoteFileProviderError(fallback == Kind::transferFailed ? Kind::transferFailed : Kind::connectionFailed,
                                   kSftpLostConnection + QStringLiteral(" (") + message.trimmed() + u')');
  if (fallback == Kind::transferFailed) {
    // A sentence first, the tool's own words after it.
    const QString said = QStringLiteral(" (") + message.trimmed() + u')';
    // sftp's "write remote ...: Failure": the server's SFTP service could not write, which a full
    // disk (or a quota) is nearly always; it has no word of its own for that.
    if (lower.contains(QLatin1String("couldn't write")) || lower.contains(QLatin1String("write failed")) ||
        lower.contains(QLatin1String("write remote")))
      return RemoteFileProviderError(
          fallback, QStringLiteral("The server could not write the file: its disk may be full.") + said);
    if (lower.contains(QLatin1String("permission denied")))
      return RemoteFileProviderError(fallback, QStringLiteral("The server refused access (permission denied).") + said);
    if (lower.contains(QLatin1String("no such file")) || lower.contains(QLatin1String("not found")))
      return RemoteFileProviderError(fallback,
                                     QStringLiteral("The file or folder does not exist on the server.") + said);
    return RemoteFileProviderError(fallback, QStringLiteral("The server refused the transfer.") + said);
  }
  if (fallback == Kind::pathNotFound) {
    // The login was taken (a refused one says "Permission denied (publickey,password)", above):
    // this is a folder or file the account may not read, no matter of the connection.
    if (lower.contains(QLatin1String("permission denied")))
      return RemoteFileProviderError(
          Kind::permissionDenied,
          QStringLiteral("The server refused access: this login may not read that folder or file. (") +
              message.trimmed() + u')');
    if (lower.contains(QLatin1String("auth"))) return RemoteFileProviderError(Kind::authFailed, message.trimmed());
    if (lower.contains(QLatin1String("no such file")) || lower.contains(QLatin1String("not found")))
      return RemoteFileProviderError(Kind::pathNotFound, message.trimmed());
    return RemoteFileProviderError(Kind::commandFailed, message.trimmed());
  }
  return RemoteFileProviderError(fallback, message.trimmed());
}

QStringList SFTPFileProvider::sftpArguments(bool batch) const {
  QStringList arguments = sshOptions();
  // After the options: sftp's -b puts BatchMode=yes into ssh's arguments where it stands, and ssh
  // takes an option's first value, so the BatchMode=no of a password login must come first.
  if (batch)
    arguments << QStringLiteral("-b") << QStringLiteral("-");
  else
    arguments << QStringLiteral("-q");
  if (connection_.bandwidthLimitKBps > 0)
    arguments << QStringLiteral("-l") << QString::number(connection_.bandwidthLimitKBps * 8);
  if (!connection_.username.isEmpty())
    arguments << QStringLiteral("-o") << QStringLiteral("User=") + connection_.username;
  arguments << QStringLiteral("-P") << QString::number(connection_.port) << QStringLiteral("--") << connection_.host;
  return arguments;
}

std::unique_ptr<RemoteFolderLister> SFTPFileProvider::folderLister() {
  return std::make_unique<SftpFolderLister>(*this);
}

RemoteResult<QString> SFTPFileProvider::runSftpBatch(const QStringList& lines,
                                                     const std::function<void(const QByteArray&)>& onOutput,
                                                     RemoteFileProviderError::Kind fallback) const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return *bad;
  for (const QString& line : lines)
    if (RemoteOutcome bad = checkCommandPath(line)) return *bad;
  ToolRun run;
  run.program = kSftp;
  run.arguments = sftpArguments(true);
  // The batch goes through standard input: no file to write, none left behind.
  run.standardInput = lines.join(u'\n').toUtf8() + '\n';
  run.extraEnvironment = askpassEnvironment();
  run.onStandardOutput = onOutput;
  // A listing, a command: each request is answered at once, a big folder's listing read as it comes.
  run.stallLimit = stallLimit();
  RemoteResult<ToolResult> result = runSshTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (done.stalled) return stalledRunError();
  if (done.exitStatus == 0) return done.standardOutput;
  QString said = done.standardError.trimmed().isEmpty() ? done.standardOutput : done.standardError;
  if (said.trimmed().isEmpty()) said = QStringLiteral("sftp ended with exit status %1.").arg(done.exitStatus);
  return sshError(said, fallback);
}

std::optional<QHash<QString, RemoteListing>> SFTPFileProvider::listTree(const QString& root) const {
  if (checkHostAndUser(connection_) || checkCommandPath(root)) return std::nullopt;
  // A server whose forced command runs no shell ends find's run well and prints nothing, which
  // would read as an empty tree: only where a shell answered at connect().
  if (shell_.load() != ShellAnswer::yes) return std::nullopt;
  const QString folder = root.startsWith(u'-') ? QStringLiteral("./") + root : root;
  // Per entry: type, size, time and mode; then the path below the root and a link's target, each
  // ended by a NUL, so that no name can be read as another field. No owner: the walk's callers
  // compare names, sizes and times, and naming the owner made the server look each one up in its
  // account database, an open and read of /etc/passwd an entry (about half of a walk's time).
  const QString command = QStringLiteral("find ") + shellQuoted(folder) +
                          QStringLiteral(" -mindepth 1 -printf '%y %s %T@ %M\\0%P\\0%l\\0'");
  ToolRun run;
  run.program = kSsh;
  run.arguments = sshOptions() << QStringLiteral("-T") << QStringLiteral("-p") << QString::number(connection_.port)
                               << QStringLiteral("--") << userAtHost() << command;
  run.extraEnvironment = askpassEnvironment();
  // Read while find still walks the server's tree, which it prints as it goes.
  FindTreeReader reader(root);
  run.onStandardOutput = [&reader](const QByteArray& piece) { reader.feed(piece); };
  run.stallLimit = stallLimit();
  RemoteResult<ToolResult> result = runSshTool(run);
  if (std::holds_alternative<RemoteFileProviderError>(result) || std::get<ToolResult>(result).exitStatus != 0)
    return std::nullopt;
  return reader.finish();
}

RemoteResult<QString> SFTPFileProvider::runSSHCommand(const QString& command, bool worksSilently) const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return *bad;
  ToolRun run;
  run.program = kSsh;
  run.arguments = sshOptions() << QStringLiteral("-T") << QStringLiteral("-p") << QString::number(connection_.port)
                               << QStringLiteral("--") << userAtHost() << command;
  run.extraEnvironment = askpassEnvironment();
  // On a shared login ssh itself only waits: what the command prints is all there is to see.
  if (!worksSilently) run.stallLimit = stallLimit();
  RemoteResult<ToolResult> result = runSshTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (done.stalled) return stalledRunError();
  if (done.exitStatus == 0) return done.standardOutput;
  return sshError(done.standardError.trimmed().isEmpty() ? done.standardOutput : done.standardError,
                  RemoteFileProviderError::Kind::commandFailed);
}

RemoteResult<QString> SFTPFileProvider::runShellCommand(const QString& command, const QString& what,
                                                        bool worksSilently) const {
  if (shell_.load() == ShellAnswer::no) return RemoteFileProviderError::commandFailed(sftpOnlyMessage(what));
  RemoteResult<QString> result =
      runSSHCommand(QStringLiteral("{ ") + command + QStringLiteral("\n} && echo ") + kShellDoneMarker, worksSilently);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) {
    // "This service allows sftp connections only.": an account that may use SFTP and nothing else.
    if (error->detail().contains(QLatin1String("sftp connections only"), Qt::CaseInsensitive)) {
      shell_ = ShellAnswer::no;
      return RemoteFileProviderError::commandFailed(sftpOnlyMessage(what));
    }
    return *error;
  }
  QString output = std::get<QString>(result);
  const qsizetype marker = output.lastIndexOf(kShellDoneMarker);
  // A server whose forced command ignores ours ends well and prints nothing: nothing was done.
  if (marker < 0) {
    shell_ = ShellAnswer::no;
    return RemoteFileProviderError::commandFailed(sftpOnlyMessage(what));
  }
  shell_ = ShellAnswer::yes;
  output.truncate(marker);
  return output;
}

RemoteOutcome SFTPFileProvider::runBatchCommand(const QStringList& lines) const {
  RemoteResult<QString> result = runSftpBatch(lines, {}, RemoteFileProviderError::Kind::commandFailed);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  return std::nullopt;
}

bool SFTPFileProvider::offers(RemoteOperation operation) const {
  switch (operation) {
    case RemoteOperation::setPermissions:
    case RemoteOperation::createSymlink:
      return true;
    case RemoteOperation::copy:
    case RemoteOperation::search:
      return shell_.load() == ShellAnswer::yes;
  }
  return false;
}

RemoteOutcome SFTPFileProvider::trustHostKey() const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return bad;
  const KnownHostsFile file(knownHostsPath_);
  const QString name = KnownHostsFile::hostName(connection_.host, connection_.port);
  // Twice at most: a changed key the user forgets is followed by the question of a first connection.
  for (int round = 0; round < 2; ++round) {
    QString error;
    const QList<SshHostKey> known = file.keysFor(name);
    const auto matches = [&known](const QList<SshHostKey>& keys) {
      return std::any_of(keys.begin(), keys.end(), [&known](const SshHostKey& key) { return known.contains(key); });
    };
    const qint64 timeout = sshTimeoutSeconds(connection_.connectTimeoutSeconds);
    // Each kind of key asked for is a key exchange of its own: a server on record is asked only for
    // the kinds recorded. Should none of them match, every kind is asked for, as for a server not
    // yet on record, so that the question shows what the server presents now.
    QList<SshHostKey> presented;
    const QStringList recorded = KnownHostsFile::scanKindsOf(known);
    if (!recorded.isEmpty()) {
      bool reached = false;
      presented = KnownHostsFile::scan(connection_.host, connection_.port, timeout, recorded, &error, &reached);
      if (matches(presented)) return std::nullopt;
      // A server that did not answer is not asked again: ssh's own attempt says why it fails.
      if (!reached) return std::nullopt;
    }
    if (recorded != KnownHostsFile::kScanKinds)
      presented = KnownHostsFile::scan(connection_.host, connection_.port, timeout, KnownHostsFile::kScanKinds, &error);
    // A server that shows no key cannot be asked about; ssh's own attempt says why it fails (it
    // refuses an unknown key itself).
    if (presented.isEmpty()) return std::nullopt;
    if (matches(presented)) return std::nullopt;
    ServerTrustQuestion question;
    question.connectionId = connection_.id;
    question.host = connection_.host;
    question.port = connection_.port;
    question.fingerprint = presented.first().fingerprint();
    question.keyType = presented.first().kindLabel();
    if (!known.isEmpty()) {
      question.kind = ServerTrustQuestion::Kind::changedHostKey;
      // The old key of the kind the server now shows, else the first remembered.
      question.previousFingerprint = known.first().fingerprint();
      for (const SshHostKey& key : known)
        if (key.type == presented.first().type) question.previousFingerprint = key.fingerprint();
    }
    const ServerTrustAnswer answer = ServerTrust::ask(question);
    if (answer == ServerTrustAnswer::forgetOldKey) {
      if (!file.forget(name, &error)) return RemoteFileProviderError::connectionFailed(error);
      continue;
    }
    if (answer != ServerTrustAnswer::trust)
      return RemoteFileProviderError::connectionFailed(ServerTrust::refusal(question));
    if (!file.add(name, presented.first(), &error)) return RemoteFileProviderError::connectionFailed(error);
    return std::nullopt;
  }
  return std::nullopt;
}

RemoteOutcome SFTPFileProvider::connect(const std::optional<QString>& password) {
  hostKeyRefused_ = false;
  {
    std::lock_guard lock(hostKeyQuestionMutex_);
    hostKeyRefusal_.clear();
  }
  if (RemoteOutcome untrusted = trustHostKey()) return untrusted;
  if (password && !password->isEmpty()) {
    if (RemoteOutcome failed = startAskpassServer(*password)) return failed;
  }
  startSharedLogin();
  RemoteResult<QList<RemoteEntry>> listing =
      listDirectory(connection_.remotePath.isEmpty() ? QStringLiteral(".") : connection_.remotePath);
  if (auto* error = std::get_if<RemoteFileProviderError>(&listing)) {
    stopSharedLogin();
    stopAskpassServer();
    return *error;
  }
  // Where the login lands: sftp's working folder at the start of a session is the account's home
  // (or its jail's top). A connection without a path of its own opens there, and "~" names it.
  QString login;
  const RemoteResult<QString> pwd = runSftpBatch({QStringLiteral("pwd")});
  static const QRegularExpression workingFolder(QStringLiteral("Remote working directory: (/[^\n]*)"));
  if (const auto* said = std::get_if<QString>(&pwd))
    if (const QRegularExpressionMatch match = workingFolder.match(*said); match.hasMatch())
      login = match.captured(1).trimmed();
  {
    std::lock_guard lock(mutex_);
    loginFolder_ = login.isEmpty() ? QStringLiteral("/") : login;
  }
  // Whether a shell answers decides what is offered: a copy on the server and a search need one.
  shell_ = ShellAnswer::unknown;
  runShellCommand(QStringLiteral("true"), QString());
  connected_ = true;
  removeLeftoverPieces();
  return std::nullopt;
}

QString SFTPFileProvider::loginFolder() const {
  std::lock_guard lock(mutex_);
  return loginFolder_.isEmpty() ? QStringLiteral("/") : loginFolder_;
}

QString SFTPFileProvider::startFolder() const {
  return connection_.remotePath.isEmpty() ? loginFolder() : connection_.remotePath;
}

void SFTPFileProvider::disconnect() {
  connected_ = false;
  stopSharedLogin();
  stopAskpassServer();
}

RemoteResult<QList<RemoteEntry>> SFTPFileProvider::listDirectory(const QString& path) {
  return wholeListing(readListing(path));
}

RemoteResult<RemoteListing> SFTPFileProvider::listDirectoryForWalk(const QString& path) {
  return wholeListingForWalk(readListing(path));
}

RemoteResult<RemoteListing> SFTPFileProvider::listDirectoryWithNotice(const QString& path) {
  RemoteResult<RemoteListing> listed = readListing(path);
  if (auto* listing = std::get_if<RemoteListing>(&listed)) followLinks(path, listing->entries);
  return listed;
}

void SFTPFileProvider::followLinks(const QString& folder, QList<RemoteEntry>& entries) const {
  QList<qsizetype> links;
  for (qsizetype i = 0; i < entries.size(); ++i)
    if (entries[i].isSymlink && !checkCommandPath(entries[i].remotePath)) links << i;
  if (links.isEmpty()) return;
  // sftp's long listing shows a link itself (its own size, no target), and sftp has no command
  // that says where one leads. Entering a link works exactly when it leads to a folder, and the
  // working folder printed after it then differs from the listed folder's own; sftp prints nothing
  // on its output when it cannot enter one, so the listed folder is entered again before each.
  const QString enterFolder = QStringLiteral("cd ") + batchQuoted(folder);
  QStringList lines = {enterFolder, QStringLiteral("pwd")};
  for (const qsizetype i : links)
    lines << enterFolder << QStringLiteral("-cd ") + batchQuoted(entries[i].remotePath) << QStringLiteral("pwd");
  const RemoteResult<QString> entered = runSftpBatch(lines);
  const auto* said = std::get_if<QString>(&entered);
  if (!said) return;
  static const QLatin1String workingFolder("Remote working directory: ");
  QStringList folders;
  for (const QString& line : said->split(u'\n'))
    if (line.startsWith(workingFolder)) folders << line.mid(workingFolder.size());
  if (folders.size() != links.size() + 1) return;
  // The others lead to a file, nowhere, or to the listed folder itself: each is listed on its own,
  // in one more run. sftp lists a link to a file as that file, one that leads nowhere as the link
  // itself, and one to a folder as that folder's entries, "." among them.
  QList<qsizetype> others;
  QStringList listings;
  for (qsizetype k = 0; k < links.size(); ++k) {
    RemoteEntry& link = entries[links[k]];
    if (folders[k + 1] != folders[0]) {
      link.isDirectory = true;
      link.size.reset();
    } else {
      others << links[k];
      listings << QStringLiteral("-ls -la ") + batchQuoted(link.remotePath);
    }
  }
  if (others.isEmpty()) return;
  QByteArray output;
  if (std::holds_alternative<RemoteFileProviderError>(
          runSftpBatch(listings, [&output](const QByteArray& piece) { output += piece; })))
    return;
  // The output's last line feed ends its last line; no empty line follows it.
  if (output.endsWith('\n')) output.chop(1);
  qsizetype next = 0;
  std::optional<LsListingReader> reader;
  const auto settle = [&] {
    if (!reader) return;
    RemoteEntry& link = entries[others[next - 1]];
    const bool folderItself = reader->listedFolderItself();
    const QList<RemoteEntry> shown = reader->finish();
    reader.reset();
    if (folderItself) {
      link.isDirectory = true;
      link.size.reset();
    } else if (shown.size() == 1 && shown[0].name == link.name && !shown[0].isDirectory) {
      if (shown[0].isSymlink)
        link.isBrokenLink = true;
      else
        link.size = shown[0].size;
    }
  };
  // sftp echoes each command before its output: the echoes divide the output.
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith("sftp> ")) {
      settle();
      if (next == others.size()) break;
      reader.emplace(listingReader(folder));
      ++next;
    } else if (reader) {
      reader->feed(line + '\n');
    }
  }
  settle();
}

RemoteResult<RemoteListing> SFTPFileProvider::readListing(const QString& path) const {
  LsListingReader reader = listingReader(path);
  RemoteResult<QString> output = runSftpBatch({QStringLiteral("ls -la ") + batchQuoted(path)},
                                              [&reader](const QByteArray& piece) { reader.feed(piece); });
  if (auto* error = std::get_if<RemoteFileProviderError>(&output)) return *error;
  return reader.finishListing();
}

RemoteResult<QList<QList<RemoteEntry>>> SFTPFileProvider::listFolders(const QStringList& paths) const {
  QStringList lines;
  for (const QString& path : paths) lines << QStringLiteral("ls -la ") + batchQuoted(path);
  RemoteResult<QString> output = runSftpBatch(lines);
  if (auto* error = std::get_if<RemoteFileProviderError>(&output)) return *error;
  // sftp echoes each command ("sftp> ls -la ...") before its output: the echoes divide the output.
  QList<QList<RemoteEntry>> listings;
  std::optional<LsListingReader> reader;
  QString text = std::get<QString>(output);
  // The output's last line feed ends its last line; no empty line follows it.
  if (text.endsWith(u'\n')) text.chop(1);
  for (const QString& line : text.split(u'\n')) {
    if (line.startsWith(QLatin1String("sftp> "))) {
      if (reader) listings << reader->finish();
      if (listings.size() >= paths.size()) break;
      reader.emplace(listingReader(paths[listings.size()]));
    } else if (reader) {
      reader->feed(line.toUtf8() + '\n');
    }
  }
  if (reader && listings.size() < paths.size()) listings << reader->finish();
  if (listings.size() != paths.size())
    return RemoteFileProviderError::commandFailed(QStringLiteral("The server's listings could not be read."));
  return listings;
}

std::optional<RemoteEntry> SFTPFileProvider::entryOf(const QString& path, RemoteOutcome* failure) const {
  const QString name = lastPathComponent(path);
  RemoteResult<QList<QList<RemoteEntry>>> parent =
      listFolders({remoteParentPath(path).isEmpty() ? QStringLiteral(".") : remoteParentPath(path)});
  if (auto* error = std::get_if<RemoteFileProviderError>(&parent)) {
    *failure = *error;
    return std::nullopt;
  }
  for (const RemoteEntry& entry : std::get<QList<QList<RemoteEntry>>>(parent).value(0))
    if (entry.name == name) return entry;
  return std::nullopt;
}

RemoteOutcome SFTPFileProvider::runSftpTransfer(const QStringList& lines,
                                                const std::function<std::optional<qint64>(qint64)>& moved, bool sending,
                                                const std::atomic<bool>* cancel,
                                                const std::function<void(const QByteArray&)>& onOutput,
                                                const std::function<std::optional<QByteArray>()>& restOfInput,
                                                QString* toolSaid) const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return bad;
  for (const QString& line : lines)
    if (RemoteOutcome bad = checkCommandPath(line)) return bad;
  ToolRun run;
  run.program = kSftp;
  run.arguments = sftpArguments(true);
  run.standardInput = lines.join(u'\n').toUtf8() + '\n';
  run.onStandardOutput = onOutput;
  run.restOfInput = restOfInput;
  run.extraEnvironment = askpassEnvironment();
  // sftp waits for as long as the server keeps the connection, and a server whose SFTP service
  // hangs (a stuck disk, a process that no longer answers) still answers ssh's keep-alives: a
  // transfer on which no byte moves for the stall limit is ended here, as curl ends an FTP one.
  const qint64 stallMs = stallLimitMs_.load();
  run.stallLimit = std::chrono::milliseconds(stallMs);
  run.workDone = moved;
  run.cancel = cancel;
  RemoteResult<ToolResult> result = runSshTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (done.stalled) {
    const QString seconds = QString::number(qRound(double(stallMs) / 1000.0));
    return RemoteFileProviderError::transferFailed(
        sending ? QStringLiteral("The server stopped taking data: nothing was sent for %1 seconds, so the upload was "
                                 "stopped.")
                      .arg(seconds)
                : QStringLiteral("The server stopped sending data: nothing arrived for %1 seconds, so the download "
                                 "was stopped.")
                      .arg(seconds));
  }
  if (done.cancelled) return RemoteFileProviderError::transferFailed(QStringLiteral("Cancelled."));
  // sftp dies of a signal when the connection under it goes away: it writes on to the ssh that
  // carried it, which has ended (a server stopped or killed mid-transfer).
  if (done.exitStatus < 0) return RemoteFileProviderError::transferFailed(kSftpLostConnection);
  if (done.exitStatus != 0) {
    if (toolSaid) *toolSaid = done.standardError.trimmed();
    const QString said = withoutListingComplaints(done.standardError);
    if (said.isEmpty())
      return RemoteFileProviderError::transferFailed(
          QStringLiteral("The server ended the transfer without giving a reason (sftp exit status %1).")
              .arg(done.exitStatus));
    return sshError(said, RemoteFileProviderError::Kind::transferFailed);
  }
  return std::nullopt;
}

std::optional<RemoteEntry> SFTPFileProvider::statFile(const QString& path, RemoteOutcome* failure) const {
  RemoteResult<QList<QList<RemoteEntry>>> listed = listFolders({path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
    if (failure) *failure = *error;
    return std::nullopt;
  }
  return fileOf(std::get<QList<QList<RemoteEntry>>>(listed).value(0));
}

std::optional<RemoteEntry> SFTPFileProvider::fileOf(const QList<RemoteEntry>& listed) {
  // A folder lists what it holds: only a listing of one entry that is no folder is the file itself.
  if (listed.size() != 1 || listed[0].isDirectory) return std::nullopt;
  return listed[0];
}

std::optional<RemoteEntry> SFTPFileProvider::fileListed(const QString& path, const QByteArray& printed) {
  LsListingReader reader = listingReader(path);
  reader.feed(printed);
  return fileOf(reader.finish());
}

QList<QByteArray> SFTPFileProvider::commandOutputs(const QByteArray& output) {
  QList<QByteArray> parts;
  qsizetype at = 0;
  while (at < output.size()) {
    qsizetype end = output.indexOf('\n', at);
    end = end < 0 ? output.size() : end + 1;
    const QByteArrayView line = QByteArrayView(output).sliced(at, end - at);
    if (line.startsWith("sftp> "))
      parts.append(QByteArray());
    else if (!parts.isEmpty())
      parts.last().append(line);
    at = end;
  }
  return parts;
}

// Files go through sftp's get and put, not scp: scp in its SFTP mode stores uploads cut short on
// some servers (one that answers writes out of order) and still ends well, and reports a download
// from some servers as failed with no reason.
RemoteOutcome SFTPFileProvider::download(const QString& remotePath, const QString& localPath, const Progress& progress,
                                         const std::atomic<bool>* cancel) {
  if (RemoteOutcome bad = checkCommandPath(remotePath)) return bad;
  if (RemoteOutcome missing = PartialDownload::checkFolder(localPath)) return missing;
  PartialDownload partial(localPath);
  // -p keeps the server file's modification time (a sync compares by it). The mode bits it also
  // copies give way to what any new file of the user gets (a private 0600 file there is the user's
  // own copy here, readable as their other files are), keeping only the execute bits, so that a
  // script still runs; never a set-id bit.
  QStringList lines = {QStringLiteral("get -p ") + batchQuoted(remotePath) + u' ' + batchQuoted(partial.path())};
  // The size, for the fraction done, from a listing in the same run (a run of its own cost a
  // process and a channel); a missing file fails there, before the transfer, as a listing fails.
  if (progress) lines.prepend(QStringLiteral("ls -la ") + batchQuoted(remotePath));
  QByteArray printed;
  bool sized = false;
  std::optional<qint64> total;
  double last = -1;
  auto moved = [&](qint64) -> std::optional<qint64> {
    if (progress && !sized) {
      // The transfer's echo follows the listing's lines.
      if (const QList<QByteArray> parts = commandOutputs(printed); parts.size() >= 2) {
        sized = true;
        if (const std::optional<RemoteEntry> file = fileListed(remotePath, parts[0])) total = file->size;
      }
    }
    const qint64 arrived = QFileInfo(partial.path()).size();
    if (progress && total && *total > 0) {
      const double fraction = std::min(1.0, double(arrived) / double(*total));
      if (fraction > last) progress(last = fraction);
    }
    return arrived;
  };
  QString said;
  if (RemoteOutcome failed = runSftpTransfer(
          lines, moved, false, cancel, [&printed](const QByteArray& piece) { printed += piece; }, {}, &said)) {
    if (progress && commandOutputs(printed).size() < 2 && !said.isEmpty())
      return sshError(said, RemoteFileProviderError::Kind::pathNotFound);
    return failed;
  }
  struct stat fetched {};
  const QByteArray native = QFile::encodeName(partial.path());
  if (::stat(native.constData(), &fetched) == 0)
    ::chmod(native.constData(), userFileMode() | (fetched.st_mode & 0111 & ~userUmask()));
  if (RemoteOutcome failed = partial.finish()) return failed;
  if (progress) progress(1.0);
  return std::nullopt;
}

RemoteOutcome SFTPFileProvider::upload(const QString& localPath, const QString& remotePath, const Progress& progress,
                                       const std::atomic<bool>* cancel) {
  if (RemoteOutcome bad = checkCommandPath(remotePath)) return bad;
  const QString absolute = QFileInfo(localPath).absoluteFilePath();
  const qint64 total = QFileInfo(absolute).size();
  double last = -1;
  auto moved = [&](qint64 pid) {
    const std::optional<qint64> offset = fileOffsetInProcess(pid, absolute);
    if (offset && progress && total > 0) {
      const double fraction = std::min(1.0, double(*offset) / double(total));
      if (fraction > last) progress(last = fraction);
    }
    return offset;
  };
  // The file being replaced keeps its name and contents until the new one is on the server whole:
  // the upload goes to a hidden name beside it, which takes the name only then. The mode of the
  // file it replaces goes over to it, so that an edited script keeps its execute bits.
  const QString hidden =
      remoteChildPath(remoteParentPath(remotePath), PartialDownload::partialName(lastPathComponent(remotePath)));
  if (RemoteOutcome bad = checkCommandPath(hidden)) return bad;
  RemotePartialsLedger::Registration piece = RemotePartialsLedger::shared().record(connection_, hidden);
  auto failWith = [&](const RemoteFileProviderError& error) {
    // "-": a piece never made is no failure. One the server could not be asked to remove (the
    // connection is lost) stays on record, for a later connection to remove.
    if (runBatchCommand({QStringLiteral("-rm ") + batchQuoted(hidden)})) piece.keepOnRecord();
    return error;
  };
  // One sftp run (each run costs a process and a channel): the file replaced is listed (for its
  // mode; "-": a new name is no failure), the piece sent and listed, and a marker echoed after it.
  // Only then are the run's last commands written: the piece takes the name when the server
  // holds every byte (some servers end a put well with part of it), else the run ends there and
  // the piece is removed.
  // -p: the server sets the local file's modification time as part of the upload, by the protocol
  // itself, so every file of a folder keeps its time, also on accounts that may use SFTP and
  // nothing else. The mode it also sets is what a new file gets anyway; a replaced file's mode is
  // put back with the rename.
  const QString marker = QStringLiteral("# korvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QStringList lines = {QStringLiteral("-ls -la ") + batchQuoted(remotePath),
                             QStringLiteral("put -p ") + batchQuoted(absolute) + u' ' + batchQuoted(hidden),
                             QStringLiteral("ls -la ") + batchQuoted(hidden), marker};
  const QByteArray markerEcho = "sftp> " + marker.toUtf8() + '\n';
  QByteArray printed;
  bool listed = false;
  std::optional<RemoteEntry> replaced;
  std::optional<RemoteEntry> stored;
  qint64 sent = 0;
  const auto restOfInput = [&]() -> std::optional<QByteArray> {
    if (!printed.contains(markerEcho)) return std::nullopt;
    listed = true;
    const QList<QByteArray> parts = commandOutputs(printed);
    replaced = fileListed(remotePath, parts.value(0));
    stored = fileListed(hidden, parts.value(2));
    sent = QFileInfo(absolute).size();
    if (!stored || !stored->size || *stored->size != sent) return QByteArray();
    QStringList replace;
    if (replaced && replaced->permissions)
      if (const std::optional<QString> mode = octalMode(*replaced->permissions))
        replace << QStringLiteral("-chmod ") + *mode + u' ' + batchQuoted(hidden);
    replace << QStringLiteral("rename ") + batchQuoted(hidden) + u' ' + batchQuoted(remotePath);
    return replace.join(u'\n').toUtf8() + '\n';
  };
  QString said;
  const RemoteOutcome failed = runSftpTransfer(
      lines, moved, true, cancel, [&printed](const QByteArray& output) { printed += output; }, restOfInput, &said);
  if (!listed) {
    if (!failed) return failWith(RemoteFileProviderError::transferFailed(uploadCutShortMessage(remotePath)));
    // The put went well and the piece's listing failed: told as a listing's failure.
    if (commandOutputs(printed).size() >= 3 && !said.isEmpty())
      return failWith(sshError(said, RemoteFileProviderError::Kind::pathNotFound));
    return failWith(failed->detail().startsWith(kSftpLostConnection)
                        ? RemoteFileProviderError::transferFailed(uploadCutShortMessage(remotePath) +
                                                                  failed->detail().mid(kSftpLostConnection.size()))
                        : *failed);
  }
  if (!stored || !stored->size || *stored->size != sent)
    return failWith(RemoteFileProviderError::transferFailed(
        uploadIncompleteMessage(remotePath, sent, stored ? stored->size : std::nullopt)));
  if (failed) {
    // The rename was refused, in sftp's words.
    const QString words = withoutListingComplaints(said);
    const RemoteFileProviderError refused =
        words.isEmpty() ? *failed : sshError(words, RemoteFileProviderError::Kind::commandFailed);
    if (!replaced) return failWith(refused);
    if (RemoteOutcome stepped = replaceStepByStep(hidden, remotePath)) return failWith(*stepped);
  }
  // A server that refused the time (sftp only warns) is tried once more through a shell, which
  // says so when it cannot either.
  if (timeKept(absolute, *stored))
    timeNotice_.record(std::nullopt);
  else
    keepModificationTime(absolute, remotePath);
  if (progress) progress(1.0);
  // The connection works: what an upload cut short by a lost one left here goes now.
  removeLeftoverPieces();
  return std::nullopt;
}

RemoteOutcome SFTPFileProvider::replaceStepByStep(const QString& hidden, const QString& remotePath) {
  // The protocol's own rename refuses a name that is taken; OpenSSH's sftp replaces in one step only
  // where the server offers its rename extension, and some servers do not. There the old file steps
  // aside under a name of its own, the new one takes the name, and only then is the old one deleted;
  // should the new one not take the name, the old one goes back. The name aside is no piece of ours
  // (it holds the user's file): a clean-up never removes it.
  const QString aside = remoteChildPath(
      remoteParentPath(remotePath), QStringLiteral(".korvale_replaced_") + QUuid::createUuid().toString(QUuid::Id128));
  if (RemoteOutcome failed =
          runBatchCommand({QStringLiteral("rename ") + batchQuoted(remotePath) + u' ' + batchQuoted(aside)}))
    return failed;
  if (RemoteOutcome failed =
          runBatchCommand({QStringLiteral("rename ") + batchQuoted(hidden) + u' ' + batchQuoted(remotePath)})) {
    runBatchCommand({QStringLiteral("rename ") + batchQuoted(aside) + u' ' + batchQuoted(remotePath)});
    return failed;
  }
  runBatchCommand({QStringLiteral("rm ") + batchQuoted(aside)});
  return std::nullopt;
}

void SFTPFileProvider::removeLeftoverPieces() {
  const QStringList pieces = RemotePartialsLedger::shared().leftovers(connection_);
  if (pieces.isEmpty()) return;
  // "-": a piece already gone is no failure, and the others are still removed.
  QStringList lines;
  for (const QString& piece : pieces) lines << QStringLiteral("-rm ") + batchQuoted(piece);
  if (runBatchCommand(lines)) return;
  for (const QString& piece : pieces) RemotePartialsLedger::shared().forget(connection_, piece);
}

bool SFTPFileProvider::timeKept(const QString& localPath, const RemoteEntry& stored) {
  struct stat st {};
  if (!stored.dateModified || ::stat(QFile::encodeName(localPath).constData(), &st) != 0) return false;
  // The listing may tell minutes only: the local time must fall within what it says.
  const qint64 from = stored.dateModified->toSecsSinceEpoch();
  return st.st_mtim.tv_sec >= from && st.st_mtim.tv_sec < from + std::max<qint64>(stored.dateModifiedResolution, 1);
}

void SFTPFileProvider::keepModificationTime(const QString& localPath, const QString& remotePath) {
  // Where put -p could not set it. POSIX touch with a UTC stamp, through env so that any login
  // shell reads it.
  const std::optional<QString> stamp = ModificationTimeNotice::stampOf(localPath, QStringLiteral("yyyyMMddhhmm.ss"));
  if (!stamp) return;
  const RemoteResult<QString> outcome = runShellCommand(
      QStringLiteral("env TZ=UTC0 touch -c -m -t ") + *stamp + QStringLiteral(" -- ") + shellQuoted(remotePath),
      QStringLiteral("keeping a file's modification time"));
  const auto* error = std::get_if<RemoteFileProviderError>(&outcome);
  timeNotice_.record(error ? std::optional<QString>(error->detail()) : std::nullopt);
}

// The changes go through sftp's own commands, which every SFTP server takes (an account that may
// use SFTP and nothing else included); sftp stops at the first command the server refuses.
RemoteOutcome SFTPFileProvider::remove(const QString& path) {
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  // A file or a link goes at once, the link itself and never what it points to.
  const RemoteOutcome removed = runBatchCommand({QStringLiteral("rm ") + batchQuoted(path)});
  if (!removed) return std::nullopt;
  // A folder is emptied first, but only a real folder: a link the server would not delete is
  // reported as refused, since listing through it would empty the folder it points to.
  RemoteOutcome failure;
  const std::optional<RemoteEntry> entry = entryOf(path, &failure);
  if (failure) return failure;
  if (!entry)
    return RemoteFileProviderError::pathNotFound(
        QStringLiteral("\u201c%1\u201d does not exist on the server.").arg(lastPathComponent(path)));
  if (!entry->isDirectory || entry->isSymlink) return removed;
  // Folder by folder, a level at a time (one sftp run per level); then one run deletes it all,
  // the files and links first, then the folders, the deepest first.
  QStringList deletions;
  QStringList folders = {path};
  QStringList level = {path};
  for (int depth = 0; !level.isEmpty(); ++depth) {
    if (depth > 64)
      return RemoteFileProviderError::commandFailed(QStringLiteral("The folder tree is too deep to delete."));
    RemoteResult<QList<QList<RemoteEntry>>> listings = listFolders(level);
    if (auto* error = std::get_if<RemoteFileProviderError>(&listings)) return *error;
    QStringList next;
    for (const QList<RemoteEntry>& listing : std::get<QList<QList<RemoteEntry>>>(listings)) {
      for (const RemoteEntry& child : listing) {
        if (child.isDirectory && !child.isSymlink)
          next << child.remotePath;
        else
          deletions << QStringLiteral("rm ") + batchQuoted(child.remotePath);
      }
    }
    folders << next;
    level = next;
  }
  for (auto it = folders.crbegin(); it != folders.crend(); ++it)
    deletions << QStringLiteral("rmdir ") + batchQuoted(*it);
  return runBatchCommand(deletions);
}

RemoteOutcome SFTPFileProvider::removeEmptyFolder(const QString& path) {
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  // rmdir alone: the server refuses it for a folder that holds something.
  return runBatchCommand({QStringLiteral("rmdir ") + batchQuoted(path)});
}

RemoteOutcome SFTPFileProvider::createDirectory(const QString& path) {
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  const RemoteOutcome made = runBatchCommand({QStringLiteral("mkdir ") + batchQuoted(path)});
  if (!made) return std::nullopt;
  return folderRefused(path, *made);
}

RemoteOutcome SFTPFileProvider::folderRefused(const QString& path, const RemoteFileProviderError& said) const {
  // The server's word for a name that is taken is often only "Failure".
  RemoteOutcome failure;
  if (entryOf(path, &failure))
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("\u201c%1\u201d already exists on the server.").arg(lastPathComponent(path)));
  return said;
}

QList<RemoteOutcome> SFTPFileProvider::createDirectories(const QStringList& paths) {
  QList<RemoteOutcome> outcomes;
  outcomes.reserve(paths.size());
  while (outcomes.size() < paths.size()) {
    const qsizetype first = outcomes.size();
    if (RemoteOutcome bad = checkCommandPath(paths[first])) {
      outcomes << bad;
      continue;
    }
    QStringList lines;
    for (qsizetype i = first; i < paths.size() && !checkCommandPath(paths[i]); ++i)
      lines << QStringLiteral("mkdir ") + batchQuoted(paths[i]);
    QByteArray echoes;
    const RemoteResult<QString> run = runSftpBatch(
        lines, [&echoes](const QByteArray& piece) { echoes += piece; }, RemoteFileProviderError::Kind::commandFailed);
    const auto* failed = std::get_if<RemoteFileProviderError>(&run);
    if (!failed) {
      for (qsizetype k = 0; k < lines.size(); ++k) outcomes << std::nullopt;
      continue;
    }
    // sftp echoes each command as it reads it and ends at the first one that fails: the folders
    // before the last echo were made. A run that never reached its first command (no login)
    // fails that one, and the next run tries the rest, as runs of their own would.
    const qsizetype echoed = (echoes.startsWith("sftp> ") ? 1 : 0) + echoes.count("\nsftp> ");
    const qsizetype made = std::clamp<qsizetype>(echoed - 1, 0, lines.size() - 1);
    for (qsizetype k = 0; k < made; ++k) outcomes << std::nullopt;
    outcomes << folderRefused(paths[first + made], *failed);
  }
  return outcomes;
}

RemoteOutcome SFTPFileProvider::rename(const QString& path, const QString& newName) {
  if (newName.contains(u'/') || newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String(".."))
    return RemoteFileProviderError::commandFailed(QStringLiteral("\"%1\" is not a valid name.").arg(newName));
  const QString newPath = remoteChildPath(remoteParentPath(path), newName);
  // sftp's rename replaces a file of that name without a word: a rename never takes the place of
  // another entry.
  RemoteOutcome failure;
  if (entryOf(newPath, &failure))
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("\u201c%1\u201d already exists on the server.").arg(newName));
  if (failure) return failure;
  return move(path, newPath);
}

RemoteOutcome SFTPFileProvider::move(const QString& sourcePath, const QString& destinationPath) {
  if (RemoteOutcome bad = checkCommandPath(sourcePath + destinationPath)) return bad;
  return runBatchCommand({QStringLiteral("rename ") + batchQuoted(sourcePath) + u' ' + batchQuoted(destinationPath)});
}

RemoteOutcome SFTPFileProvider::copy(const QString& sourcePath, const QString& destinationPath) {
  if (RemoteOutcome bad = checkCommandPath(sourcePath + destinationPath)) return bad;
  RemoteResult<QString> copied =
      runShellCommand(QStringLiteral("cp -r -- ") + shellQuoted(sourcePath) + u' ' + shellQuoted(destinationPath),
                      QStringLiteral("a copy on the server"), true);
  if (auto* error = std::get_if<RemoteFileProviderError>(&copied)) return *error;
  return std::nullopt;
}

RemoteOutcome SFTPFileProvider::setPermissions(const QString& path, const QString& octalMode) {
  if (!QRegularExpression(QStringLiteral("^[0-7]{3,4}$")).match(octalMode).hasMatch())
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("Invalid permission format '%1': expected 3\u20134 octal digits (e.g. 644, 755, 0755).")
            .arg(octalMode));
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  return runBatchCommand({QStringLiteral("chmod ") + octalMode + u' ' + batchQuoted(path)});
}

RemoteOutcome SFTPFileProvider::createSymlink(const QString& targetPath, const QString& linkPath) {
  if (RemoteOutcome bad = checkCommandPath(targetPath + linkPath)) return bad;
  return runBatchCommand({QStringLiteral("ln -s ") + batchQuoted(targetPath) + u' ' + batchQuoted(linkPath)});
}

RemoteResult<QList<RemoteEntry>> SFTPFileProvider::search(const QString& folderPath, const QString& query) {
  if (RemoteOutcome bad = checkCommandPath(folderPath)) return *bad;
  QString pattern = query;
  pattern.remove(u'\n').remove(u'\r');
  pattern.replace(u'\\', QStringLiteral("\\\\"))
      .replace(u'?', QStringLiteral("\\?"))
      .replace(u'[', QStringLiteral("\\["))
      .replace(u']', QStringLiteral("\\]"));
  // A folder named like an option would be read as one by find.
  const QString folder = folderPath.startsWith(u'-') ? QStringLiteral("./") + folderPath : folderPath;
  const QString findCommand = QStringLiteral("find ") + shellQuoted(folder) + QStringLiteral(" -maxdepth 8 -iname ") +
                              shellQuoted(u'*' + pattern + u'*');
  // GNU find prints each match's type (a link as what it leads to), size and time with it: the
  // results show them as a listing does. Another find names the matches alone, each tested for a
  // folder by the shell.
  const QString command = QStringLiteral("if find / -maxdepth 0 -printf '' >/dev/null 2>&1; then ") + findCommand +
                          QStringLiteral(" -printf '+%Y %s %T@ %p\\n' 2>/dev/null | head -300; else ") + findCommand +
                          QStringLiteral(
                              " 2>/dev/null | while IFS= read -r f; do     [ -d \"$f\" ] && echo \"D $f\" || echo \"F "
                              "$f\";   done | head -300; fi");
  RemoteResult<QString> output = runShellCommand(command, QStringLiteral("a search"), true);
  if (auto* error = std::get_if<RemoteFileProviderError>(&output)) return *error;
  QList<RemoteEntry> entries;
  for (const QString& line : std::get<QString>(output).split(u'\n')) {
    if (line.size() <= 2) continue;
    RemoteEntry entry;
    QString path = line.mid(2);
    entry.isDirectory = line.startsWith(u'D');
    if (line.startsWith(u'+')) {
      // "+d 4096 1700000000.1234567890 /path/name": the path is the rest, blanks and all.
      const QStringList facts = line.mid(1).section(u' ', 0, 2).split(u' ');
      path = line.section(u' ', 3);
      if (facts.size() != 3 || path.isEmpty()) continue;
      entry.isDirectory = facts[0] == QLatin1String("d");
      bool read = false;
      if (const qint64 size = facts[1].toLongLong(&read); read && !entry.isDirectory) entry.size = size;
      if (const double seconds = facts[2].toDouble(&read); read)
        entry.dateModified = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), QTimeZone::utc());
    }
    const QString name = path.section(u'/', -1);
    if (!safeLocalName(name)) continue;
    entry.name = name;
    entry.remotePath = path;
    entries.append(entry);
  }
  return entries;
}

}  // namespace korvale
