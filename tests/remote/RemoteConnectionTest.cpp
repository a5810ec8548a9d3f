#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

#include "files/seams/NotificationNames.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteConnection.h"
#include "remote/RemoteConnectionManager.h"

using namespace korvale;

namespace {

RemoteConnection sample() {
  RemoteConnection c;
  c.displayName = QStringLiteral("Build box");
  c.protocol = NetworkProtocol::webdavs;
  c.host = QStringLiteral("Files.Example.org");
  c.port = 8443;
  c.remotePath = QStringLiteral("/srv/share");
  c.authMethod = RemoteAuthMethod::kerberos;
  c.username = QStringLiteral("ana");
  c.sshKeyPath = QStringLiteral("/home/ana/.ssh/id_ed25519");
  c.autoReconnect = false;
  c.maxReconnectAttempts = 7;
  c.reconnectDelaySeconds = 3;
  c.connectTimeoutSeconds = 20.5;
  c.passiveMode = false;
  c.mountAsVolume = true;
  c.guestAccess = true;
  c.bandwidthLimitKBps = 512;
  c.createdAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 250), Qt::UTC);
  c.lastConnectedAt = QDateTime(QDate(2024, 3, 2), QTime(9, 30), Qt::UTC);
  return c;
}

}  // namespace

TEST(RemoteConnection, ProtocolRawValuesAreExact) {
  const QStringList raw = {"FTP", "FTPS", "SFTP", "WebDAV", "WebDAVS", "SMB", "AFP", "NFS"};
  const QList<NetworkProtocol> all = allNetworkProtocols();
  ASSERT_EQ(all.size(), raw.size());
  for (int i = 0; i < all.size(); ++i) {
    EXPECT_EQ(rawValue(all[i]), raw[i]);
    EXPECT_EQ(networkProtocolFromRawValue(raw[i]), all[i]);
  }
  EXPECT_FALSE(networkProtocolFromRawValue("webdavs").has_value());
  EXPECT_EQ(defaultPort(NetworkProtocol::smb), 445);
  EXPECT_TRUE(isProviderProtocol(NetworkProtocol::sftp));
  EXPECT_FALSE(isProviderProtocol(NetworkProtocol::smb));
}

TEST(RemoteConnection, JsonRoundTripKeepsEveryFieldInTheStoredForm) {
  const RemoteConnection original = sample();
  const QJsonObject json = original.toJson();
  EXPECT_EQ(json.size(), 19);
  EXPECT_EQ(json["id"].toString(), original.id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(json["protocol"].toString(), QStringLiteral("WebDAVS"));
  EXPECT_EQ(json["authMethod"].toString(), QStringLiteral("Kerberos / SSO"));
  // Dates are seconds since 2001-01-01 UTC.
  EXPECT_DOUBLE_EQ(json["createdAt"].toDouble(), 730980000.25);

  const std::optional<RemoteConnection> back = RemoteConnection::fromJson(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == original);

  RemoteConnection never = original;
  never.lastConnectedAt.reset();
  EXPECT_FALSE(never.toJson().contains("lastConnectedAt"));
  EXPECT_TRUE(*RemoteConnection::fromJson(never.toJson()) == never);
  EXPECT_FALSE(never == original);  // same id, another value
}

TEST(RemoteConnection, MalformedObjectsDoNotReadBack) {
  const QJsonObject good = sample().toJson();
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> spoil;
  };
  const Case cases[] = {
      {"missing mountAsVolume", [](QJsonObject& o) { o.remove("mountAsVolume"); }},
      {"protocol in lower case", [](QJsonObject& o) { o["protocol"] = "webdavs"; }},
      {"port as text", [](QJsonObject& o) { o["port"] = "22"; }},
      {"port with a fraction", [](QJsonObject& o) { o["port"] = 22.5; }},
      {"id not a UUID", [](QJsonObject& o) { o["id"] = "not-a-uuid"; }},
      {"lastConnectedAt as text", [](QJsonObject& o) { o["lastConnectedAt"] = "yesterday"; }},
  };
  for (const Case& c : cases) {
    QJsonObject spoiled = good;
    c.spoil(spoiled);
    EXPECT_FALSE(RemoteConnection::fromJson(spoiled).has_value()) << c.what;
  }
  QJsonObject nullDate = good;
  nullDate["lastConnectedAt"] = QJsonValue::Null;
  EXPECT_FALSE(RemoteConnection::fromJson(nullDate)->lastConnectedAt.has_value());
}

TEST(RemoteConnectionManager, SavesTheListAndReadsItBackAtTheNextStart) {
  RemoteConnectionManager::resetSharedForTesting();
  QObject observer;
  int changes = 0;
  // Heard inside the subsystem by its signal, and by the other subsystems as a broadcast.
  int broadcasts = 0;
  QObject::connect(&RemoteConnectionManager::shared(), &RemoteConnectionManager::connectionsDidChange, &observer,
                   [&] { ++changes; });
  Notifications::observeRemoteConnectionsDidChange(&observer, [&] { ++broadcasts; });
  const RemoteConnection first = sample();
  RemoteConnection second;
  second.host = QStringLiteral("sftp.example.net");
  RemoteConnectionManager::shared().addConnection(first);
  RemoteConnectionManager::shared().addConnection(second);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(broadcasts, 2);

  const std::optional<QByteArray> stored = UserDefaults::standard().dataValue("RemoteConnections_v1");
  ASSERT_TRUE(stored.has_value());
  const QJsonArray array = QJsonDocument::fromJson(*stored).array();
  ASSERT_EQ(array.size(), 2);
  EXPECT_EQ(array[1].toObject()["host"].toString(), QStringLiteral("sftp.example.net"));

  RemoteConnectionManager::resetSharedForTesting();
  const QList<RemoteConnection>& loaded = RemoteConnectionManager::shared().connections();
  ASSERT_EQ(loaded.size(), 2);
  EXPECT_TRUE(loaded[0] == first);
  EXPECT_TRUE(loaded[1] == second);

  // A record that cannot be read costs neither the others nor itself: the good ones load, the bad
  // one is reported and written back unchanged by the next save.
  QJsonArray spoiled = array;
  QJsonObject bad = spoiled[0].toObject();
  bad.remove("passiveMode");
  spoiled[0] = bad;
  UserDefaults::standard().setData("RemoteConnections_v1", QJsonDocument(spoiled).toJson(QJsonDocument::Compact));
  RemoteConnectionManager::resetSharedForTesting();
  ASSERT_EQ(RemoteConnectionManager::shared().connections().size(), 1);
  EXPECT_TRUE(RemoteConnectionManager::shared().connections()[0] == second);
  EXPECT_EQ(RemoteConnectionManager::shared().unreadableConnectionCount(), 1);
  RemoteConnection third = second;
  third.id = QUuid::createUuid();
  RemoteConnectionManager::shared().addConnection(third);
  const QJsonArray resaved =
      QJsonDocument::fromJson(*UserDefaults::standard().dataValue("RemoteConnections_v1")).array();
  ASSERT_EQ(resaved.size(), 3);
  EXPECT_EQ(resaved[2].toObject(), bad);

  // A value that is not a list at all is kept under a second key before anything replaces it.
  UserDefaults::standard().setData("RemoteConnections_v1", QByteArray("{not json"));
  RemoteConnectionManager::resetSharedForTesting();
  EXPECT_TRUE(RemoteConnectionManager::shared().connections().isEmpty());
  RemoteConnectionManager::shared().addConnection(first);
  const std::optional<QJsonArray> kept = UserDefaults::standard().arrayValue("RemoteConnections_v1.unreadable");
  ASSERT_TRUE(kept && kept->size() == 1);
  UserDefaults::standard().setRawValue("kept", kept->at(0));
  EXPECT_EQ(UserDefaults::standard().dataValue("kept"), QByteArray("{not json"));
  RemoteConnectionManager::resetSharedForTesting();
}

// Each of the three lists damaged at one start, saved anew, then damaged again at a later start:
// every damaged value stays kept, in the order found, beside the one copy an older version kept;
// a damage found again at the next start is not kept twice.
TEST(RemoteConnectionManager, EveryDamagedListIsKeptNoneReplacesAnother) {
  struct Case {
    const char* what;
    QString key;
    std::function<void()> save;
  };
  RemoteConnection connection = sample();
  const Case cases[] = {
      {"connections", RemoteConnectionManager::connectionsKey,
       [&] { RemoteConnectionManager::shared().addConnection(connection); }},
      {"bookmarks", RemoteConnectionManager::bookmarksKey,
       [] {
         RemoteBookmark bookmark;
         bookmark.connectionID = QUuid::createUuid();
         bookmark.label = QStringLiteral("Logs");
         bookmark.path = QStringLiteral("/var/log");
         RemoteConnectionManager::shared().addBookmark(bookmark);
       }},
      {"recent servers", RemoteConnectionManager::recentServersKey,
       [] { RemoteConnectionManager::shared().recordRecentServer("files.example.org", NetworkProtocol::sftp, 22); }},
  };
  UserDefaults& defaults = UserDefaults::standard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString keptKey = c.key + ".unreadable";
    // What an older version kept there: the one value, as stored.
    defaults.setData(keptKey, QByteArray("kept by an older version"));
    const auto start = [&](const QJsonValue& stored) {
      defaults.setRawValue(c.key, stored);
      RemoteConnectionManager::resetSharedForTesting();
      RemoteConnectionManager::shared();
    };
    defaults.setData("damage", QByteArray("[{\"cut off"));
    const QJsonValue first = defaults.rawValue("damage");
    start(first);
    c.save();  // the list is written anew
    ASSERT_TRUE(defaults.dataValue(c.key).has_value());
    EXPECT_TRUE(QJsonDocument::fromJson(*defaults.dataValue(c.key)).isArray());
    const QJsonValue second = QJsonValue(QStringLiteral("not even data"));
    start(second);
    start(second);  // found again at the next start, before any save
    c.save();

    const QJsonArray kept = defaults.arrayValue(keptKey).value_or(QJsonArray());
    QStringList texts;
    for (const QJsonValue& value : kept) {
      defaults.setRawValue("kept", value);
      texts << (defaults.dataValue("kept") ? QString::fromUtf8(*defaults.dataValue("kept")) : value.toString());
    }
    EXPECT_EQ(texts, (QStringList{"kept by an older version", "[{\"cut off", "not even data"}));
  }
  RemoteConnectionManager::resetSharedForTesting();
}

// Runs against the private Secret Service of tests/run-with-keyring.
TEST(RemoteConnectionManager, PasswordsLiveInTheKeychainUnderTheConnectionId) {
  RemoteConnectionManager::resetSharedForTesting();
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection connection = sample();
  EXPECT_EQ(RemoteConnectionManager::keychainAccount(connection.id),
            "korvale-remote-" + connection.id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(RemoteConnectionManager::keychainAccount(connection.id).size(), 51);

  EXPECT_FALSE(store.loadPassword(connection.id).has_value());
  store.savePassword(QStringLiteral("first secret"), connection);
  EXPECT_EQ(store.loadPassword(connection.id), QStringLiteral("first secret"));
  store.savePassword(QStringLiteral("s\u00E9cond"), connection);
  EXPECT_EQ(store.loadPassword(connection.id), QStringLiteral("s\u00E9cond"));
  EXPECT_EQ(Keychain::readPassword("Korvale", RemoteConnectionManager::keychainAccount(connection.id)).value(),
            QStringLiteral("s\u00E9cond"));

  store.addConnection(connection);
  store.deleteConnection(connection.id);
  EXPECT_FALSE(store.loadPassword(connection.id).has_value());
  EXPECT_TRUE(store.connections().isEmpty());
  RemoteConnectionManager::resetSharedForTesting();
}

// The mount address of each kind of connection. It never holds a password, so that none reaches a
// mount tool's arguments or a log: the user name alone marks a login that needs one.
TEST(RemoteConnection, MountURLNamesTheShareAndAtMostTheUser) {
  struct Case {
    const char* what;
    NetworkProtocol protocol;
    qint64 port;
    const char* remotePath;
    RemoteAuthMethod auth;
    const char* user;
    bool guest;
    const char* url;  // nullptr: no mount URL
  };
  using P = NetworkProtocol;
  using A = RemoteAuthMethod;
  const Case cases[] = {
      {"FTP has none", P::ftp, 21, "", A::password, "ana", false, nullptr},
      {"FTPS has none", P::ftps, 990, "", A::password, "ana", false, nullptr},
      {"SFTP has none", P::sftp, 22, "", A::password, "ana", false, nullptr},
      {"SMB on its own port", P::smb, 445, "", A::password, "ana", false, "smb://ana@nas.example/"},
      {"SMB elsewhere", P::smb, 4455, "share", A::password, "ana", false, "smb://ana@nas.example:4455/share"},
      {"WebDAV on 443 keeps it", P::webdav, 443, "/dav/", A::password, "ana", false, "http://ana@nas.example:443/dav/"},
      {"WebDAVS on 443", P::webdavs, 443, "/dav", A::password, "ana", false, "https://ana@nas.example/dav"},
      {"AFP", P::afp, 548, "/Volume", A::password, "ana", false, "afp://ana@nas.example/Volume"},
      {"NFS", P::nfs, 2049, "", A::password, "", false, "nfs://nas.example/"},
      {"guest", P::smb, 445, "/s", A::password, "ana", true, "smb://nas.example/s"},
      {"anonymous", P::smb, 445, "/s", A::anonymous, "ana", false, "smb://nas.example/s"},
      {"SSH key", P::smb, 445, "/s", A::sshKey, "ana", false, "smb://nas.example/s"},
      {"Kerberos", P::smb, 445, "/s", A::kerberos, "ana", false, "smb://nas.example/s"},
      {"no user name", P::smb, 445, "/s", A::password, "", false, "smb://nas.example/s"},
      {"a user name that needs encoding", P::smb, 445, "/a b", A::password, "dom;an@x", false,
       "smb://dom;an%40x@nas.example/a%20b"},
      {"a port out of range", P::smb, 70000, "/s", A::password, "ana", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteConnection connection;
    connection.protocol = c.protocol;
    connection.host = QStringLiteral("nas.example");
    connection.port = c.port;
    connection.remotePath = QString::fromUtf8(c.remotePath);
    connection.authMethod = c.auth;
    connection.username = QString::fromUtf8(c.user);
    connection.guestAccess = c.guest;
    const std::optional<QUrl> url = connection.mountURL();
    if (!c.url) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
    EXPECT_TRUE(url->password().isEmpty());
  }
  RemoteConnection spaced;
  spaced.protocol = NetworkProtocol::smb;
  spaced.port = 445;
  spaced.host = QStringLiteral("not a host");
  EXPECT_FALSE(spaced.mountURL().has_value());
}
