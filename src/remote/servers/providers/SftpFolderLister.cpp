#include "remote/servers/providers/SftpFolderLister.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "remote/RemoteArgumentCheck.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote/servers/providers/ToolProcess.h"

namespace korvale {

namespace {

// What ssh says on its own (the first connection to a host records its key; a shared login the
// server gives no further channel, after which ssh logs in on its own) is no failure.
bool isSshNotice(const QByteArray& line) {
  return line.startsWith("Warning: Permanently added") || line.startsWith("mux_client_request_session");
}

}  // namespace

SftpFolderLister::SftpFolderLister(const SFTPFileProvider& provider, bool wholeTree)
    : provider_(provider), treeTried_(!wholeTree) {}

SftpFolderLister::~SftpFolderLister() {
  stop();
}

void SftpFolderLister::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->write("bye\n");
    process_->closeWriteChannel();
    if (!process_->waitForFinished(2000)) {
      process_->kill();
      process_->waitForFinished(2000);
    }
  }
  process_.reset();
}

std::optional<RemoteFileProviderError> SftpFolderLister::start() {
  if (RemoteOutcome bad = checkHostAndUser(provider_.connection())) return *bad;
  process_ = std::make_unique<QProcess>();
  process_->setProgram(QStringLiteral("/usr/bin/sftp"));
  // Without -b: sftp then goes on after a command that fails (a folder deleted meanwhile), and the
  // next listing still finds the session open.
  process_->setArguments(provider_.sftpArguments(false));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QMap<QString, QString> extra = provider_.askpassEnvironment();
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) environment.insert(it.key(), it.value());
  process_->setProcessEnvironment(environment);
  process_->start(QIODevice::ReadWrite);
  if (!process_->waitForStarted(-1)) {
    const QString reason = process_->errorString();
    process_.reset();
    return RemoteFileProviderError::commandFailed(reason);
  }
  marker_ = "sftp> # korvale-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '\n';
  return std::nullopt;
}

RemoteFileProviderError SftpFolderLister::lostSession() {
  process_->waitForFinished(5000);
  const QString said = QString::fromUtf8(process_->readAllStandardError()).trimmed();
  process_.reset();
  return provider_.sshError(said.isEmpty() ? QStringLiteral("connection closed") : said,
                            RemoteFileProviderError::Kind::pathNotFound);
}

RemoteResult<RemoteListing> SftpFolderLister::list(const QString& path) {
  if (RemoteOutcome bad = checkCommandPath(path)) return *bad;
  if (!treeTried_) {
    treeTried_ = true;
    tree_ = provider_.listTree(path);
  }
  if (tree_) {
    const QString key = path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
    if (const auto it = tree_->constFind(key); it != tree_->cend()) return *it;
  }
  // The session's idle channel stays open between listings; a listing is one run on the connection.
  const ParallelRunGate::Pass pass = provider_.runGate().enter();
  if (!process_ || process_->state() == QProcess::NotRunning) {
    if (std::optional<RemoteFileProviderError> failed = start()) return *failed;
  }
  const QByteArray marker = marker_;
  process_->write("ls -la " + SFTPFileProvider::batchQuoted(path).toUtf8() + '\n' + marker.mid(6));
  LsListingReader reader = SFTPFileProvider::listingReader(path);
  QByteArray errors;
  // A session the server stops answering is ended after the stall limit, as any run is: sftp
  // reads nothing more, and prints nothing.
  QElapsedTimer still;
  still.start();
  std::optional<qint64> lastDone;
  for (bool done = false; !done;) {
    if (!process_->canReadLine() && !process_->waitForReadyRead(100)) {
      const QByteArray said = process_->readAllStandardError();
      if (!said.isEmpty()) still.restart();
      errors += said;
      if (process_->state() == QProcess::NotRunning) return lostSession();
      if (const std::optional<qint64> io = processInputOutput(process_->processId()); io && io != lastDone) {
        lastDone = io;
        still.restart();
      } else if (still.elapsed() >= provider_.stallLimit().count()) {
        provider_.runGate().stalled(pass);
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
        return provider_.stalledRunError();
      }
      continue;
    }
    still.restart();
    while (process_->canReadLine()) {
      const QByteArray line = process_->readLine();
      if (line == marker) {
        done = true;
        break;
      }
      reader.feed(line);
    }
  }
  // The command's messages are all written before sftp reads the next line: they are here now.
  errors += process_->readAllStandardError();
  QByteArrayList said;
  for (const QByteArray& line : errors.split('\n'))
    if (!line.trimmed().isEmpty() && !isSshNotice(line)) said << line.trimmed();
  if (!said.isEmpty())
    return provider_.sshError(QString::fromUtf8(said.join('\n')), RemoteFileProviderError::Kind::pathNotFound);
  return reader.finishListing();
}

}  // namespace korvale
