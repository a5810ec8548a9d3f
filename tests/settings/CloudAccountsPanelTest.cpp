// The Cloud Accounts panel end to end: the real sign-in against the fake cloud APIs on 127.0.0.1
// (authorisation page, token and account endpoints) with the browser's redirect handed in, tokens
// in the tests' keyring looked at from outside with secret-tool, and sign-out removing them.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

#include "FakeCloudServer.h"
#include "cloud/CloudAuthManager.h"
#include "cloud/CloudServicesBridge.h"
#include "cloud/KeychainManager.h"
#include "files/seams/NotificationNames.h"
#include "platform/UserDefaults.h"
#include "platform/WebAuthSession.h"
#include "platform/widgets/Alert.h"
#include "settings/CloudAccountsDetailVC.h"
#include "support/ChildScenario.h"
#include "support/LockedKeyring.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::FakeCloudServer;
using test::rule;
using test::waitUntil;

struct Service {
  CloudProvider provider;
  QString tokenPath;
  QString lookupMethod;
  QString lookupPath;
  QString name;
};

const Service kServices[] = {
    {CloudProvider::googleDrive, "/token", "GET", "/drive/v3/about", "Google Drive"},
    {CloudProvider::oneDrive, "/common/oauth2/v2.0/token", "GET", "/v1.0/me", "OneDrive"},
    {CloudProvider::dropbox, "/oauth2/token", "POST", "/2/users/get_current_account", "Dropbox"},
};

// The token as any Secret Service client finds it; nothing when there is none.
std::optional<QString> tokenInKeyring(CloudProvider provider, const QString& account, const QString& key) {
  QByteArray found;
  const int status = test::run(
      "secret-tool",
      {"lookup", "user", rawValue(provider) + "_" + account + "_" + key, "server", KeychainManager::kKeychainService},
      &found);
  if (status != 0) return std::nullopt;
  return QString::fromUtf8(found).trimmed();
}

class CloudAccountsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    UserDefaults::standard().setString("GoogleDriveClientID", "123456789012-abc.apps.googleusercontent.com");
    UserDefaults::standard().setString("OneDriveClientID", "0f0e0d0c-1111-2222-3333-444455556666");
    UserDefaults::standard().setString("DropboxAppKey", "abcdefghij12345");
    WebAuthSession::setBrowserOpenerForTesting([this](const QUrl& url) {
      opened << url;
      return true;
    });
    CloudServices::install(&bridge);
    Alert::clearShownForTesting();
    Alert::setTestResponder([](Alert&) { return 0; });
    Notifications::observeCloudAccountsDidUpdate(&observer, [this] { ++announced; });
  }
  void TearDown() override {
    Notifications::stopObserving(&observer);
    Alert::setTestResponder({});
    CloudServices::install(nullptr);
    WebAuthSession::setBrowserOpenerForTesting({});
    for (const auto& [provider, account] : accounts)
      for (const char* key : {"access_token", "refresh_token"})
        KeychainManager::shared().remove(key, provider, account);
  }

  // The service answers the code exchange and names a fresh account (the tests' keyring is shared
  // by tests running side by side).
  QString scriptSignIn(const Service& service) {
    const QString account = "user-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";
    accounts.push_back({service.provider, account});
    const QJsonObject who = service.provider == CloudProvider::oneDrive ? QJsonObject{{"mail", account}}
                            : service.provider == CloudProvider::googleDrive
                                ? QJsonObject{{"user", QJsonObject{{"emailAddress", account}}}}
                                : QJsonObject{{"email", account}};
    server.script({rule("POST", service.tokenPath, 200,
                        QJsonObject{{"access_token", "AT-" + account},
                                    {"refresh_token", "RT-" + account},
                                    {"expires_in", 3600},
                                    {"scope", "s"},
                                    {"token_type", "bearer"}}),
                   rule(service.lookupMethod, service.lookupPath, 200, who)});
    return account;
  }

  // The browser comes back to Korvale's loopback address from the page opened last, with its state.
  void redirect(CloudProvider, const QString& query = "code=c1") {
    ASSERT_FALSE(opened.isEmpty());
    const QString state = QUrlQuery(opened.last()).queryItemValue("state");
    QUrl callback(CloudAuthManager::shared().pendingRedirectURI());
    ASSERT_TRUE(callback.isValid() && !callback.isEmpty());
    callback.setQuery("state=" + state + "&" + query);
    QNetworkAccessManager browser;
    QNetworkReply* reply = browser.get(QNetworkRequest(callback));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    delete reply;
  }

  static std::unique_ptr<CloudAccountsDetailVC> shownPanel() {
    auto panel = std::make_unique<CloudAccountsDetailVC>();
    panel->resize(579, 380);
    panel->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel;
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  CloudServicesBridge bridge;
  QList<QUrl> opened;
  QObject observer;
  int announced = 0;
  std::vector<std::pair<CloudProvider, QString>> accounts;
};

TEST_F(CloudAccountsPanelTest, ConnectAndDisconnectEachDriveEndToEnd) {
  for (const Service& service : kServices) {
    SCOPED_TRACE(service.name.toStdString());
    const QString account = scriptSignIn(service);
    announced = 0;
    Alert::clearShownForTesting();
    opened.clear();
    auto panel = shownPanel();
    ASSERT_TRUE(panel->button(service.provider));
    EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Not Connected");
    EXPECT_EQ(panel->button(service.provider)->text(), "Connect");
    EXPECT_EQ(panel->button(service.provider)->accessibleName(), "Connect " + service.name);

    QTest::mouseClick(panel->button(service.provider), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // The rows wait for the result.
    EXPECT_EQ(panel->button(service.provider)->text(), "Connect");
    redirect(service.provider);
    ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 15000));
    ASSERT_TRUE(Alert::lastShownForTesting());
    EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Connected Successfully");
    EXPECT_EQ(Alert::lastShownForTesting()->informativeText, service.name + " connected.");
    EXPECT_EQ(Alert::lastShownForTesting()->style, Alert::Style::Informational);
    EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Connected");
    EXPECT_EQ(panel->button(service.provider)->text(), "Disconnect");
    EXPECT_EQ(tokenInKeyring(service.provider, account, "access_token"), "AT-" + account);
    EXPECT_EQ(tokenInKeyring(service.provider, account, "refresh_token"), "RT-" + account);

    QTest::mouseClick(panel->button(service.provider), Qt::LeftButton);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Not Connected");
    EXPECT_EQ(panel->button(service.provider)->text(), "Connect");
    EXPECT_EQ(tokenInKeyring(service.provider, account, "access_token"), std::nullopt);
    EXPECT_EQ(tokenInKeyring(service.provider, account, "refresh_token"), std::nullopt);
    // No question was asked, and the account's name stays recorded.
    EXPECT_EQ(Alert::shownForTesting().size(), 1u);
    EXPECT_EQ(KeychainManager::accountID(service.provider), account);
  }
}

TEST_F(CloudAccountsPanelTest, AFailedSignInShowsItsMessageAndChangesNothing) {
  auto panel = shownPanel();
  struct Case {
    const char* name;
    std::function<void()> finish;
    QString message;
  } cases[] = {
      {"refused code",
       [this] {
         server.script(rule("POST", "/oauth2/token", 400, QJsonObject{{"error", "invalid_grant"}}));
         redirect(CloudProvider::dropbox);
       },
       "Authentication failed. Please try again."},
      {"cancelled", [] { CloudAuthManager::shared().cancelSignIn(); }, "Login was cancelled by the user."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert::clearShownForTesting();
    QTest::mouseClick(panel->button(CloudProvider::dropbox), Qt::LeftButton);
    c.finish();
    ASSERT_TRUE(waitUntil([] { return Alert::lastShownForTesting().has_value(); }, 15000));
    EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Connection Failed");
    EXPECT_EQ(Alert::lastShownForTesting()->informativeText, c.message);
    EXPECT_EQ(Alert::lastShownForTesting()->style, Alert::Style::Warning);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(panel->button(CloudProvider::dropbox)->text(), "Connect");
  }
  // Without a client id the sign-in says which setting is missing, in the same alert.
  UserDefaults::standard().setString("OneDriveClientID", "");
  Alert::clearShownForTesting();
  QTest::mouseClick(panel->button(CloudProvider::oneDrive), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return Alert::lastShownForTesting().has_value(); }));
  EXPECT_TRUE(Alert::lastShownForTesting()->informativeText.contains("\"OneDriveClientID\""));
}

// A sign-in that ends after the panel has gone (the window was closed while the browser was open)
// shows nothing, but the account it stored is announced, so the sidebars list it at once.
TEST_F(CloudAccountsPanelTest, ASignInThatEndsAfterThePanelClosedIsStillAnnounced) {
  const Service& service = kServices[0];
  const QString account = scriptSignIn(service);
  auto panel = shownPanel();
  QTest::mouseClick(panel->button(service.provider), Qt::LeftButton);
  panel.reset();

  redirect(service.provider);
  ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 15000));
  EXPECT_TRUE(Alert::shownForTesting().empty());
  EXPECT_EQ(tokenInKeyring(service.provider, account, "access_token"), "AT-" + account);
  // A new panel shows the drive connected.
  auto again = shownPanel();
  EXPECT_EQ(again->statusLabel(service.provider)->text(), "Connected");
}

TEST_F(CloudAccountsPanelTest, OnlyAStoredAccessTokenCountsAsConnected) {
  // A refresh token alone, and an access token of an account other than the one recorded (here
  // none, so the built-in id).
  const QString account = "user-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";
  accounts.push_back({CloudProvider::oneDrive, account});
  accounts.push_back({CloudProvider::dropbox, account});
  UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(CloudProvider::oneDrive), account);
  ASSERT_EQ(KeychainManager::shared().save("RT", "refresh_token", CloudProvider::oneDrive, account), std::nullopt);
  ASSERT_EQ(KeychainManager::shared().save("AT", "access_token", CloudProvider::dropbox, account), std::nullopt);
  auto panel = shownPanel();
  EXPECT_EQ(panel->statusLabel(CloudProvider::oneDrive)->text(), "Not Connected");
  EXPECT_EQ(panel->statusLabel(CloudProvider::dropbox)->text(), "Not Connected");
  // Once that account is the one recorded, it is connected.
  UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(CloudProvider::dropbox), account);
  auto again = shownPanel();
  EXPECT_EQ(again->statusLabel(CloudProvider::dropbox)->text(), "Connected");
  EXPECT_EQ(again->button(CloudProvider::dropbox)->text(), "Disconnect");
}

// A keyring that is locked once the panel shows a drive connected (the user locked the session, or
// dismissed the unlock prompt): Disconnect cannot remove the sign-in, and says so instead of
// showing the drive as gone while it would sign in again at the next start.
TEST(CloudAccountsLockedKeyring, DisconnectSaysThatTheSignInCouldNotBeRemoved) {
  test::LockedKeyring keyring;
  ASSERT_TRUE(keyring.error().isEmpty()) << keyring.error().toStdString();
  test::ChildScenario child(QStringLiteral("CloudAccountsLockedKeyringScenario.DISABLED_Disconnect"),
                            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress()}});
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 120000).has_value())
      << child.output().toStdString();
}

TEST(CloudAccountsLockedKeyringScenario, DISABLED_Disconnect) {
  if (!test::isChildScenario()) GTEST_SKIP() << "run by its parent test";
  CloudServicesBridge bridge;
  CloudServices::install(&bridge);
  const QString account = QStringLiteral("locked@example.com");
  UserDefaults::standard().setString(KeychainManager::accountDefaultsKey(CloudProvider::dropbox), account);
  ASSERT_EQ(KeychainManager::shared().save("AT", "access_token", CloudProvider::dropbox, account), std::nullopt);
  ASSERT_EQ(KeychainManager::shared().save("RT", "refresh_token", CloudProvider::dropbox, account), std::nullopt);
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  CloudAccountsDetailVC panel;
  panel.resize(579, 380);
  panel.show();
  ASSERT_EQ(panel.button(CloudProvider::dropbox)->text(), "Disconnect");

  ASSERT_TRUE(test::LockedKeyring::lockAll());
  QTest::mouseClick(panel.button(CloudProvider::dropbox), Qt::LeftButton);
  const auto told = Alert::lastShownForTesting();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->messageText, "Disconnect Failed");
  EXPECT_TRUE(told->informativeText.startsWith(
      "Dropbox is still signed in: its sign-in could not be removed from the keyring."))
      << told->informativeText.toStdString();
  EXPECT_EQ(told->style, Alert::Style::Warning);
  Alert::setTestResponder({});
  CloudServices::install(nullptr);
}

}  // namespace
}  // namespace korvale
