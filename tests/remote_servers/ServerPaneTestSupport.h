// The fixture of the pane's tests on real servers: the remote subsystem as the application installs
// it (saved connections, the keyring, the shared providers), alerts answered by the test, and
// helpers to open a server folder in a pane and wait for its listing.
#pragma once

#include <gtest/gtest.h>

#include <QItemSelection>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/MainSplitViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "files/seams/RemoteServices.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "remote_servers/TestServers.h"
#include "support/TestSupport.h"

namespace korvale::test {

class ServerPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TestServer& s = testServer(QStringLiteral("sftp"));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    server = &s;
    folder = freshServerFolder(s, QStringLiteral("pane"));
    giveToTestUser(folder);
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting();
    RemoteServicesBridge::installAsRemoteServices();
    Alert::clearShownForTesting();
    Alert::setTestResponder([this](Alert& alert) -> std::optional<int> { return onAlert(alert); });
  }
  void TearDown() override {
    Alert::setTestResponder({});
    RemoteServices::install(nullptr);
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }

  // A connection to the SFTP server for the test account, starting in that local folder.
  RemoteConnection sftpConnectionAt(const QString& local) const {
    RemoteConnection c = connectionTo(*server, NetworkProtocol::sftp);
    c.remotePath = serverPath(*server, local);
    return c;
  }
  // Saved, with its password in the keyring.
  static QUuid saveConnection(const RemoteConnection& c, const QString& password = kTestPassword) {
    RemoteConnectionManager& store = RemoteConnectionManager::shared();
    store.addConnection(c);
    EXPECT_EQ(store.savePassword(password, c.id), std::nullopt);
    return c.id;
  }
  // The shared provider of a saved connection, connected as a pane's is; nullptr on failure.
  static RemoteFileProviderPtr connectedProvider(const RemoteConnection& c, const QString& password = kTestPassword) {
    const QUuid id = saveConnection(c, password);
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
  // Runs the step and waits until the pane has shown a listing (or its failure).
  static bool waitForListing(DetailViewController& pane, const std::function<void()>& step) {
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    step();
    return loaded.count() > 0 || loaded.wait(60000);
  }
  static bool openAndWait(DetailViewController& pane, const RemoteFileProviderPtr& provider, const QString& path) {
    return waitForListing(pane, [&] { pane.openRemoteLocation(provider, path); });
  }
  // Another folder of the server the pane shows, as a double-click there or Up opens it.
  static void openServerFolder(DetailViewController& pane, const QString& path) {
    pane.navigateTo(Url::make(pane.url().scheme(), pane.url().host(), path), true);
  }
  static QStringList sortedItemNames(const DetailViewController& pane) {
    QStringList names;
    for (const FileItemPtr& item : pane.items()) names << item->name;
    std::sort(names.begin(), names.end());
    return names;
  }
  // Selects the shown entries of those names.
  static void select(DetailViewController& pane, const QStringList& names) {
    QItemSelection selection;
    for (int row = 0; row < pane.view()->model()->rowCount(); ++row) {
      const QModelIndex index = pane.view()->model()->index(row, 0);
      if (names.contains(index.data().toString())) selection.select(index, index);
    }
    pane.view()->outlineView()->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Two panes in `window`, the active one showing the server folder with "readme.txt" and "docs".
  void showReadmeAndDocsInASplit(QWidget& window, MainSplitViewController*& split, DetailViewController*& pane) {
    writeFile(folder + QStringLiteral("/readme.txt"), "read me");
    QDir().mkpath(folder + QStringLiteral("/docs"));
    giveToTestUser(folder);
    auto* layout = new QVBoxLayout(&window);
    split = new MainSplitViewController;
    layout->addWidget(split);
    window.resize(1100, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane = split->activeDetailVC();
    splitProvider = connectedProvider(sftpConnectionAt(folder));
    ASSERT_TRUE(splitProvider);
    ASSERT_TRUE(openAndWait(*pane, splitProvider, serverPath(*server, folder)));
  }

  // Alerts: answered by the first button unless a test says otherwise.
  std::function<std::optional<int>(Alert&)> onAlert = [](Alert&) { return 0; };

  const TestServer* server = nullptr;
  QString folder;
  RemoteFileProviderPtr splitProvider;  // the provider showReadmeAndDocsInASplit opened
};

// A tab of its own (Quick Connect lives on the tab's navigation bar).
struct TabOnAServer {
  TabOnAServer() {
    auto* layout = new QVBoxLayout(&window);
    root = new RootViewController;
    layout->addWidget(root);
    window.resize(1000, 650);
  }
  QWidget window;
  RootViewController* root = nullptr;
};

}  // namespace korvale::test
