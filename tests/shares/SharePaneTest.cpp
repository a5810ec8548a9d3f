// A saved SMB share opened as the sidebar opens it, against the real smbd of
// tests/servers/share-session: the tab waits for gio's mount and shows the share's files in its
// left pane; a share whose password is refused is told by name and moves nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/MainSplitViewController.h"
#include "browser/DetailViewController.h"
#include "files/seams/RemoteServices.h"
#include "platform/Clock.h"
#include "platform/GioShareMounter.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

class SharePane : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = qEnvironmentVariable("KORVALE_SHARE_MISSING");
    if (!missing.isEmpty()) GTEST_FAIL() << "the share tier cannot run: " << missing.toStdString();
    if (qEnvironmentVariableIsEmpty("KORVALE_SHARE_RUNTIME_DIR"))
      GTEST_FAIL() << "run through tests/servers/share-session, which starts the shares";
    qputenv("XDG_RUNTIME_DIR", qgetenv("KORVALE_SHARE_RUNTIME_DIR"));
    ASSERT_TRUE(temp.isValid());
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteMountManager::resetSharedForTesting(&Clock::system(), &mounter);
    RemoteServicesBridge::installAsRemoteServices();
    Alert::clearShownForTesting();
    Alert::setTestResponder([](Alert&) -> std::optional<int> { return 0; });
    auto* layout = new QVBoxLayout(&window);
    split = new MainSplitViewController;
    layout->addWidget(split);
    window.resize(1000, 600);
    split->leftDetailVC()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(temp.path())), false);
  }
  void TearDown() override {
    delete split;
    Alert::setTestResponder({});
    RemoteServices::install(nullptr);
    RemoteMountManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
    // The next test starts without mounts, whatever this one left.
    QProcess list;
    list.start(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-l")});
    list.waitForFinished(10000);
    for (const QString& uri : GioShareMounter::rootURIsOfListing(QString::fromUtf8(list.readAllStandardOutput())))
      QProcess::execute(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), uri});
  }

  static QUuid savedShare(const QString& password) {
    RemoteConnection c;
    c.displayName = QStringLiteral("Office share");
    c.protocol = NetworkProtocol::smb;
    c.host = QStringLiteral("127.0.0.1");
    c.port = qEnvironmentVariable("KORVALE_SHARE_SMB_PORT").toLongLong();
    c.remotePath = QStringLiteral("/share");
    c.username = qEnvironmentVariable("KORVALE_SHARE_USER");
    c.connectTimeoutSeconds = 30;
    RemoteConnectionManager::shared().addConnection(c);
    EXPECT_EQ(RemoteConnectionManager::shared().savePassword(password, c.id), std::nullopt);
    return c.id;
  }
  static QString password() {
    QFile file(qEnvironmentVariable("KORVALE_SHARE_PASSWORD_FILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QStringList leftNames() const {
    QStringList names;
    for (const FileItemPtr& item : split->leftDetailVC()->items()) names << item->name;
    return names;
  }

  GioShareMounter mounter;
  QTemporaryDir temp;
  QWidget window;
  MainSplitViewController* split = nullptr;
};

}  // namespace

TEST_F(SharePane, ASavedSMBShareOpensItsMountedFolderInTheLeftPane) {
  const QString secret = password();
  ASSERT_FALSE(secret.isEmpty());
  const QUuid id = savedShare(secret);
  split->openRemoteConnection(id);
  ASSERT_TRUE(test::waitUntil([&] { return leftNames().contains(QStringLiteral("hello.txt")); }, 60000))
      << "shown " << split->leftDetailVC()->currentFolder()->url.toString().toStdString() << ": "
      << leftNames().join(u',').toStdString() << "; mounted at "
      << RemoteServices::installed()->mountedFolder(id).toStdString() << " ("
      << int(RemoteServices::installed()->state(id).kind) << ")"
      << (Alert::shownForTesting().empty() ? std::string()
                                           : Alert::shownForTesting().front().informativeText.toStdString());
  const QString shown = split->leftDetailVC()->currentFolder()->url.toLocalFile();
  EXPECT_EQ(shown, RemoteServices::installed()->mountedFolder(id));
  EXPECT_TRUE(shown.startsWith(qEnvironmentVariable("KORVALE_SHARE_RUNTIME_DIR") + QStringLiteral("/gvfs/")))
      << shown.toStdString();
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
}

TEST_F(SharePane, ARefusedPasswordIsToldByTheSharesNameAndThePaneStays) {
  const QUuid id = savedShare(QStringLiteral("not-") + password());
  split->openRemoteConnection(id);
  ASSERT_TRUE(test::waitUntil([] { return !Alert::shownForTesting().empty(); }, 60000));
  EXPECT_EQ(Alert::shownForTesting().front().messageText, QStringLiteral("Cannot connect to \"Office share\""));
  EXPECT_EQ(Alert::shownForTesting().front().informativeText,
            QStringLiteral("Authentication failed: wrong user name or password"));
  EXPECT_EQ(split->leftDetailVC()->currentFolder()->url.toLocalFile(), temp.path());
}
