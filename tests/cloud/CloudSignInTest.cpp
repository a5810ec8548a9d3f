#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>

#include "FakeCloudServer.h"
#include "cloud/CloudAuthManager.h"
#include "cloud/KeychainManager.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/WebAuthSession.h"

using namespace korvale;
using namespace korvale::test;

namespace {

struct Outcome {
  bool success = false;
  QString message;
};

class CloudSignInTest : public ::testing::Test {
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
  }
  void TearDown() override {
    WebAuthSession::setBrowserOpenerForTesting({});
    UserDefaults::standard().setString("GoogleDriveClientSecret", "");
    for (auto p : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox})
      for (const QString& account : accountsToRemove) {
        KeychainManager::shared().remove("access_token", p, account);
        KeychainManager::shared().remove("refresh_token", p, account);
      }
  }

  // Starts a sign-in; answers the state its page was given.
  QString start(CloudProvider provider, Answer<Outcome>& answer) {
    opened.clear();
    CloudAuthManager::shared().signIn(provider, [&answer](bool ok, QString message) { answer.set({ok, message}); });
    if (opened.isEmpty()) return {};
    return QUrlQuery(opened.last()).queryItemValue("state");
  }

  FakeCloudServer& server = FakeCloudServer::shared();
  QList<QUrl> opened;
  QStringList accountsToRemove;
};

QJsonObject withQuery(QJsonObject rule, const QString& query) {
  rule["query_contains"] = query;
  return rule;
}

// What a browser gets from an address: the status and the page, following redirects.
struct Page {
  int status = 0;
  QByteArray body;
  bool refused = false;  // nothing listens there
};
Page browse(const QUrl& url) {
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  Page page;
  page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  page.body = reply->readAll();
  page.refused = reply->error() == QNetworkReply::ConnectionRefusedError;
  delete reply;
  return page;
}

// Whether something listens on the loopback address.
bool isListening(const QString& address) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, QUrl(address).port());
  return socket.waitForConnected(2000);
}

QStringList parameterNames(const QUrl& url) {
  QStringList names;
  for (const auto& item : QUrlQuery(url).queryItems()) names << item.first;
  return names;
}

}  // namespace

TEST_F(CloudSignInTest, AuthorizationPagesCarryPkceAndTheServicesParametersInOrder) {
  const auto pkce = CloudAuthManager::makePkce();
  EXPECT_EQ(pkce.verifier.size(), 43);
  EXPECT_EQ(pkce.challenge.size(), 43);
  EXPECT_EQ(pkce.state.size(), 22);
  for (const QString& value : {pkce.verifier, pkce.challenge, pkce.state})
    EXPECT_FALSE(value.contains('+') || value.contains('/') || value.contains('='));
  EXPECT_NE(CloudAuthManager::makePkce().verifier, pkce.verifier);

  const QString loopback = "http://127.0.0.1:50123/";
  const QUrl google =
      CloudAuthManager::authorizationURL(CloudProvider::googleDrive, pkce.challenge, pkce.state, loopback);
  EXPECT_EQ(parameterNames(google),
            (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                         "code_challenge_method", "state", "access_type", "prompt"}));
  EXPECT_EQ(QUrlQuery(google).queryItemValue("prompt"), "consent");
  EXPECT_EQ(QUrlQuery(google).queryItemValue("redirect_uri", QUrl::FullyDecoded), loopback);
  EXPECT_TRUE(google.toString(QUrl::FullyEncoded).contains("%2Fauth%2Fdrive&"));
  const QUrl onedrive =
      CloudAuthManager::authorizationURL(CloudProvider::oneDrive, pkce.challenge, pkce.state, loopback);
  EXPECT_EQ(QUrlQuery(onedrive).queryItemValue("redirect_uri", QUrl::FullyDecoded), loopback);
  EXPECT_EQ(parameterNames(onedrive), (QStringList{"client_id", "response_type", "redirect_uri", "scope",
                                                   "code_challenge", "code_challenge_method", "state"}));
  const QUrl dropbox = CloudAuthManager::authorizationURL(CloudProvider::dropbox, pkce.challenge, pkce.state, loopback);
  EXPECT_EQ(QUrlQuery(dropbox).queryItemValue("redirect_uri", QUrl::FullyDecoded), loopback);
  EXPECT_EQ(parameterNames(dropbox), (QStringList{"client_id", "response_type", "redirect_uri", "token_access_type",
                                                  "code_challenge", "code_challenge_method", "scope", "state"}));
  EXPECT_TRUE(
      dropbox.toString(QUrl::FullyEncoded)
          .contains("scope=account_info.read%20files.metadata.read%20files.content.read%20files.content.write&"));
  // Each sign-in asks for what its account lookup reads: Graph's /me needs User.Read, Dropbox's
  // get_current_account needs account_info.read; Drive's "about" is covered by the drive scope.
  const auto scopes = [](const QUrl& url) {
    return QUrlQuery(url).queryItemValue("scope", QUrl::FullyDecoded).split(' ');
  };
  EXPECT_TRUE(scopes(onedrive).contains("User.Read"));
  EXPECT_TRUE(scopes(onedrive).contains("Files.ReadWrite.All"));
  EXPECT_TRUE(scopes(dropbox).contains("account_info.read"));
  EXPECT_EQ(scopes(google), QStringList{"https://www.googleapis.com/auth/drive"});
  EXPECT_EQ(QUrlQuery(dropbox).queryItemValue("code_challenge"), pkce.challenge);
}

// Without what the user must register, sign-in says what is missing and where it goes, in words
// of the Settings window (never a key of the settings file), and opens no page.
TEST_F(CloudSignInTest, WithoutAClientIDOrGooglesSecretSignInSaysWhatToEnter) {
  struct Case {
    CloudProvider provider;
    const char* setting;
    QString message;
  } cases[] = {
      {CloudProvider::dropbox, "DropboxAppKey",
       "Signing in to Dropbox needs an app key of your own, and none is set. Register one with Dropbox and enter "
       "it in Settings > Cloud Accounts."},
      {CloudProvider::oneDrive, "OneDriveClientID",
       "Signing in to OneDrive needs an OAuth client ID of your own, and none is set. Register one with Microsoft "
       "and enter it in Settings > Cloud Accounts."},
      {CloudProvider::googleDrive, "GoogleDriveClientID",
       "Signing in to Google Drive needs an OAuth client ID of your own, and none is set. Register one with Google "
       "and enter it in Settings > Cloud Accounts."},
      {CloudProvider::googleDrive, "GoogleDriveClientSecret",
       "Signing in to Google Drive needs the client secret that Google shows with your client ID. Enter it in "
       "Settings > Cloud Accounts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const QString kept = UserDefaults::standard().stringForKey(c.setting);
    UserDefaults::standard().setString(c.setting, " \n");
    Answer<Outcome> answer;
    start(c.provider, answer);
    EXPECT_FALSE(answer.get().success);
    EXPECT_EQ(answer.get().message, c.message);
    EXPECT_TRUE(opened.isEmpty());
    UserDefaults::standard().setString(c.setting, kept);
  }
}

// The redirect comes back to a loopback port of this sign-in only. Any program on this machine can
// reach that port: what does not carry the sign-in's state gets an error page and the sign-in waits
// on for its real answer; the port closes once the sign-in ends, whichever way.
TEST_F(CloudSignInTest, OnlyTheRedirectWithTheSignInsStateEndsIt) {
  struct Stranger {
    const char* name;
    QString query;  // %1 = the right state
  } strangers[] = {
      {"no state", "?code=c1"},
      {"wrong state first", "?state=zz&state=%1&code=c1"},
      {"the state twice", "?state=%1&state=%1&code=c1"},
      {"a longer state", "?code=c1&state=%1x"},
      {"an empty state", "?code=c1&state="},
  };
  struct Case {
    const char* name;
    QString query;  // %1 = the right state
    QString message;
  } cases[] = {
      {"denied, with the service's reason",
       "?state=%1&error=access_denied&error_description=The%20user%20has%20denied%20access%20to%20the%20scope",
       "OneDrive did not grant access: The user has denied access to the scope."},
      {"denied, without a reason", "?state=%1&error=access_denied", "OneDrive did not grant access: access_denied."},
      {"no code", "?state=%1", "Failed to extract authorization code."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer<Outcome> answer;
    const QString state = start(CloudProvider::oneDrive, answer);
    ASSERT_FALSE(state.isEmpty());
    const QString redirect = CloudAuthManager::shared().pendingRedirectURI();
    ASSERT_TRUE(redirect.startsWith("http://127.0.0.1:")) << redirect.toStdString();
    for (const Stranger& stranger : strangers) {
      SCOPED_TRACE(stranger.name);
      const Page refused = browse(QUrl(redirect + stranger.query.arg(state)));
      EXPECT_EQ(refused.status, 400);
      EXPECT_TRUE(refused.body.contains("not the answer of the sign-in")) << refused.body.toStdString();
      EXPECT_TRUE(CloudAuthManager::shared().isWaiting());
      EXPECT_EQ(answer.count(), 0);
    }
    const Page page = browse(QUrl(redirect + c.query.arg(state)));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("return to Korvale")) << page.body.toStdString();
    EXPECT_FALSE(answer.get().success);
    EXPECT_EQ(answer.get().message, c.message);
    EXPECT_FALSE(CloudAuthManager::shared().isWaiting());
    EXPECT_FALSE(isListening(redirect));
  }
  // Another address on the port (a browser's icon request) is no redirect: the sign-in waits on.
  Answer<Outcome> answer;
  const QString state = start(CloudProvider::dropbox, answer);
  const QString redirect = CloudAuthManager::shared().pendingRedirectURI();
  EXPECT_EQ(browse(QUrl(redirect + "favicon.ico")).status, 404);
  EXPECT_EQ(browse(QUrl(redirect + "x/?code=c&state=" + state)).status, 404);
  EXPECT_TRUE(CloudAuthManager::shared().isWaiting());
  EXPECT_EQ(answer.count(), 0);
  // A second sign-in replaces the first, whose page can no longer end anything.
  Answer<Outcome> second;
  start(CloudProvider::oneDrive, second);
  EXPECT_TRUE(browse(QUrl(redirect + "?code=c&state=" + state)).refused);
  EXPECT_EQ(answer.count(), 0);
  // Cancelling from the panel closes the port too.
  const QString secondRedirect = CloudAuthManager::shared().pendingRedirectURI();
  CloudAuthManager::shared().cancelSignIn();
  EXPECT_EQ(second.get().message, "Login was cancelled by the user.");
  EXPECT_FALSE(isListening(secondRedirect));
  EXPECT_TRUE(server.log().isEmpty());
}

// Dropbox sends the browser only to a redirect address registered for the app, compared exactly:
// its sign-in listens on one port, chosen once and kept, whose address the settings show to be
// registered. The other services take any loopback port, a new one each time.
TEST_F(CloudSignInTest, DropboxSignsInOnItsOneKeptRedirectAddress) {
  const QString registered = CloudAuthManager::redirectToRegister(CloudProvider::dropbox);
  ASSERT_TRUE(registered.startsWith("http://127.0.0.1:")) << registered.toStdString();
  EXPECT_EQ(registered, "http://127.0.0.1:" + QString::number(Settings::value(Settings::dropboxRedirectPort)) + "/");
  EXPECT_EQ(CloudAuthManager::redirectToRegister(CloudProvider::dropbox), registered);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Answer<Outcome> answer;
    start(CloudProvider::dropbox, answer);
    EXPECT_EQ(CloudAuthManager::shared().pendingRedirectURI(), registered);
    EXPECT_EQ(QUrlQuery(opened.last()).queryItemValue("redirect_uri", QUrl::FullyDecoded), registered);
    CloudAuthManager::shared().cancelSignIn();
    ASSERT_TRUE(answer.wait());
  }
  QStringList others;
  for (CloudProvider provider : {CloudProvider::oneDrive, CloudProvider::oneDrive, CloudProvider::googleDrive}) {
    Answer<Outcome> answer;
    start(provider, answer);
    others << CloudAuthManager::shared().pendingRedirectURI();
    CloudAuthManager::shared().cancelSignIn();
    ASSERT_TRUE(answer.wait());
  }
  EXPECT_FALSE(others.contains(registered));
  EXPECT_NE(others[0], others[1]);

  // A page that names another address is Dropbox's error page: the browser never comes back, and
  // the sign-in waits on (until the user cancels it).
  server.registerDropboxRedirects({"http://127.0.0.1:1/"});
  Answer<Outcome> answer;
  start(CloudProvider::dropbox, answer);
  const Page page = browse(opened.last());
  EXPECT_EQ(page.status, 400);
  EXPECT_TRUE(page.body.contains("must exactly match")) << page.body.toStdString();
  EXPECT_TRUE(CloudAuthManager::shared().isWaiting());
  CloudAuthManager::shared().cancelSignIn();
  ASSERT_TRUE(answer.wait());

  // The kept port is taken by another program: sign-in says so rather than listening elsewhere.
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, QUrl(registered).port()));
  Answer<Outcome> blocked;
  start(CloudProvider::dropbox, blocked);
  EXPECT_FALSE(blocked.get().success);
  EXPECT_EQ(blocked.get().message,
            QString("Korvale could not receive the sign-in's answer: port %1 of this computer, which Dropbox sends it "
                    "to, is in use by another program. Close that program and try again.")
                .arg(QUrl(registered).port()));
  EXPECT_TRUE(opened.isEmpty());
}

// A page the user never finishes ends the sign-in after a while, and its port with it.
TEST_F(CloudSignInTest, ASignInThatIsNeverAnsweredTimesOut) {
  WebAuthSession session;
  session.setTimeoutForTesting(50);
  QString message;
  QObject::connect(&session, &WebAuthSession::failed, [&](const QString& m) { message = m; });
  const QString redirect = session.listen();
  ASSERT_FALSE(redirect.isEmpty());
  ASSERT_TRUE(session.start(QUrl("http://127.0.0.1:9/auth")));
  EXPECT_TRUE(waitUntil([&] { return !message.isEmpty(); }));
  EXPECT_EQ(message, "The sign-in took too long and was stopped. Please try again.");
  EXPECT_FALSE(session.isListening());
  EXPECT_FALSE(isListening(redirect));
}

TEST_F(CloudSignInTest, TheCodeIsExchangedAndTheAccountStoredTokensFirst) {
  struct Case {
    CloudProvider provider;
    QString tokenPath;
    QJsonArray lookupRules;
    QString accountID;
    QString message;
  } cases[] = {
      // The user-info endpoint refuses a token of the drive scope alone; Drive's "about" answers.
      {CloudProvider::googleDrive, "/token",
       QJsonArray{rule("GET", "/oauth2/v2/userinfo", 403,
                       QJsonObject{{"error", QJsonObject{{"code", 403}, {"message", "Insufficient Permission"}}}}),
                  withQuery(rule("GET", "/drive/v3/about", 200,
                                 QJsonObject{{"user", QJsonObject{{"emailAddress", "Me@Example.COM"}}}}),
                            "fields=user(emailAddress)")},
       "me@example.com", "Google Drive connected."},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       QJsonArray{
           rule("GET", "/v1.0/me", 200, QJsonObject{{"mail", QJsonValue()}, {"userPrincipalName", "UPN@Contoso.com"}})},
       "upn@contoso.com", "OneDrive connected."},
      {CloudProvider::dropbox, "/oauth2/token",
       QJsonArray{rule("POST", "/2/users/get_current_account", 200, QJsonObject{{"account_id", "dbid:AAB"}})},
       "dbid:AAB", "Dropbox connected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString() + " " + c.accountID.toStdString());
    server.reset();
    accountsToRemove << c.accountID;
    server.script(rule("POST", c.tokenPath, 200,
                       QJsonObject{{"access_token", "AT-" + c.accountID},
                                   {"refresh_token", "RT"},
                                   {"expires_in", 3600},
                                   {"scope", "s"},
                                   {"token_type", "bearer"}}));
    server.script(c.lookupRules);
    Answer<Outcome> answer;
    const QString state = start(c.provider, answer);
    const QString redirect = CloudAuthManager::shared().pendingRedirectURI();
    EXPECT_EQ(browse(QUrl(redirect + "?state=" + state + "&code=4%2F0A%2Bx%20y")).status, 200);
    EXPECT_TRUE(answer.get().success) << answer.get().message.toStdString();
    EXPECT_EQ(answer.get().message, c.message);
    EXPECT_EQ(KeychainManager::accountID(c.provider), c.accountID);
    EXPECT_EQ(KeychainManager::shared().load("access_token", c.provider, c.accountID), "AT-" + c.accountID);
    EXPECT_EQ(KeychainManager::shared().load("refresh_token", c.provider, c.accountID), "RT");

    const QString form = server.requestsTo(c.tokenPath)[0].toObject()["body"].toString();
    const QUrlQuery fields(form);
    EXPECT_TRUE(form.contains("&code=4%2F0A%2Bx%20y&")) << form.toStdString();  // "+" arrives as "+", not a space
    EXPECT_EQ(fields.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(fields.queryItemValue("code_verifier").size(), 43);
    // The token endpoint is told the redirect the code went to; only Google has a client secret.
    EXPECT_EQ(fields.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect);
    EXPECT_EQ(fields.queryItemValue("client_secret"),
              c.provider == CloudProvider::googleDrive ? "GOCSPX-not-so-secret" : "");
    EXPECT_EQ(server.log().last().toObject()["headers"].toObject()["Authorization"].toString(),
              "Bearer AT-" + c.accountID);
  }
}

TEST_F(CloudSignInTest, RefusedOrUnreadableTokenAnswersStoreNothing) {
  UserDefaults::standard().setString("com.korvale.accountID.gdrive", "earlier@example.com");
  struct Case {
    const char* name;
    QJsonObject rule;
    QString message;
  } cases[] = {
      {"an error status with a token-shaped body",
       rule("POST", "/token", 400,
            QJsonObject{{"access_token", "x"}, {"expires_in", 1}, {"scope", "s"}, {"token_type", "t"}}),
       "Authentication failed. Please try again."},
      {"expires_in as text",
       rule("POST", "/token", 200,
            QJsonObject{{"access_token", "x"}, {"expires_in", "1"}, {"scope", "s"}, {"token_type", "t"}}),
       "Authentication failed. Please try again."},
      {"no scope",
       rule("POST", "/token", 200, QJsonObject{{"access_token", "x"}, {"expires_in", 1}, {"token_type", "t"}}),
       "Authentication failed. Please try again."},
      {"connection dropped", QJsonObject{{"method", "POST"}, {"path", "/token"}, {"drop_mid_body", true}},
       "Network error: "},
      // The service's own reason is what the user can act on; Microsoft's trace lines are not.
      {"a refusal with the service's reason",
       rule("POST", "/token", 400,
            QJsonObject{{"error", "invalid_grant"}, {"error_description", "code doesn't exist or has expired"}}),
       "Authentication failed: code doesn't exist or has expired."},
      {"a refusal whose reason goes on with trace lines",
       rule("POST", "/token", 400,
            QJsonObject{{"error", "invalid_client"},
                        {"error_description",
                         "AADSTS700016: Application with identifier 'x' was not found.\r\nTrace ID: 1\r\n"
                         "Correlation ID: 2"}}),
       "Authentication failed: AADSTS700016: Application with identifier 'x' was not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.rule);
    Answer<Outcome> answer;
    const QString state = start(CloudProvider::googleDrive, answer);
    browse(QUrl(CloudAuthManager::shared().pendingRedirectURI() + "?state=" + state + "&code=c"));
    EXPECT_FALSE(answer.get().success);
    if (c.message.endsWith('.'))
      EXPECT_EQ(answer.get().message, c.message);
    else
      EXPECT_TRUE(answer.get().message.startsWith(c.message)) << answer.get().message.toStdString();
    EXPECT_EQ(KeychainManager::accountID(CloudProvider::googleDrive), "earlier@example.com");
    EXPECT_TRUE(server.requestsTo("/drive/v3/about").isEmpty());
  }
}

// Korvale keeps one account per service: signing in to another account of it removes the first
// account's tokens from the keyring, where no window would show them any more; signing in to the
// same account again keeps its own.
TEST_F(CloudSignInTest, ASecondAccountOfAServiceReplacesTheFirstInTheKeyring) {
  const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString first = "first-" + tag + "@example.com";
  const QString second = "second-" + tag + "@example.com";
  accountsToRemove << first << second;
  const auto signIn = [&](const QString& account, const QString& token) {
    server.reset();
    server.script({rule("POST", "/common/oauth2/v2.0/token", 200,
                        QJsonObject{{"access_token", "AT-" + token},
                                    {"refresh_token", "RT-" + token},
                                    {"expires_in", 3600},
                                    {"scope", "s"},
                                    {"token_type", "bearer"}}),
                   rule("GET", "/v1.0/me", 200, QJsonObject{{"mail", account}})});
    Answer<Outcome> answer;
    const QString state = start(CloudProvider::oneDrive, answer);
    browse(QUrl(CloudAuthManager::shared().pendingRedirectURI() + "?state=" + state + "&code=c"));
    EXPECT_TRUE(answer.get().success) << answer.get().message.toStdString();
    waitUntil([&] { return KeychainManager::accountID(CloudProvider::oneDrive) == account; });
  };
  const auto stored = [](const QString& account) {
    QStringList tokens;
    for (const char* key : {"access_token", "refresh_token"})
      tokens << KeychainManager::shared().load(key, CloudProvider::oneDrive, account).value_or("-");
    return tokens;
  };
  signIn(first, "1");
  EXPECT_EQ(stored(first), (QStringList{"AT-1", "RT-1"}));
  signIn(second, "2");
  EXPECT_EQ(KeychainManager::accountID(CloudProvider::oneDrive), second);
  EXPECT_EQ(stored(second), (QStringList{"AT-2", "RT-2"}));
  EXPECT_EQ(stored(first), (QStringList{"-", "-"}));
  signIn(second, "3");
  EXPECT_EQ(stored(second), (QStringList{"AT-3", "RT-3"}));
}

// Tokens filed under a made-up account ("dropbox_user") would name no real account: a sign-in whose
// account cannot be told fails with the reason, and the earlier account stays.
TEST_F(CloudSignInTest, AFailedAccountLookupIsNoSignIn) {
  struct Case {
    CloudProvider provider;
    QString tokenPath;
    QJsonObject lookup;
    QString message;
  } cases[] = {
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/2/users/get_current_account", 401, QJsonObject{{"email", "x@y.z"}}),
       "Dropbox could not be connected: the signed-in account could not be identified (HTTP 401)."},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       rule("GET", "/v1.0/me", 200, QJsonObject{{"mail", QJsonValue()}, {"displayName", "Me"}}),
       "OneDrive could not be connected: the signed-in account could not be identified (the service's answer "
       "named no account)."},
      {CloudProvider::googleDrive, "/token",
       QJsonObject{{"method", "GET"}, {"path", "/drive/v3/about"}, {"drop_mid_body", true}},
       "Google Drive could not be connected: the signed-in account could not be identified ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    const QString key = KeychainManager::accountDefaultsKey(c.provider);
    UserDefaults::standard().setString(key, "earlier@example.com");
    server.reset();
    server.script(rule("POST", c.tokenPath, 200,
                       QJsonObject{{"access_token", "AT-lost"},
                                   {"refresh_token", "RT"},
                                   {"expires_in", 3600},
                                   {"scope", "s"},
                                   {"token_type", "bearer"}}));
    server.script(c.lookup);
    Answer<Outcome> answer;
    const QString state = start(c.provider, answer);
    browse(QUrl(CloudAuthManager::shared().pendingRedirectURI() + "?state=" + state + "&code=c"));
    EXPECT_FALSE(answer.get().success);
    EXPECT_TRUE(answer.get().message.startsWith(c.message)) << answer.get().message.toStdString();
    EXPECT_EQ(UserDefaults::standard().stringValue(key), "earlier@example.com");
    EXPECT_FALSE(
        KeychainManager::shared().load("access_token", c.provider, KeychainManager::fallbackAccountID(c.provider)));
  }
}

// The whole road as a user takes it, for each service: the browser opens the service's page, which
// (signed in) sends it back to Korvale's loopback port with a code; the page there says to return
// to Korvale, the port closes, and the code becomes the account's tokens. A refusal on the
// service's page comes back as its reason.
TEST_F(CloudSignInTest, EachServiceSignsInThroughTheLoopbackRedirect) {
  QStringList logged;
  QMutex logMutex;
  Log::setSinkForTesting([&](const QString& line) {
    QMutexLocker lock(&logMutex);
    logged << line;
  });
  struct Case {
    CloudProvider provider;
    QString tokenPath;
    QJsonObject lookup;
    QString message;
  } cases[] = {
      {CloudProvider::googleDrive, "/token",
       rule("GET", "/drive/v3/about", 200, QJsonObject{{"user", QJsonObject{{"emailAddress", "e2e@example.com"}}}}),
       "Google Drive connected."},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       rule("GET", "/v1.0/me", 200, QJsonObject{{"mail", "e2e@example.com"}}), "OneDrive connected."},
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/2/users/get_current_account", 200, QJsonObject{{"email", "e2e@example.com"}}),
       "Dropbox connected."},
  };
  accountsToRemove << "e2e@example.com";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    server.reset();
    server.registerDropboxRedirects({CloudAuthManager::redirectToRegister(CloudProvider::dropbox)});
    server.script(
        {rule("POST", c.tokenPath, 200,
              QJsonObject{{"access_token", "AT-e2e"}, {"expires_in", 14400}, {"scope", "s"}, {"token_type", "bearer"}}),
         c.lookup});
    Answer<Outcome> answer;
    start(c.provider, answer);
    ASSERT_EQ(opened.size(), 1);
    const QString redirect = CloudAuthManager::shared().pendingRedirectURI();
    const Page page = browse(opened.last());
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("You can close this page and return to Korvale.")) << page.body.toStdString();
    ASSERT_TRUE(answer.wait(15000));
    EXPECT_TRUE(answer.get().success) << answer.get().message.toStdString();
    EXPECT_EQ(answer.get().message, c.message);
    EXPECT_EQ(KeychainManager::shared().load("access_token", c.provider, "e2e@example.com"), "AT-e2e");
    EXPECT_FALSE(isListening(redirect));
    const QUrlQuery form(server.requestsTo(c.tokenPath)[0].toObject()["body"].toString());
    EXPECT_EQ(form.queryItemValue("code"), "fake-code");
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect);
  }
  // The user declines on the service's page.
  server.reset();
  server.setAuthorizeAnswer(QJsonObject{{"error", "access_denied"}, {"error_description", "The user denied access."}});
  Answer<Outcome> declined;
  start(CloudProvider::googleDrive, declined);
  EXPECT_EQ(browse(opened.last()).status, 200);
  EXPECT_EQ(declined.get().message, "Google Drive did not grant access: The user denied access.");
  EXPECT_TRUE(server.requestsTo("/token").isEmpty());
  // The client secret is sent, never written to the log.
  Log::setSinkForTesting({});
  for (const QString& line : logged) EXPECT_FALSE(line.contains("GOCSPX")) << line.toStdString();
}

// Google hands out a refresh token only when the user consents, not to a grant made before (on
// another machine, or before the keyring lost Korvale's tokens): a sign-in that got none would last
// an hour. Korvale asks for consent at every sign-in, so a user who granted access before still
// gets one.
TEST_F(CloudSignInTest, AGoogleSignInAfterAnEarlierGrantStillGetsARefreshToken) {
  accountsToRemove << "granted@example.com";
  server.script(
      rule("GET", "/drive/v3/about", 200, QJsonObject{{"user", QJsonObject{{"emailAddress", "granted@example.com"}}}}));
  for (const char* when : {"the first sign-in", "a sign-in after the keyring lost the tokens"}) {
    SCOPED_TRACE(when);
    Answer<Outcome> answer;
    start(CloudProvider::googleDrive, answer);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(browse(opened.last()).status, 200);
    ASSERT_TRUE(answer.wait(15000));
    EXPECT_TRUE(answer.get().success) << answer.get().message.toStdString();
    const auto refresh =
        KeychainManager::shared().load("refresh_token", CloudProvider::googleDrive, "granted@example.com");
    EXPECT_TRUE(refresh && refresh->startsWith("fake-refresh-")) << refresh.value_or("none").toStdString();
    // The grant stays at Google; only this machine's keyring forgets it.
    for (const char* key : {"access_token", "refresh_token"})
      KeychainManager::shared().remove(key, CloudProvider::googleDrive, "granted@example.com");
  }
}
