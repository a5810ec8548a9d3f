#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QProcess>
#include <QUrlQuery>

#include "FakeCloudServer.h"
#include "cloud/CloudAuthManager.h"
#include "cloud/KeychainManager.h"
#include "platform/SingleInstance.h"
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
    WebAuthSession::setBrowserOpenerForTesting([this](const QUrl& url) {
      opened << url;
      return true;
    });
  }
  void TearDown() override {
    WebAuthSession::setBrowserOpenerForTesting({});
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

  const QUrl google = CloudAuthManager::authorizationURL(CloudProvider::googleDrive, pkce.challenge, pkce.state);
  EXPECT_EQ(parameterNames(google), (QStringList{"client_id", "redirect_uri", "response_type", "scope",
                                                 "code_challenge", "code_challenge_method", "state", "access_type"}));
  EXPECT_EQ(QUrlQuery(google).queryItemValue("redirect_uri"),
            "com.googleusercontent.apps.123456789012-abc:/oauth2callback");
  EXPECT_TRUE(google.toString(QUrl::FullyEncoded).contains("%2Fauth%2Fdrive&"));
  const QUrl onedrive = CloudAuthManager::authorizationURL(CloudProvider::oneDrive, pkce.challenge, pkce.state);
  EXPECT_EQ(parameterNames(onedrive), (QStringList{"client_id", "response_type", "redirect_uri", "scope",
                                                   "code_challenge", "code_challenge_method", "state"}));
  const QUrl dropbox = CloudAuthManager::authorizationURL(CloudProvider::dropbox, pkce.challenge, pkce.state);
  EXPECT_EQ(parameterNames(dropbox), (QStringList{"client_id", "response_type", "redirect_uri", "token_access_type",
                                                  "code_challenge", "code_challenge_method", "scope", "state"}));
  EXPECT_TRUE(dropbox.toString(QUrl::FullyEncoded)
                  .contains("scope=files.metadata.read%20files.content.read%20files.content.write&"));
  EXPECT_EQ(QUrlQuery(dropbox).queryItemValue("code_challenge"), pkce.challenge);
}

TEST_F(CloudSignInTest, WithoutAClientIDSignInSaysWhichSettingIsMissing) {
  UserDefaults::standard().setString("DropboxAppKey", "");
  Answer<Outcome> answer;
  start(CloudProvider::dropbox, answer);
  EXPECT_FALSE(answer.get().success);
  EXPECT_TRUE(answer.get().message.contains("\"DropboxAppKey\"")) << answer.get().message.toStdString();
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CloudSignInTest, RedirectsThatDoNotBelongToTheWaitingSignInAreRefused) {
  // Nothing waits: a redirect is not taken at all.
  EXPECT_FALSE(CloudAuthManager::shared().handleRedirect("korvaledesk://oauth2callback?code=x&state=y"));

  struct Case {
    const char* name;
    QString redirect;  // %1 = the right state
    QString message;
  } cases[] = {
      {"no state", "korvaledesk://oauth2callback?code=c1",
       "Authentication failed: state mismatch (possible CSRF attack)."},
      {"wrong state first", "korvaledesk://oauth2callback?state=zz&state=%1&code=c1",
       "Authentication failed: state mismatch (possible CSRF attack)."},
      {"another host", "korvaledesk://evil/oauth2callback?state=%1&code=c1", "Invalid callback URL."},
      {"another path", "korvaledesk://oauth2callback/x?state=%1&code=c1", "Invalid callback URL."},
      {"denied", "korvaledesk://oauth2callback?state=%1&error=access_denied", "Failed to extract authorization code."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer<Outcome> answer;
    const QString state = start(CloudProvider::oneDrive, answer);
    ASSERT_FALSE(state.isEmpty());
    EXPECT_TRUE(CloudAuthManager::shared().handleRedirect(c.redirect.arg(state)));
    EXPECT_FALSE(answer.get().success);
    EXPECT_EQ(answer.get().message, c.message);
    EXPECT_FALSE(CloudAuthManager::shared().isWaiting());
  }
  // The state is compared exactly; a redirect of another scheme is not this sign-in's.
  Answer<Outcome> answer;
  const QString state = start(CloudProvider::dropbox, answer);
  EXPECT_FALSE(CloudAuthManager::shared().handleRedirect("otherapp://oauth2callback?state=" + state + "&code=c"));
  EXPECT_TRUE(
      CloudAuthManager::shared().handleRedirect("korvaledesk://oauth2callback?code=c&state=" + state.toUpper() + "x"));
  EXPECT_EQ(answer.get().message, "Authentication failed: state mismatch (possible CSRF attack).");
  // A second sign-in replaces the first: the first page's redirect no longer matches.
  Answer<Outcome> first, second;
  const QString firstState = start(CloudProvider::dropbox, first);
  start(CloudProvider::dropbox, second);
  EXPECT_TRUE(CloudAuthManager::shared().handleRedirect("korvaledesk://oauth2callback?code=c&state=" + firstState));
  EXPECT_EQ(second.get().message, "Authentication failed: state mismatch (possible CSRF attack).");
  EXPECT_EQ(first.count(), 0);
  // Cancelling from the panel.
  Answer<Outcome> cancelled;
  start(CloudProvider::oneDrive, cancelled);
  CloudAuthManager::shared().cancelSignIn();
  EXPECT_EQ(cancelled.get().message, "Login was cancelled by the user.");
  EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(CloudSignInTest, TheCodeIsExchangedAndTheAccountStoredTokensFirst) {
  struct Case {
    CloudProvider provider;
    QString tokenPath;
    QJsonObject lookupRule;
    QString accountID;
    QString message;
  } cases[] = {
      {CloudProvider::googleDrive, "/token",
       rule("GET", "/oauth2/v2/userinfo", 200, QJsonObject{{"email", "Me@Example.COM"}}), "me@example.com",
       "Google Drive connected."},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       rule("GET", "/v1.0/me", 200, QJsonObject{{"mail", QJsonValue()}, {"userPrincipalName", "UPN@Contoso.com"}}),
       "upn@contoso.com", "OneDrive connected."},
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/2/users/get_current_account", 200, QJsonObject{{"account_id", "dbid:AAB"}}), "dbid:AAB",
       "Dropbox connected."},
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/2/users/get_current_account", 401, QJsonObject{{"email", "x@y.z"}}), "dropbox_user",
       "Dropbox connected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString() + " " + c.accountID.toStdString());
    server.reset();
    accountsToRemove << c.accountID;
    server.script({rule("POST", c.tokenPath, 200,
                        QJsonObject{{"access_token", "AT-" + c.accountID},
                                    {"refresh_token", "RT"},
                                    {"expires_in", 3600},
                                    {"scope", "s"},
                                    {"token_type", "bearer"}}),
                   c.lookupRule});
    Answer<Outcome> answer;
    const QString state = start(c.provider, answer);
    const QString verifier = "unused";
    const QString scheme = c.provider == CloudProvider::googleDrive
                               ? QString("com.googleusercontent.apps.123456789012-abc:/oauth2callback")
                               : QString("korvaledesk://oauth2callback");
    ASSERT_TRUE(CloudAuthManager::shared().handleRedirect(scheme + "?state=" + state + "&code=4%2F0A%2Bx%20y"));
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script(c.rule);
    Answer<Outcome> answer;
    const QString state = start(CloudProvider::googleDrive, answer);
    CloudAuthManager::shared().handleRedirect(
        "com.googleusercontent.apps.123456789012-abc:/oauth2callback?state=" + state + "&code=c");
    EXPECT_FALSE(answer.get().success);
    EXPECT_TRUE(answer.get().message.startsWith(c.message)) << answer.get().message.toStdString();
    EXPECT_EQ(KeychainManager::accountID(CloudProvider::googleDrive), "earlier@example.com");
    EXPECT_TRUE(server.requestsTo("/oauth2/v2/userinfo").isEmpty());
  }
}

// The whole road as a user takes it: the browser's redirect starts a second Korvale, which hands
// the URL to the running instance (here this test), which completes the sign-in.
TEST_F(CloudSignInTest, ARedirectHandedToASecondStartCompletesTheSignIn) {
  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary) << primary.errorString().toStdString();
  QObject::connect(&primary, &SingleInstance::urlsReceived, [](const QStringList& urls) {
    for (const QString& url : urls) CloudAuthManager::shared().handleRedirect(url);
  });
  primary.setReady();
  accountsToRemove << "me@example.com";
  server.script(
      {rule("POST", "/oauth2/token", 200,
            QJsonObject{{"access_token", "AT-e2e"}, {"expires_in", 14400}, {"scope", "s"}, {"token_type", "bearer"}}),
       rule("POST", "/2/users/get_current_account", 200, QJsonObject{{"email", "me@example.com"}})});
  Answer<Outcome> answer;
  const QString state = start(CloudProvider::dropbox, answer);

  QProcess second;
  second.start(KORVALE_BINARY_PATH, {"korvaledesk://oauth2callback?code=e2e-code&state=" + state});
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_TRUE(answer.wait(15000));
  EXPECT_EQ(answer.get().message, "Dropbox connected.");
  EXPECT_EQ(KeychainManager::shared().load("access_token", CloudProvider::dropbox, "me@example.com"), "AT-e2e");
  EXPECT_TRUE(server.requestsTo("/oauth2/token")[0].toObject()["body"].toString().contains("code=e2e-code"));
}
