#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/ScriptedServer.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "remote/servers/dirsync/RemoteSyncView.h"
#include "remote/servers/dirsync/RemoteSyncWindowController.h"
#include "remote/servers/permissions/RemotePermissionsView.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using korvale::test::ScriptedServer;
namespace test = korvale::test;

// What the pane and the sidebar reach of the remote tools through the services.
TEST(RemoteToolsServices, QueueSheetAndSyncWindowAreReachedByConnection) {
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  server->listings["/srv"] = {};
  RemoteProviderManager::shared().setFactory([server](const RemoteConnection&) { return server; });
  RemoteConnection c;
  c.protocol = NetworkProtocol::sftp;
  c.host = QStringLiteral("files.example.invalid");
  c.displayName = QStringLiteral("Files");
  RemoteConnectionManager::shared().addConnection(c);
  RemoteServicesBridge bridge;

  // A transfer goes to the one queue that the Transfer Status window shows.
  RemoteTransferEntry entry;
  entry.fileName = QStringLiteral("lost.txt");
  bridge.enqueueTransfer(entry);
  ASSERT_TRUE(test::waitUntil([&] {
    const auto& entries = RemoteTransferQueue::shared().entries();
    return !entries.isEmpty() && entries.last().id == entry.id && entries.last().isFinished();
  }));
  EXPECT_EQ(RemoteTransferQueue::shared().entries().last().failureMessage, "Not connected to server.");
  EXPECT_FALSE(bridge.isLiveEditing(c.id, QStringLiteral("/srv/a.txt")));

  QWidget pane;
  pane.show();
  QString mode;
  bridge.showPermissionsSheet(&pane, QStringLiteral("a.txt"), QStringLiteral("-rw-r--r--"),
                              [&](const QString& m) { mode = m; });
  RemotePermissionsView* sheet = pane.findChild<RemotePermissionsView*>();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  sheet->applyButton()->click();
  EXPECT_EQ(mode, "644");

  // The window this call opens, not one that an earlier test closed and that is not yet deleted.
  const QWidgetList before = QApplication::topLevelWidgets();
  bridge.showDirectorySync(c.id, QStringLiteral("/srv"), test::privateHome());
  RemoteSyncWindowController* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* sync = qobject_cast<RemoteSyncWindowController*>(w); sync && !before.contains(w)) window = sync;
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Sync \u2014 \u2068Files\u2069"));
  EXPECT_EQ(window->session()->remoteRoot(), "/srv");
  ASSERT_TRUE(test::waitUntil([&] { return !window->session()->isBusy(); }));
  EXPECT_EQ(window->session()->phase().kind, RemoteSyncPhase::Kind::preview);
  window->close();
  RemoteProviderManager::shared().setFactory({});
}
