// Quick Connect against real servers, as a user fills it in: FTPS of either kind on a port of its
// own, a login that fails and the corrected one, and what the Recent list keeps of them.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "platform/Keychain.h"
#include "remote/QuickConnectPopoverView.h"
#include "remote_servers/ServerPaneTestSupport.h"

namespace korvale::test {
namespace {

class QuickConnectServerTest : public ServerPaneTest {
 protected:
  // Fills the form's fields as a user types them.
  static void fill(QuickConnectPopoverView& form, const char* name, const QString& text) {
    auto* line = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(line, nullptr) << name;
    line->selectAll();
    line->insert(text);
  }
  static void choose(QuickConnectPopoverView& form, const char* name, const QString& text) {
    auto* box = form.findChild<QComboBox*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }
  // Connect in the form, handed to the tab as the toolbar button hands it; the connection handed.
  static RemoteConnection connectFrom(QuickConnectPopoverView& form, TabOnAServer& tab, bool save) {
    QSignalSpy handed(&form, &QuickConnectPopoverView::connectRequested);
    form.connect();
    EXPECT_EQ(handed.size(), 1);
    if (handed.isEmpty()) return {};
    const auto connection = handed.at(0).at(0).value<RemoteConnection>();
    tab.root->connectQuickConnection(connection, handed.at(0).at(1).toString(), save);
    return connection;
  }
};

}  // namespace

// An FTPS server that speaks explicit TLS on a port other than 21: the kind the port suggests
// (implicit) fails with a message that names the other kind, and the other kind, chosen in the
// form, opens the folder.
TEST_F(QuickConnectServerTest, FtpsOfEitherKindIsTheUsersChoiceAndAWrongOneSaysSo) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  const TestServer& tls = testServer(QStringLiteral("ftps-explicit"));
  ASSERT_TRUE(tls.startError.isEmpty()) << tls.startError.toStdString();
  qputenv("CURL_CA_BUNDLE", (tls.stateDir + QStringLiteral("/ca.pem")).toUtf8());
  const QString local = freshServerFolder(tls, QStringLiteral("quick"));
  writeFile(local + QStringLiteral("/a.txt"), "a");
  giveToTestUser(local);

  TabOnAServer tab;
  QuickConnectPopoverView form;
  choose(form, "quickProtocol", QStringLiteral("FTPS"));
  fill(form, "quickHost", QStringLiteral("127.0.0.1"));
  fill(form, "quickPort", QString::number(tls.port));
  fill(form, "quickUsername", kTestUser);
  fill(form, "quickPassword", kTestPassword);
  fill(form, "quickPath", serverPath(tls, local));
  connectFrom(form, tab, false);
  ASSERT_TRUE(waitUntil([] { return !Alert::shownForTesting().empty(); }, 60000));
  const QString told = Alert::shownForTesting().front().informativeText;
  EXPECT_TRUE(told.contains(QStringLiteral("\u201cExplicit\u201d"))) << told.toStdString();

  choose(form, "quickTlsMode", QStringLiteral("Explicit (AUTH TLS on the FTP port)"));
  connectFrom(form, tab, false);
  DetailViewController* pane = tab.root->mainSplitVC()->activeDetailVC();
  EXPECT_TRUE(waitUntil([&] { return sortedItemNames(*pane) == QStringList{"a.txt"}; }, 60000))
      << sortedItemNames(*pane).join(u',').toStdString();
  EXPECT_EQ(Alert::shownForTesting().size(), 1u);
  qunsetenv("CURL_CA_BUNDLE");
}

// "Save as connection" with a wrong password saves nothing; the corrected attempt is saved once,
// with its password, and the Recent list keeps the login it connected with.
TEST_F(QuickConnectServerTest, AFailedAttemptLeavesNoCopyAndTheCorrectedOneIsSavedOnce) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  writeFile(folder + QStringLiteral("/notes.txt"), "n");
  giveToTestUser(folder);
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  TabOnAServer tab;
  QuickConnectPopoverView form;
  choose(form, "quickProtocol", QStringLiteral("SFTP"));
  fill(form, "quickHost", QStringLiteral("127.0.0.1"));
  fill(form, "quickPort", QString::number(server->port));
  fill(form, "quickUsername", kTestUser);
  fill(form, "quickPassword", QStringLiteral("not the password"));
  fill(form, "quickPath", serverPath(*server, folder));
  const RemoteConnection failed = connectFrom(form, tab, true);
  ASSERT_TRUE(waitUntil([] { return !Alert::shownForTesting().empty(); }, 60000));
  EXPECT_TRUE(store.connections().isEmpty());
  EXPECT_FALSE(store.connection(failed.id).has_value());
  EXPECT_FALSE(store.loadPassword(failed.id).has_value());
  EXPECT_TRUE(store.recentServers().isEmpty());

  fill(form, "quickPassword", kTestPassword);
  const RemoteConnection corrected = connectFrom(form, tab, true);
  DetailViewController* pane = tab.root->mainSplitVC()->activeDetailVC();
  ASSERT_TRUE(waitUntil([&] { return sortedItemNames(*pane) == QStringList{"notes.txt"}; }, 60000))
      << sortedItemNames(*pane).join(u',').toStdString();
  ASSERT_EQ(store.connections().size(), 1);
  EXPECT_EQ(store.connections().first().id, corrected.id);
  EXPECT_TRUE(store.connections().first().lastConnectedAt.has_value());
  EXPECT_EQ(store.loadPassword(corrected.id), kTestPassword);
  ASSERT_FALSE(store.recentServers().isEmpty());
  EXPECT_EQ(store.recentServers().first().username, kTestUser);
  EXPECT_EQ(QuickConnectPopoverView::recentRowText(store.recentServers().first()),
            QStringLiteral("SFTP  %1@127.0.0.1:%2").arg(kTestUser).arg(server->port));
  // The saved connection goes on through the provider it connected with.
  EXPECT_EQ(RemoteServices::installed()->state(corrected.id).kind, ConnectionState::Kind::connected);
  store.deletePassword(corrected.id);
}

}  // namespace korvale::test
