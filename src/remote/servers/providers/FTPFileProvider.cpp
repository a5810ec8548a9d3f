#include "remote/servers/providers/FTPFileProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/TempFolder.h"
#include "remote/RemoteArgumentCheck.h"
#include "remote/ServerTrust.h"
#include "remote/TlsCertificateProbe.h"
#include "remote/servers/providers/CurlProgressReader.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/ModificationTimeNotice.h"
#include "remote/servers/providers/PartialDownload.h"
#include "remote/servers/providers/RemotePartialsLedger.h"
#include "remote/servers/providers/ToolProcess.h"

namespace korvale {

namespace {

qint64 ftpTimeoutSeconds(double seconds) {
  if (std::isnan(seconds)) return 15;
  if (seconds < 1) return 1;
  if (seconds > 3600) return 3600;
  return static_cast<qint64>(seconds);
}

// Inside double quotes of a curl config line only backslash and quote need escaping; line breaks
// are written as escapes so that a password cannot end the line and add an option.
QByteArray quotedConfigValue(const QString& text) {
  QByteArray out = "\"";
  for (const char c : text.toUtf8()) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  out += '"';
  return out;
}

QString ftpPathWithoutTrailingSlash(const QString& path) {
  QString out = path;
  while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
  return out;
}

QString ftpLastComponent(const QString& path) {
  return path.section(u'/', -1);
}

// curl -v writes its conversation with the server to standard error: "> " what it sent (the
// password among it), "< " what the server answered, "* " and "{ " "} " notes of its own. The
// messages kept for the user are the rest; the server's answers are read for what curl leaves out.
bool isCurlTraceLine(QStringView line) {
  return line.startsWith(u"> ") || line.startsWith(u"< ") || line.startsWith(u"* ") || line.startsWith(u"{ ") ||
         line.startsWith(u"} ");
}

QString withoutCurlTrace(const QString& standardError) {
  QStringList kept;
  for (const QString& line : standardError.split(u'\n'))
    if (!isCurlTraceLine(line)) kept << line;
  return kept.join(u'\n');
}

// A row or the heading of curl's progress meter ("  % Total    % Received ...", " 45 1024M ..."):
// no message.
bool isCurlMeterLine(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.front().isDigit() || trimmed.startsWith(u'%') ||
         trimmed.contains(QLatin1String("Dload"));
}

// What curl said last in words: its "curl: (N) ..." line, else the last line that is no meter row
// nor part of its -v conversation.
QString lastCurlLine(const QString& text) {
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (line.startsWith(QLatin1String("curl:"))) return line;
  }
  for (auto it = lines.crbegin(); it != lines.crend(); ++it)
    if (!isCurlMeterLine(*it) && !isCurlTraceLine(*it)) return it->trimmed();
  return {};
}

QStringList serverReplies(const QString& standardError) {
  QStringList replies;
  for (const QString& line : standardError.split(u'\n'))
    if (line.startsWith(u"< ")) replies << line.mid(2).trimmed();
  return replies;
}

// The server's last refusal (a 4xx or 5xx answer) in curl's -v conversation; empty when none.
QString lastRefusal(const QString& standardError) {
  QString refusal;
  for (const QString& reply : serverReplies(standardError))
    if (reply.startsWith(u'4') || reply.startsWith(u'5')) refusal = reply;
  return refusal;
}

// A 550 answers a name that is not there, and much else besides (SIZE in ASCII mode, a command this
// login may not use): it means "not there" only when it says so.
bool saysNothingIsThere(const QString& reply) {
  static const QRegularExpression words(
      QStringLiteral("no such file|not found|does ?n[o']t exist|cannot find|can't find|not retrievable|could not get "
                     "file size|can't check for file existence"),
      QRegularExpression::CaseInsensitiveOption);
  return words.match(reply).hasMatch();
}

// A refusal that says it is one: this login may not do it, whether or not the name is there.
bool saysItIsRefused(const QString& reply) {
  static const QRegularExpression words(
      QStringLiteral("denied|not allowed|not permitted|refused|forbidden|privilege|permission"),
      QRegularExpression::CaseInsensitiveOption);
  return words.match(reply).hasMatch();
}

// A name that a listing the server cut short does not show: it may be there all the same.
RemoteFileProviderError notInThePartListed(const QString& name, const RemoteListing& listing) {
  return RemoteFileProviderError::commandFailed(
      QStringLiteral("\u201c%1\u201d is not in the part of its folder the server listed: whether it is there "
                     "cannot be told, so nothing was changed. %2")
          .arg(name, listing.notice));
}

// The server's answer to the quote command that starts with `command` (sent after the transfer).
QString replyTo(const QString& standardError, const QString& command) {
  const QStringList lines = standardError.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(QStringLiteral("> ") + command)) continue;
    for (qsizetype j = i + 1; j < lines.size(); ++j)
      if (lines[j].startsWith(u"< ")) return lines[j].mid(2).trimmed();
  }
  return {};
}

// A server that takes logins over TLS only says so in words of its own, answering the user name
// or the greeting; curl makes of it a refused login or a time-out.
QString serverRequiresTls(const QString& standardError) {
  static const QRegularExpression words(
      QStringLiteral("\\b(SSL|TLS)\\b.*\\brequired\\b|\\brequire[sd]?\\b.*\\b(SSL|TLS)\\b|cleartext sessions|"
                     "\\bAUTH TLS\\b|encryption (is )?required|secure connection (is )?required|\\bmust use "
                     "(encryption|SSL|TLS)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  for (const QString& reply : serverReplies(standardError))
    if ((reply.startsWith(u'4') || reply.startsWith(u'5')) && words.match(reply).hasMatch()) return reply;
  return {};
}

// "Output truncated to 10000 matches": a server that stops listing after so many entries says so
// in its final answer, and nowhere in the listing itself.
QString serverCutTheListingShort(const QString& standardError) {
  for (const QString& reply : serverReplies(standardError))
    if (reply.startsWith(u'2') && reply.contains(QLatin1String("truncated"), Qt::CaseInsensitive))
      return reply.mid(4).trimmed();
  return {};
}

// 451 "Failure writing", 452 and 552 "insufficient storage": the server could not store what it
// was sent, whatever curl then makes of the connection the server closes. Empty when none came.
QString storageRefusal(const QString& standardError) {
  for (const QString& reply : serverReplies(standardError))
    if (reply.startsWith(QLatin1String("452")) || reply.startsWith(QLatin1String("552")) ||
        (reply.startsWith(QLatin1String("451")) && reply.contains(QLatin1String("writ"), Qt::CaseInsensitive)))
      return reply;
  return {};
}

// curl asks every server where the login landed (PWD) before anything else: 257 and the folder in
// double quotes, a quote inside it doubled. Empty when no answer names an absolute folder.
QString workingFolderReply(const QString& standardError) {
  for (const QString& reply : serverReplies(standardError)) {
    if (!reply.startsWith(QLatin1String("257 "))) continue;
    const qsizetype open = reply.indexOf(u'"');
    if (open < 0) return {};
    QString folder;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
      if (reply[i] != u'"') {
        folder += reply[i];
      } else if (i + 1 < reply.size() && reply[i + 1] == u'"') {
        folder += u'"';
        ++i;
      } else {
        return folder.startsWith(u'/') ? folder : QString();
      }
    }
    return {};
  }
  return {};
}

const QString kCertificateNotVerified = QStringLiteral("The server's certificate could not be verified.");

// A named pipe in the private temporary folder that curl reads as the file of an empty upload: it
// cannot finish that upload, nor send the commands that follow it, before Korvale opens the gate
// (its own end closed, the pipe ends empty) or ends the run. Korvale holds the pipe open for reading
// and writing, so that neither curl's open nor anything of Korvale's ever waits on the other.
class FtpUploadGate {
 public:
  FtpUploadGate() {
    const std::optional<QString> path = TempFolder::uniquePath(QStringLiteral("korvale_ftp_gate_"));
    if (!path) return;
    const QByteArray name = QFile::encodeName(*path);
    if (::mkfifo(name.constData(), 0600) != 0) return;
    path_ = *path;
    fd_ = ::open(name.constData(), O_RDWR | O_CLOEXEC);
  }
  ~FtpUploadGate() {
    open();
    if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
  }
  FtpUploadGate(const FtpUploadGate&) = delete;
  FtpUploadGate& operator=(const FtpUploadGate&) = delete;

  // Made, and holding curl back: without a gate an upload renames in a session of its own.
  bool isClosed() const { return fd_ >= 0; }
  const QString& path() const { return path_; }
  void open() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  QString path_;
  int fd_ = -1;
};

// curl's ways of saying that the server or the network went away in the middle.
bool curlLostTheConnection(int exitStatus) {
  return exitStatus == 18 || exitStatus == 52 || exitStatus == 55 || exitStatus == 56;
}

}  // namespace

RemoteFileProviderError curlError(int exitStatus, const QString& standardError, const RemoteConnection& connection,
                                  RemoteFileProviderError::Kind fallback) {
  using Kind = RemoteFileProviderError::Kind;
  if (const QString tls = serverRequiresTls(standardError);
      !tls.isEmpty() && connection.protocol == NetworkProtocol::ftp)
    return RemoteFileProviderError(
        Kind::connectionFailed,
        QStringLiteral("The server requires FTPS (FTP over TLS): choose FTPS as this connection's protocol. (%1)")
            .arg(tls));
  const QString said = lastCurlLine(withoutCurlTrace(standardError));
  auto with = [&](Kind kind, const QString& message) {
    return RemoteFileProviderError(kind, said.isEmpty() ? message : message + QStringLiteral(" (") + said + u')');
  };
  // What the server answered when it refused (in runs with curl's -v): its own words, where curl
  // has a number and a guess.
  const QString refusal = lastRefusal(standardError);
  auto refused = [&](Kind kind, const QString& message) {
    return RemoteFileProviderError(kind, message + QStringLiteral(" (") + refusal + u')');
  };
  if (exitStatus < 0)
    return RemoteFileProviderError(fallback, QStringLiteral("The transfer stopped before it ended: the curl program "
                                                            "that carried it was ended."));
  if (const QString reply = storageRefusal(standardError); !reply.isEmpty())
    return RemoteFileProviderError(
        Kind::transferFailed,
        QStringLiteral("The server could not store the file: its disk may be full. (%1)").arg(reply));
  // The two kinds of FTPS meet each other's server in ways of their own: implicit TLS gets a plain
  // greeting where a handshake was due ("wrong version number"); explicit TLS waits for a greeting
  // that an implicit server, waiting for a handshake itself, never sends.
  const bool ftps = connection.protocol == NetworkProtocol::ftps;
  if (ftps && !connection.usesExplicitTLS() && exitStatus == 35 &&
      standardError.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive))
    return with(Kind::connectionFailed,
                QStringLiteral("The server did not answer with TLS at once, as implicit FTPS does: it may speak "
                               "explicit FTPS (AUTH TLS). Choose TLS \u201cExplicit\u201d for this connection and "
                               "connect again."));
  if (ftps && connection.usesExplicitTLS() && exitStatus == 28 &&
      standardError.contains(QLatin1String("0 bytes received"), Qt::CaseInsensitive))
    return with(Kind::serverUnreachable,
                QStringLiteral("The server did not answer in time. If it speaks implicit FTPS (TLS from the "
                               "start), choose TLS \u201cImplicit\u201d for this connection and connect again."));
  switch (exitStatus) {
    case 6:
      return with(Kind::serverUnreachable,
                  QStringLiteral("The server \"%1\" could not be found.").arg(connection.host));
    case 7:
      return with(
          Kind::serverUnreachable,
          QStringLiteral("The server %1 refused the connection on port %2.").arg(connection.host).arg(connection.port));
    case 28:
      return with(Kind::serverUnreachable, QStringLiteral("The server did not answer in time."));
    case 67:
      return with(Kind::authFailed, QStringLiteral("The server refused the user name or password."));
    case 35:
    case 64:
      return with(Kind::connectionFailed, QStringLiteral("A secure (TLS) connection could not be made."));
    case 60:
      return with(Kind::connectionFailed, kCertificateNotVerified);
    case 90:
      return with(Kind::connectionFailed,
                  QStringLiteral("The server's certificate is no longer the one trusted for this connection."));
    case 9:
    case 78:
      // curl takes every refusal of a folder or file for one that is not there.
      if (saysItIsRefused(refusal) && !saysNothingIsThere(refusal))
        return refused(Kind::permissionDenied, QStringLiteral("The server refused to open the file or folder."));
      return with(Kind::pathNotFound, QStringLiteral("The file or folder does not exist on the server."));
    case 13:
      // EPSV and PASV refused: the server opens no connection for a listing's or a file's data.
      if (!refusal.isEmpty())
        return refused(Kind::connectionFailed,
                       QStringLiteral("The server refused to open a connection for the data (passive mode)."));
      return with(Kind::connectionFailed,
                  QStringLiteral("The server did not open a connection for the data (passive mode)."));
    case 23:
      return with(Kind::transferFailed, QStringLiteral("The local file could not be written (is the disk full?)."));
    case 26:
      return with(Kind::transferFailed, QStringLiteral("The local file could not be read."));
    case 18:
      return with(Kind::transferFailed,
                  QStringLiteral("The connection to the server was lost during the transfer; the file arrived "
                                 "incomplete and was not kept."));
    case 52:
    case 55:
    case 56:
      // The server went away in the middle: a listing cut short is an error too, never a shorter list.
      return with(fallback == Kind::transferFailed ? Kind::transferFailed : Kind::connectionFailed,
                  QStringLiteral("The connection to the server was lost before the server finished."));
    case 25:
      return with(Kind::transferFailed, QStringLiteral("The server refused to take the file."));
    case 19:
      return with(Kind::transferFailed, QStringLiteral("The server refused to send the file."));
    default:
      if (!refusal.isEmpty()) return refused(fallback, QStringLiteral("The server refused the request."));
      return with(fallback,
                  fallback == Kind::transferFailed
                      ? QStringLiteral("The transfer failed (curl ended with status %1).").arg(exitStatus)
                      : QStringLiteral("The server refused the request (curl ended with status %1).").arg(exitStatus));
  }
}

FTPFileProvider::FTPFileProvider(const RemoteConnection& connection)
    : connection_(connection), timeNotice_(connection.host), trustedFingerprint_(connection.trustedCertificateSHA256) {}

QStringList FTPFileProvider::baseArguments(bool forTransfer) const {
  // -q first: a user's ~/.curlrc must not change what runs. The login comes through -K on stdin.
  QStringList args = {QStringLiteral("-q")};
  if (!forTransfer) args << QStringLiteral("--silent");
  args << QStringLiteral("--show-error") << QStringLiteral("-K") << QStringLiteral("-");
  return args << sessionOptions(forTransfer);
}

QStringList FTPFileProvider::sessionOptions(bool forTransfer) const {
  QStringList args;
  // --ssl-reqd fails when the server offers no TLS; --ftp-ssl would go on in clear text.
  if (connection_.protocol == NetworkProtocol::ftps && connection_.usesExplicitTLS())
    args << QStringLiteral("--ssl-reqd");
  // A certificate the system does not trust but the user did: its key, and no other, is accepted
  // (curl checks the pinned key whether or not it verifies the chain).
  if (const QString pin = pinnedKey(); !pin.isEmpty())
    args << QStringLiteral("--insecure") << QStringLiteral("--pinnedpubkey") << QStringLiteral("sha256//") + pin;
  if (connection_.passiveMode) args << QStringLiteral("--ftp-pasv");
  const qint64 t = ftpTimeoutSeconds(connection_.connectTimeoutSeconds);
  args << QStringLiteral("--connect-timeout") << QString::number(t);
  // A whole-run limit would cut off every long download; transfers end only when they stall.
  if (forTransfer)
    args << QStringLiteral("--speed-limit") << QStringLiteral("1") << QStringLiteral("--speed-time")
         << QString::number(std::max<qint64>(120, 6 * t));
  else
    args << QStringLiteral("--max-time") << QString::number(std::max<qint64>(120, 6 * t));
  if (connection_.bandwidthLimitKBps > 0)
    args << QStringLiteral("--limit-rate") << QString::number(connection_.bandwidthLimitKBps) + u'k';
  // A file is named by its whole path in RETR and STOR, never after changing into its folder: some
  // servers change a name that comes alone (a leading blank becomes "_").
  if (forTransfer) args << QStringLiteral("--ftp-method") << QStringLiteral("nocwd");
  return args;
}

QByteArray FTPFileProvider::credentialsConfig() const {
  QString user;
  if (connection_.authMethod == RemoteAuthMethod::anonymous) {
    user = QStringLiteral("anonymous:") + anonymousPassword;
  } else if (!connection_.username.isEmpty()) {
    std::lock_guard lock(mutex_);
    user = connection_.username + u':' + password_.value_or(QString());
  }
  if (user.isEmpty()) return "\n";
  return "user = " + quotedConfigValue(user) + '\n';
}

QString FTPFileProvider::curlURL(const QString& path) const {
  // Explicit TLS is the scheme ftp with --ssl-reqd, implicit TLS the scheme ftps; each leaves out
  // only its own port.
  QString scheme = QStringLiteral("ftp");
  qint64 omittedPort = 21;
  if (connection_.protocol == NetworkProtocol::ftps && !connection_.usesExplicitTLS()) {
    scheme = QStringLiteral("ftps");
    omittedPort = 990;
  }
  QString hostPart = connection_.host;
  if (hostPart.contains(u':')) hostPart = u'[' + hostPart + u']';
  if (connection_.port != omittedPort) hostPart += u':' + QString::number(connection_.port);
  // URL paths are relative to the login folder, quote commands are not. "%2F" makes the URL path
  // absolute, so one path names one place in both.
  QString relative = path;
  while (relative.startsWith(u'/')) relative.remove(0, 1);
  const QByteArray encoded = QUrl::toPercentEncoding(relative, "/!$&'()*+,=:@~");
  return scheme + QStringLiteral("://") + hostPart + QStringLiteral("/%2F") + QString::fromLatin1(encoded);
}

RemoteResult<RemoteListing> FTPFileProvider::fetchListing(const QString& path, QString* loginFolder,
                                                          bool explainRefusal) const {
  if (!listsHidden_.load()) return fetchListing(path, loginFolder, explainRefusal, false, nullptr);
  ListingAnswer answer = ListingAnswer::noLines;
  RemoteResult<RemoteListing> listed = fetchListing(path, loginFolder, explainRefusal, true, &answer);
  if (answer == ListingAnswer::someLines) hiddenListingProven_ = true;
  // A server that takes "-a" for a name refuses it ("550 -a: No such file"), or lists it as a name
  // that matches nothing: a folder that seems empty, which a sync would take for one whose files
  // are gone. Until a listing with it has brought some lines, such a listing is asked again
  // without it; a plain one that goes through where the other was refused, or that brings lines
  // where the other brought none, decides for this listing and every later one.
  const bool listedNothing = answer == ListingAnswer::noLines && std::holds_alternative<RemoteListing>(listed);
  const bool refused = answer == ListingAnswer::optionRefused;
  if (hiddenListingProven_.load() || !(listedNothing || refused)) return listed;
  ListingAnswer plainAnswer = ListingAnswer::noLines;
  RemoteResult<RemoteListing> plain = fetchListing(path, loginFolder, explainRefusal, false, &plainAnswer);
  if (std::holds_alternative<RemoteListing>(plain) && (refused || plainAnswer == ListingAnswer::someLines)) {
    listsHidden_ = false;
    return plain;
  }
  return refused ? plain : listed;
}

RemoteResult<RemoteListing> FTPFileProvider::fetchListing(const QString& path, QString* loginFolder,
                                                          bool explainRefusal, bool withHidden,
                                                          ListingAnswer* answer) const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return *bad;
  const bool ofLogin = loginFolder && path.isEmpty();
  QString folder = path.isEmpty() ? QStringLiteral("/") : path;
  LsListingReader reader(ofLogin ? QString() : folder);
  if (!folder.endsWith(u'/')) folder += u'/';
  QString url = curlURL(folder);
  // A URL path that is not made absolute (no "%2F") is taken from where the login lands.
  if (ofLogin) url.chop(QStringLiteral("%2F").size());
  ToolRun run;
  run.program = curlPath;
  // -v: the server's answers tell a listing it cut short, and a login it refuses without TLS. curl
  // writes its standard error unbuffered, its conversation a few bytes a write (each of which would
  // wake the reading of the listing); through a stream of its own it comes in one piece at the end.
  // One CWD with the folder's whole path rather than one for each folder on the way (curl's
  // default): a round trip to the server for each level saved, what a deep folder's listing mostly
  // waits for on a distant server. Korvale names folders by their whole path in its own commands
  // (CWD, DELE, SIZE) already, so this asks nothing more of a server.
  run.arguments = baseArguments(false) << QStringLiteral("--ftp-method") << QStringLiteral("singlecwd")
                                       << QStringLiteral("-v") << QStringLiteral("--stderr")
                                       << QStringLiteral("/dev/stderr") << url;
  // A plain LIST leaves out the names that begin with a dot on most servers (.htaccess, .env):
  // "LIST -a" shows them, as ls -a does, and links stay links (MLSD shows some servers' links as
  // what they lead to, and leaves out those that lead nowhere).
  if (withHidden) run.arguments << QStringLiteral("-X") << QStringLiteral("LIST -a");
  run.standardInput = credentialsConfig();
  bool broughtSome = false;
  run.onStandardOutput = [&reader, &broughtSome](const QByteArray& piece) {
    broughtSome = broughtSome || !piece.isEmpty();
    reader.feed(piece);
  };
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (answer) {
    const bool optionRefused =
        withHidden && done.exitStatus != 0 && replyTo(done.standardError, QStringLiteral("LIST -a")).startsWith(u'5');
    *answer = optionRefused ? ListingAnswer::optionRefused
                            : (broughtSome ? ListingAnswer::someLines : ListingAnswer::noLines);
  }
  if (loginFolder) *loginFolder = workingFolderReply(done.standardError);
  // 9: the server would not change into the folder. Most say the same for a folder that is not
  // there and for one this login may not open: its parent's listing tells which.
  if (done.exitStatus == 9 && explainRefusal && !path.isEmpty() &&
      ftpPathWithoutTrailingSlash(path) != QLatin1String("/")) {
    const QString name = ftpLastComponent(ftpPathWithoutTrailingSlash(path));
    const QString said = lastCurlLine(withoutCurlTrace(done.standardError));
    RemoteOutcome failure;
    if (const std::optional<RemoteEntry> entry = entryOf(path, &failure))
      return RemoteFileProviderError::permissionDenied(
          entry->isDirectory || entry->isSymlink
              ? QStringLiteral("The server does not let this login open the folder \u201c%1\u201d. (%2)")
                    .arg(name, said)
              : QStringLiteral("\u201c%1\u201d is a file, not a folder. (%2)").arg(name, said));
    if (!failure)
      return RemoteFileProviderError::pathNotFound(
          QStringLiteral("The folder \u201c%1\u201d does not exist on the server. (%2)").arg(name, said));
  }
  if (done.exitStatus != 0)
    return curlError(done.exitStatus, done.standardError, connection_, RemoteFileProviderError::Kind::connectionFailed);
  return reader.finishListing(serverCutTheListingShort(done.standardError));
}

RemoteOutcome FTPFileProvider::connect(const std::optional<QString>& password) {
  {
    std::lock_guard lock(mutex_);
    password_ = password;
  }
  if (connection_.protocol == NetworkProtocol::ftp)
    Log::write(QStringLiteral("[Korvale] SECURITY WARNING: Connecting to %1 via unencrypted FTP. Credentials and file "
                              "data will be transmitted in plaintext. Use FTPS or SFTP for secure transfers.")
                   .arg(connection_.host));
  // Without a path of its own the connection is proved by listing where the login lands; every
  // run tells that folder, which "~" stands for.
  const QString start = connection_.remotePath;
  QString login;
  if (connection_.protocol == NetworkProtocol::ftps) {
    if (RemoteOutcome untrusted = keepTrustedCertificate()) return untrusted;
  }
  RemoteResult<RemoteListing> listing = fetchListing(start, &login);
  auto* error = std::get_if<RemoteFileProviderError>(&listing);
  // The system does not trust the certificate: the user is shown it at once and may trust it for
  // this connection. curl refused it in the handshake, before the login was sent.
  if (error && connection_.protocol == NetworkProtocol::ftps && pinnedKey().isEmpty() &&
      error->detail().startsWith(kCertificateNotVerified)) {
    if (RemoteOutcome untrusted = askAboutCertificate()) return untrusted;
    listing = fetchListing(start, &login);
    error = std::get_if<RemoteFileProviderError>(&listing);
  }
  if (error) return *error;
  {
    std::lock_guard lock(mutex_);
    loginFolder_ = login;
  }
  connected_ = true;
  removeLeftoverPieces();
  return std::nullopt;
}

void FTPFileProvider::removeLeftoverPieces() {
  const QStringList pieces = RemotePartialsLedger::shared().leftovers(connection_);
  if (pieces.isEmpty()) return;
  // "*": a piece already gone is no failure, and the others are still removed.
  QStringList commands;
  for (const QString& piece : pieces) commands << QStringLiteral("*DELE ") + piece;
  RemoteResult<Run> run = runQuote(commands);
  if (auto* done = std::get_if<Run>(&run); !done || done->exitStatus != 0) return;
  for (const QString& piece : pieces) RemotePartialsLedger::shared().forget(connection_, piece);
}

std::optional<TlsCertificateInfo> FTPFileProvider::presentedCertificate(QString* error) const {
  const int timeoutMs = int(ftpTimeoutSeconds(connection_.connectTimeoutSeconds) * 1000);
  return TlsCertificateProbe::fetch(
      connection_.host, connection_.port,
      connection_.usesExplicitTLS() ? TlsCertificateProbe::Start::ftpAuthTLS : TlsCertificateProbe::Start::implicitTLS,
      timeoutMs, error);
}

QString FTPFileProvider::pinnedKey() const {
  std::lock_guard lock(mutex_);
  return pinnedKey_;
}

RemoteOutcome FTPFileProvider::keepTrustedCertificate() {
  QString trusted;
  {
    std::lock_guard lock(mutex_);
    trusted = trustedFingerprint_;
    pinnedKey_.clear();
  }
  if (trusted.isEmpty()) return std::nullopt;
  QString error;
  const std::optional<TlsCertificateInfo> presented = presentedCertificate(&error);
  // The server that cannot be reached, or a certificate that changed, is left to curl's own
  // verification: it fails with its message, or passes when the system now trusts the server.
  if (presented && presented->fingerprint == trusted) {
    std::lock_guard lock(mutex_);
    pinnedKey_ = presented->publicKeyPin;
  }
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::askAboutCertificate() {
  QString error;
  const std::optional<TlsCertificateInfo> presented = presentedCertificate(&error);
  if (!presented)
    return RemoteFileProviderError::connectionFailed(kCertificateNotVerified + QStringLiteral(" (") + error + u')');
  ServerTrustQuestion question;
  question.connectionId = connection_.id;
  question.host = connection_.host;
  question.port = connection_.port;
  question.fingerprint = presented->fingerprint;
  question.subject = presented->subject;
  question.issuer = presented->issuer;
  question.validFrom = presented->validFrom;
  question.validUntil = presented->validUntil;
  question.reason = presented->distrust;
  {
    std::lock_guard lock(mutex_);
    question.previousFingerprint = trustedFingerprint_;
  }
  question.kind = question.previousFingerprint.isEmpty() ? ServerTrustQuestion::Kind::untrustedCertificate
                                                         : ServerTrustQuestion::Kind::changedCertificate;
  if (ServerTrust::ask(question) != ServerTrustAnswer::trust)
    return RemoteFileProviderError::connectionFailed(ServerTrust::refusal(question));
  {
    std::lock_guard lock(mutex_);
    trustedFingerprint_ = presented->fingerprint;
    pinnedKey_ = presented->publicKeyPin;
  }
  ServerTrust::keepCertificate(connection_.id, presented->fingerprint);
  return std::nullopt;
}

QString FTPFileProvider::loginFolder() const {
  std::lock_guard lock(mutex_);
  return loginFolder_.isEmpty() ? QStringLiteral("/") : loginFolder_;
}

void FTPFileProvider::disconnect() {
  connected_ = false;
  std::lock_guard lock(mutex_);
  password_.reset();
}

RemoteResult<QList<RemoteEntry>> FTPFileProvider::listDirectory(const QString& path) {
  return wholeListing(fetchListing(path));
}

RemoteResult<RemoteListing> FTPFileProvider::listDirectoryForWalk(const QString& path) {
  return wholeListingForWalk(fetchListing(path));
}

RemoteResult<RemoteListing> FTPFileProvider::listDirectoryWithNotice(const QString& path) {
  RemoteResult<RemoteListing> listed = fetchListing(path);
  if (auto* listing = std::get_if<RemoteListing>(&listed)) followLinks(listing->entries);
  return listed;
}

void FTPFileProvider::followLinks(QList<RemoteEntry>& entries) const {
  QList<qsizetype> links;
  // Binary mode first: some servers refuse SIZE in ASCII mode (the size of a file there depends on
  // its line ends), with the 550 they give a name that is not there.
  QStringList commands = {QStringLiteral("TYPE I")};
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (!entries[i].isSymlink || checkCommandPath(entries[i].remotePath)) continue;
    links << i;
    commands << QStringLiteral("CWD ") + entries[i].remotePath << QStringLiteral("SIZE ") + entries[i].remotePath;
  }
  if (links.isEmpty() || checkHostAndUser(connection_)) return;
  // A long listing shows a link itself, with its own size. In one more run each link is tried as a
  // folder (CWD) and as a file (SIZE): the server follows the link for both, and its answers, in
  // the order asked, say what it leads to. "*": an answer that refuses does not end the run.
  ToolRun run;
  run.program = curlPath;
  run.arguments = baseArguments(false) << QStringLiteral("-v");
  for (const QString& command : commands) run.arguments << QStringLiteral("-Q") << u'*' + command;
  run.arguments << QStringLiteral("--head") << curlURL(QStringLiteral("/"));
  run.standardInput = credentialsConfig();
  const RemoteResult<ToolResult> result = runTool(run);
  const auto* done = std::get_if<ToolResult>(&result);
  if (!done || done->exitStatus != 0) return;
  QStringList replies;
  bool asked = false;
  for (QStringView line : QStringView(done->standardError).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (replies.size() == commands.size()) break;
    if (line.startsWith(u"> ")) {
      asked = line.sliced(2) == commands[replies.size()];
    } else if (asked && line.startsWith(u"< ")) {
      replies << line.sliced(2).toString();
      asked = false;
    }
  }
  if (replies.size() != commands.size()) return;
  for (qsizetype k = 0; k < links.size(); ++k) {
    RemoteEntry& link = entries[links[k]];
    const QString& cwd = replies[1 + 2 * k];
    const QString& size = replies[2 + 2 * k];
    if (cwd.startsWith(u'2')) {
      link.isDirectory = true;
      link.size.reset();
    } else if (size.startsWith(QLatin1String("213 "))) {
      bool ok = false;
      const qint64 bytes = size.mid(4).trimmed().toLongLong(&ok);
      if (ok) link.size = bytes;
    } else if (size.startsWith(QLatin1String("550")) && saysNothingIsThere(size)) {
      // Neither a folder to enter nor a file with a size: nothing is there. (A server that has no
      // SIZE at all answers 500 or 502, and one that refuses it for another reason says so: the
      // link stays as listed.)
      link.isBrokenLink = true;
    }
  }
}

bool FTPFileProvider::offers(RemoteOperation operation) const {
  // A copy goes down and up again; FTP has no permissions, links or search of its own.
  return operation == RemoteOperation::copy;
}

RemoteOutcome FTPFileProvider::download(const QString& remotePath, const QString& localPath, const Progress& progress,
                                        const std::atomic<bool>* cancel) {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return bad;
  if (RemoteOutcome missing = PartialDownload::checkFolder(localPath)) return missing;
  PartialDownload partial(localPath);
  ToolRun run;
  run.program = curlPath;
  // --remote-time: the file keeps the server's modification time (a sync compares by it).
  // --stderr: curl writes its standard error unbuffered, its progress meter a byte at a time (some
  // 1,200 writes for a gigabyte, each waking the reader); through a stream of curl's own each update
  // of the meter comes in one write, as curl flushes it. -v: the server's own words when it refuses.
  run.arguments = baseArguments(true) << QStringLiteral("-v") << QStringLiteral("--remote-time")
                                      << QStringLiteral("--stderr") << QStringLiteral("/dev/stderr")
                                      << QStringLiteral("-o") << partial.path() << curlURL(remotePath);
  run.standardInput = credentialsConfig();
  run.cancel = cancel;
  CurlProgressReader reader(progress ? progress : Progress([](double) {}));
  run.onStandardError = [&](const QByteArray& chunk) { reader.feed(chunk); };
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (done.cancelled) return RemoteFileProviderError::transferFailed(QStringLiteral("Cancelled."));
  // curl says only that it could not write; while the partial file still takes its room, the
  // free space of its disk tells whether that disk is full.
  if (done.exitStatus == 23) {
    const QStorageInfo disk(QFileInfo(partial.path()).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < 65536)
      return RemoteFileProviderError::transferFailed(
          QStringLiteral("The file could not be written: the disk is full. (") + lastCurlLine(done.standardError) +
          u')');
  }
  // 78: the server refused to send it. Most servers say the same ("550 Failed to open file") for a
  // file that is not there and for one they may not read; the folder's listing tells which.
  if (done.exitStatus == 78) {
    RemoteOutcome failure;
    if (std::optional<RemoteEntry> entry = entryOf(remotePath, &failure)) {
      const QString name = ftpLastComponent(remotePath);
      // A link is listed whatever it leads to: one that leads nowhere has nothing to send.
      QList<RemoteEntry> link = {*entry};
      if (entry->isSymlink) followLinks(link);
      if (link.first().isBrokenLink)
        return RemoteFileProviderError::pathNotFound(
            QStringLiteral("\u201c%1\u201d is a link to something that does not exist on the server. (%2)")
                .arg(name, lastCurlLine(done.standardError)));
      return RemoteFileProviderError::permissionDenied(
          QStringLiteral("\u201c%1\u201d is on the server, but the server refused to send it: it may not be "
                         "readable. (%2)")
              .arg(name, lastCurlLine(done.standardError)));
    }
  }
  if (done.exitStatus != 0)
    return curlError(done.exitStatus, done.standardError, connection_, RemoteFileProviderError::Kind::transferFailed);
  if (RemoteOutcome failed = partial.finish()) return failed;
  if (progress) progress(1.0);
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::upload(const QString& localPath, const QString& remotePath, const Progress& progress,
                                      const std::atomic<bool>* cancel) {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return bad;
  if (RemoteOutcome bad = checkCommandPath(remotePath)) return bad;
  // The file being replaced keeps its name and contents until the new one is on the server whole:
  // the upload goes to a hidden name beside it, which takes the name only then.
  const QString folder = remoteParentPath(remotePath);
  const QString hidden = remoteChildPath(folder, PartialDownload::partialName(ftpLastComponent(remotePath)));
  // The gate's empty upload (see below) is a piece of ours as well, under a name no file shares.
  const QString gatePiece = remoteChildPath(folder, PartialDownload::partialName(QStringLiteral("korvale-gate")));
  if (RemoteOutcome bad = checkCommandPath(hidden)) return bad;
  if (RemoteOutcome bad = checkCommandPath(gatePiece)) return bad;
  FtpUploadGate gate;
  const bool gated = gate.isClosed();
  RemotePartialsLedger::Registration recorded =
      RemotePartialsLedger::shared().record(connection_, gated ? QStringList{hidden, gatePiece} : QStringList{hidden});
  auto failWith = [&](const RemoteFileProviderError& error) {
    // "*": a piece never made is no failure, and the other is still removed. Pieces the server
    // could not be asked to remove (the connection is lost) stay on record, for a later connection.
    QStringList pieces{QStringLiteral("*DELE ") + hidden};
    if (gated) pieces << QStringLiteral("*DELE ") + gatePiece;
    const RemoteResult<Run> removed = runQuote(pieces);
    if (const auto* run = std::get_if<Run>(&removed); !run || run->exitStatus != 0) recorded.keepOnRecord();
    return error;
  };
  // After the transfer, in the same session ("-" prefix): the local file's time, by the command
  // this server is known to take (the first upload tries both; "*": a refusal is no failure, -v
  // shows the answer), then the size of what the server now holds under the name. A rename keeps
  // the time.
  const std::optional<QString> stamp = ModificationTimeNotice::stampOf(localPath, QStringLiteral("yyyyMMddhhmmss"));
  const TimeCommand timeCommand = timeCommand_.load();
  QStringList timeCommands;
  if (stamp && (timeCommand == TimeCommand::untried || timeCommand == TimeCommand::mfmt))
    timeCommands << timeCommandText(TimeCommand::mfmt, *stamp, hidden);
  if (stamp && (timeCommand == TimeCommand::untried || timeCommand == TimeCommand::mdtm))
    timeCommands << timeCommandText(TimeCommand::mdtm, *stamp, hidden);
  const QString sizeCommand = QStringLiteral("SIZE ") + hidden;
  ToolRun run;
  run.program = curlPath;
  // --fail-early: an upload that failed ends the run; the rename behind it never starts.
  run.arguments = QStringList{QStringLiteral("-q"), QStringLiteral("--show-error"), QStringLiteral("-v"),
                              QStringLiteral("--fail-early")}
                  << sessionOptions(true);
  for (const QString& command : std::as_const(timeCommands))
    run.arguments << QStringLiteral("-Q") << QStringLiteral("-*") + command;
  run.arguments << QStringLiteral("-Q") << QStringLiteral("-*") + sizeCommand << QStringLiteral("-T") << localPath
                << curlURL(hidden) << QStringLiteral("-K") << QStringLiteral("-");
  run.standardInput = credentialsConfig();
  // The rename rides in the same run, on the same connection (no second start of curl, no second
  // login): a second transfer, curl's "next" in the login's config, uploads the gate, which holds
  // curl until the piece's size has been read; its commands then give the piece the target's name
  // and ask the size of what has the name (a server that changes names it is given, a blank at the
  // end becoming "_", renames without a word). A piece of the wrong size ends the run in the gate.
  if (gated) {
    run.standardInput += "next\n" + credentialsConfig();
    run.arguments << sessionOptions(true) << QStringLiteral("-Q") << QStringLiteral("-*DELE ") + gatePiece
                  << QStringLiteral("-Q") << QStringLiteral("-RNFR ") + hidden << QStringLiteral("-Q")
                  << QStringLiteral("-RNTO ") + remotePath << QStringLiteral("-Q")
                  << QStringLiteral("-*SIZE ") + remotePath << QStringLiteral("-T") << gate.path()
                  << curlURL(gatePiece);
  }
  const qint64 sent = QFileInfo(localPath).size();
  std::atomic<bool> stop{false};
  run.cancel = &stop;
  bool released = false;
  std::optional<RemoteFileProviderError> refused;
  QByteArray trace;
  const QByteArray sizeAsked = QByteArrayLiteral("> ") + sizeCommand.toUtf8();
  CurlProgressReader reader(progress ? progress : Progress([](double) {}));
  run.onStandardError = [&](const QByteArray& chunk) {
    // The gate's own meter is no progress of the file.
    if (released || refused) return;
    reader.feed(chunk);
    if (!gated) return;
    trace += chunk;
    // The second transfer starts (its STOR) only after the upload's commands have all been answered.
    const qsizetype asked = trace.indexOf(sizeAsked);
    if (asked < 0 || trace.indexOf("\n> STOR ", asked) < 0) return;
    if (RemoteOutcome wrong = checkStoredSize(sent, remotePath, replyTo(QString::fromUtf8(trace), sizeCommand))) {
      refused = *wrong;
      stop = true;
      return;
    }
    released = true;
    gate.open();
  };
  // Once the gate is open the rest is a rename: a cancel then would leave unsaid whether it happened.
  run.onTick = [&](qint64) {
    if (cancel && cancel->load() && !released) stop = true;
  };
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return failWith(*error);
  const ToolResult& done = std::get<ToolResult>(result);
  if (refused) return failWith(*refused);
  if (done.cancelled) return failWith(RemoteFileProviderError::transferFailed(QStringLiteral("Cancelled.")));
  // Commands after the transfer are sent only when it succeeded: no answer to the size, no upload.
  const QString sizeReply = replyTo(done.standardError, sizeCommand);
  if (sizeReply.isEmpty() || !gated) {
    if (curlLostTheConnection(done.exitStatus) && storageRefusal(done.standardError).isEmpty()) {
      if (RemoteOutcome full = stoppedStoring(remotePath, done.standardError)) return failWith(*full);
      return failWith(RemoteFileProviderError::transferFailed(uploadCutShortMessage(remotePath) + QStringLiteral(" (") +
                                                              lastCurlLine(done.standardError) + u')'));
    }
    if (done.exitStatus != 0)
      return failWith(
          curlError(done.exitStatus, done.standardError, connection_, RemoteFileProviderError::Kind::transferFailed));
  }
  if (RemoteOutcome short_ = checkStoredSize(sent, remotePath, sizeReply)) return failWith(*short_);
  if (!timeCommands.isEmpty()) {
    // The first form the server took is kept for the next uploads; neither: the server keeps
    // upload times, and is not asked again.
    std::optional<TimeCommand> taken;
    QString refusal;
    for (const QString& command : std::as_const(timeCommands)) {
      const QString reply = replyTo(done.standardError, command);
      if (reply.startsWith(u'2')) {
        taken = command.startsWith(QLatin1String("MFMT")) ? TimeCommand::mfmt : TimeCommand::mdtm;
        break;
      }
      refusal = reply;
    }
    if (timeCommand == TimeCommand::untried) timeCommand_ = taken.value_or(TimeCommand::none);
    timeNotice_.record(taken ? std::nullopt : std::optional<QString>(refusal));
  }
  if (released && replyTo(done.standardError, QStringLiteral("RNTO ") + remotePath).startsWith(u'2')) {
    if (RemoteOutcome wrong =
            checkStoredSize(sent, remotePath, replyTo(done.standardError, QStringLiteral("SIZE ") + remotePath)))
      return failWith(*wrong);
  } else {
    if (gated && !replyTo(done.standardError, QStringLiteral("DELE ") + gatePiece).startsWith(u'2'))
      runQuote({QStringLiteral("*DELE ") + gatePiece});
    if (RemoteOutcome failed = replaceWith(hidden, remotePath, sent)) return failWith(*failed);
  }
  if (progress) progress(1.0);
  // The connection works: what an upload cut short by a lost one left here goes now.
  removeLeftoverPieces();
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::stoppedStoring(const QString& remotePath, const QString& standardError) const {
  // A server that cannot write any more (vsftpd on a full disk) answers "451 Failure writing" and
  // drops the data connection; curl, still sending, ends with the reset before it reads that
  // answer, as it does when the network or the server goes away. A small file sent to the same
  // folder tells the two apart: a full disk refuses it too, and says so once curl has sent it all.
  QString error;
  const std::optional<QString> local = TempFolder::uniquePath(QStringLiteral("korvale_ftp_probe_"), {}, &error);
  if (!local) return std::nullopt;
  QFile probe(*local);
  if (!probe.open(QIODevice::WriteOnly) || probe.write(QByteArray(4096, '\0')) != 4096) {
    probe.remove();
    return std::nullopt;
  }
  probe.close();
  const QString piece =
      remoteChildPath(remoteParentPath(remotePath), PartialDownload::partialName(QStringLiteral("korvale-probe")));
  RemotePartialsLedger::Registration recorded = RemotePartialsLedger::shared().record(connection_, piece);
  ToolRun run;
  run.program = curlPath;
  run.arguments = QStringList{QStringLiteral("-q"), QStringLiteral("--silent"), QStringLiteral("--show-error"),
                              QStringLiteral("-v"), QStringLiteral("-K"),       QStringLiteral("-")}
                  << sessionOptions(true) << QStringLiteral("-T") << *local << curlURL(piece);
  run.standardInput = credentialsConfig();
  const RemoteResult<ToolResult> result = runTool(run);
  QFile::remove(*local);
  const RemoteResult<Run> removed = runQuote({QStringLiteral("*DELE ") + piece});
  if (const auto* gone = std::get_if<Run>(&removed); !gone || gone->exitStatus != 0) recorded.keepOnRecord();
  const auto* done = std::get_if<ToolResult>(&result);
  if (!done || done->exitStatus == 0) return std::nullopt;
  const QString refusal = storageRefusal(done->standardError);
  if (refusal.isEmpty()) return std::nullopt;
  return RemoteFileProviderError::transferFailed(
      QStringLiteral("The server could not store \u201c%1\u201d: its disk is full. The file on the server was left "
                     "as it was. (%2; %3)")
          .arg(ftpLastComponent(remotePath), refusal, lastCurlLine(standardError)));
}

RemoteOutcome FTPFileProvider::replaceWith(const QString& hidden, const QString& remotePath, qint64 sent) {
  // Then the size of what has the name now ("*": a server without SIZE is no failure; -v shows its
  // answer). Some servers tell sizes in binary mode only.
  ToolRun run;
  run.program = curlPath;
  run.arguments = baseArguments(false) << QStringLiteral("-v");
  run.arguments << QStringLiteral("-Q") << QStringLiteral("RNFR ") + hidden << QStringLiteral("-Q")
                << QStringLiteral("RNTO ") + remotePath << QStringLiteral("-Q") << QStringLiteral("*TYPE I")
                << QStringLiteral("-Q") << QStringLiteral("*SIZE ") + remotePath << QStringLiteral("--head")
                << curlURL(QStringLiteral("/"));
  run.standardInput = credentialsConfig();
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  if (done.exitStatus == 0)
    return checkStoredSize(sent, remotePath, replyTo(done.standardError, QStringLiteral("SIZE ") + remotePath));
  const RemoteOutcome renamed = RemoteFileProviderError::commandFailed(
      QStringLiteral("RNFR/RNTO failed: ") + lastCurlLine(withoutCurlTrace(done.standardError)));
  // Most servers rename over a file in one step; some refuse a name that is taken. There the old
  // file steps aside under a name of its own, the new one takes the name, and only then is the old
  // one deleted; should the new one not take the name, the old one goes back. The name aside is
  // no piece of ours (it holds the user's file): a clean-up never removes it.
  const QString aside = remoteChildPath(
      remoteParentPath(remotePath), QStringLiteral(".korvale_replaced_") + QUuid::createUuid().toString(QUuid::Id128));
  if (move(remotePath, aside)) return renamed;
  if (RemoteOutcome failed = move(hidden, remotePath)) {
    move(aside, remotePath);
    return failed;
  }
  runQuote({QStringLiteral("DELE ") + aside});
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::checkStoredSize(qint64 sent, const QString& remotePath, const QString& sizeReply) {
  // 550 saying so: nothing has the name, so the server stored the file under another one.
  if (sizeReply.startsWith(QLatin1String("550")) && saysNothingIsThere(sizeReply))
    return RemoteFileProviderError::transferFailed(
        QStringLiteral("The server stored the file under another name than \u201c%1\u201d: what the server holds "
                       "under that name is not the file that was sent (%2).")
            .arg(ftpLastComponent(remotePath), sizeReply));
  // A server without SIZE (500, 502) cannot be asked; the upload stands on curl's word, as it must.
  if (!sizeReply.startsWith(QLatin1String("213"))) return std::nullopt;
  bool read = false;
  const qint64 stored = sizeReply.mid(4).trimmed().toLongLong(&read);
  if (!read || stored == sent) return std::nullopt;
  return RemoteFileProviderError::transferFailed(uploadIncompleteMessage(remotePath, sent, stored));
}

QString FTPFileProvider::timeCommandText(TimeCommand command, const QString& stamp, const QString& path) {
  // Both take the time in UTC; MDTM with a time first is vsftpd's form (its mdtm_write setting).
  return (command == TimeCommand::mdtm ? QStringLiteral("MDTM ") : QStringLiteral("MFMT ")) + stamp + u' ' + path;
}

RemoteResult<FTPFileProvider::Run> FTPFileProvider::runQuote(const QStringList& commands) const {
  if (RemoteOutcome bad = checkHostAndUser(connection_)) return *bad;
  ToolRun run;
  run.program = curlPath;
  run.arguments = baseArguments(false);
  for (const QString& command : commands) {
    if (RemoteOutcome bad = checkCommandPath(command)) return *bad;
    run.arguments << QStringLiteral("-Q") << command;
  }
  // --head: send the commands and transfer nothing afterwards. -v: the server's own answer to a
  // command it refuses, where curl says only "QUOT command failed with 550".
  run.arguments << QStringLiteral("-v") << QStringLiteral("--head") << curlURL(QStringLiteral("/"));
  run.standardInput = credentialsConfig();
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* error = std::get_if<RemoteFileProviderError>(&result)) return *error;
  const ToolResult& done = std::get<ToolResult>(result);
  return Run{done.exitStatus, lastCurlLine(withoutCurlTrace(done.standardError)), lastRefusal(done.standardError)};
}

RemoteFileProviderError FTPFileProvider::Run::refused(const QString& sentence) const {
  const QString said = reply.isEmpty() ? standardError : reply;
  return RemoteFileProviderError::commandFailed(said.isEmpty() ? sentence
                                                               : sentence + QStringLiteral(" (") + said + u')');
}

std::optional<RemoteEntry> FTPFileProvider::entryOf(const QString& path, RemoteOutcome* failure) const {
  // Most servers answer a command on a name that is not there as they answer one they refuse
  // ("550 ... failed"): the folder's listing tells which.
  const QString plain = ftpPathWithoutTrailingSlash(path);
  RemoteResult<RemoteListing> siblings = fetchListing(remoteParentPath(plain), nullptr, false);
  if (auto* error = std::get_if<RemoteFileProviderError>(&siblings)) {
    *failure = *error;
    return std::nullopt;
  }
  const QString name = ftpLastComponent(plain);
  const RemoteListing& listing = std::get<RemoteListing>(siblings);
  for (const RemoteEntry& entry : listing.entries)
    if (entry.name == name) return entry;
  // Beyond where the server cut the listing short, perhaps: not known to be missing.
  if (!listing.complete) *failure = notInThePartListed(name, listing);
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::remove(const QString& path) {
  return removeTree(path, 0);
}

RemoteOutcome FTPFileProvider::removeEmptyFolder(const QString& path) {
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  // RMD alone: every server refuses it for a folder that holds something.
  RemoteResult<Run> rmd = runQuote({QStringLiteral("RMD ") + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&rmd)) return *error;
  if (std::get<Run>(rmd).exitStatus == 0) return std::nullopt;
  return std::get<Run>(rmd).refused(QStringLiteral("The server refused to delete \u201c%1\u201d.")
                                        .arg(ftpLastComponent(ftpPathWithoutTrailingSlash(path))));
}

RemoteOutcome FTPFileProvider::removeTree(const QString& path, int depth) {
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  RemoteResult<Run> dele = runQuote({QStringLiteral("DELE ") + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&dele)) return *error;
  if (std::get<Run>(dele).exitStatus == 0) return std::nullopt;
  RemoteResult<Run> rmd = runQuote({QStringLiteral("RMD ") + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&rmd)) return *error;
  if (std::get<Run>(rmd).exitStatus == 0) return std::nullopt;
  const QString name = ftpLastComponent(ftpPathWithoutTrailingSlash(path));
  const RemoteFileProviderError refused =
      std::get<Run>(rmd).refused(QStringLiteral("The server refused to delete \u201c%1\u201d.").arg(name));
  if (depth > 64) return refused;
  // Perhaps a folder with something in it, to be emptied first; but only a real folder. A link the
  // server would not delete is reported as refused: listing through it would empty the folder it
  // points to. What the folder's own listing shows as a link is deleted as a link below.
  // An entry its folder's listing does not show is not entered either: gone, it is told as not
  // there; beyond where the server cut the listing short, as not known.
  if (depth == 0) {
    RemoteOutcome failure;
    const std::optional<RemoteEntry> entry = entryOf(path, &failure);
    if (failure) return failure;
    if (!entry)
      return RemoteFileProviderError::pathNotFound(
          QStringLiteral("\u201c%1\u201d does not exist on the server.").arg(name));
    if (!entry->isDirectory || entry->isSymlink) return refused;
  }
  RemoteResult<QList<RemoteEntry>> children = listDirectory(path);
  if (std::holds_alternative<RemoteFileProviderError>(children) || std::get<QList<RemoteEntry>>(children).isEmpty())
    return refused;
  for (const RemoteEntry& child : std::get<QList<RemoteEntry>>(children)) {
    RemoteOutcome outcome;
    if (child.isDirectory && !child.isSymlink)
      outcome = removeTree(child.remotePath, depth + 1);
    else if (RemoteResult<Run> gone = runQuote({QStringLiteral("DELE ") + child.remotePath});
             auto* error = std::get_if<RemoteFileProviderError>(&gone))
      outcome = *error;
    else if (std::get<Run>(gone).exitStatus != 0)
      outcome =
          std::get<Run>(gone).refused(QStringLiteral("The server refused to delete \u201c%1\u201d.").arg(child.name));
    if (outcome) return outcome;
  }
  RemoteResult<Run> again = runQuote({QStringLiteral("RMD ") + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&again)) return *error;
  if (std::get<Run>(again).exitStatus != 0)
    return std::get<Run>(again).refused(QStringLiteral("The server refused to delete \u201c%1\u201d.").arg(name));
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::createDirectory(const QString& path) {
  RemoteResult<Run> run = runQuote({QStringLiteral("MKD ") + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&run)) return *error;
  if (std::get<Run>(run).exitStatus == 0) return std::nullopt;
  // The server's word for a name that is taken, and for a folder it may not write, is often the
  // same "550 Create directory operation failed".
  const QString name = ftpLastComponent(ftpPathWithoutTrailingSlash(path));
  RemoteOutcome failure;
  if (entryOf(path, &failure))
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("\u201c%1\u201d already exists on the server.").arg(name));
  if (failure && failure->kind() == RemoteFileProviderError::Kind::pathNotFound)
    return RemoteFileProviderError::pathNotFound(
        QStringLiteral("The folder \u201c%1\u201d cannot be made there: \u201c%2\u201d does not exist on the server.")
            .arg(name, remoteParentPath(ftpPathWithoutTrailingSlash(path))));
  return std::get<Run>(run).refused(QStringLiteral("The server refused to make the folder \u201c%1\u201d.").arg(name));
}

RemoteOutcome FTPFileProvider::move(const QString& sourcePath, const QString& destinationPath) {
  RemoteResult<Run> run = runQuote({QStringLiteral("RNFR ") + sourcePath, QStringLiteral("RNTO ") + destinationPath});
  if (auto* error = std::get_if<RemoteFileProviderError>(&run)) return *error;
  if (std::get<Run>(run).exitStatus != 0)
    return std::get<Run>(run).refused(
        QStringLiteral("The server refused to move \u201c%1\u201d.").arg(ftpLastComponent(sourcePath)));
  return std::nullopt;
}

RemoteOutcome FTPFileProvider::setPermissions(const QString& path, const QString& octalMode) {
  static const QRegularExpression octal(QStringLiteral("^[0-7]{3,4}$"));
  if (!octal.match(octalMode).hasMatch())
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("Invalid permission format '%1': expected 3\u20134 octal digits (e.g. 644, 755, 0755).")
            .arg(octalMode));
  if (RemoteOutcome bad = checkCommandPath(path)) return bad;
  RemoteResult<Run> chmod = runQuote({QStringLiteral("SITE CHMOD ") + octalMode + u' ' + path});
  if (auto* error = std::get_if<RemoteFileProviderError>(&chmod)) return *error;
  if (std::get<Run>(chmod).exitStatus == 0) return std::nullopt;
  return std::get<Run>(chmod).refused(QStringLiteral("The server refused to change the permissions of \u201c%1\u201d.")
                                          .arg(ftpLastComponent(ftpPathWithoutTrailingSlash(path))));
}

RemoteOutcome FTPFileProvider::rename(const QString& path, const QString& newName) {
  if (newName.contains(u'/') || newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String(".."))
    return RemoteFileProviderError::commandFailed(QStringLiteral("\"%1\" is not a valid name.").arg(newName));
  // RNTO replaces a file of that name without a word: a rename never takes the place of another
  // entry. The folder's listing says which names are taken.
  const QString parent = remoteParentPath(path);
  RemoteResult<RemoteListing> siblings = fetchListing(parent);
  if (auto* error = std::get_if<RemoteFileProviderError>(&siblings)) return *error;
  const QString name = ftpLastComponent(ftpPathWithoutTrailingSlash(path));
  const RemoteListing& listing = std::get<RemoteListing>(siblings);
  bool there = false;
  for (const RemoteEntry& entry : listing.entries) {
    if (entry.name == newName)
      return RemoteFileProviderError::commandFailed(
          QStringLiteral("\u201c%1\u201d already exists on the server.").arg(newName));
    there = there || entry.name == name;
  }
  // A name the server left out of a listing it cut short may be taken all the same.
  if (!listing.complete) return notInThePartListed(newName, listing);
  if (!there)
    return RemoteFileProviderError::pathNotFound(
        QStringLiteral("\u201c%1\u201d does not exist on the server.").arg(name));
  return move(path, remoteChildPath(parent, newName));
}

}  // namespace korvale

namespace korvale {

RemoteOutcome FTPFileProvider::copy(const QString& sourcePath, const QString& destinationPath) {
  const QString source = ftpPathWithoutTrailingSlash(sourcePath);
  const QString destination = ftpPathWithoutTrailingSlash(destinationPath);
  if (source == QLatin1String("/") || source.isEmpty())
    return RemoteFileProviderError::commandFailed(QStringLiteral("The server's top folder cannot be copied."));
  if (destination == source || destination.startsWith(source + u'/'))
    return RemoteFileProviderError::commandFailed(
        QStringLiteral("\"%1\" cannot be copied into itself.").arg(ftpLastComponent(source)));
  // The listing of the parent says whether the source is a file or a folder.
  RemoteResult<QList<RemoteEntry>> siblings = listDirectory(remoteParentPath(source));
  if (auto* error = std::get_if<RemoteFileProviderError>(&siblings)) return *error;
  for (const RemoteEntry& entry : std::get<QList<RemoteEntry>>(siblings))
    if (entry.name == ftpLastComponent(source)) return copyEntry(entry, destination, 0);
  return RemoteFileProviderError::pathNotFound(QStringLiteral("\"%1\" does not exist on the server.").arg(source));
}

RemoteOutcome FTPFileProvider::copyEntry(const RemoteEntry& source, const QString& destinationPath, int depth) {
  if (!source.isDirectory || source.isSymlink) {
    // A link is copied as what it points to: FTP cannot make links.
    QString error;
    const std::optional<QString> temporary =
        TempFolder::uniquePath(QStringLiteral("korvale_ftp_copy_"), QString(), &error);
    if (!temporary) return RemoteFileProviderError::transferFailed(error);
    RemoteOutcome outcome = download(source.remotePath, *temporary);
    if (!outcome) outcome = upload(*temporary, destinationPath);
    QFile::remove(*temporary);
    return outcome;
  }
  if (depth > 64) return RemoteFileProviderError::commandFailed(QStringLiteral("The folder tree is too deep to copy."));
  RemoteResult<QList<RemoteEntry>> children = listDirectory(source.remotePath);
  if (auto* error = std::get_if<RemoteFileProviderError>(&children)) return *error;
  if (RemoteOutcome failed = createDirectory(destinationPath)) return failed;
  for (const RemoteEntry& child : std::get<QList<RemoteEntry>>(children))
    if (RemoteOutcome failed = copyEntry(child, remoteChildPath(destinationPath, child.name), depth + 1)) return failed;
  return std::nullopt;
}

}  // namespace korvale
