// The pane on real servers on 127.0.0.1: a saved connection opened from its sidebar row and from
// Quick Connect, server folders listed, walked and changed through the pane's commands, and what
// the server holds afterwards read from the server account's own folders, not through the provider.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <future>

#include "app/MainSplitViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "tools/QuicklookViewController.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// The real provider, whose listings of one folder wait until the test lets them go: for answers
// that arrive late.
class GatedProvider : public RemoteFileProvider {
 public:
  explicit GatedProvider(RemoteFileProviderPtr real) : real_(std::move(real)) {}
  QUuid connectionId() const override { return real_->connectionId(); }
  QString scheme() const override { return real_->scheme(); }
  QString host() const override { return real_->host(); }
  bool isConnected() const override { return real_->isConnected(); }
  RemoteOutcome connect(const std::optional<QString>& p) override { return real_->connect(p); }
  void disconnect() override { real_->disconnect(); }
  RemoteResult<QList<RemoteEntry>> listDirectory(const QString& path) override { return real_->listDirectory(path); }
  RemoteResult<RemoteListing> listDirectoryWithNotice(const QString& path) override {
    std::shared_future<void> released;
    {
      std::lock_guard lock(mutex_);
      if (path != held_) return real_->listDirectoryWithNotice(path);
      released = released_;
    }
    released.wait();
    return real_->listDirectoryWithNotice(path);
  }
  RemoteOutcome download(const QString& r, const QString& l, const Progress& p, const std::atomic<bool>* c) override {
    return real_->download(r, l, p, c);
  }
  RemoteOutcome upload(const QString& l, const QString& r, const Progress& p, const std::atomic<bool>* c) override {
    return real_->upload(l, r, p, c);
  }
  RemoteOutcome remove(const QString& p) override { return real_->remove(p); }
  RemoteOutcome createDirectory(const QString& p) override { return real_->createDirectory(p); }
  RemoteOutcome rename(const QString& p, const QString& n) override { return real_->rename(p, n); }
  RemoteOutcome move(const QString& a, const QString& b) override { return real_->move(a, b); }

  // Listings of this folder wait from now on, until release().
  void hold(const QString& path) {
    std::lock_guard lock(mutex_);
    held_ = path;
    gate_ = std::promise<void>();
    released_ = gate_.get_future().share();
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    gate_.set_value();
  }

 private:
  RemoteFileProviderPtr real_;
  std::mutex mutex_;
  QString held_;
  std::promise<void> gate_;
  std::shared_future<void> released_;
};

}  // namespace

TEST_F(ServerPaneTest, ASavedConnectionOpensInTheActivePaneFromItsSidebarRowAndFromQuickConnect) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  writeFile(folder + QStringLiteral("/notes.txt"), "n");
  QDir().mkpath(folder + QStringLiteral("/photos"));
  writeFile(folder + QStringLiteral("/photos/beach.jpg"), "b");
  giveToTestUser(folder);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* split = new MainSplitViewController;
  layout->addWidget(split);
  window.resize(1000, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QStringList told;
  QObject::connect(split, &MainSplitViewController::folderDidChange, [&](const QString& path) { told << path; });

  RemoteConnection saved = sftpConnectionAt(folder);
  saved.displayName = QStringLiteral("Work server");
  const QUuid id = saveConnection(saved);
  Q_EMIT split->sidebarVC()->remoteConnectionSelected(id);
  DetailViewController* pane = split->activeDetailVC();
  ASSERT_TRUE(waitUntil(
      [&] {
        return sortedItemNames(*pane) == QStringList({"notes.txt", "photos"});
      },
      60000))
      << sortedItemNames(*pane).join(u',').toStdString();
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connected);
  const QString shown = serverPath(*server, folder);
  EXPECT_EQ(pane->activeRemotePath(), shown);
  // The folder and its entries name the server exactly: login, host and port.
  const QString address = QStringLiteral("sftp://korvaletest@127.0.0.1:%1").arg(server->port);
  EXPECT_EQ(pane->currentFolder()->url.toString(), address + shown);
  EXPECT_EQ(pane->currentFolder()->name, QStringLiteral("Work server"));
  EXPECT_TRUE(told.contains(shown)) << told.join(u',').toStdString();
  for (const FileItemPtr& item : pane->items()) {
    EXPECT_FALSE(item->url.isLocalFile());
    EXPECT_EQ(item->url.toString(), address + remoteChildPath(shown, item->name));
  }

  // Quick Connect's connection kept for this session only opens the same way, in its own tab.
  TabOnAServer tab;
  RemoteConnection once = sftpConnectionAt(folder + QStringLiteral("/photos"));
  tab.root->connectQuickConnection(once, kTestPassword, false);
  DetailViewController* other = tab.root->mainSplitVC()->activeDetailVC();
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(*other) == QStringList({"beach.jpg"}); }, 60000))
      << sortedItemNames(*other).join(u',').toStdString();
  EXPECT_FALSE(RemoteConnectionManager::shared().isSaved(once.id));
  EXPECT_TRUE(Alert::shownForTesting().empty()) << Alert::shownForTesting().front().informativeText.toStdString();
}

// A wrong password: the alert names the connection (what it connects to when it has no name) and the pane
// stays where it was; the state says failed.
TEST_F(ServerPaneTest, AConnectionThatFailsIsToldByNameAndTheActivePaneStaysWhereItWas) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  QWidget window;
  auto* split = new MainSplitViewController(&window);
  window.resize(900, 500);
  const QString local = privateHome() + QStringLiteral("/stays");
  QDir().mkpath(local);
  split->leftDetailVC()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false);
  RemoteConnection wrong = sftpConnectionAt(folder);
  wrong.displayName.clear();
  const QUuid id = saveConnection(wrong, QStringLiteral("not the password"));
  split->openRemoteConnection(id);
  ASSERT_TRUE(waitUntil([&] { return !Alert::shownForTesting().empty(); }, 60000));
  // Unnamed, it is named by what it connects to: the account, the host and the test server's own port.
  EXPECT_EQ(Alert::shownForTesting().front().messageText,
            QStringLiteral("Cannot connect to \"%1@127.0.0.1:%2\"").arg(wrong.username).arg(wrong.port));
  EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::failed);
  EXPECT_EQ(split->leftDetailVC()->activeRemoteProvider(), nullptr);
  EXPECT_EQ(split->leftDetailVC()->currentFolder()->url.path(), local);
}

// The tab closes while its connection is on its way: the connection's state still ends.
TEST_F(ServerPaneTest, AConnectionEndsItsStateWhateverBecameOfItsTab) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  const QUuid id = saveConnection(sftpConnectionAt(folder));
  {
    MainSplitViewController split;
    split.openRemoteConnection(id);
    EXPECT_EQ(RemoteServices::installed()->state(id).kind, ConnectionState::Kind::connecting);
  }
  EXPECT_TRUE(waitUntil([&] { return RemoteServices::installed()->state(id).kind == ConnectionState::Kind::connected; },
                        60000));
}

// Into a folder, Back, Up: the history, the address and the listing follow.
TEST_F(ServerPaneTest, FoldersOpenGoBackAndUpThroughTheHistory) {
  writeFile(folder + QStringLiteral("/inner/deep/file.txt"), "f");
  giveToTestUser(folder);
  const RemoteFileProviderPtr provider = connectedProvider(sftpConnectionAt(folder));
  ASSERT_TRUE(provider);
  DetailViewController pane;
  const QString top = serverPath(*server, folder);
  ASSERT_TRUE(openAndWait(pane, provider, top));
  ASSERT_EQ(sortedItemNames(pane), QStringList{"inner"});

  ASSERT_TRUE(pane.view()->selectItemAtPath(pane.items().front()->url));
  ASSERT_TRUE(waitForListing(pane, [&] { pane.commands()->openFile(); }));
  EXPECT_EQ(pane.activeRemotePath(), top + QStringLiteral("/inner"));
  ASSERT_EQ(pane.navigationHistory().history().size(), 2u);
  EXPECT_EQ(pane.navigationHistory().history()[0].path(), top);
  EXPECT_EQ(sortedItemNames(pane), QStringList{"deep"});

  // Back lists the folder before, and the folder record follows it.
  ASSERT_TRUE(waitForListing(pane, [&] { pane.goBack(); }));
  EXPECT_EQ(pane.activeRemotePath(), top);
  EXPECT_EQ(sortedItemNames(pane), QStringList{"inner"});
  EXPECT_EQ(pane.currentFolder()->url.path(), top);
  EXPECT_FALSE(pane.navigationHistory().canGoBack());

  ASSERT_TRUE(waitForListing(pane, [&] { pane.goUp(); }));
  EXPECT_EQ(pane.activeRemotePath(), remoteParentPath(top));
  EXPECT_TRUE(sortedItemNames(pane).contains(QFileInfo(folder).fileName()));
}

// A listing, search or re-listing that answers after the pane moved on is dropped: it never
// replaces the newer folder, a local folder, or the entries of another listing.
TEST_F(ServerPaneTest, ALateListingNeverReplacesWhatThePaneShowsNow) {
  writeFile(folder + QStringLiteral("/old/old.txt"), "o");
  writeFile(folder + QStringLiteral("/new/new.txt"), "n");
  giveToTestUser(folder);
  const QString local = privateHome() + QStringLiteral("/here");
  writeFile(local + QStringLiteral("/local.txt"), "l");
  auto gated = std::make_shared<GatedProvider>(connectedProvider(sftpConnectionAt(folder)));
  const QString top = serverPath(*server, folder);

  struct Case {
    const char* movedTo;
    std::function<void(DetailViewController&)> moveOn;
    QStringList shown;
  };
  const std::vector<Case> cases = {
      {"a newer server folder",
       [&](DetailViewController& pane) { openServerFolder(pane, top + QStringLiteral("/new")); },
       {"new.txt"}},
      {"a local folder",
       [&](DetailViewController& pane) { pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false); },
       {"local.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.movedTo);
    DetailViewController pane;
    ASSERT_TRUE(openAndWait(pane, gated, top + QStringLiteral("/old")));
    ASSERT_EQ(sortedItemNames(pane), QStringList{"old.txt"});
    // The old folder's answer is on its way (held) when the pane moves on.
    gated->hold(top + QStringLiteral("/old"));
    pane.reloadFolder();
    c.moveOn(pane);
    ASSERT_TRUE(waitUntil([&] { return sortedItemNames(pane) == c.shown; }, 30000))
        << sortedItemNames(pane).join(u',').toStdString();
    QSignalSpy dropped(pane.serverSource(), &ServerFolderSource::staleAnswerDropped);
    gated->release();
    ASSERT_TRUE(dropped.wait(30000));
    EXPECT_EQ(sortedItemNames(pane), c.shown);
  }
}

// A server that drops during a listing: "Remote Error" over the window, and the pane goes on to
// list other places.
TEST_F(ServerPaneTest, AServerThatDropsDuringAListingIsARemoteErrorAndThePaneStaysUsable) {
  const TestServer& cutting = testServer(QStringLiteral("sftp-cutting"));
  ASSERT_TRUE(cutting.startError.isEmpty()) << cutting.startError.toStdString();
  const QString local = freshServerFolder(cutting, QStringLiteral("drops"));
  for (int i = 0; i < 1500; ++i)
    writeFile(local + QStringLiteral("/many/a rather long file name to make the listing large %1.txt").arg(i), "x");
  writeFile(local + QStringLiteral("/few/one.txt"), "1");
  giveToTestUser(local);
  RemoteConnection c = connectionTo(cutting, NetworkProtocol::sftp);
  const RemoteFileProviderPtr provider = connectedProvider(c);
  ASSERT_TRUE(provider);
  QWidget window;
  auto* pane = new DetailViewController(&window);
  ASSERT_TRUE(openAndWait(*pane, provider, serverPath(cutting, local) + QStringLiteral("/many")));
  const std::optional<Alert::Record> shown = Alert::lastShownForTesting();
  ASSERT_TRUE(shown.has_value()) << "no alert; status: " << pane->statusBar()->text().toStdString();
  EXPECT_EQ(shown->messageText, QStringLiteral("Remote Error"));
  EXPECT_TRUE(shown->sheet);
  EXPECT_TRUE(shown->informativeText.contains(QStringLiteral("connection to the server was lost")))
      << shown->informativeText.toStdString();
  EXPECT_TRUE(pane->items().empty());
  ASSERT_TRUE(
      waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(cutting, local) + QStringLiteral("/few")); }));
  EXPECT_EQ(sortedItemNames(*pane), QStringList{"one.txt"});
}

// With the Quick Look pane open, a server file chosen in the pane is shown from a copy fetched into
// Korvale's private folder, under the file's own name; a folder is shown as it is.
TEST_F(ServerPaneTest, QuickLookShowsAFetchedCopyOfTheChosenServerFile) {
  QWidget window;
  MainSplitViewController* split = nullptr;
  DetailViewController* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(showReadmeAndDocsInASplit(window, split, pane));
  ASSERT_TRUE(split->toggleQuicklook());
  select(*pane, {"readme.txt"});
  ASSERT_TRUE(waitUntil(
      [&] {
        const FileItemPtr shown = split->quicklookVC()->item();
        return shown && shown->url.isLocalFile();
      },
      60000));
  const FileItemPtr shown = split->quicklookVC()->item();
  EXPECT_EQ(shown->name, QStringLiteral("readme.txt"));
  EXPECT_EQ(readBytes(shown->url.toLocalFile()), "read me");
  EXPECT_TRUE(QFileInfo(shown->url.toLocalFile()).fileName().startsWith(QStringLiteral("KorvaleQLPreview_")));
  EXPECT_FALSE(shown->url.toLocalFile().startsWith(folder));

  select(*pane, {"docs"});
  EXPECT_EQ(split->quicklookVC()->item()->name, QStringLiteral("docs"));
  EXPECT_FALSE(split->quicklookVC()->item()->url.isLocalFile());
}

// Space opens Quick Look on the chosen server entry and closes it again: a file is shown from a copy
// fetched for it (each opening a copy of its own), a folder as it is, with nothing fetched.
TEST_F(ServerPaneTest, SpaceOpensQuickLookOnAServerFileFromAFetchedCopy) {
  QWidget window;
  MainSplitViewController* split = nullptr;
  DetailViewController* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(showReadmeAndDocsInASplit(window, split, pane));
  const std::optional<QString> temporary = TempFolder::path();
  ASSERT_TRUE(temporary);
  const auto previewCopies = [&] {
    return QDir(*temporary).entryList({QStringLiteral("KorvaleQLPreview_*_readme.txt")}, QDir::Files);
  };
  const QStringList before = previewCopies();
  const auto pressSpace = [&] { QTest::keyClick(pane->view()->outlineView(), Qt::Key_Space); };
  const auto shown = [&] { return !split->quicklookSplitItem()->isCollapsed(); };
  const auto showsACopy = [&] {
    const FileItemPtr item = split->quicklookVC()->item();
    return item && item->url.isLocalFile();
  };

  // Quick Look hidden: Space opens it, and the file is fetched and shown by its name.
  select(*pane, {"readme.txt"});
  pane->view()->outlineView()->setFocus();
  pressSpace();
  EXPECT_TRUE(shown());
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Loading preview for readme.txt\u2026"));
  ASSERT_TRUE(waitUntil([&] { return previewCopies().size() == before.size() + 1; }, 60000));
  ASSERT_TRUE(waitUntil(showsACopy, 60000));
  EXPECT_EQ(split->quicklookVC()->item()->name, QStringLiteral("readme.txt"));
  EXPECT_EQ(readBytes(split->quicklookVC()->item()->url.toLocalFile()), "read me");
  EXPECT_TRUE(Alert::shownForTesting().empty());

  // Space again closes it; opened once more, a second copy is fetched.
  pressSpace();
  EXPECT_FALSE(shown());
  pressSpace();
  ASSERT_TRUE(waitUntil([&] { return previewCopies().size() == before.size() + 2; }, 60000));
  ASSERT_TRUE(waitUntil(showsACopy, 60000));
  pressSpace();

  // A folder: Quick Look opens on it as it is, nothing is fetched.
  select(*pane, {"docs"});
  pressSpace();
  EXPECT_TRUE(shown());
  QCoreApplication::processEvents();
  EXPECT_EQ(split->quicklookVC()->item()->name, QStringLiteral("docs"));
  EXPECT_EQ(previewCopies().size(), before.size() + 2);
  EXPECT_NE(pane->statusBar()->text(), QStringLiteral("Loading preview for docs\u2026"));
}

// A server reached through Quick Connect, with no saved connection: opening a file fetches a copy
// into Korvale's private folder for live editing, as for a saved server; a program the server
// sends is never run, the user is told, and its copy does not stay.
TEST_F(ServerPaneTest, AProgramOfAnUnsavedServerIsNeverRun) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), folder + QStringLiteral("/tool")));
  ::chmod(QFile::encodeName(folder + QStringLiteral("/tool")).constData(), 0755);
  giveToTestUser(folder);
  TabOnAServer tab;
  tab.root->connectQuickConnection(sftpConnectionAt(folder), kTestPassword, false);
  DetailViewController* pane = tab.root->mainSplitVC()->activeDetailVC();
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(*pane) == QStringList{QStringLiteral("tool")}; }, 60000))
      << sortedItemNames(*pane).join(u',').toStdString();
  Workspace::startRecordingForTesting();
  Workspace::clearRecordedUrlsForTesting();
  const std::optional<QString> temporary = TempFolder::path();
  ASSERT_TRUE(temporary);
  const QStringList before = QDir(*temporary).entryList({QStringLiteral("Korvale*_tool")}, QDir::Files);
  Alert::clearShownForTesting();

  pane->serverCommands()->openFile(pane->items().front());
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Downloading tool for editing\u2026"));
  ASSERT_TRUE(waitUntil([] { return Alert::lastShownForTesting().has_value(); }, 60000));
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QString::fromUtf8("\u201Ctool\u201D Was Not Opened"));
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Not opened: tool"));
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  EXPECT_TRUE(Workspace::recordedLaunchesForTesting().isEmpty());
  EXPECT_EQ(QDir(*temporary).entryList({QStringLiteral("Korvale*_tool")}, QDir::Files), before);
}

// The address bar of a server pane shows the server and its path, and a path typed there (Ctrl+L)
// names a folder of that server: one it has opens on it, one it does not have is refused and the
// pane stays; no typed path ever opens the local folder of the same name. A connection without a
// path of its own opens at the account's home folder.
TEST_F(ServerPaneTest, TheAddressBarShowsTheServerAndATypedPathStaysOnIt) {
  QWidget window;
  MainSplitViewController* split = nullptr;
  DetailViewController* pane = nullptr;
  showReadmeAndDocsInASplit(window, split, pane);
  const QString shown = serverPath(*server, folder);
  // The pane's own header (a split shows one per pane) follows from the next place on.
  AddressBarView* bar = pane->localHeader()->pathAddressBar();
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, shown); }));
  EXPECT_EQ(bar->currentPathString(), QStringLiteral("sftp \u2014 ") + shown);
  ASSERT_FALSE(bar->pathButtons().isEmpty());
  EXPECT_EQ(bar->pathButtons().first()->text(), QStringLiteral("sftp"));
  for (PathButton* segment : bar->pathButtons()) {
    ASSERT_TRUE(segment->pathURL());
    EXPECT_EQ(segment->pathURL()->scheme(), QStringLiteral("sftp")) << segment->pathURL()->toString().toStdString();
  }

  auto typeAndReturn = [&](const QString& text) {
    bar->enterEditMode();
    bar->editor()->setText(text);
    QTest::keyClick(bar->editor(), Qt::Key_Return);
  };
  const QString address = QStringLiteral("sftp://korvaletest@127.0.0.1:%1").arg(server->port);
  struct Typed {
    QString text;
    QString opens;  // the server path the pane shows afterwards
  };
  QByteArray passwd;
  run(QStringLiteral("getent"), {QStringLiteral("passwd"), kTestUser}, &passwd);
  const QString homeFolder = QString::fromUtf8(passwd.trimmed()).section(u':', 5, 5);
  ASSERT_TRUE(homeFolder.startsWith(u'/'));
  // "/tmp" exists on this machine's disk as well as on the server: it opens on the server. "~" is
  // the login's folder on the server, never this machine's.
  for (const Typed& t : {Typed{QStringLiteral("docs"), shown + QStringLiteral("/docs")},
                         Typed{QStringLiteral("sftp \u2014 ") + shown, shown}, Typed{QStringLiteral("/tmp"), "/tmp"},
                         Typed{shown + QStringLiteral("/docs/.."), shown}, Typed{QStringLiteral("~"), homeFolder},
                         Typed{QStringLiteral("~/.."), remoteParentPath(homeFolder)},
                         Typed{QStringLiteral("sftp \u2014 ~"), homeFolder}}) {
    ASSERT_TRUE(waitForListing(*pane, [&] { typeAndReturn(t.text); })) << t.text.toStdString();
    EXPECT_EQ(pane->currentFolder()->url.toString(), address + t.opens) << t.text.toStdString();
  }
  Alert::clearShownForTesting();
  const QString before = pane->currentFolder()->url.toString();
  typeAndReturn(QStringLiteral("/no/such/folder"));
  ASSERT_TRUE(waitUntil([] { return !Alert::shownForTesting().empty(); }, 30000));
  EXPECT_TRUE(Alert::shownForTesting().front().informativeText.contains(QStringLiteral("/no/such/folder")));
  EXPECT_EQ(pane->currentFolder()->url.toString(), before);

  // Without a path the login's home folder opens (this account's, as the system names it).
  RemoteConnection home = connectionTo(*server, NetworkProtocol::sftp);
  home.displayName = QStringLiteral("Home");
  const RemoteFileProviderPtr provider = connectedProvider(home);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->startFolder(), homeFolder);
}

// A server folder's size is not known in the pane: a selection that holds one is counted, never
// summed as if the folder held nothing ("1 selected (0 bytes)"); files alone have their sum.
TEST_F(ServerPaneTest, ASelectedServerFolderIsCountedWithoutASize) {
  writeFile(folder + QStringLiteral("/readme.txt"), "read me");
  writeFile(folder + QStringLiteral("/docs/inside.txt"), "inside the folder");
  giveToTestUser(folder);
  const RemoteFileProviderPtr provider = connectedProvider(sftpConnectionAt(folder));
  ASSERT_TRUE(provider);
  DetailViewController pane;
  ASSERT_TRUE(openAndWait(pane, provider, serverPath(*server, folder)));
  const struct {
    QStringList names;
    QString shown;  // at once, and from then on
  } cases[] = {
      {{"docs"}, QStringLiteral("1 selected")},
      {{"docs", "readme.txt"}, QStringLiteral("2 selected")},
      {{"readme.txt"}, QStringLiteral("1 selected (7 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.join(u',').toStdString());
    select(pane, c.names);
    if (c.shown.endsWith(u')'))
      EXPECT_EQ(pane.statusBar()->text(), QStringLiteral("1 selected (Calculating size...)"));
    else
      EXPECT_EQ(pane.statusBar()->text(), c.shown);
    // The sum of the files, once it is in; what a folder shows stays.
    ASSERT_TRUE(waitUntil([&] { return pane.statusBar()->text() == c.shown; }))
        << pane.statusBar()->text().toStdString();
  }
}

// A server's long listing gives the time of day only for recent files: an older file shows its
// date alone, never a made-up midnight; a recent one shows its date and time. On SFTP and FTP.
TEST_F(ServerPaneTest, AnOlderFileShowsItsDateAloneAndARecentOneItsTime) {
  const QDateTime old(QDate(2021, 3, 1), QTime(10, 0));  // local time, as ls prints it
  const QDateTime recent = QDateTime::currentDateTime().addDays(-2);
  for (const auto& [name, protocol] :
       {std::pair{QStringLiteral("sftp"), NetworkProtocol::sftp}, {QStringLiteral("ftp"), NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name.toStdString());
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("dates"));
    writeFile(local + QStringLiteral("/old.txt"), "o");
    writeFile(local + QStringLiteral("/recent.txt"), "r");
    giveToTestUser(local);
    ASSERT_TRUE(setModificationTime(local + QStringLiteral("/old.txt"), old.toSecsSinceEpoch()));
    ASSERT_TRUE(setModificationTime(local + QStringLiteral("/recent.txt"), recent.toSecsSinceEpoch()));
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    DetailViewController pane;
    ASSERT_TRUE(openAndWait(pane, provider, c.remotePath));
    QMap<QString, QString> shown;
    for (int row = 0; row < pane.view()->model()->rowCount(); ++row)
      shown.insert(pane.view()->model()->index(row, DetailItemModel::NameColumn).data().toString(),
                   pane.view()->model()->index(row, DetailItemModel::DateColumn).data().toString());
    const QLocale locale;
    EXPECT_EQ(shown.value(QStringLiteral("old.txt")), locale.toString(old.date(), QLocale::ShortFormat));
    EXPECT_TRUE(
        shown.value(QStringLiteral("recent.txt")).startsWith(locale.toString(recent.date(), QLocale::ShortFormat)));
    EXPECT_TRUE(shown.value(QStringLiteral("recent.txt")).contains(u':'))
        << shown.value(QStringLiteral("recent.txt")).toStdString();
  }
}

// A link on a server shows as what it leads to, as a local link does, with the link emblem: one to
// a folder (or to a link to one, or to the folder that holds it) is a folder that opens, one to a
// file has that file's size and downloads that file's bytes, one that leads nowhere says so. On
// both kinds of server (the FTP server names the link's target in its listing, sftp does not), and
// on an FTP server that tells no size in ASCII mode.
// Names that begin with a dot are shown or hidden as the Show Hidden Files setting says, on every
// kind of server, and the setting's change shows at once.
TEST_F(ServerPaneTest, HiddenNamesShowAsTheSettingSays) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp},
                                       {"ftp", NetworkProtocol::ftp},
                                       {"pureftp", NetworkProtocol::ftp},
                                       {"pyftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("dots"));
    writeFile(local + QStringLiteral("/.htaccess"), "deny from all");
    writeFile(local + QStringLiteral("/.well-known/security.txt"), "contact");
    writeFile(local + QStringLiteral("/index.html"), "<p>");
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    Settings::setValue(Settings::showHiddenFiles, false);
    DetailViewController pane;
    ASSERT_TRUE(openAndWait(pane, provider, c.remotePath));
    EXPECT_EQ(sortedItemNames(pane), QStringList{QStringLiteral("index.html")});

    Settings::setValue(Settings::showHiddenFiles, true);
    ASSERT_TRUE(waitForListing(pane, [] { Notifications::postToggleHiddenFiles(); }));
    EXPECT_EQ(sortedItemNames(pane),
              (QStringList{QStringLiteral(".htaccess"), QStringLiteral(".well-known"), QStringLiteral("index.html")}));
    Settings::setValue(Settings::showHiddenFiles, false);
    ASSERT_TRUE(waitForListing(pane, [] { Notifications::postToggleHiddenFiles(); }));
    EXPECT_EQ(sortedItemNames(pane), QStringList{QStringLiteral("index.html")});
  }
}

TEST_F(ServerPaneTest, LinksShowAndOpenAsWhatTheyLeadTo) {
  for (const auto& [name, protocol] :
       {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}, {"pyftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("links"));
    writeFile(local + QStringLiteral("/folder/inside.txt"), "inside");
    writeFile(local + QStringLiteral("/file.txt"), "twelve bytes");
    for (const auto& [target, link] : {std::pair{"folder", "to folder"},
                                       {"to folder", "to link"},
                                       {".", "here"},
                                       {"file.txt", "to file"},
                                       {"nowhere", "broken"},
                                       {"loop", "loop"}})
      ASSERT_TRUE(QFile::link(QString::fromUtf8(target), local + u'/' + QString::fromUtf8(link)));
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    const QString top = serverPath(s, local);
    c.remotePath = top;
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    DetailViewController pane;
    ASSERT_TRUE(openAndWait(pane, provider, top));

    struct Shown {
      const char* name;
      bool folder;
      std::optional<qint64> size;  // checked for files only
      FileItem::Link link;
      const char* kind;
    };
    for (const Shown& e : {Shown{"broken", false, std::nullopt, FileItem::Link::broken, "Broken link"},
                           Shown{"file.txt", false, 12, FileItem::Link::none, "TXT File"},
                           Shown{"folder", true, std::nullopt, FileItem::Link::none, "Folder"},
                           Shown{"here", true, std::nullopt, FileItem::Link::toTarget, "Folder"},
                           Shown{"loop", false, std::nullopt, FileItem::Link::broken, "Broken link"},
                           Shown{"to file", false, 12, FileItem::Link::toTarget, "File"},
                           Shown{"to folder", true, std::nullopt, FileItem::Link::toTarget, "Folder"},
                           Shown{"to link", true, std::nullopt, FileItem::Link::toTarget, "Folder"}}) {
      SCOPED_TRACE(e.name);
      const auto item = std::find_if(pane.items().cbegin(), pane.items().cend(),
                                     [&](const FileItemPtr& i) { return i->name == QLatin1String(e.name); });
      ASSERT_NE(item, pane.items().cend());
      EXPECT_EQ((*item)->isDirectory, e.folder);
      EXPECT_EQ((*item)->link, e.link);
      EXPECT_EQ((*item)->kind, QString::fromUtf8(e.kind));
      if (!e.folder && e.link != FileItem::Link::broken) {
        EXPECT_EQ((*item)->size, e.size);
      }
    }
    EXPECT_EQ(pane.items().size(), 8u);

    // The file a link leads to comes down whole.
    QTemporaryDir downloads;
    ASSERT_FALSE(provider->download(top + QStringLiteral("/to file"), downloads.path() + QStringLiteral("/got")));
    EXPECT_EQ(readBytes(downloads.path() + QStringLiteral("/got")), QByteArray("twelve bytes"));

    // A link to a link to a folder opens as that folder, under the link's own path.
    select(pane, {QStringLiteral("to link")});
    ASSERT_TRUE(waitForListing(pane, [&] { pane.commands()->openFile(); }));
    EXPECT_EQ(pane.activeRemotePath(), top + QStringLiteral("/to link"));
    EXPECT_EQ(sortedItemNames(pane), QStringList{"inside.txt"});
  }
}
