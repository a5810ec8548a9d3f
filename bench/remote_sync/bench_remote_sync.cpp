// The scan of a directory sync against an SFTP server, for timing beside rsync's dry run.
// Usage: bench_remote_sync PORT USER KEY KNOWN_HOSTS ROUNDS REMOTE_DIR LOCAL_DIR [per-folder]
// Connects once (a key login, as the rsync over ssh it is compared with uses; timed, printed as
// "connect: MS ms"), then times ROUNDS scans, each a new RemoteSyncSession walking both folders and
// proposing its actions, and prints each time. With "per-folder" it times instead the remote walk as it was before the
// scan kept one sftp session open: one sftp run, and one login, for each folder.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "remote/servers/providers/SFTPFileProvider.h"

using namespace korvale;

namespace {

qsizetype walkFolderByFolder(RemoteFileProvider& provider, const QString& folder) {
  RemoteResult<QList<RemoteEntry>> listed = provider.listDirectory(folder);
  if (std::holds_alternative<RemoteFileProviderError>(listed)) return -1;
  qsizetype count = 0;
  for (const RemoteEntry& e : std::get<QList<RemoteEntry>>(listed)) {
    ++count;
    if (e.isDirectory && !e.isSymlink) {
      const qsizetype below = walkFolderByFolder(provider, e.remotePath);
      if (below < 0) return -1;
      count += below;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 8) {
    std::fprintf(stderr,
                 "usage: bench_remote_sync PORT USER KEY KNOWN_HOSTS ROUNDS REMOTE_DIR LOCAL_DIR [per-folder]\n");
    return 2;
  }
  RemoteConnection c;
  c.protocol = NetworkProtocol::sftp;
  c.host = QStringLiteral("127.0.0.1");
  c.port = args[1].toLongLong();
  c.username = args[2];
  c.authMethod = RemoteAuthMethod::sshKey;
  c.sshKeyPath = args[3];
  c.connectTimeoutSeconds = 30;
  auto provider = std::make_shared<SFTPFileProvider>(c, args[4]);
  QElapsedTimer connecting;
  connecting.start();
  if (RemoteOutcome failed = provider->connect(std::nullopt)) {
    std::fprintf(stderr, "connect failed: %s\n", qPrintable(failed->description()));
    return 1;
  }
  std::printf("connect: %.1f ms\n", connecting.nsecsElapsed() / 1e6);
  const int rounds = args[5].toInt();
  const bool perFolder = args.size() > 8 && args[8] == QLatin1String("per-folder");
  for (int round = 1; round <= rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    qsizetype entries = 0;
    if (perFolder) {
      entries = walkFolderByFolder(*provider, args[6]);
    } else {
      RemoteSyncSessionPtr session = RemoteSyncSession::create(c, provider, args[7], args[6]);
      QEventLoop loop;
      QObject::connect(session.get(), &RemoteSyncSession::busyChanged, &loop, [&] {
        if (!session->isBusy()) loop.quit();
      });
      session->scan();
      loop.exec();
      if (session->phase().kind != RemoteSyncPhase::Kind::preview) {
        std::fprintf(stderr, "scan: %s\n", qPrintable(session->phase().displayText()));
        return 1;
      }
      entries = session->entries().size();
    }
    std::printf("round %d: %.1f ms (%lld entries)\n", round, timer.nsecsElapsed() / 1e6,
                static_cast<long long>(entries));
    std::fflush(stdout);
  }
  return 0;
}
