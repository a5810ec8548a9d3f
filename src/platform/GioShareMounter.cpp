#include "platform/GioShareMounter.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QRegularExpression>
#include <csignal>

namespace korvale {

namespace {

// A mount that still arrives after its attempt was given up is unasked for only this long: SMB
// gives up connecting after about 20 seconds, and a later mount of the same share is the user's.
constexpr int kAbandonedMountWindowMs = 60 * 1000;

const QString kWrongPassword = QStringLiteral("Authentication failed: wrong user name or password");
const QString kNoPassword = QStringLiteral("Authentication failed: the server asks for a password and none is saved");

// gio's error line is "gio: URI: message"; the URI has no blanks, so the first ": " after it ends it.
QString reasonFromStderr(const QByteArray& stderrBytes) {
  const QStringList lines = QString::fromUtf8(stderrBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    QString line = it->trimmed();
    if (!line.startsWith(QLatin1String("gio: "))) continue;
    line = line.mid(5);
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    return colon < 0 ? line : line.mid(colon + 2);
  }
  return {};
}

// A fingerprint as hex digits alone, upper case: gio writes "4F 6C 1A ...", others "4f:6c:1a...".
QString bareFingerprint(const QString& fingerprint) {
  QString bare;
  for (const QChar c : fingerprint)
    if (c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'F')) bare += c.toUpper();
  return bare;
}

// The "local path:" line of `gio info`: the mount's folder in gvfs's FUSE folder.
QString localPathOf(const QByteArray& infoOutput) {
  static const QRegularExpression localPath(QStringLiteral("^local path: (.*)$"), QRegularExpression::MultilineOption);
  const auto match = localPath.match(QString::fromUtf8(infoOutput));
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

struct GioShareMounter::MountRun {
  QProcess* process = nullptr;
  QUrl location;
  QString user;
  QString password;
  QByteArray partialLine;
  QByteArray stderrBytes;
  int passwordPrompts = 0;
  QString acceptedCertificateSHA1;  // bare hex
  QString askedCertificateSHA1;     // of the certificate gio asks about now, bare hex
};

GioShareMounter::GioShareMounter(QObject* parent) {
  setParent(parent);
  refreshSoon_.setSingleShot(true);
  refreshSoon_.setInterval(0);
  connect(&refreshSoon_, &QTimer::timeout, this, &GioShareMounter::refresh);
}

GioShareMounter::~GioShareMounter() {
  // The processes are children of this object; end them before Qt deletes them.
  for (QProcess* process : findChildren<QProcess*>()) {
    process->disconnect(this);
    process->kill();
    process->waitForFinished(1000);
  }
}

QProcess* GioShareMounter::startGio(const QStringList& arguments) {
  auto* process = new QProcess(this);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The prompts are read by their English words, and the reasons shown are English like the rest.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  environment.remove(QStringLiteral("LANGUAGE"));
  process->setProcessEnvironment(environment);
  process->setChildProcessModifier([] {
    // No controlling terminal to prompt on, and no gio left running when Korvale ends.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  });
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  // A gio that cannot start ends like one that failed, so that every caller hears of it once.
  connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Q_EMIT process->finished(127, QProcess::NormalExit);
  });
  process->start(gio_, arguments);
  return process;
}

void GioShareMounter::startWatching() {
  if (watching_) return;
  watching_ = true;
  // The mounts already there are known, not announced: they arrived before anyone asked.
  QProcess list;
  list.start(gio_, {QStringLiteral("mount"), QStringLiteral("-l")});
  if (list.waitForFinished(5000)) {
    for (const QString& uri : rootURIsOfListing(QString::fromUtf8(list.readAllStandardOutput()))) {
      QProcess info;
      info.start(gio_, {QStringLiteral("info"), uri});
      info.waitForFinished(5000);
      mounts_.insert(uri, {fromGioURL(QUrl(uri)), localPathOf(info.readAllStandardOutput())});
    }
  }
  monitor_ = startGio({QStringLiteral("mount"), QStringLiteral("-o")});
  // Its lines name mounts only by their labels, which two shares of one host share: each line is
  // only a reason to list the mounts again.
  connect(monitor_, &QProcess::readyReadStandardOutput, this, [this] {
    monitor_->readAllStandardOutput();
    refreshSoon_.start();
  });
  connect(monitor_, &QProcess::readyReadStandardError, this, [this] { monitor_->readAllStandardError(); });
}

void GioShareMounter::refresh() {
  if (lister_) {
    listAgain_ = true;
    return;
  }
  lister_ = startGio({QStringLiteral("mount"), QStringLiteral("-l")});
  connect(lister_, &QProcess::finished, this, [this] {
    const QStringList roots = rootURIsOfListing(QString::fromUtf8(lister_->readAllStandardOutput()));
    lister_ = nullptr;
    listed(roots);
    if (listAgain_) {
      listAgain_ = false;
      refresh();
    }
  });
}

void GioShareMounter::listed(const QStringList& rootURIs) {
  const QSet<QString> now(rootURIs.begin(), rootURIs.end());
  for (const QString& uri : mounts_.keys()) {
    if (now.contains(uri)) continue;
    const ShareMount gone = mounts_.take(uri);
    Q_EMIT unmounted(gone);
  }
  for (const QString& uri : rootURIs) {
    if (mounts_.contains(uri) || resolving_.contains(uri)) continue;
    resolving_.insert(uri);
    QProcess* info = startGio({QStringLiteral("info"), uri});
    connect(info, &QProcess::finished, this, [this, info, uri] {
      resolving_.remove(uri);
      const ShareMount arrived{fromGioURL(QUrl(uri)), localPathOf(info->readAllStandardOutput())};
      for (qsizetype i = 0; i < abandoned_.size(); ++i) {
        if (!rootCovers(arrived.root, abandoned_[i])) continue;
        bool asked = false;
        for (const auto& run : std::as_const(runs_)) asked = asked || rootCovers(arrived.root, run->location);
        if (asked) break;
        // A given-up attempt that completed after all: nobody waits for it, so it goes again.
        abandoned_.removeAt(i);
        startGio({QStringLiteral("mount"), QStringLiteral("-u"), uri});
        return;
      }
      mounts_.insert(uri, arrived);
      Q_EMIT mounted(arrived);
    });
  }
}

ShareMounter::Attempt GioShareMounter::mount(const ShareMountRequest& request) {
  startWatching();
  const Attempt attempt = next_++;
  auto run = std::make_shared<MountRun>();
  run->location = request.location;
  run->user = request.location.userName();
  run->password = request.password;
  run->acceptedCertificateSHA1 = bareFingerprint(request.acceptedCertificateSHA1);
  QStringList arguments{QStringLiteral("mount")};
  if (request.anonymous) arguments << QStringLiteral("--anonymous");
  // The URL holds a user name at most; the password goes down the pipe when gio asks for it.
  QUrl location = toGioURL(request.location);
  location.setPassword(QString());
  arguments << location.toString(QUrl::FullyEncoded);
  run->process = startGio(arguments);
  runs_.insert(attempt, run);
  connect(run->process, &QProcess::readyReadStandardOutput, this, [this, attempt] {
    if (auto it = runs_.find(attempt); it != runs_.end()) answerPrompts(**it);
  });
  connect(run->process, &QProcess::readyReadStandardError, this, [this, attempt] {
    if (auto it = runs_.find(attempt); it != runs_.end()) (*it)->stderrBytes += (*it)->process->readAllStandardError();
  });
  connect(run->process, &QProcess::finished, this, [this, attempt](int exitCode, QProcess::ExitStatus status) {
    runFinished(attempt, status == QProcess::NormalExit ? exitCode : -1);
  });
  return attempt;
}

void GioShareMounter::answerPrompts(MountRun& run) {
  run.partialLine += run.process->readAllStandardOutput();
  const qsizetype newline = run.partialLine.lastIndexOf('\n');
  if (newline >= 0) {
    // gvfs's certificate question names the certificate by its SHA-1 fingerprint, on a line of
    // its own before the choices.
    static const QByteArray kFingerprintLine = QByteArrayLiteral("Fingerprint (SHA1):");
    for (const QByteArray& line : run.partialLine.left(newline).split('\n'))
      if (const qsizetype at = line.indexOf(kFingerprintLine); at >= 0)
        run.askedCertificateSHA1 = bareFingerprint(QString::fromUtf8(line.mid(at + kFingerprintLine.size())));
    run.partialLine.remove(0, newline + 1);
  }
  // A prompt is a line that ends in ": " and waits; its first word says what it asks for.
  if (!run.partialLine.endsWith(": ")) return;
  const QString prompt = QString::fromUtf8(run.partialLine).trimmed();
  run.partialLine.clear();
  const QString word = prompt.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(':'));
  QProcess* process = run.process;
  if (word == QLatin1String("User")) {
    process->write(run.user.toUtf8() + '\n');
  } else if (word == QLatin1String("Domain")) {
    process->write("\n");  // the server's default
  } else if (word == QLatin1String("Password")) {
    ++run.passwordPrompts;
    if (run.passwordPrompts == 1 && !run.password.isEmpty()) {
      process->write(run.password.toUtf8() + '\n');
      run.password.clear();
    } else {
      // Asked again: the password was refused. gio would keep asking while the pipe answers.
      process->closeWriteChannel();
    }
  } else if (word == QLatin1String("Choice")) {
    // Only asked about a certificate that does not verify: "yes" only for the very certificate the
    // user trusted for this connection, "no" to any other. Closing the pipe here instead would
    // make gvfs take the certificate.
    const bool trusted =
        !run.acceptedCertificateSHA1.isEmpty() && run.askedCertificateSHA1 == run.acceptedCertificateSHA1;
    run.askedCertificateSHA1.clear();
    process->write(trusted ? "1\n" : "2\n");
  }
}

void GioShareMounter::runFinished(Attempt attempt, int exitCode) {
  const std::shared_ptr<MountRun> run = runs_.take(attempt);
  if (!run) return;  // given up
  const QString reason = reasonFromStderr(run->stderrBytes);
  if (exitCode == 0 || reason.contains(QLatin1String("already mounted"))) {
    // The monitor reports the mount too; listing now does not wait for it. A share that was
    // mounted already is reported again for this attempt.
    for (const ShareMount& known : std::as_const(mounts_))
      if (rootCovers(known.root, run->location)) Q_EMIT mounted(known);
    refresh();
    return;
  }
  if (run->passwordPrompts > 1) {
    Q_EMIT mountFailed(attempt, kWrongPassword, true);
  } else if (run->passwordPrompts == 1 && run->password.isEmpty() && reason.isEmpty()) {
    Q_EMIT mountFailed(attempt, kNoPassword, true);
  } else {
    QString why = reason;
    if (why.isEmpty() && exitCode == 127) why = QStringLiteral("The share cannot be mounted: gio is not installed");
    if (why.isEmpty()) why = QStringLiteral("The share could not be mounted (gio exit code %1)").arg(exitCode);
    Q_EMIT mountFailed(attempt, why, false);
  }
}

void GioShareMounter::cancelMount(Attempt attempt) {
  const std::shared_ptr<MountRun> run = runs_.take(attempt);
  if (!run) return;
  const QUrl location = run->location;
  abandoned_.append(location);
  QTimer::singleShot(kAbandonedMountWindowMs, this, [this, location] { abandoned_.removeOne(location); });
  run->process->disconnect(this);
  run->process->kill();
}

QList<ShareMount> GioShareMounter::mounts() const {
  return mounts_.values();
}

void GioShareMounter::unmount(const ShareMount& mount, std::function<void(const QString& failure)> completion) {
  QString uri = mounts_.key(mount);
  if (uri.isEmpty()) uri = toGioURL(mount.root).toString(QUrl::FullyEncoded);
  QProcess* process = startGio({QStringLiteral("mount"), QStringLiteral("-u"), uri});
  connect(process, &QProcess::finished, this,
          [this, process, completion = std::move(completion)](int exitCode, QProcess::ExitStatus status) {
            QString failure;
            if (status != QProcess::NormalExit || exitCode != 0) {
              failure = reasonFromStderr(process->readAllStandardError());
              if (failure.isEmpty()) failure = QStringLiteral("The share could not be unmounted");
            }
            refresh();
            if (completion) completion(failure);
          });
}

QStringList GioShareMounter::rootURIsOfListing(const QString& listing) {
  static const QRegularExpression mountLine(QStringLiteral("^\\s*Mount\\(\\d+\\): .* -> (\\S+)\\s*$"));
  QStringList uris;
  for (const QString& line : listing.split(QLatin1Char('\n'))) {
    const auto match = mountLine.match(line);
    if (!match.hasMatch()) continue;
    const QString uri = match.captured(1);
    const QString scheme = QUrl(uri).scheme();
    if (scheme == QLatin1String("smb") || scheme == QLatin1String("dav") || scheme == QLatin1String("davs") ||
        scheme == QLatin1String("afp"))
      uris << uri;
  }
  return uris;
}

QUrl GioShareMounter::toGioURL(const QUrl& url) {
  QUrl gio = url;
  if (url.scheme() == QLatin1String("http")) gio.setScheme(QStringLiteral("dav"));
  if (url.scheme() == QLatin1String("https")) gio.setScheme(QStringLiteral("davs"));
  return gio;
}

QUrl GioShareMounter::fromGioURL(const QUrl& url) {
  QUrl share = url;
  if (url.scheme() == QLatin1String("dav")) share.setScheme(QStringLiteral("http"));
  if (url.scheme() == QLatin1String("davs")) share.setScheme(QStringLiteral("https"));
  return share;
}

}  // namespace korvale

#include "moc_GioShareMounter.cpp"
