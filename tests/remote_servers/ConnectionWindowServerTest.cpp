// The connection list and Quick Connect against the OpenSSH server on 127.0.0.1: an SFTP row
// connects and disconnects through the provider that the panes share (a pane listing through it
// keeps working), and a Quick Connect connection kept for the session only opens with its password.
#include <gtest/gtest.h>

#include <QListView>
#include <QMenu>
#include <QPushButton>

#include "files/seams/RemoteServices.h"
#include "platform/Keychain.h"
#include "remote/ConnectionManagerView.h"
#include "remote/ConnectionStore.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ConnectionWindowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestServer& s = testServer(QStringLiteral("sftp"));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    server = &s;
    folder = freshServerFolder(s, QStringLiteral("connwin"));
    writeFile(folder + QStringLiteral("/listed.txt"), "x");
    giveToTestUser(folder);
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting();
    RemoteServicesBridge::installAsRemoteServices();
  }
  void TearDown() override {
    RemoteServices::install(nullptr);
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }

  RemoteConnection sftpConnection() const {
    RemoteConnection c = connectionTo(*server, NetworkProtocol::sftp);
    c.remotePath = serverPath(*server, folder);
    return c;
  }
  // Opens the connection as a pane does, through the services; the provider, or nullptr.
  static RemoteFileProviderPtr openAsAPane(const QUuid& id) {
    std::optional<RemoteResult<RemoteFileProviderPtr>> result;
    RemoteServices::installed()->connect(id, [&](RemoteResult<RemoteFileProviderPtr> r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    if (!result) return nullptr;
    if (auto* error = std::get_if<RemoteFileProviderError>(&*result)) {
      ADD_FAILURE() << error->description().toStdString();
      return nullptr;
    }
    return std::get<RemoteFileProviderPtr>(*result);
  }
  QString stateText(ConnectionManagerView& view, const QUuid& id) const {
    return view.store()->index(view.store()->rowOf(id)).data(ConnectionStore::StateTextRole).toString();
  }

  const TestServer* server = nullptr;
  QString folder;
};

}  // namespace

TEST_F(ConnectionWindowServerTest, AnSftpRowConnectsAndDisconnectsThroughTheSharedProvider) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection c = sftpConnection();
  store.addConnection(c);
  ASSERT_EQ(store.savePassword(kTestPassword, c.id), std::nullopt);

  // A pane has the connection open and lists through its provider.
  const RemoteFileProviderPtr paneProvider = openAsAPane(c.id);
  ASSERT_TRUE(paneProvider);
  EXPECT_EQ(sortedNames(listOrFail(*paneProvider, c.remotePath)), QStringList{"listed.txt"});

  ConnectionManagerView view;
  view.list()->setCurrentIndex(view.store()->index(view.store()->rowOf(c.id)));
  EXPECT_EQ(stateText(view, c.id), "Connected");
  EXPECT_EQ(view.connectButton()->text(), "Disconnect");

  // The row's Connect leaves the pane's provider connected and in the cache.
  std::unique_ptr<QMenu> menu(view.makeRowMenu(c, &view));
  menu->actions().at(1)->trigger();
  EXPECT_EQ(stateText(view, c.id), "Connected");
  EXPECT_EQ(RemoteProviderManager::shared().provider(c.id), paneProvider);
  EXPECT_TRUE(paneProvider->isConnected());
  EXPECT_EQ(sortedNames(listOrFail(*paneProvider, c.remotePath)), QStringList{"listed.txt"});

  // Disconnect drops the provider; the dot turns grey.
  view.connectButton()->click();
  EXPECT_EQ(stateText(view, c.id), "Disconnected");
  EXPECT_FALSE(paneProvider->isConnected());
  EXPECT_EQ(view.connectButton()->text(), "Connect");

  // Connect makes a new provider, logs in with the keychain password and stamps the connection.
  view.connectButton()->click();
  EXPECT_EQ(stateText(view, c.id), "Connecting\u2026");
  ASSERT_TRUE(waitUntil([&] { return stateText(view, c.id) != QStringLiteral("Connecting\u2026"); }, 60000));
  EXPECT_EQ(stateText(view, c.id), "Connected");
  EXPECT_EQ(view.connectButton()->text(), "Disconnect");
  const RemoteFileProviderPtr fresh = RemoteProviderManager::shared().provider(c.id);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, paneProvider);
  EXPECT_EQ(sortedNames(listOrFail(*fresh, c.remotePath)), QStringList{"listed.txt"});
  ASSERT_TRUE(store.connection(c.id)->lastConnectedAt.has_value());
  ASSERT_FALSE(store.recentServers().isEmpty());
  EXPECT_EQ(store.recentServers().first().port, server->port);
  store.deletePassword(c.id);
}

// Quick Connect without saving: nothing stored, yet the connection opens with the password typed,
// and its server becomes a recent one.
TEST_F(ConnectionWindowServerTest, AConnectionKeptForTheSessionOpensWithItsPassword) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection c = sftpConnection();
  store.keepForSession(c, kTestPassword);
  const RemoteFileProviderPtr provider = openAsAPane(c.id);
  ASSERT_TRUE(provider);
  EXPECT_EQ(sortedNames(listOrFail(*provider, c.remotePath)), QStringList{"listed.txt"});
  EXPECT_EQ(RemoteMountManager::shared().state(c.id), ConnectionState::connected());
  EXPECT_TRUE(store.connections().isEmpty());
  // Stamped in memory, as it would be saved should it be (Quick Connect's "Save as connection").
  EXPECT_TRUE(store.connection(c.id)->lastConnectedAt.has_value());
  ASSERT_EQ(store.recentServers().size(), 1);
  EXPECT_EQ(store.recentServers().first().host, "127.0.0.1");
  EXPECT_EQ(store.recentServers().first().port, server->port);
  if (Keychain::isAvailable()) {
    EXPECT_EQ(
        Keychain::readPassword(RemoteConnectionManager::keychainService, RemoteConnectionManager::keychainAccount(c.id))
            .status,
        KeychainResult::Status::NotFound);
  }
}
