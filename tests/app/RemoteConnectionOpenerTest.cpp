// Opening a share from the sidebar: the tab waits for the mount that the remote services record
// for that very connection and then shows its mounted folder in the left pane; every way a mount
// can end badly is told by the connection's name, and the panes stay where they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "app/MainSplitViewController.h"
#include "app/RemoteConnectionOpener.h"
#include "files/seams/RemoteServices.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "support/FakeShareMounter.h"
#include "support/TestSupport.h"

using namespace korvale;
using korvale::test::FakeClock;
using korvale::test::FakeShareMounter;
using korvale::test::waitUntil;

namespace {

const QString kShareRoot = QStringLiteral("smb://127.0.0.1:4455/share/");

class ShareOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting(&clock, &mounter);
    RemoteServicesBridge::installAsRemoteServices();
    Alert::clearShownForTesting();
    Alert::setTestResponder([](Alert&) -> std::optional<int> { return 0; });

    auto* layout = new QVBoxLayout(&window);
    split = new MainSplitViewController;
    layout->addWidget(split);
    window.resize(1000, 600);
    leftStart = folder(QStringLiteral("left"));
    rightStart = folder(QStringLiteral("right"));
    split->leftDetailVC()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(leftStart)), false);
    split->rightDetailVC()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(rightStart)), false);
  }
  void TearDown() override {
    delete split;
    RemoteConnectionOpener::setMountedFolderGraceForTesting(RemoteConnectionOpener::kMountedFolderGraceMs);
    Alert::setTestResponder({});
    RemoteServices::install(nullptr);
    RemoteMountManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }

  QString folder(const QString& name) const {
    const QString path = temp.path() + u'/' + name;
    QDir().mkpath(path);
    return path;
  }
  // A guest share (no password to look up) saved under a name.
  static QUuid saveShare(NetworkProtocol protocol = NetworkProtocol::smb) {
    RemoteConnection c;
    c.displayName = QStringLiteral("NAS");
    c.protocol = protocol;
    c.host = QStringLiteral("127.0.0.1");
    c.port = protocol == NetworkProtocol::nfs ? 2049 : 4455;
    c.remotePath = protocol == NetworkProtocol::nfs ? QString() : QStringLiteral("/share");
    c.guestAccess = true;
    RemoteConnectionManager::shared().addConnection(c);
    return c.id;
  }
  QString leftShows() const { return split->leftDetailVC()->currentFolder()->url.path(); }
  QString rightShows() const { return split->rightDetailVC()->currentFolder()->url.path(); }
  static QStringList alertsShown() {
    QStringList shown;
    for (const Alert::Record& record : Alert::shownForTesting())
      shown << record.messageText + u'|' + record.informativeText;
    return shown;
  }

  QTemporaryDir temp;
  FakeClock clock;
  FakeShareMounter mounter;
  QWidget window;
  MainSplitViewController* split = nullptr;
  QString leftStart;
  QString rightStart;
};

}  // namespace

// The tab waits for this connection's mount: a volume of another share on the same host opens
// nothing; the share's own mount opens its folder in the left pane, whichever pane was active.
TEST_F(ShareOpeningTest, AShareOpensItsOwnMountedFolderInTheLeftPaneOnceTheMountArrives) {
  const QUuid id = saveShare();
  split->rightDetailVC()->setFocus();
  split->openRemoteConnection(id);
  ASSERT_EQ(mounter.asked.size(), 1);
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connecting);
  EXPECT_EQ(leftShows(), leftStart);

  mounter.arrive(QStringLiteral("smb://127.0.0.1:4455/share-old/"), folder(QStringLiteral("127.0.0.1 share-old")));
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connecting);
  EXPECT_EQ(leftShows(), leftStart);

  const QString mounted = folder(QStringLiteral("smb-share 127.0.0.1"));
  mounter.arrive(kShareRoot, mounted);
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);
  EXPECT_EQ(leftShows(), mounted);
  EXPECT_EQ(rightShows(), rightStart);
  EXPECT_TRUE(alertsShown().isEmpty()) << alertsShown().join(u'\n').toStdString();

  // Chosen again while mounted: the folder opens at once, without another mount.
  split->leftDetailVC()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(leftStart)), false);
  split->openRemoteConnection(id);
  EXPECT_EQ(mounter.asked.size(), 1);
  EXPECT_EQ(leftShows(), mounted);
}

// Every bad ending is told by the connection's name with its reason; nothing moves, and the tab
// stops waiting. The NFS refusal is recorded while the mount is being asked for, before any
// answer could come back: the tab hears it because it listens before it asks.
TEST_F(ShareOpeningTest, AMountThatFailsOrWhoseFolderIsGoneIsToldByNameAndNothingMoves) {
  struct Case {
    const char* what;
    NetworkProtocol protocol;
    std::function<void()> afterOpening;
    QString reason;
  };
  const Case cases[] = {
      {"NFS is refused at once", NetworkProtocol::nfs, [] {},
       QStringLiteral("Korvale does not mount NFS exports. Mount this one as root (or with an /etc/fstab entry), "
                      "then open its folder in Korvale:\nmount -t nfs 127.0.0.1:/ /mnt/127.0.0.1")},
      {"the login is refused", NetworkProtocol::smb,
       [this] { mounter.fail(mounter.asked.last().attempt, QStringLiteral("Permission denied"), true); },
       QStringLiteral("Permission denied")},
      {"the mount reports a folder that is gone", NetworkProtocol::smb,
       [this] { mounter.arrive(kShareRoot, temp.path() + QStringLiteral("/gone")); },
       QStringLiteral("The mounted folder of this connection cannot be found.")},
      {"the mount reports a file, not a folder", NetworkProtocol::smb,
       [this] { mounter.arrive(kShareRoot, korvale::test::writeFile(temp.path() + QStringLiteral("/a-file"), "")); },
       QStringLiteral("The mounted folder of this connection cannot be found.")},
  };
  // The two folders that never appear are each looked for the whole grace first.
  RemoteConnectionOpener::setMountedFolderGraceForTesting(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::clearShownForTesting();
    mounter.current.clear();
    const QUuid id = saveShare(c.protocol);
    split->openRemoteConnection(id);
    c.afterOpening();
    // A reported folder that is missing is looked for a while before it is called gone.
    EXPECT_TRUE(
        waitUntil([] { return !alertsShown().isEmpty(); }, RemoteConnectionOpener::kMountedFolderGraceMs + 5000));
    EXPECT_EQ(alertsShown(), QStringList{QStringLiteral("Cannot connect to \"NAS\"|") + c.reason});
    EXPECT_FALSE(split->connectionOpener()->isWaitingFor(id));
    EXPECT_EQ(leftShows(), leftStart);
    EXPECT_EQ(rightShows(), rightStart);
    RemoteServices::installed()->unmount(id, [](const QString&) {});
  }
}

// gvfs reports the mount a moment before its FUSE folder can be listed: the tab waits for the
// folder and opens it, with no alert.
TEST_F(ShareOpeningTest, AMountedFolderThatAppearsAMomentLaterIsOpened) {
  const QUuid id = saveShare();
  split->openRemoteConnection(id);
  const QString mounted = temp.path() + QStringLiteral("/smb-share late");
  mounter.arrive(kShareRoot, mounted);
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);
  EXPECT_EQ(leftShows(), leftStart);

  QTimer::singleShot(400, [&] { QDir().mkpath(mounted); });
  EXPECT_TRUE(waitUntil([&] { return leftShows() == mounted; })) << leftShows().toStdString();
  EXPECT_TRUE(alertsShown().isEmpty()) << alertsShown().join(u'\n').toStdString();
  EXPECT_EQ(rightShows(), rightStart);
}

// A mount that keeps failing is retried by the remote services without a word to the user; only
// the final failure is told, once.
TEST_F(ShareOpeningTest, RetriesStayQuietAndOnlyTheFinalFailureIsTold) {
  const QUuid id = saveShare();
  split->openRemoteConnection(id);
  for (int round = 0; round < 20 && RemoteServices::installed()->state(id).kind != ConnectionState::Kind::failed;
       ++round) {
    if (!mounter.asked.isEmpty() && !mounter.asked.last().cancelled)
      mounter.fail(mounter.asked.last().attempt, QStringLiteral("Connection refused"));
    if (RemoteServices::installed()->state(id).kind != ConnectionState::Kind::failed) {
      EXPECT_TRUE(alertsShown().isEmpty()) << alertsShown().join(u'\n').toStdString();
      clock.advance(60);
    }
  }
  ASSERT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::failed);
  EXPECT_GT(mounter.asked.size(), 1);
  ASSERT_EQ(alertsShown().size(), 1);
  EXPECT_TRUE(alertsShown().front().startsWith(QStringLiteral("Cannot connect to \"NAS\"|")))
      << alertsShown().front().toStdString();
  EXPECT_EQ(leftShows(), leftStart);
}
