// A server that stops while a pane shows it, on a real sshd stopped with its sessions: the pane
// says that the server cannot be reached, in place of an empty folder, with Retry and Disconnect;
// the connection's state (the sidebar's dot) says so too; Disconnect leaves the server's place.
#include <QLabel>
#include <QPushButton>

#include "browser/NoAccessView.h"
#include "platform/Keychain.h"
#include "remote_servers/ServerPaneTestSupport.h"

namespace korvale::test {
namespace {

class ServerPaneStoppedTest : public ServerPaneTest {
 protected:
  void TearDown() override {
    // The next test of the program finds the server running.
    if (stopped) {
      EXPECT_EQ(restartTestServer(QStringLiteral("sftp-restarted")), QString());
    }
    ServerPaneTest::TearDown();
  }
  bool stopped = false;
};

NoAccessView* shownPage(DetailViewController& pane) {
  NoAccessView* page = pane.findChild<NoAccessView*>();
  return page && !page->isHidden() ? page : nullptr;
}

}  // namespace

TEST_F(ServerPaneStoppedTest, AStoppedServerIsToldAsUnreachableWithRetryAndDisconnect) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  const TestServer& s = testServer(QStringLiteral("sftp-restarted"));
  ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
  const QString local = freshServerFolder(s, QStringLiteral("stopped"));
  writeFile(local + QStringLiteral("/kept.txt"), "k");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(s, NetworkProtocol::sftp);
  c.displayName = QStringLiteral("Build box");
  c.remotePath = serverPath(s, local);
  const QUuid id = saveConnection(c);

  QWidget window;
  auto* split = new MainSplitViewController(&window);
  window.resize(900, 500);
  DetailViewController& pane = *split->leftDetailVC();
  const QString before = privateHome() + QStringLiteral("/before");
  QDir().mkpath(before);
  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(before)), true);
  split->openRemoteConnection(id);
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(pane) == QStringList{"kept.txt"}; }, 60000));
  ASSERT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);

  stopTestServer(s.name);
  stopped = true;
  ASSERT_TRUE(waitForListing(pane, [&] { pane.reloadFolder(); }));
  NoAccessView* page = shownPage(pane);
  ASSERT_NE(page, nullptr) << "listed " << sortedItemNames(pane).join(u',').toStdString();
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Server Cannot Be Reached"));
  EXPECT_TRUE(page->messageLabel()->text().contains(QStringLiteral("\u201C\u2068Build box\u2069\u201D")))
      << page->messageLabel()->text().toStdString();
  EXPECT_TRUE(page->messageLabel()->text().contains(QStringLiteral("refused the connection")))
      << page->messageLabel()->text().toStdString();
  EXPECT_EQ(page->button()->text(), QStringLiteral("Retry"));
  EXPECT_TRUE(page->disconnectButton()->isVisibleTo(page));
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
  // The dot is no longer green.
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::failed);

  // Retry while the server is still down: the page stays, with the new attempt's reason.
  page->button()->click();
  EXPECT_TRUE(waitUntil([&] { return page->button()->isEnabled(); }, 60000));
  EXPECT_EQ(shownPage(pane), page);
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::failed);

  // Disconnect: the connection is disconnected and the pane goes back to where it was before.
  page->disconnectButton()->click();
  EXPECT_TRUE(
      waitUntil([&] { return RemoteServices::installed()->state(id).kind == ConnectionState::Kind::disconnected; }));
  EXPECT_TRUE(waitUntil([&] { return pane.currentFolder() && pane.currentFolder()->url.isLocalFile(); }));
  EXPECT_EQ(pane.currentFolder()->url.toLocalFile(), before);
  EXPECT_EQ(shownPage(pane), nullptr);
}

// Retry once the server is back shows its folder again, and the connection is connected.
TEST_F(ServerPaneStoppedTest, RetryOnceTheServerIsBackShowsTheFolderAgain) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  const TestServer& s = testServer(QStringLiteral("sftp-restarted"));
  ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
  const QString local = freshServerFolder(s, QStringLiteral("back"));
  writeFile(local + QStringLiteral("/kept.txt"), "k");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(s, NetworkProtocol::sftp);
  c.remotePath = serverPath(s, local);
  const QUuid id = saveConnection(c);
  QWidget window;
  auto* split = new MainSplitViewController(&window);
  DetailViewController& pane = *split->leftDetailVC();
  split->openRemoteConnection(id);
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(pane) == QStringList{"kept.txt"}; }, 60000));

  stopTestServer(s.name);
  stopped = true;
  ASSERT_TRUE(waitForListing(pane, [&] { pane.reloadFolder(); }));
  NoAccessView* page = shownPage(pane);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(restartTestServer(s.name), QString());
  stopped = false;
  // The restarted server has a new host key: this user trusts it.
  ScriptedTrust user({ServerTrustAnswer::forgetOldKey, ServerTrustAnswer::trust});
  page->button()->click();
  EXPECT_TRUE(waitUntil([&] { return sortedItemNames(pane) == QStringList{"kept.txt"}; }, 60000));
  EXPECT_EQ(shownPage(pane), nullptr);
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);
}

}  // namespace korvale::test
