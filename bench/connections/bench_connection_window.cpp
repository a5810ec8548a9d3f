// The Connection Manager window with many saved connections, from making the window until its
// list has been painted, beside a floor: a bare window with a QListWidget of as many two-line
// rows. Both run in one process, in turns (the order swapped every round), after one warm-up of
// each; the keychain is counted: listing connections must not read a password per row.
//
// Usage: bench_connection_window [connections=500] [rounds=15]   (on an X server or offscreen; run.sh)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QListWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "remote/ConnectionManagerView.h"
#include "remote/ConnectionManagerWindowController.h"
#include "remote/RemoteConnectionManager.h"

using namespace korvale;

namespace {

// Stops the clock at the first paint of a list's viewport.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget* viewport) { viewport->installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The paint itself runs after this filter returns; the clock is read once the loop has turned.
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

double waitForPaint(FirstPaint& watch, QElapsedTimer& clock) {
  while (!watch.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
  QApplication::processEvents();
  return double(clock.nsecsElapsed()) / 1e6;
}

double korvaleRound() {
  ConnectionManagerWindowController::resetSharedForTesting();
  QElapsedTimer clock;
  clock.start();
  ConnectionManagerWindowController& window = ConnectionManagerWindowController::shared();
  FirstPaint watch(window.view()->list()->viewport());
  window.showWindow();
  const double ms = waitForPaint(watch, clock);
  window.hide();
  return ms;
}

double floorRound(const QList<RemoteConnection>& connections) {
  QElapsedTimer clock;
  clock.start();
  QWidget window;
  window.resize(760, 520);
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget(&window);
  list->setUniformItemSizes(true);
  for (const RemoteConnection& c : connections)
    list->addItem((c.displayName.isEmpty() ? c.host : c.displayName) + QLatin1Char('\n') + QStringLiteral("SFTP  ") +
                  c.host);
  layout->addWidget(list);
  FirstPaint watch(list->viewport());
  window.show();
  return waitForPaint(watch, clock);
}

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

  int keychainLines = 0;
  Log::setSinkForTesting([&](const QString& line) {
    if (line.contains(QLatin1String("Keychain"))) ++keychainLines;
  });

  QJsonArray stored;
  QList<RemoteConnection> connections;
  for (int i = 0; i < count; ++i) {
    RemoteConnection c;
    c.displayName = i % 3 == 0 ? QString() : QStringLiteral("Server %1").arg(i);
    c.host = QStringLiteral("host-%1.example.org").arg(i);
    c.protocol = allNetworkProtocols().at(i % 8);
    stored.append(c.toJson());
    connections << c;
  }
  UserDefaults::standard().setData(RemoteConnectionManager::connectionsKey,
                                   QJsonDocument(stored).toJson(QJsonDocument::Compact));
  RemoteConnectionManager::resetSharedForTesting();
  if (RemoteConnectionManager::shared().connections().size() != count) {
    std::fprintf(stderr, "the store read %lld connections, not %d\n",
                 static_cast<long long>(RemoteConnectionManager::shared().connections().size()), count);
    return 1;
  }

  korvaleRound();  // warm-up: fonts, style, icon theme
  floorRound(connections);
  QList<double> korvale, floor, ratios;
  for (int round = 0; round < rounds; ++round) {
    double k = 0, f = 0;
    if (round % 2 == 0) {
      k = korvaleRound();
      f = floorRound(connections);
    } else {
      f = floorRound(connections);
      k = korvaleRound();
    }
    korvale << k;
    floor << f;
    ratios << k / f;
  }
  std::printf("connections: %d, rounds: %d, platform: %s\n", count, rounds, qPrintable(QApplication::platformName()));
  std::printf("Korvale window until its list is painted: median %.1f ms (min %.1f, max %.1f)\n", median(korvale),
              *std::min_element(korvale.begin(), korvale.end()), *std::max_element(korvale.begin(), korvale.end()));
  std::printf("floor (bare window, QListWidget):        median %.1f ms (min %.1f, max %.1f)\n", median(floor),
              *std::min_element(floor.begin(), floor.end()), *std::max_element(floor.begin(), floor.end()));
  std::printf("per-round ratio Korvale/floor (min / median / max): %.2f / %.2f / %.2f\n",
              *std::min_element(ratios.begin(), ratios.end()), median(ratios),
              *std::max_element(ratios.begin(), ratios.end()));
  std::printf("keychain calls while listing: %d\n", keychainLines);
  ConnectionManagerWindowController::resetSharedForTesting();
  return 0;
}
