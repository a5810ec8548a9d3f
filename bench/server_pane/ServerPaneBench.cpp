// A real pane (DetailViewController in a window, offscreen) showing a server folder through the
// SFTP provider: how long from asking for the folder until its listing is painted whole, and the
// provider's own listing of the same folder in the same process, for timing beside `sftp`.
//   bench_server_pane PORT USER KEY KNOWN_HOSTS REMOTE_FOLDER
// Connects once (a key login, as the sftp command it is compared with uses), shows the folder once
// and prints "bench: shown-whole MS" and "bench: provider-list MS" for bench/lib/rounds.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <memory>

#include "../lib/PanePaintClock.h"
#include "browser/DetailViewController.h"
#include "remote/servers/providers/SFTPFileProvider.h"

using namespace korvale;
using korvale::bench::waitFor;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_server_pane PORT USER KEY KNOWN_HOSTS REMOTE_FOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The pane reads and writes its settings: keep them away from the user's own.
  QTemporaryDir settingsHome;
  qputenv("XDG_CONFIG_HOME", settingsHome.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_STATE_HOME", settingsHome.filePath(QStringLiteral("state")).toUtf8());
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", settingsHome.path().toUtf8());
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) qt_message_output(type, context, message);
  });
  QApplication app(argc, argv);
  const QStringList args = app.arguments();

  RemoteConnection c;
  c.host = QStringLiteral("127.0.0.1");
  c.port = args[1].toLongLong();
  c.username = args[2];
  c.connectTimeoutSeconds = 30;
  c.protocol = NetworkProtocol::sftp;
  c.authMethod = RemoteAuthMethod::sshKey;
  c.sshKeyPath = args[3];
  auto provider = std::make_shared<SFTPFileProvider>(c, args[4]);
  if (RemoteOutcome failed = provider->connect(std::nullopt)) {
    std::fprintf(stderr, "%s\n", qPrintable(failed->description()));
    return 1;
  }
  const QString folder = args[5];

  DetailViewController pane;
  pane.resize(1000, 700);
  pane.show();
  waitFor([] { return false; }, 100);  // the first paint of the empty pane is not the listing's
  QElapsedTimer clock;
  bench::PanePaintClock paint(pane.view()->listView());
  QObject::connect(&pane, &DetailViewController::folderLoaded, [&] {
    paint.markLoaded();
    pane.view()->listView()->viewport()->update();
  });
  clock.start();
  paint.arm(&clock);
  pane.openRemoteLocation(provider, folder);
  if (!waitFor([&] { return paint.fullyShown >= 0; }, 120000)) {
    std::fprintf(stderr, "the folder was not shown within two minutes\n");
    return 1;
  }
  const size_t rows = pane.items().size();

  clock.restart();
  RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder);
  const double listedMs = double(clock.nsecsElapsed()) / 1e6;
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
    std::fprintf(stderr, "%s\n", qPrintable(error->description()));
    return 1;
  }
  std::printf("rows %zu  provider entries %lld\nbench: shown-whole %.1f\nbench: provider-list %.1f\n", rows,
              static_cast<long long>(std::get<QList<RemoteEntry>>(listed).size()), paint.fullyShown, listedMs);
  return 0;
}
