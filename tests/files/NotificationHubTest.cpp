// The broadcasts through their typed helpers: each reaches its own listeners with its data, for as
// long as the listener lives, and listeners may change the listening while they are called.
#include <gtest/gtest.h>

#include <memory>

#include "files/seams/NotificationNames.h"
#include "support/TestPrinters.h"

namespace korvale {
namespace {

TEST(NotificationHub, EachBroadcastReachesItsOwnListenersWithItsData) {
  QObject receiver;
  QStringList seen;
  Notifications::observeFileSystemDidUpdate(&receiver, [&](const Url& folder) { seen << "fs:" + folder.path(); });
  Notifications::observeToggleHiddenFiles(&receiver, [&] { seen << "hidden"; });
  Notifications::observeAppThemeDidChange(&receiver, [&] { seen << "theme"; });
  Notifications::observeRemoteConnectionStateDidChange(&receiver, [&](const QUuid& id, const ConnectionState& state) {
    seen << "state:" + id.toString() + (state == ConnectionState::reconnecting(2) ? " reconnecting 2" : " other");
  });

  Notifications::postFileSystemDidUpdate(Url::fromLocalFile(QStringLiteral("/tmp/a b")));
  Notifications::postToggleHiddenFiles();
  const QUuid id = QUuid::createUuid();
  Notifications::postRemoteConnectionStateDidChange(id, ConnectionState::reconnecting(2));
  Notifications::postCloudAccountsDidUpdate();  // nobody listens: nothing happens
  // Sent on the main thread, a broadcast has been heard when the helper returns.
  EXPECT_EQ(seen, (QStringList{"fs:/tmp/a b", "hidden", "state:" + id.toString() + " reconnecting 2"}));
}

TEST(NotificationHub, ListeningEndsWithTheReceiverOrWhenStopped) {
  int calls = 0;
  auto receiver = std::make_unique<QObject>();
  Notifications::observeTransferTasksChanged(receiver.get(), [&] { ++calls; });
  QObject kept;
  const QMetaObject::Connection one = Notifications::observeTransferTasksChanged(&kept, [&] { calls += 10; });
  Notifications::observeTransferProgressUpdated(&kept, [&] { calls += 100; });

  receiver.reset();
  Notifications::postTransferTasksChanged();
  EXPECT_EQ(calls, 10);
  QObject::disconnect(one);
  Notifications::postTransferTasksChanged();
  EXPECT_EQ(calls, 10);
  Notifications::stopObserving(&kept);
  Notifications::postTransferProgressUpdated();
  EXPECT_EQ(calls, 10);

  // Without a receiver, listening lasts until the connection is ended.
  const QMetaObject::Connection unowned = Notifications::observeRemoteConnectionsDidChange(nullptr, [&] { ++calls; });
  Notifications::postRemoteConnectionsDidChange();
  EXPECT_EQ(calls, 11);
  QObject::disconnect(unowned);
  Notifications::postRemoteConnectionsDidChange();
  EXPECT_EQ(calls, 11);
}

TEST(NotificationHub, ListenersMayChangeTheListeningAndBroadcastAgainWhileCalled) {
  QObject receiver;
  QStringList seen;
  QMetaObject::Connection self, later;
  auto victim = std::make_unique<QObject>();
  self = Notifications::observeTransferProgressUpdated(&receiver, [&] {
    seen << "self";
    QObject::disconnect(self);   // stops listening from inside its own call
    QObject::disconnect(later);  // and ends one not yet called
    victim.reset();              // and destroys the receiver of another
    Notifications::observeTransferProgressUpdated(&receiver, [&] { seen << "added"; });
    Notifications::postCloudAccountsDidUpdate();  // a broadcast sent from inside another
  });
  Notifications::observeTransferProgressUpdated(victim.get(), [&] { seen << "victim"; });
  later = Notifications::observeTransferProgressUpdated(&receiver, [&] { seen << "later"; });
  Notifications::observeTransferProgressUpdated(&receiver, [&] { seen << "last"; });
  Notifications::observeCloudAccountsDidUpdate(&receiver, [&] { seen << "inner"; });

  Notifications::postTransferProgressUpdated();
  EXPECT_EQ(seen, (QStringList{"self", "inner", "last"}));
  seen.clear();
  Notifications::postTransferProgressUpdated();
  EXPECT_EQ(seen, (QStringList{"last", "added"}));
}

}  // namespace
}  // namespace korvale
