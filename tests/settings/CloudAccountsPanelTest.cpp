// The Cloud Accounts panel end to end: the real sign-in against the fake cloud APIs on 127.0.0.1
// (authorisation page, token and account endpoints) with the browser's redirect handed in, tokens
// in the tests' keyring looked at from outside with secret-tool, and sign-out removing them.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpSocket>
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

  // What a browser gets from an address, following the service's redirect: the status.
  static int browse(const QUrl& url) {
    QNetworkAccessManager browser;
    QNetworkReply* reply = browser.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
  }

  // The drive's row as the panel shows it now (a rebuilt panel's old rows wait to be deleted).
  static QWidget* rowOf(const CloudAccountsDetailVC& panel, CloudProvider provider) {
    for (QWidget* widget = panel.button(provider); widget; widget = widget->parentWidget())
      if (widget->objectName() == "row-" + rawValue(provider)) return widget;
    return nullptr;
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
    // The row waits for the result.
    EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Waiting for the browser\u2026");
    EXPECT_EQ(panel->button(service.provider)->text(), "Cancel");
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
  EXPECT_EQ(browse(QUrl(registered + "?code=strangers-code&state=guessed")), 400);
  EXPECT_TRUE(CloudAuthManager::shared().isWaiting());
  EXPECT_TRUE(Alert::shownForTesting().empty());
  // The user's browser signs in on the service's page, which sends it back to the registered address.
  EXPECT_EQ(browse(opened.last()), 200);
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

// While the browser shows the sign-in page, the drive's row says that it waits, shows the page's
// address (with Copy) and offers Cancel instead of Connect; Cancel ends the sign-in without an alert
// and closes its port. The other drives' rows stay as they were.
TEST_F(CloudAccountsPanelTest, ASignInShowsThatItWaitsAndCanBeCancelled) {
  auto panel = shownPanel();
  QTest::mouseClick(panel->button(CloudProvider::googleDrive), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  QWidget* row = rowOf(*panel, CloudProvider::googleDrive);
  ASSERT_TRUE(row);
  EXPECT_EQ(panel->statusLabel(CloudProvider::googleDrive)->text(), "Waiting for the browser\u2026");
  QPushButton* cancel = panel->button(CloudProvider::googleDrive);
  EXPECT_EQ(cancel->text(), "Cancel");
  EXPECT_EQ(cancel->accessibleName(), "Cancel signing in to Google Drive");
  EXPECT_TRUE(cancel->hasFocus()) << "the keyboard stays on the row";
  auto* text = row->findChild<QLabel*>("waitingText");
  ASSERT_TRUE(text) << "the row says what to do in the browser";
  EXPECT_TRUE(
      text->text().startsWith("Finish signing in to Google Drive on the page that opened in your web browser."));
  auto* address = row->findChild<QLineEdit*>("signInAddress");
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->isReadOnly());
  EXPECT_EQ(QUrl(address->text()), opened.last());
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(row->findChild<QPushButton*>("copySignInAddress"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), address->text());
  EXPECT_EQ(panel->statusLabel(CloudProvider::dropbox)->text(), "Not Connected");
  EXPECT_EQ(panel->button(CloudProvider::dropbox)->text(), "Connect");

  const QUrl port(CloudAuthManager::shared().pendingRedirectURI());
  QTest::mouseClick(panel->button(CloudProvider::googleDrive), Qt::LeftButton);
  EXPECT_EQ(panel->statusLabel(CloudProvider::googleDrive)->text(), "Not Connected");
  EXPECT_EQ(panel->button(CloudProvider::googleDrive)->text(), "Connect");
  EXPECT_EQ(rowOf(*panel, CloudProvider::googleDrive)->findChild<QLineEdit*>("signInAddress"), nullptr);
  EXPECT_FALSE(CloudAuthManager::shared().isWaiting());
  QTest::qWait(100);
  EXPECT_TRUE(Alert::shownForTesting().empty());
  EXPECT_EQ(announced, 0);
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port.port());
  EXPECT_FALSE(socket.waitForConnected(2000)) << "the sign-in's port is closed";
}

// In a panel too low for all the drives, the row of a sign-in started further down stays in view
// with its Cancel and its address, and Cancel leaves the panel where it was.
TEST_F(CloudAccountsPanelTest, TheRowOfASignInStaysInView) {
  auto panel = shownPanel();
  const auto areaOf = [](QWidget* widget) {
    while (widget && !qobject_cast<QScrollArea*>(widget)) widget = widget->parentWidget();
    return static_cast<QScrollArea*>(widget);
  };
  const auto inView = [&](QWidget* widget) {
    QScrollArea* area = areaOf(widget);
    if (!area || !widget->isVisible()) return false;
    return area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
  };
  QScrollBar* bar = areaOf(panel->button(CloudProvider::dropbox))->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the panel scrolls";
  bar->setValue(bar->maximum());
  ASSERT_TRUE(inView(panel->button(CloudProvider::dropbox)));
  QTest::mouseClick(panel->button(CloudProvider::dropbox), Qt::LeftButton);
  ASSERT_EQ(panel->button(CloudProvider::dropbox)->text(), "Cancel");
  const auto address = [&] {
    QWidget* row = rowOf(*panel, CloudProvider::dropbox);
    return row ? row->findChild<QLineEdit*>("signInAddress") : nullptr;
  };
  ASSERT_TRUE(address());
  EXPECT_TRUE(waitUntil([&] { return inView(panel->button(CloudProvider::dropbox)) && inView(address()); }));

  QTest::mouseClick(panel->button(CloudProvider::dropbox), Qt::LeftButton);
  ASSERT_EQ(panel->button(CloudProvider::dropbox)->text(), "Connect");
  EXPECT_TRUE(waitUntil([&] { return inView(panel->button(CloudProvider::dropbox)); }));
}

// No browser could be started (none installed, none configured): the sign-in waits all the same,
// and the row says to open its page by hand; opened in a browser, it signs in as ever.
TEST_F(CloudAccountsPanelTest, WithoutABrowserTheSignInPageIsOpenedByHand) {
  WebAuthSession::setBrowserOpenerForTesting([this](const QUrl& url) {
    opened << url;
    return false;
  });
  const Service& service = kServices[0];
  const QString account = scriptSignIn(service);
  auto panel = shownPanel();
  QTest::mouseClick(panel->button(service.provider), Qt::LeftButton);
  QWidget* row = rowOf(*panel, service.provider);
  ASSERT_TRUE(row);
  EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Waiting for the browser\u2026");
  auto* text = row->findChild<QLabel*>("waitingText");
  ASSERT_TRUE(text) << "the row says what to do";
  EXPECT_EQ(text->text(),
            "No web browser could be started. To sign in to Google Drive, open this address in a web browser:");
  auto* address = row->findChild<QLineEdit*>("signInAddress");
  ASSERT_TRUE(address);
  const QString page = address->text();
  QTest::qWait(100);
  ASSERT_TRUE(Alert::shownForTesting().empty()) << Alert::lastShownForTesting()->informativeText.toStdString();

  // The user opens it in a browser: the service's page sends it back to the waiting port.
  EXPECT_EQ(browse(QUrl(page)), 200);
  ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 15000));
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Connected Successfully");
  EXPECT_EQ(panel->statusLabel(service.provider)->text(), "Connected");
  EXPECT_EQ(tokenInKeyring(service.provider, account, "access_token"), "AT-" + account);
}

// The drive's row tells the account's true state: when only a new sign-in can help (the service
// gave no refresh token, or the client id changed after the sign-in, which the service then refuses
// its refresh for), the failed operation and the row both say "Signed out — sign in again".
TEST_F(CloudAccountsPanelTest, ARowSaysSignedOutWhenOnlyANewSignInHelps) {
  struct Case {
    const char* name;
    bool refreshToken;
    QString newClientID;  // typed into the row after the sign-in
  } cases[] = {
      {"a sign-in without a refresh token", false, {}},
      {"a client id changed after the sign-in", true, "999999999999-other.apps.googleusercontent.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.enableDrives();
    UserDefaults::standard().setString("GoogleDriveClientID", "123456789012-abc.apps.googleusercontent.com");
    announced = 0;
    const QString account = "user-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";
    accounts.push_back({CloudProvider::googleDrive, account});
    // The code exchange: the service's own (its refresh tokens know the client they were given to),
    // or an answer without a refresh token.
    if (!c.refreshToken)
      server.script(
          rule("POST", "/token", 200,
               QJsonObject{
                   {"access_token", "AT-" + account}, {"expires_in", 3600}, {"scope", "s"}, {"token_type", "bearer"}}));
    server.script(rule("GET", "/drive/v3/about", 200, QJsonObject{{"user", QJsonObject{{"emailAddress", account}}}}));
    const QString id = server.put("gdrive", "a.txt", "aaa");
    auto panel = shownPanel();
    QTest::mouseClick(panel->button(CloudProvider::googleDrive), Qt::LeftButton);
    ASSERT_EQ(browse(opened.last()), 200);
    ASSERT_TRUE(waitUntil([&] { return announced == 1; }, 15000));
    ASSERT_EQ(panel->statusLabel(CloudProvider::googleDrive)->text(), "Connected");
    const std::optional<QString> accessToken =
        KeychainManager::shared().load("access_token", CloudProvider::googleDrive, account);
    ASSERT_TRUE(accessToken);
    if (!c.newClientID.isEmpty()) {
      auto* field = rowOf(*panel, CloudProvider::googleDrive)->findChild<QLineEdit*>("clientID");
      field->selectAll();
      QTest::keyClicks(field, c.newClientID);
    }
    // An hour later: the access token has expired.
    server.expireTokens({*accessToken});

    QTemporaryDir dir;
    test::Answer<std::optional<Error>> download;
    bridge.downloadFile(cloudItemURL(CloudProvider::googleDrive, account, id), dir.filePath("a.txt"), {},
                        [&](std::optional<Error> error) { download.set(error); });
    const std::optional<Error> error = download.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "Signed out — sign in again");
    ASSERT_TRUE(waitUntil([&] { return announced == 2; }));
    auto again = shownPanel();
    EXPECT_EQ(again->statusLabel(CloudProvider::googleDrive)->text(), "Signed out — sign in again");
    EXPECT_EQ(again->button(CloudProvider::googleDrive)->text(), "Connect");
  }
}

// Each service's part of the panel says what to register, step by step, and shows the fields for
// what the service gives: Google's client id and secret, Microsoft's client id, Dropbox's app key; the
// address to register where the service needs one. The steps include those a service's own pages
// leave out: Google's consent screen with the user as a test user (and its seven-day sign-ins while
// "Testing"), and Microsoft's manifest, the one place that takes an http://127.0.0.1 redirect.
TEST_F(CloudAccountsPanelTest, EachServiceSaysWhatToRegisterAndWhereItGoes) {
  UserDefaults::standard().setString("GoogleDriveClientSecret", "GOCSPX-kept");
  struct Case {
    CloudProvider provider;
    QStringList steps;  // what the text must name
    QString id;
    bool secret;
    QString redirect;  // empty: a text saying none is needed
  } cases[] = {
      {CloudProvider::googleDrive,
       {"Google Drive API", "consent screen", "test users", "“Desktop app”", "“Testing”", "seven days"},
       "123456789012-abc.apps.googleusercontent.com",
       true,
       {}},
      {CloudProvider::oneDrive,
       {"personal and work accounts", "Manifest", "public client", "“redirectUris”", "“InstalledClient”"},
       "0f0e0d0c-1111-2222-3333-444455556666",
       false,
       "http://127.0.0.1/"},
      {CloudProvider::dropbox,
       {"scoped app", "files.content.write", "OAuth 2 redirect URIs"},
       "abcdefghij12345",
       false,
       CloudAuthManager::redirectToRegister(CloudProvider::dropbox)},
  };
  auto panel = shownPanel();
  for (const Case& c : cases) {
    QWidget* row = panel->findChild<QWidget*>("row-" + rawValue(c.provider));
    ASSERT_TRUE(row);
    SCOPED_TRACE(rawValue(c.provider).toStdString());
    const QString howTo = row->findChild<QLabel*>("howTo")->text();
    for (const QString& step : c.steps) EXPECT_TRUE(howTo.contains(step)) << step.toStdString();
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
