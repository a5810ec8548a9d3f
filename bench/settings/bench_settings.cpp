// The settings window opened on Cloud Accounts until its rows are painted (each row asks the
// keyring whether its drive holds an access token: three look-ups), beside `secret-tool lookup` of
// the same three items, in one process, order swapped each round. Run inside a Secret Service
// session (bench/settings/run.sh). Prints each round's times and ratio, then the medians.
//   bench_settings [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cloud/KeychainManager.h"
#include "cloud/StorageRouter.h"
#include "settings/CloudAccountsDetailVC.h"
#include "settings/SettingsViewController.h"

using namespace korvale;

namespace {

// Notes when the last account row has been painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

double openOnCloudAccounts() {
  QElapsedTimer timer;
  timer.start();
  auto* window = new QWidget(nullptr, Qt::Window);
  auto* content = new SettingsViewController();
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  window->resize(760, 460);
  window->show();
  content->tableView()->setCurrentRow(1);
  auto* panel = qobject_cast<CloudAccountsDetailVC*>(content->currentDetailVC());
  PaintWatch watch;
  QWidget* lastRow = panel ? panel->findChild<QWidget*>(QStringLiteral("row-dropbox")) : nullptr;
  if (!lastRow) {
    std::fprintf(stderr, "no Cloud Accounts panel\n");
    std::exit(1);
  }
  lastRow->installEventFilter(&watch);
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  // The look-ups really found the three tokens.
  for (CloudProvider provider : CloudAccountsDetailVC::providers())
    if (panel->statusLabel(provider)->text() != QStringLiteral("Connected")) {
      std::fprintf(stderr, "a drive shows as not connected\n");
      std::exit(1);
    }
  lastRow->removeEventFilter(&watch);
  delete window;
  return ms;
}

double secretToolLookups(const QList<QStringList>& lookups) {
  QElapsedTimer timer;
  timer.start();
  for (const QStringList& arguments : lookups) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.waitForFinished(10000);
    if (tool.exitCode() != 0 || tool.readAllStandardOutput().isEmpty()) {
      std::fprintf(stderr, "secret-tool found nothing for %s\n", qPrintable(arguments.join(' ')));
      std::exit(1);
    }
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  StorageRouter::installAsCloudServices();
  // Three signed-in drives, stored as a sign-in stores them.
  QList<QStringList> lookups;
  for (CloudProvider provider : CloudAccountsDetailVC::providers()) {
    const QString account = KeychainManager::accountID(provider);
    if (KeychainManager::shared().save(QStringLiteral("bench-token"),
                                       QString::fromLatin1(KeychainManager::kAccessToken), provider, account)) {
      std::fprintf(stderr, "cannot store a token: is a Secret Service running?\n");
      return 1;
    }
    // The attributes under which the keychain layer stores a generic password.
    // The attributes under which the keychain layer stores a generic password: the service as
    // "server", the item's account ("<provider>_<account id>_<key>") as "user".
    lookups << QStringList{QStringLiteral("lookup"), QStringLiteral("server"),
                           QString::fromLatin1(KeychainManager::kKeychainService), QStringLiteral("user"),
                           rawValue(provider) + QLatin1Char('_') + account + QStringLiteral("_access_token")};
  }
  // Once each, unmeasured: the first window loads fonts and styles, the first secret-tool the binary.
  openOnCloudAccounts();
  secretToolLookups(lookups);

  std::vector<double> korvale, tool, ratios;
  std::printf("round  korvale_ms  secret_tool_ms  ratio\n");
  for (int round = 0; round < rounds; ++round) {
    double k = 0, t = 0;
    if (round % 2 == 0) {
      k = openOnCloudAccounts();
      t = secretToolLookups(lookups);
    } else {
      t = secretToolLookups(lookups);
      k = openOnCloudAccounts();
    }
    korvale.push_back(k);
    tool.push_back(t);
    ratios.push_back(k / t);
    std::printf("%5d  %10.1f  %14.1f  %5.2f\n", round + 1, k, t, k / t);
  }
  std::printf("median %9.1f  %14.1f  %5.2f\n", median(korvale), median(tool), median(ratios));
  std::printf("per-round ratio (min / median / max): %.2f / %.2f / %.2f\n",
              *std::min_element(ratios.begin(), ratios.end()), median(ratios),
              *std::max_element(ratios.begin(), ratios.end()));
  for (CloudProvider provider : CloudAccountsDetailVC::providers())
    KeychainManager::shared().remove(QString::fromLatin1(KeychainManager::kAccessToken), provider,
                                     KeychainManager::accountID(provider));
  return 0;
}
