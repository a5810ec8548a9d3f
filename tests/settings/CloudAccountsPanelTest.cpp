// The Cloud Accounts panel end to end: the real sign-in against the fake cloud APIs on 127.0.0.1
// (authorisation page, token and account endpoints) with the browser's redirect handed in, tokens
// in the tests' keyring looked at from outside with secret-tool, and sign-out removing them.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTemporaryDir>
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
    UserDefaults::standard().setString("GoogleDriveClientSecret", "GOCSPX-not-so-secret");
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
    server.disableDrives();
    Alert::setTestResponder({});
    CloudServices::install(nullptr);
    WebAuthSession::setBrowserOpenerForTesting({});
    UserDefaults::standard().setString("GoogleDriveClientSecret", "");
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
  // Without a client id the sign-in says what to register and where it goes, in the same alert,
  // never naming a key of the settings file.
  UserDefaults::standard().setString("OneDriveClientID", "");
  Alert::clearShownForTesting();
  QTest::mouseClick(panel->button(CloudProvider::oneDrive), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return Alert::lastShownForTesting().has_value(); }));
  EXPECT_EQ(Alert::lastShownForTesting()->informativeText,
            "Signing in to OneDrive needs an OAuth client ID of your own, and none is set. Register one with "
            "Microsoft and enter it in Settings > Cloud Accounts.");
}

// What a user does: registers an app with Dropbox using the redirect address the panel shows (and
// copies), types the app key into the panel and connects. The browser goes through the fake
// service's authorisation page, which sends it back only to that exact registered address; a
// stranger's request to the waiting port meanwhile is turned away and changes nothing.
TEST_F(CloudAccountsPanelTest, ASignInFromTheSettingsFieldsWithDropboxsFixedRedirect) {
  UserDefaults::standard().setString("DropboxAppKey", "");
  const Service& service = kServices[2];
  const QString account = scriptSignIn(service);
  auto panel = shownPanel();
  QWidget* row = panel->findChild<QWidget*>("row-dropbox");
  ASSERT_TRUE(row);
  auto* key = row->findChild<QLineEdit*>("clientID");
  auto* redirectField = row->findChild<QLineEdit*>("redirect");
  auto* copy = row->findChild<QPushButton*>("copyRedirect");
  ASSERT_TRUE(key && redirectField && copy);
  EXPECT_EQ(key->accessibleName(), "Dropbox app key");
  EXPECT_TRUE(redirectField->isReadOnly());
  EXPECT_TRUE(redirectField->text().startsWith("http://127.0.0.1:")) << redirectField->text().toStdString();
  EXPECT_EQ(row->findChild<QLineEdit*>("clientSecret"), nullptr);

  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(copy, Qt::LeftButton);
  const QString registered = QGuiApplication::clipboard()->text();
  EXPECT_EQ(registered, redirectField->text());
  server.registerDropboxRedirects({registered});
  key->setFocus();
  QTest::keyClicks(key, " myappkey123 ");
  EXPECT_EQ(UserDefaults::standard().stringForKey("DropboxAppKey"), "myappkey123");

  QTest::mouseClick(panel->button(service.provider), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QUrlQuery(opened.last()).queryItemValue("client_id"), "myappkey123");
  EXPECT_EQ(CloudAuthManager::shared().pendingRedirectURI(), registered);
  // A stranger's request with a code of its own reaches the port first.
  QNetworkAccessManager browser;
  const auto get = [&browser](const QUrl& url) {
    QNetworkReply* reply = browser.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
  };
  EXPECT_EQ(get(QUrl(registered + "?code=strangers-code&state=guessed")), 400);
  EXPECT_TRUE(CloudAuthManager::shared().isWaiting());
  EXPECT_TRUE(Alert::shownForTesting().empty());
  // The user's browser signs in on the service's page, which sends it back to the registered address.
  EXPECT_EQ(get(opened.last()), 200);
  ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 15000));
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Connected Successfully");
  EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Connected");
  EXPECT_EQ(tokenInKeyring(service.provider, account, "access_token"), "AT-" + account);
  const QJsonArray exchanges = server.requestsTo(service.tokenPath);
  ASSERT_EQ(exchanges.size(), 1);
  const QUrlQuery form(exchanges[0].toObject()["body"].toString());
  EXPECT_EQ(form.queryItemValue("code"), "fake-code");
  EXPECT_EQ(form.queryItemValue("client_id"), "myappkey123");
  EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), registered);
}

// Each service's part of the panel says what to register and shows the fields for what the service
// gives: Google's client id and secret, Microsoft's client id, Dropbox's app key; the address to
// register where the service needs one.
TEST_F(CloudAccountsPanelTest, EachServiceSaysWhatToRegisterAndWhereItGoes) {
  UserDefaults::standard().setString("GoogleDriveClientSecret", "GOCSPX-kept");
  struct Case {
    CloudProvider provider;
    QString kind;  // what the text asks to create
    QString id;
    bool secret;
    QString redirect;  // empty: a text saying none is needed
  } cases[] = {
      {CloudProvider::googleDrive, "“Desktop app”", "123456789012-abc.apps.googleusercontent.com", true, {}},
      {CloudProvider::oneDrive, "(a public client)", "0f0e0d0c-1111-2222-3333-444455556666", false,
       "http://127.0.0.1/"},
      {CloudProvider::dropbox, "scoped app", "abcdefghij12345", false,
       CloudAuthManager::redirectToRegister(CloudProvider::dropbox)},
  };
  auto panel = shownPanel();
  for (const Case& c : cases) {
    QWidget* row = panel->findChild<QWidget*>("row-" + rawValue(c.provider));
    ASSERT_TRUE(row);
    SCOPED_TRACE(rawValue(c.provider).toStdString());
    EXPECT_TRUE(row->findChild<QLabel*>("howTo")->text().contains(c.kind));
    EXPECT_EQ(row->findChild<QLineEdit*>("clientID")->text(), c.id);
    auto* secret = row->findChild<QLineEdit*>("clientSecret");
    EXPECT_EQ(secret != nullptr, c.secret);
    if (secret) {
      EXPECT_EQ(secret->text(), "GOCSPX-kept");
    }
    if (c.redirect.isEmpty()) {
      EXPECT_TRUE(row->findChild<QLabel*>("redirect")->text().startsWith("None to register"));
      EXPECT_EQ(row->findChild<QPushButton*>("copyRedirect"), nullptr);
    } else {
      EXPECT_EQ(row->findChild<QLineEdit*>("redirect")->text(), c.redirect);
      EXPECT_TRUE(row->findChild<QPushButton*>("copyRedirect"));
    }
  }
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

// A refresh token the service no longer takes (it expired, or the user removed Korvale's access on
// the service's site): the failed operation says "Signed out — sign in again", and so does the
// drive's row in the settings, which offers to connect again; a new sign-in clears it.
TEST_F(CloudAccountsPanelTest, ARevokedSignInShowsTheDriveSignedOutUntilTheUserSignsInAgain) {
  server.enableDrives();
  const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
  test::SignedInAccount account(CloudProvider::dropbox, "AT-" + tag, "RT-" + tag);
  const QString id = server.put("dropbox", "a.txt", "aaa");
  auto panel = shownPanel();
  EXPECT_EQ(panel->statusLabel(CloudProvider::dropbox)->text(), "Connected");
  server.expireTokens({"AT-" + tag}, {"RT-" + tag});

  QTemporaryDir dir;
  test::Answer<std::optional<Error>> download;
  bridge.downloadFile(cloudItemURL(CloudProvider::dropbox, account.id, id), dir.filePath("a.txt"), {},
                      [&](std::optional<Error> error) { download.set(error); });
  const std::optional<Error> error = download.get();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Signed out — sign in again");
  EXPECT_EQ(error->code, 401);
  ASSERT_TRUE(waitUntil([&] { return announced >= 1; }));
  auto again = shownPanel();
  EXPECT_EQ(again->statusLabel(CloudProvider::dropbox)->text(), "Signed out — sign in again");
  EXPECT_EQ(again->button(CloudProvider::dropbox)->text(), "Connect");
  EXPECT_EQ(UserDefaults::standard().stringForKey("com.korvale.signedOut.dropbox"), account.id);

  // Signing in again (the service names the same account) connects it again.
  server.disableDrives();
  server.script({rule("POST", "/oauth2/token", 200,
                      QJsonObject{{"access_token", "AT2-" + tag},
                                  {"refresh_token", "RT2-" + tag},
                                  {"expires_in", 3600},
                                  {"scope", "s"},
                                  {"token_type", "bearer"}}),
                 rule("POST", "/2/users/get_current_account", 200, QJsonObject{{"email", account.id}})});
  QTest::mouseClick(again->button(CloudProvider::dropbox), Qt::LeftButton);
  redirect(CloudProvider::dropbox);
  ASSERT_TRUE(waitUntil([&] { return again->statusLabel(CloudProvider::dropbox)->text() == "Connected"; }, 15000));
  EXPECT_FALSE(bridge.isSignedOut(CloudProvider::dropbox));
}

// Disconnect withdraws Korvale's access at the service where it has a way to (Google's revocation
// endpoint with the refresh token, Dropbox's token revocation signed with the access token, renewed
// first when it expired); the service then refuses the account's tokens. Microsoft has none for a
// public client: nothing is sent.
TEST_F(CloudAccountsPanelTest, DisconnectRevokesTheGrantWhereTheServiceCan) {
  struct Case {
    const char* name;
    CloudProvider provider;
    bool expired;  // the access token had died before the disconnect
    QString revokePath;
    int revocations;
  } cases[] = {
      {"Google", CloudProvider::googleDrive, false, "/revoke", 1},
      {"Dropbox", CloudProvider::dropbox, false, "/2/auth/token/revoke", 1},
      {"Dropbox, expired access token", CloudProvider::dropbox, true, "/2/auth/token/revoke", 2},
      {"OneDrive", CloudProvider::oneDrive, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.enableDrives();
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::SignedInAccount account(c.provider, "AT-" + tag, "RT-" + tag);
    if (c.expired) server.expireTokens({"AT-" + tag});
    auto panel = shownPanel();
    ASSERT_EQ(panel->button(c.provider)->text(), "Disconnect");
    QTest::mouseClick(panel->button(c.provider), Qt::LeftButton);
    EXPECT_EQ(panel->statusLabel(c.provider)->text(), "Not Connected");
    if (c.revokePath.isEmpty()) {
      QTest::qWait(300);
      for (const char* path : {"/revoke", "/2/auth/token/revoke"}) EXPECT_TRUE(server.requestsTo(path).isEmpty());
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(c.revokePath).size() == c.revocations; }, 15000));
    QTest::qWait(100);
    const QJsonArray sent = server.requestsTo(c.revokePath);
    ASSERT_EQ(sent.size(), c.revocations);
    if (c.provider == CloudProvider::googleDrive)
      EXPECT_EQ(QUrlQuery(sent[0].toObject()["body"].toString()).queryItemValue("token"), "RT-" + tag);
    else
      EXPECT_EQ(sent[0].toObject()["headers"].toObject()["Authorization"].toString(), "Bearer AT-" + tag);
    // The service no longer renews the grant.
    QNetworkAccessManager client;
    QNetworkRequest refresh(
        QUrl(server.base() + (c.provider == CloudProvider::googleDrive ? "/token" : "/oauth2/token")));
    refresh.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = client.post(refresh, ("grant_type=refresh_token&refresh_token=RT-" + tag).toUtf8());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_TRUE(reply->readAll().contains("invalid_grant"));
    delete reply;
  }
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
