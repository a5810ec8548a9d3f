// Where a pane goes on a real server and where it comes back to: a saved connection's sidebar row
// clicked again, a folder the server refuses, and Quick Connect's connections of one session to an
// FTPS server whose certificate nothing vouches for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/MainSplitViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/NoAccessView.h"
#include "navigation/AddressBarView.h"
#include "navigation/ForwardingOutlineView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SidebarViewController.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/ServerTrust.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPlacesTest : public ServerPaneTest {
 protected:
  // A window of one tab's split, shown, as the user has it.
  MainSplitViewController* showSplit(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    auto* split = new MainSplitViewController;
    layout->addWidget(split);
    window.resize(1100, 700);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return split;
  }
  // A click on the sidebar's row of that name, scrolled into view first.
  static bool clickSidebarRow(SidebarViewController& sidebar, const QString& name) {
    const FileItemList& rows = sidebar.items();
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows[row]->name != name) continue;
      QTreeView* view = sidebar.outlineView();
      const QModelIndex index = view->model()->index(int(row), 0);
      view->scrollTo(index);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
      return true;
    }
    return false;
  }
  static bool showsNoAccessPage(DetailViewController& pane) {
    const NoAccessView* page = pane.findChild<NoAccessView*>();
    return page && page->isVisible();
  }
  // Waits until the pane lists the server folder of that path.
  static bool showsServerFolder(DetailViewController& pane, const QString& path) {
    return waitUntil(
        [&] {
          return pane.activeRemoteProvider() && pane.activeRemotePath() == path && !pane.items().empty() &&
                 !pane.items().front()->url.isLocalFile();
        },
        60000);
  }
};

}  // namespace

// A second click on the selected row of a connected server opens the server again, as the first
// did: never its row's own address as a folder, which no disk holds ("Access Denied" under an empty
// address bar).
TEST_F(ServerPlacesTest, ASecondClickOnAServersSidebarRowOpensTheServerAgain) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  writeFile(folder + QStringLiteral("/notes.txt"), "n");
  writeFile(folder + QStringLiteral("/photos/beach.jpg"), "b");
  giveToTestUser(folder);
  QWidget window;
  MainSplitViewController* split = showSplit(window);
  RemoteConnection saved = sftpConnectionAt(folder);
  saved.displayName = QStringLiteral("Work server");
  saveConnection(saved);
  SidebarViewController* sidebar = split->sidebarVC();
  ASSERT_TRUE(waitUntil([&] { return clickSidebarRow(*sidebar, QStringLiteral("Work server")); }, 10000));
  DetailViewController* pane = split->activeDetailVC();
  const QString start = serverPath(*server, folder);
  ASSERT_TRUE(showsServerFolder(*pane, start)) << pane->url().toString().toStdString();
  AddressBarView* bar = pane->localHeader()->pathAddressBar();

  // The pane moves on; the row stays selected, and a click on it brings the pane back.
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, start + QStringLiteral("/photos")); }));
  ASSERT_EQ(sortedItemNames(*pane), QStringList{"beach.jpg"});
  ASSERT_TRUE(sidebar->selectedItem());
  ASSERT_EQ(sidebar->selectedItem()->name, QStringLiteral("Work server"));
  ASSERT_TRUE(clickSidebarRow(*sidebar, QStringLiteral("Work server")));
  ASSERT_TRUE(showsServerFolder(*pane, start)) << pane->url().toString().toStdString();
  EXPECT_EQ(sortedItemNames(*pane), (QStringList{"notes.txt", "photos"}));
  EXPECT_FALSE(showsNoAccessPage(*pane));
  EXPECT_EQ(bar->currentPathString(), QStringLiteral("Work server \u2014 ") + start);
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
}

// A folder the server refuses is told, and is no step of the history: Back from it, and Back from
// the next place, lead past it without the refusal again.
TEST_F(ServerPlacesTest, AFolderTheServerRefusesIsNoStepOfTheHistory) {
  writeFile(folder + QStringLiteral("/open/a.txt"), "a");
  writeFile(folder + QStringLiteral("/next/b.txt"), "b");
  QDir().mkpath(folder + QStringLiteral("/locked"));
  writeFile(folder + QStringLiteral("/locked/secret.txt"), "s");
  QWidget window;
  MainSplitViewController* split = nullptr;
  DetailViewController* pane = nullptr;
  showReadmeAndDocsInASplit(window, split, pane);
  // The server's account may not enter it.
  ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/locked")).constData(), 0), 0);
  const QString top = serverPath(*server, folder);
  QStringList told;
  onAlert = [&](Alert& alert) -> std::optional<int> {
    told << alert.messageText();
    return 0;
  };

  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, top + QStringLiteral("/open")); }));
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, top + QStringLiteral("/locked")); }));
  ASSERT_TRUE(waitUntil([&] { return told.size() == 1; }, 30000));
  EXPECT_EQ(told.first(), QStringLiteral("Remote Error"));
  // Back from the refused folder leads to the folder before it.
  ASSERT_TRUE(pane->navigationHistory().canGoBack());
  ASSERT_TRUE(waitForListing(*pane, [&] { ASSERT_TRUE(pane->goBack()); }));
  EXPECT_EQ(pane->activeRemotePath(), top + QStringLiteral("/open"));
  EXPECT_EQ(sortedItemNames(*pane), QStringList{"a.txt"});

  // Refused again, then on to another folder: Back leads past the refused one.
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, top + QStringLiteral("/locked")); }));
  ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }, 30000));
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, top + QStringLiteral("/next")); }));
  ASSERT_TRUE(waitForListing(*pane, [&] { ASSERT_TRUE(pane->goBack()); }));
  EXPECT_EQ(pane->activeRemotePath(), top + QStringLiteral("/open"));
  EXPECT_EQ(sortedItemNames(*pane), QStringList{"a.txt"});
  QTest::qWait(300);
  EXPECT_EQ(told.size(), 2) << told.join(u',').toStdString();
  QStringList steps;
  for (const Url& step : pane->navigationHistory().history()) steps << step.path();
  EXPECT_FALSE(steps.contains(top + QStringLiteral("/locked"))) << steps.join(u',').toStdString();
  // Forward goes on past it too.
  ASSERT_TRUE(waitForListing(*pane, [&] { ASSERT_TRUE(pane->goForward()); }));
  EXPECT_EQ(pane->activeRemotePath(), top + QStringLiteral("/next"));
  EXPECT_EQ(told.size(), 2);
}

// Quick Connect makes a new connection at every connect. Within one session, the certificate the
// user trusted for an FTPS server is not asked about again at the next connect to the same server,
// and it is kept in memory only: nothing of it is stored, and the next session asks again.
TEST_F(ServerPlacesTest, ACertificateTrustedForAQuickConnectIsNotAskedAboutAgainThisSession) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  const TestServer& tls = testServer(QStringLiteral("ftps-implicit"));
  ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
  const QString local = freshServerFolder(tls, QStringLiteral("quick"));
  writeFile(local + QStringLiteral("/a.txt"), "a");
  giveToTestUser(local);
  QList<ServerTrustQuestion> asked;
  ServerTrust::setAsker([&](const ServerTrustQuestion& question) {
    asked << question;
    return ServerTrustAnswer::trust;
  });
  auto quickConnect = [&](TabOnAServer& tab) {
    RemoteConnection once = connectionTo(tls, NetworkProtocol::ftps);
    once.remotePath = serverPath(tls, local);
    tab.root->connectQuickConnection(once, kTestPassword, false);
    DetailViewController* pane = tab.root->mainSplitVC()->activeDetailVC();
    return waitUntil([&] { return sortedItemNames(*pane) == QStringList{"a.txt"}; }, 60000);
  };
  TabOnAServer first;
  ASSERT_TRUE(quickConnect(first));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first().kind, ServerTrustQuestion::Kind::untrustedCertificate);
  TabOnAServer second;
  ASSERT_TRUE(quickConnect(second));
  EXPECT_EQ(asked.size(), 1);

  // Nothing of it was stored: no connection, nor the certificate in the defaults.
  EXPECT_TRUE(RemoteConnectionManager::shared().connections().isEmpty());
  QFile defaults(UserDefaults::standard().filePath());
  const QByteArray stored = defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
  EXPECT_FALSE(stored.contains(asked.first().fingerprint.toUtf8())) << stored.toStdString();
  EXPECT_FALSE(stored.contains("trustedCertificateSHA256")) << stored.toStdString();

  // The next session asks again.
  RemoteConnectionManager::resetSharedForTesting();
  RemoteProviderManager::resetSharedForTesting();
  RemoteServicesBridge::installAsRemoteServices();
  TabOnAServer third;
  ASSERT_TRUE(quickConnect(third));
  EXPECT_EQ(asked.size(), 2);
  trustNewHostKeysOnly();
}
