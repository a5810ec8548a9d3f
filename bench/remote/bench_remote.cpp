// One server operation through Korvale's FTP or SFTP provider, for timing beside curl and sftp.
// Usage: bench_remote ftp|sftp list|get|put|queue-put PORT USER SECRET_FILE KNOWN_HOSTS ROUNDS REMOTE_PATH [LOCAL_PATH]
//        bench_remote parse CAPTURED_LISTING ROUNDS (Korvale's own steps of a listing, timed alone)
// For ftp SECRET_FILE holds the password; for sftp it is the private key (a key login, as the sftp
// command it is compared with uses). Connects once (timed, printed as "connect: MS ms"), then times
// ROUNDS runs of the operation and prints each time: each FTP run starts curl afresh and logs in, as
// curl does; each SFTP run starts sftp afresh on the connection's shared SSH login, as sftp over a
// master connection does. ROUNDS "-" runs one round for every line read on standard input, so that
// a script can keep one connection open across rounds it takes turns with, as the sftp command's
// master is kept. queue-put uploads as a window does, through the server transfer queue (its job
// on a worker thread) while this thread runs its event loop, and prints the longest time that loop
// did not answer a 2 ms timer during each upload ("stall"): what a window's thread meets.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/LsListingParser.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote/servers/providers/ToolProcess.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"

using namespace korvale;

namespace {

// Korvale's own share of a listing, without a server or a tool: from a tool's captured output to
// the entries, read as the providers read it (in the pieces a pipe delivers, 16 KiB here), and the
// older way (the whole output decoded, split into lines, then parsed) beside it.
int timeListingSteps(const QString& file, int rounds) {
  QFile captured(file);
  if (!captured.open(QIODevice::ReadOnly)) return 2;
  const QByteArray bytes = captured.readAll();
  for (int round = 1; round <= rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    LsListingReader reader(QStringLiteral("/folder"));
    for (qsizetype at = 0; at < bytes.size(); at += 16384)
      reader.feed(QByteArrayView(bytes).sliced(at).first(std::min<qsizetype>(16384, bytes.size() - at)));
    const qsizetype read = reader.finish().size();
    const qint64 streamed = timer.nsecsElapsed();
    timer.restart();
    const qsizetype parsed =
        parseLsListing(splitListingLines(decodeUtf8OrEmpty(bytes)), QStringLiteral("/folder")).size();
    const qint64 whole = timer.nsecsElapsed();
    std::printf("round %d: %.1f ms read as it arrives (%lld entries); %.1f ms decoded, split and parsed whole (%lld)\n",
                round, streamed / 1e6, static_cast<long long>(read), whole / 1e6, static_cast<long long>(parsed));
  }
  return 0;
}

// One upload through the server transfer queue, its event loop running here meanwhile: the
// longest gap between two turns of a 2 ms timer, in ms, and when it began.
double queuedUpload(const RemoteFileProviderPtr& provider, const QString& local, const QString& remote,
                    std::optional<QString>* failure, double* longestAt) {
  QEventLoop loop;
  QElapsedTimer sinceTick;
  double longest = 0;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(2);
  QElapsedTimer sinceStart;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const double gap = sinceTick.nsecsElapsed() / 1e6;
    if (gap > longest) {
      longest = gap;
      *longestAt = sinceStart.nsecsElapsed() / 1e6 - gap;
    }
    sinceTick.restart();
  });
  RemoteTransferEntry entry;
  entry.direction = RemoteTransferEntry::Direction::localToRemote;
  entry.fileName = QFileInfo(local).fileName();
  entry.sourceLocalPath = local;
  entry.destProvider = provider;
  entry.destRemotePath = remote;
  entry.replaceExisting = true;
  entry.onFinished = [&](const std::optional<QString>& outcome) {
    *failure = outcome;
    loop.quit();
  };
  sinceStart.start();
  sinceTick.start();
  ticks.start();
  RemoteTransferQueue::shared().enqueue(std::move(entry));
  loop.exec();
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("parse")) return timeListingSteps(args[2], args[3].toInt());
  if (args.size() < 9) {
    std::fprintf(stderr,
                 "usage: bench_remote ftp|sftp list|get|put PORT USER SECRET_FILE KNOWN_HOSTS ROUNDS REMOTE [LOCAL]\n");
    return 2;
  }
  RemoteConnection c;
  c.host = QStringLiteral("127.0.0.1");
  c.port = args[3].toLongLong();
  c.username = args[4];
  c.connectTimeoutSeconds = 30;
  RemoteFileProviderPtr provider;
  std::optional<QString> password;
  if (args[1] == QLatin1String("sftp")) {
    c.protocol = NetworkProtocol::sftp;
    c.authMethod = RemoteAuthMethod::sshKey;
    c.sshKeyPath = args[5];
    provider = std::make_shared<SFTPFileProvider>(c, args[6]);
  } else {
    c.protocol = NetworkProtocol::ftp;
    c.authMethod = RemoteAuthMethod::password;
    QFile secret(args[5]);
    if (!secret.open(QIODevice::ReadOnly)) return 2;
    password = QString::fromUtf8(secret.readAll()).trimmed();
    provider = std::make_shared<FTPFileProvider>(c);
  }
  // The connect (for SFTP: the host key's check and the shared login) is timed on its own: the
  // rounds below run on the connection it opened, as a window's do.
  QElapsedTimer connecting;
  connecting.start();
  if (RemoteOutcome failed = provider->connect(password)) {
    std::fprintf(stderr, "%s\n", qPrintable(failed->description()));
    return 1;
  }
  std::printf("connect: %.1f ms\n", connecting.nsecsElapsed() / 1e6);
  const bool onRequest = args[7] == QLatin1String("-");
  const int rounds = onRequest ? 0 : args[7].toInt();
  const QString remote = args[8];
  // A round on request begins when its line arrives: reading it is not part of its time.
  const auto another = [&](int round) {
    if (!onRequest) return round <= rounds;
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
  };
  for (int round = 1; another(round); ++round) {
    QElapsedTimer timer;
    timer.start();
    QString what;
    double elapsed = 0;  // ms, to a tenth: the tools are timed so, and whole ms would round this side down
    if (args[2] == QLatin1String("list")) {
      RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(remote);
      // The listing is in hand, as a pane's background listing hands it on to become rows; freeing
      // its entries afterwards (about 2.6 ms for ten thousand here) is not part of the wait.
      elapsed = timer.nsecsElapsed() / 1e6;
      if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->description()));
        return 1;
      }
      what = QStringLiteral("%1 entries").arg(std::get<QList<RemoteEntry>>(listed).size());
    } else if (args[2] == QLatin1String("get")) {
      if (args.size() < 10) return 2;
      // With a progress callback, as a window that shows the transfer passes one.
      if (RemoteOutcome failed = provider->download(remote, args[9], [](double) {})) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description()));
        return 1;
      }
      elapsed = timer.nsecsElapsed() / 1e6;
      what = QStringLiteral("%1 bytes").arg(QFileInfo(args[9]).size());
    } else if (args[2] == QLatin1String("queue-put")) {
      if (args.size() < 10) return 2;
      std::optional<QString> failure;
      double stallAt = 0;
      const double stall = queuedUpload(provider, args[9], remote, &failure, &stallAt);
      elapsed = timer.nsecsElapsed() / 1e6;
      if (failure) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
      }
      what = QStringLiteral("%1 bytes, longest stall %2 ms, from %3 ms on")
                 .arg(QFileInfo(args[9]).size())
                 .arg(stall, 0, 'f', 1)
                 .arg(stallAt, 0, 'f', 1);
    } else {
      if (args.size() < 10) return 2;
      // LOCAL_PATH goes up to REMOTE_PATH, with progress as a window asks for it.
      if (RemoteOutcome failed = provider->upload(args[9], remote, [](double) {})) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description()));
        return 1;
      }
      elapsed = timer.nsecsElapsed() / 1e6;
      what = QStringLiteral("%1 bytes").arg(QFileInfo(args[9]).size());
    }
    std::printf("round %d: %.1f ms (%s)\n", round, elapsed, qPrintable(what));
    std::fflush(stdout);
  }
  return 0;
}
