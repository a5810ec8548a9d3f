// A saved SMB share opened as the sidebar opens it, against the real smbd of
// tests/servers/share-session: the tab waits for gio's mount and shows the share's files in its
// left pane; a share whose password is refused is told by name and moves nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/MainSplitViewController.h"
#include "browser/DetailViewController.h"
#include "browser/NoAccessView.h"
#include "browser/PaneCommands.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/RemoteServices.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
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

  static QUuid savedShare(const QString& password, NetworkProtocol protocol = NetworkProtocol::smb) {
    RemoteConnection c;
    c.displayName = QStringLiteral("Office share");
    c.protocol = protocol;
    c.host = QStringLiteral("127.0.0.1");
    const bool smb = protocol == NetworkProtocol::smb;
    c.port = qEnvironmentVariable(smb ? "KORVALE_SHARE_SMB_PORT" : "KORVALE_SHARE_DAV_PORT").toLongLong();
    c.remotePath = smb ? QStringLiteral("/share") : QStringLiteral("/dav");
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
  // Stops or starts again the session's SMB ("smb") or WebDAV ("dav") server.
  static bool shareServer(const char* step, const char* server) {
    return QProcess::execute(qEnvironmentVariable("KORVALE_SHARE_SERVER"),
                             {QString::fromLatin1(step), QString::fromLatin1(server)}) == 0;
  }
  // Opens the saved share in the left pane and waits for its files.
  bool openShare(const QUuid& id) {
    split->openRemoteConnection(id);
    return test::waitUntil([&] { return leftNames().contains(QStringLiteral("hello.txt")); }, 60000);
  }
  NoAccessView* shownPage() const {
    NoAccessView* page = split->leftDetailVC()->findChild<NoAccessView*>();
    return page && !page->isHidden() ? page : nullptr;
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

// A share's top folder is called by its connection's name, in the pane's record (which the tab and
// the window title show) and in the address bar, never by gvfs's folder name.
TEST_F(SharePane, AShareIsNamedByItsConnection) {
  const QUuid id = savedShare(password());
  ASSERT_TRUE(openShare(id));
  DetailViewController& pane = *split->leftDetailVC();
  EXPECT_EQ(pane.currentFolder()->name, QStringLiteral("Office share"));
  pane.updateHeader(true);
  const QList<PathButton*> segments = pane.localHeader()->pathAddressBar()->pathButtons();
  ASSERT_FALSE(segments.isEmpty());
  EXPECT_EQ(segments.front()->text(), QStringLiteral("Office share"));
  for (const PathButton* segment : segments) EXPECT_FALSE(segment->text().contains(QStringLiteral("smb-share:")));
  // A folder below it keeps its own name, under the share's.
  ASSERT_TRUE(QDir(pane.currentFolder()->url.toLocalFile()).mkdir(QStringLiteral("inner")));
  pane.navigateTo(Url::fromLocalFile(pane.currentFolder()->url.toLocalFile() + QStringLiteral("/inner")), true);
  ASSERT_TRUE(test::waitUntil([&] { return pane.currentFolder()->name == QLatin1String("inner"); }));
  const QList<PathButton*> deeper = pane.localHeader()->pathAddressBar()->pathButtons();
  ASSERT_EQ(deeper.size(), 2);
  EXPECT_EQ(deeper[0]->text(), QStringLiteral("Office share"));
  EXPECT_EQ(deeper[1]->text(), QStringLiteral("inner"));
}

// The server of a mounted share stops: the pane says that it cannot be reached (not "Access
// Denied"), and the connection is failed; once the server is back, Retry shows the share again
// and the connection is connected; Disconnect unmounts it and the pane goes back where it was.
TEST_F(SharePane, AShareWhoseServerStopsIsToldAsUnreachable) {
  struct Case {
    NetworkProtocol protocol;
    const char* server;
  };
  for (const Case& share : {Case{NetworkProtocol::smb, "smb"}, Case{NetworkProtocol::webdav, "dav"}}) {
    SCOPED_TRACE(share.server);
    const QUuid id = savedShare(password(), share.protocol);
    ASSERT_TRUE(openShare(id));
    DetailViewController& pane = *split->leftDetailVC();
    // The mount may still answer a read from what it holds for a moment after its server stopped:
    // read again, as a user reloading would, until the pane tells the server is gone.
    const auto reloadUntilTold = [&] {
      QElapsedTimer sinceReload;
      return test::waitUntil(
          [&] {
            if (shownPage()) return true;
            // A read takes its time: a new one only after the last had a second to end.
            if (!sinceReload.isValid() || sinceReload.elapsed() > 1000) {
              pane.reloadFolder();
              sinceReload.start();
            }
            return shownPage() != nullptr;
          },
          30000);
    };
    ASSERT_TRUE(shareServer("stop", share.server));
    ASSERT_TRUE(reloadUntilTold());
    NoAccessView* page = shownPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Server Cannot Be Reached"));
    EXPECT_TRUE(page->messageLabel()->text().contains(QStringLiteral("\u201C\u2068Office share\u2069\u201D")));
    EXPECT_EQ(page->button()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::failed);

    ASSERT_TRUE(shareServer("start", share.server));
    page->button()->click();
    EXPECT_TRUE(test::waitUntil([&] { return leftNames().contains(QStringLiteral("hello.txt")); }, 30000));
    EXPECT_EQ(shownPage(), nullptr);
    EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);

    // Stopped again, and given up: Disconnect takes the share away and the pane leaves it.
    ASSERT_TRUE(shareServer("stop", share.server));
    ASSERT_TRUE(reloadUntilTold());
    shownPage()->disconnectButton()->click();
    EXPECT_TRUE(test::waitUntil(
        [&] { return RemoteServices::installed()->state(id).kind == ConnectionState::Kind::disconnected; }, 30000));
    EXPECT_TRUE(test::waitUntil([&] { return pane.currentFolder()->url.toLocalFile() == temp.path(); }));
    EXPECT_EQ(shownPage(), nullptr);
    ASSERT_TRUE(shareServer("start", share.server));
  }
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
}

// Disconnecting a share that the pane shows (from the sidebar or the connection list) leaves its
// folder, which is gone: the pane never keeps a listing of a share that is no longer there.
TEST_F(SharePane, ADisconnectedShareIsLeft) {
  const QUuid id = savedShare(password(), NetworkProtocol::webdav);
  ASSERT_TRUE(openShare(id));
  RemoteServices::installed()->disconnect(id);
  EXPECT_TRUE(
      test::waitUntil([&] { return split->leftDetailVC()->currentFolder()->url.toLocalFile() == temp.path(); }, 30000));
  // The folder it went back to is listed in place of the share's files.
  EXPECT_TRUE(test::waitUntil([&] { return !leftNames().contains(QStringLiteral("hello.txt")); }));
}

// Files pasted onto a WebDAV share show the time the share gives them at once, never 1 Jan 1970:
// gvfs's FUSE folder has no time for a file still open for writing (a new empty one, or one
// looked at before it was closed, as a copy does to keep a file's owner) and the kernel keeps that
// answer for a moment after the rename that puts the file in place, when the pane reads its row.
TEST_F(SharePane, APastedFileShowsTheSharesTimeAtOnce) {
  enum class Owner { me, anotherAccount };  // the other: the share's own login
  enum class Paste { afterCopy, afterCut };
  struct Case {
    const char* name;
    QByteArray contents;
    Owner owner;
    Paste paste;
  };
  const Case cases[] = {
      {"empty moved.txt", "", Owner::me, Paste::afterCut},
      {"others moved.txt", "another account's words\n", Owner::anotherAccount, Paste::afterCut},
      {"empty copied.txt", "", Owner::me, Paste::afterCopy},
      {"others copied.txt", "another account's words\n", Owner::anotherAccount, Paste::afterCopy},
      {"plain moved.txt", "words\n", Owner::me, Paste::afterCut},
  };

  const passwd* other = ::getpwnam(qEnvironmentVariable("KORVALE_SHARE_USER").toLocal8Bit().constData());
  ASSERT_NE(other, nullptr);
  const uid_t otherUser = other->pw_uid;
  const gid_t otherGroup = other->pw_gid;
  const QUuid id = savedShare(password(), NetworkProtocol::webdav);
  ASSERT_TRUE(openShare(id));
  DetailViewController& pane = *split->leftDetailVC();
  const QString share = pane.currentFolder()->url.toLocalFile();
  QTemporaryDir sources;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = sources.filePath(QString::fromUtf8(c.name));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.contents);
    file.close();
    if (c.owner == Owner::anotherAccount) {
      ASSERT_EQ(::chown(QFile::encodeName(source).constData(), otherUser, otherGroup), 0);
    }

    // Pasted as Ctrl+V pastes, and read once the run has ended and the pane has listed the folder again.
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    int loadsAtEnd = -1;
    const QMetaObject::Connection ended = QObject::connect(&pane, &DetailViewController::operationFinished, &pane,
                                                           [&] { loadsAtEnd = int(loaded.count()); });
    FileClipboard::write({Url::fromLocalFile(source)}, c.paste == Paste::afterCut);
    pane.commands()->paste();
    const bool settled = test::waitUntil([&] { return loadsAtEnd >= 0 && loaded.count() > loadsAtEnd; }, 30000);
    QObject::disconnect(ended);
    ASSERT_TRUE(settled);
    FileItemPtr row;
    for (const FileItemPtr& item : pane.items())
      if (item->name == QString::fromUtf8(c.name)) row = item;
    ASSERT_NE(row, nullptr) << leftNames().join(u',').toStdString();
    ASSERT_TRUE(row->dateModified.has_value());
    const QDateTime shown = *row->dateModified;
    // What the share says now, asked past anything the kernel kept (the row was read first).
    const QDateTime onShare = QFileInfo(share + u'/' + QString::fromUtf8(c.name)).lastModified();
    EXPECT_NE(shown.toSecsSinceEpoch(), 0);
    EXPECT_EQ(shown.toSecsSinceEpoch(), onShare.toSecsSinceEpoch())
        << shown.toString(Qt::ISODate).toStdString() << " shown, " << onShare.toString(Qt::ISODate).toStdString()
        << " on the share";
  }
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
}
