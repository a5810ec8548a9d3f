#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QUuid>
#include <thread>

#include "FakeCloudServer.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudFormBody.h"
#include "cloud/CloudServicesBridge.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/KeychainManager.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

using namespace korvale;
using namespace korvale::test;

namespace {

QStringList filesContaining(const QString& root, const QByteArray& needle) {
  QStringList hits;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
  }
  return hits;
}

}  // namespace

TEST(CloudLocationsTest, ItemURLsSurviveBuildingAndParsing) {
  const QString account = QStringLiteral("Mixed.Case+tag@example.com");
  const Url url = cloudItemURL(CloudProvider::dropbox, account, "id:AbC dEf");
  const StorageType type = StorageType::fromUrl(Url::parse(url.toString()));
  ASSERT_TRUE(type.isCloud());
  EXPECT_EQ(type.provider, CloudProvider::dropbox);
  EXPECT_EQ(type.accountID, account);
  EXPECT_EQ(type.remoteID, "id:AbC dEf");
  EXPECT_EQ(cloudItemURL(CloudProvider::oneDrive, "acc", "root|OneDrive").toString(), "onedrive://acc/root%7COneDrive");
  EXPECT_EQ(StorageType::fromUrl(Url::parse("onedrive://acc/root%7COneDrive")).remoteID, "root");
  EXPECT_FALSE(StorageType::fromUrl(Url::parse("gdrive:/x")).isCloud());
  EXPECT_FALSE(cloudProviderFromRawValue("google"));
}

TEST(CloudEndpointsTest, OnlyALoopbackAddressMayReplaceTheServices) {
  EXPECT_TRUE(CloudEndpoints::isLoopbackAddress("http://127.0.0.1:8080"));
  EXPECT_TRUE(CloudEndpoints::isLoopbackAddress("http://[::1]:8080"));
  for (const char* refused : {"http://localhost:8080", "http://10.0.0.1", "https://evil.example.com",
                              "http://127.0.0.1.evil.example.com", "ftp://127.0.0.1", "http://user@127.0.0.1", ""})
    EXPECT_FALSE(CloudEndpoints::isLoopbackAddress(refused)) << refused;
}

TEST(CloudFormBodyTest, CodesAndTokensArriveAsTheyWere) {
  EXPECT_EQ(CloudFormBody::encode({{"code", "a+b/c=d&e f"}, {"grant_type", "authorization_code"}}),
            "code=a%2Bb%2Fc%3Dd%26e%20f&grant_type=authorization_code");
}

TEST(KeychainManagerTest, TokensLiveInTheSecretServiceAndNowhereElse) {
  const QString account = "acct-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString secret = "ya29.secret+" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto& keychain = KeychainManager::shared();
  EXPECT_FALSE(keychain.load("access_token", CloudProvider::googleDrive, account));
  ASSERT_EQ(keychain.save(secret, "access_token", CloudProvider::googleDrive, account), std::nullopt);
  ASSERT_EQ(keychain.save("other", "access_token", CloudProvider::googleDrive, account + "2"), std::nullopt);
  EXPECT_EQ(keychain.load("access_token", CloudProvider::googleDrive, account), secret);
  EXPECT_FALSE(keychain.load("Access_Token", CloudProvider::googleDrive, account));
  EXPECT_FALSE(keychain.load("access_token", CloudProvider::oneDrive, account));

  // From outside, as any Secret Service client sees it.
  QByteArray found;
  ASSERT_EQ(run("secret-tool",
                {"lookup", "user", "gdrive_" + account + "_access_token", "server", KeychainManager::kKeychainService},
                &found),
            0);
  EXPECT_EQ(QString::fromUtf8(found).trimmed(), secret);
  EXPECT_TRUE(filesContaining(privateHome(), secret.toUtf8()).isEmpty());

  // A second save replaces in place: a reader running meanwhile never finds the account signed out.
  std::atomic<bool> stop = false;
  std::atomic<int> missing = 0;
  std::thread reader([&] {
    while (!stop)
      if (!keychain.load("access_token", CloudProvider::googleDrive, account)) ++missing;
  });
  for (int i = 0; i < 5; ++i)
    keychain.save(secret + QString::number(i), "access_token", CloudProvider::googleDrive, account);
  stop = true;
  reader.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(keychain.load("access_token", CloudProvider::googleDrive, account), secret + "4");

  keychain.remove("access_token", CloudProvider::googleDrive, account);
  keychain.remove("access_token", CloudProvider::googleDrive, account + "2");
  keychain.remove("refresh_token", CloudProvider::googleDrive, account);  // never saved: nothing happens
  EXPECT_FALSE(keychain.load("access_token", CloudProvider::googleDrive, account));
}

TEST(KeychainManagerTest, AccountIdsFallBackToTheBuiltInNames) {
  EXPECT_EQ(KeychainManager::accountID(CloudProvider::oneDrive), "onedrive_user");
  UserDefaults::standard().setString("com.korvale.accountID.onedrive", "");
  EXPECT_EQ(KeychainManager::accountID(CloudProvider::oneDrive), "onedrive_user");
  UserDefaults::standard().setString("com.korvale.accountID.onedrive", "Me@Example.com");
  EXPECT_EQ(KeychainManager::accountID(CloudProvider::oneDrive), "Me@Example.com");
  EXPECT_EQ(KeychainManager::accountID(CloudProvider::mockCloud), "user");
}

TEST(KeychainManagerTest, ADriveCountsAsConnectedOnlyOnceItsSignInRecordedTheAccount) {
  // Tokens under the built-in name, as a sign-in that ended before it recorded its account leaves
  // them: the drive is not connected, and no window asks the keyring about it.
  const QString key = KeychainManager::accountDefaultsKey(CloudProvider::dropbox);
  UserDefaults::standard().remove(key);
  auto& keychain = KeychainManager::shared();
  const QString builtIn = KeychainManager::fallbackAccountID(CloudProvider::dropbox);
  ASSERT_EQ(keychain.save("token", "access_token", CloudProvider::dropbox, builtIn), std::nullopt);
  CloudServicesBridge bridge;
  EXPECT_FALSE(bridge.hasAccessToken(CloudProvider::dropbox));
  // Recorded: the keyring decides.
  UserDefaults::standard().setString(key, builtIn);
  EXPECT_TRUE(bridge.hasAccessToken(CloudProvider::dropbox));
  keychain.remove("access_token", CloudProvider::dropbox, builtIn);
  EXPECT_FALSE(bridge.hasAccessToken(CloudProvider::dropbox));
  UserDefaults::standard().remove(key);
}

class RefreshGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.reset();
    Log::setSinkForTesting([this](const QString& line) {
      QMutexLocker lock(&mutex);
      logLines << line;
    });
  }
  void TearDown() override { Log::setSinkForTesting({}); }
  FakeCloudServer& server = FakeCloudServer::shared();
  QMutex mutex;
  QStringList logLines;
};

TEST_F(RefreshGateTest, ConcurrentCallersShareOneRefreshFirstCallerFirst) {
  SignedInAccount account(CloudProvider::googleDrive, "old", "refresh+token/1");
  server.script(QJsonObject{{"method", "POST"},
                            {"path", "/token"},
                            {"status", 200},
                            {"json", QJsonObject{{"access_token", "new"}, {"refresh_token", "ignored"}}}});
  QMutex orderMutex;
  QList<int> order;
  Answer<bool> last;
  for (int i = 0; i < 3; ++i)
    CloudTokenRefreshGate::shared().refresh(CloudProvider::googleDrive, account.id, [&, i](bool ok) {
      QMutexLocker lock(&orderMutex);
      order << (ok ? i : -1);
      if (order.size() == 3) last.set(true);
    });
  ASSERT_TRUE(last.wait());
  EXPECT_EQ(order, (QList<int>{0, 1, 2}));
  const QJsonArray requests = server.requestsTo("/token");
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toObject()["body"].toString(),
            "client_id=&refresh_token=refresh%2Btoken%2F1&grant_type=refresh_token");
  EXPECT_EQ(KeychainManager::shared().load("access_token", CloudProvider::googleDrive, account.id), "new");
  // Google keeps its refresh token.
  EXPECT_EQ(KeychainManager::shared().load("refresh_token", CloudProvider::googleDrive, account.id), "refresh+token/1");

  // Once finished, the next caller starts a new refresh; a completion may ask again for the same key.
  Answer<bool> again;
  CloudTokenRefreshGate::shared().refresh(CloudProvider::googleDrive, account.id, [&](bool) {
    CloudTokenRefreshGate::shared().refresh(CloudProvider::googleDrive, account.id, [&](bool ok) { again.set(ok); });
  });
  EXPECT_TRUE(again.get());
  EXPECT_EQ(server.requestsTo("/token").size(), 3);
}

// The service knows the client by the id the sign-in sent; a pasted id with a blank or a line
// break around it is sent without them, by the sign-in and by every refresh alike.
TEST_F(RefreshGateTest, TheRefreshSendsTheClientIdAsTheSignInDoes) {
  UserDefaults::standard().setString("DropboxAppKey", " abcdefghij12345\n");
  SignedInAccount account(CloudProvider::dropbox, "old", "r1");
  server.script(QJsonObject{
      {"method", "POST"}, {"path", "/oauth2/token"}, {"status", 200}, {"json", QJsonObject{{"access_token", "new"}}}});
  Answer<bool> refreshed;
  CloudTokenRefreshGate::shared().refresh(CloudProvider::dropbox, account.id, [&](bool ok) { refreshed.set(ok); });
  ASSERT_TRUE(refreshed.wait());
  EXPECT_TRUE(refreshed.get());
  const QJsonArray requests = server.requestsTo("/oauth2/token");
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].toObject()["body"].toString(),
            "client_id=abcdefghij12345&refresh_token=r1&grant_type=refresh_token");
}

TEST_F(RefreshGateTest, AnswersOfTheTokenEndpoints) {
  struct Case {
    CloudProvider provider;
    QString path;
    QJsonObject rule;
    bool result;
    QString storedRefresh;  // after the refresh
    QString logLine;
  } cases[] = {
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/oauth2/token", 200, QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}}), true, "r2",
       ""},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       rule("POST", "/common/oauth2/v2.0/token", 201, QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}}),
       true, "r2", ""},
      {CloudProvider::dropbox, "/oauth2/token",
       rule("POST", "/oauth2/token", 400, QJsonObject{{"error", "invalid_grant"}}), false, "r1",
       "[Korvale] Dropbox token refresh HTTP 400"},
      {CloudProvider::oneDrive, "/common/oauth2/v2.0/token",
       rule("POST", "/common/oauth2/v2.0/token", 200, QJsonObject{{"access_token", 5}}), false, "r1", ""},
      {CloudProvider::googleDrive, "/token", rawRule("POST", "/token", 200, "not json"), false, "r1", ""},
      {CloudProvider::googleDrive, "/token",
       QJsonObject{{"method", "POST"}, {"path", "/token"}, {"drop_mid_body", true}}, false, "r1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + " " + QJsonDocument(c.rule).toJson(QJsonDocument::Compact).toStdString());
    server.reset();
    {
      QMutexLocker lock(&mutex);
      logLines.clear();
    }
    SignedInAccount account(c.provider, "a1", "r1");
    server.script(c.rule);
    Answer<bool> answer;
    CloudTokenRefreshGate::shared().refresh(c.provider, account.id, [&](bool ok) { answer.set(ok); });
    EXPECT_EQ(answer.get(), c.result);
    EXPECT_EQ(server.requestsTo(c.path).size(), 1);
    EXPECT_EQ(KeychainManager::shared().load("access_token", c.provider, account.id), c.result ? "a2" : "a1");
    EXPECT_EQ(KeychainManager::shared().load("refresh_token", c.provider, account.id), c.storedRefresh);
    QMutexLocker lock(&mutex);
    if (c.logLine.isEmpty())
      EXPECT_TRUE(logLines.isEmpty()) << logLines.join('\n').toStdString();
    else
      EXPECT_EQ(logLines, QStringList{c.logLine});
  }
}

TEST_F(RefreshGateTest, WithoutARefreshTokenOrForTheTestServiceTheAnswerIsFalseAtOnce) {
  SignedInAccount account(CloudProvider::oneDrive, "a1", std::nullopt);
  int calls = 0;
  bool result = true;
  CloudTokenRefreshGate::shared().refresh(CloudProvider::oneDrive, account.id, [&](bool ok) { ++calls, result = ok; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result);
  CloudTokenRefreshGate::shared().refresh(CloudProvider::mockCloud, "user", [&](bool ok) { ++calls, result = ok; });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(result);
  EXPECT_TRUE(server.log().isEmpty());
}
