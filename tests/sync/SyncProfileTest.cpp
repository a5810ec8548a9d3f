#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/SetAsideFiles.h"
#include "platform/UserDefaults.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/SyncEntry.h"
#include "sync/SyncError.h"
#include "sync/SyncRules.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"com.korvale.folderSyncProfiles"_s;
constexpr const char* kIdA = "11111111-1111-1111-1111-111111111111";
constexpr const char* kIdB = "22222222-2222-2222-2222-222222222222";

QJsonObject rules(bool withChecksum = true) {
  QJsonObject r{{u"excludePatterns"_s, QJsonArray{u"*.tmp"_s}}, {u"excludeHiddenFiles"_s, false}};
  if (withChecksum) r.insert(u"useChecksum"_s, true);
  return r;
}

QJsonObject profileObject(const char* id, const QJsonObject& left, const QJsonObject& right,
                          const QString& mode = u"sync"_s) {
  return {{u"id"_s, QLatin1String(id)}, {u"name"_s, u"P"_s}, {u"leftEndpoint"_s, left},
          {u"rightEndpoint"_s, right},  {u"mode"_s, mode},   {u"rules"_s, rules()}};
}

QJsonObject local(const QString& path) {
  return {{u"type"_s, u"local"_s}, {u"path"_s, path}};
}

void storeArray(const QJsonArray& array) {
  UserDefaults::standard().setData(kKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonArray storedArray() {
  return QJsonDocument::fromJson(UserDefaults::standard().dataValue(kKey).value_or(QByteArray())).array();
}

}  // namespace

TEST(FolderSyncProfile, WritesOnlyThePresentFieldsAndReadsThemBack) {
  FolderSyncProfile profile = FolderSyncProfile::makeDefault(u"/home/me"_s);
  QJsonObject json = profile.toJson();
  EXPECT_FALSE(json.contains(u"schedule"_s));
  EXPECT_FALSE(json.contains(u"lastRunDate"_s));
  EXPECT_FALSE(json.value(u"rules"_s).toObject().contains(u"maxFileSizeBytes"_s));
  EXPECT_EQ(json.value(u"id"_s).toString(), profile.id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(FolderSyncProfile::fromJson(json), profile);

  profile.rightEndpoint = SyncEndpoint::remote(QUuid::fromString(QLatin1String(kIdB)), u"/srv/site"_s);
  profile.leftEndpoint = SyncEndpoint::cloud(CloudProvider::dropbox, u"Me@Example.com"_s, u"id:abc"_s);
  profile.mode = SyncMode::mirrorRightToLeft;
  profile.rules.maxFileSizeBytes = 524288000;
  profile.lastRunDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
  profile.schedule = SyncSchedule{true, SyncSchedule::Frequency::everyWeek, std::nullopt,
                                  QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC)};
  json = profile.toJson();
  EXPECT_EQ(json.value(u"lastRunDate"_s).toDouble(), 1.5);
  EXPECT_EQ(json.value(u"mode"_s).toString(), u"mirror_r2l"_s);
  EXPECT_EQ(json.value(u"schedule"_s).toObject().value(u"frequency"_s).toString(), u"weekly"_s);
  EXPECT_EQ(json.value(u"schedule"_s).toObject().value(u"nextRunDate"_s).toDouble(), -86400.0);
  EXPECT_EQ(json.value(u"rightEndpoint"_s).toObject().value(u"connectionID"_s).toString(), QLatin1String(kIdB));
  EXPECT_EQ(json.value(u"leftEndpoint"_s).toObject(), (QJsonObject{{u"type"_s, u"cloud"_s},
                                                                   {u"provider"_s, u"dropbox"_s},
                                                                   {u"accountID"_s, u"Me@Example.com"_s},
                                                                   {u"path"_s, u"id:abc"_s}}));
  // Through the text form, as the store keeps it.
  EXPECT_EQ(FolderSyncProfile::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()), profile);

  // A null schedule is no schedule; an unknown key is ignored.
  json.insert(u"schedule"_s, QJsonValue::Null);
  json.insert(u"colour"_s, u"blue"_s);
  EXPECT_FALSE(FolderSyncProfile::fromJson(json)->schedule.has_value());
}

TEST(FolderSyncProfile, ReadsEndpointsByTheirStoredForm) {
  const QUuid connection = QUuid::fromString(QLatin1String(kIdA));
  struct Case {
    QJsonObject object;
    std::optional<SyncEndpoint> expected;
  } cases[] = {
      {{{u"type"_s, u"cloud"_s}}, SyncEndpoint::cloud(CloudProvider::googleDrive, QString(), u"root"_s)},
      {{{u"type"_s, u"cloud"_s}, {u"provider"_s, u"onedrive"_s}, {u"path"_s, u"X1"_s}},
       SyncEndpoint::cloud(CloudProvider::oneDrive, QString(), u"X1"_s)},
      // A drive this version does not know is no drive at all, never Google Drive.
      {{{u"type"_s, u"cloud"_s}, {u"provider"_s, u"box"_s}}, std::nullopt},
      {{{u"type"_s, u"Local"_s}}, SyncEndpoint::local(QString())},
      {{{u"type"_s, u"ftp"_s}, {u"path"_s, u"/x"_s}}, SyncEndpoint::local(u"/x"_s)},
      {{{u"type"_s, u"remote"_s}, {u"connectionID"_s, QLatin1String(kIdA)}, {u"path"_s, u""_s}},
       SyncEndpoint::remote(connection, QString())},
      {{{u"type"_s, u"remote"_s}, {u"path"_s, u"/x"_s}}, std::nullopt},
      {{{u"type"_s, u"local"_s}, {u"path"_s, 3}}, std::nullopt},
      {{{u"type"_s, u"cloud"_s}, {u"accountID"_s, true}}, std::nullopt},
      {{{u"path"_s, u"/x"_s}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QJsonDocument(c.object).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(SyncEndpoint::fromJson(c.object), c.expected);
  }
  // A connection id that is no UUID reads with a new id each time.
  const QJsonObject badID{{u"type"_s, u"remote"_s}, {u"connectionID"_s, u"not-an-id"_s}, {u"path"_s, u"/"_s}};
  const auto first = SyncEndpoint::fromJson(badID);
  const auto second = SyncEndpoint::fromJson(badID);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->connectionID.isNull());
  EXPECT_NE(first->connectionID, second->connectionID);
}

TEST(FolderSyncProfile, RefusesRecordsThatAreNotExactlyTheStoredForm) {
  const QJsonObject good = profileObject(kIdA, local(u"/a"_s), local(u"/b"_s));
  ASSERT_TRUE(FolderSyncProfile::fromJson(good));
  const auto with = [&](const QString& key, const QJsonValue& value) {
    QJsonObject changed = good;
    changed.insert(key, value);
    return changed;
  };
  const auto without = [&](const QString& key) {
    QJsonObject changed = good;
    changed.remove(key);
    return changed;
  };
  const QJsonObject bad[] = {
      with(u"mode"_s, u"mirror"_s),
      with(u"mode"_s, u"Sync"_s),
      with(u"mode"_s, u"mirror-l2r"_s),
      with(u"id"_s, u"nope"_s),
      with(u"rules"_s, rules(false)),
      with(u"lastRunDate"_s, u"yesterday"_s),
      with(u"schedule"_s, QJsonObject{{u"isEnabled"_s, true}, {u"frequency"_s, u"monthly"_s}}),
      without(u"name"_s),
      without(u"rightEndpoint"_s),
  };
  for (const QJsonObject& object : bad) {
    SCOPED_TRACE(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_FALSE(FolderSyncProfile::fromJson(object));
  }
  // Rules: an empty pattern list, no limit (absent or null) and the checksum flag are enough.
  QJsonObject minimal{{u"excludePatterns"_s, QJsonArray()}, {u"excludeHiddenFiles"_s, false}, {u"useChecksum"_s, true}};
  EXPECT_EQ(SyncRules::fromJson(minimal)->maxFileSizeBytes, std::nullopt);
  minimal.insert(u"maxFileSizeBytes"_s, QJsonValue::Null);
  EXPECT_EQ(SyncRules::fromJson(minimal)->maxFileSizeBytes, std::nullopt);
  minimal.insert(u"maxFileSizeBytes"_s, 1.5);
  EXPECT_FALSE(SyncRules::fromJson(minimal));
}

TEST(FolderSyncProfileStore, KeepsUnreadableProfilesAsideAndNeverErasesThem) {
  const QJsonObject good = profileObject(kIdA, local(u"/a"_s), local(u"/b"_s));
  const QJsonObject unknownMode = profileObject(kIdB, local(u"/c"_s), local(u"/d"_s), u"mirror"_s);
  storeArray({good, unknownMode});
  SetAsideFiles::takeAll();  // what earlier tests set aside was theirs to tell

  FolderSyncProfileStore& store = FolderSyncProfileStore::shared();
  ASSERT_EQ(store.profiles.size(), 1u);
  EXPECT_EQ(store.profiles[0].id, QUuid::fromString(QLatin1String(kIdA)));
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSyncProfileStore::unreadableKey), QJsonArray{unknownMode});
  // The first window tells the user where the missing profile went, once.
  const QList<SetAsideFiles::Entry> told = SetAsideFiles::takeAll();
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(SetAsideFiles::sentence(told.front()),
            u"Some sync profiles could not be read; they are kept in the settings under "
            u"\u201Ccom.korvale.folderSyncProfiles.unreadable\u201D."_s);
  storeArray({good, unknownMode});  // as an older version might write it again
  FolderSyncProfileStore again(UserDefaults::standard());
  EXPECT_TRUE(SetAsideFiles::takeAll().isEmpty()) << "told at an earlier start already";

  // A save writes the readable ones; the unreadable one stays aside.
  FolderSyncProfile added = FolderSyncProfile::makeDefault(u"/home"_s);
  store.upsert(added);
  EXPECT_EQ(storedArray().size(), 2);
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSyncProfileStore::unreadableKey), QJsonArray{unknownMode});

  // Upsert replaces in place; remove takes every profile of the id.
  added.name = u"Renamed"_s;
  store.upsert(added);
  ASSERT_EQ(store.profiles.size(), 2u);
  EXPECT_EQ(store.profiles[1].name, u"Renamed"_s);
  store.remove(QUuid::fromString(QLatin1String(kIdA)));
  ASSERT_EQ(store.profiles.size(), 1u);
  EXPECT_EQ(storedArray().size(), 1);
}

TEST(FolderSyncProfileStore, AStoreThatIsNoJsonIsKeptAsideWhole) {
  UserDefaults::standard().setData(kKey, "{not json");
  EXPECT_TRUE(FolderSyncProfileStore::shared().profiles.empty());
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSyncProfileStore::unreadableKey)->size(), 1);
  FolderSyncProfileStore::shared().upsert(FolderSyncProfile::makeDefault(u"/home"_s));
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSyncProfileStore::unreadableKey)->size(), 1);
}

TEST(SyncTexts, EndpointsPhasesAndErrorsReadAsTheUserSeesThem) {
  const QUuid connection = QUuid::fromString(u"abcdef01-2345-6789-abcd-ef0123456789"_s);
  const struct {
    SyncEndpoint endpoint;
    QString name;
    QString icon;
  } endpoints[] = {
      {SyncEndpoint::local(u"/Users/me/Docs"_s), u"Docs"_s, u"folder.fill"_s},
      {SyncEndpoint::local(u"/home/me/Docs/"_s), u"Docs"_s, u"folder.fill"_s},
      {SyncEndpoint::local(u"/"_s), u"/"_s, u"folder.fill"_s},
      {SyncEndpoint::remote(connection, QString()), u"~"_s, u"network"_s},  // the login's own folder
      {SyncEndpoint::remote(connection, u"/srv/www"_s), u"/srv/www"_s, u"network"_s},
      {SyncEndpoint::cloud(CloudProvider::oneDrive, u"a"_s, QString()), u"OneDrive"_s, u"cloud.fill"_s},
      {SyncEndpoint::cloud(CloudProvider::googleDrive, u"a"_s, u"root"_s), u"Google Drive"_s, u"g.circle.fill"_s},
      // A folder known by its id alone (stored before its names were), and one with its names.
      {SyncEndpoint::cloud(CloudProvider::dropbox, u"a"_s, u"id:x"_s), u"Dropbox/id:x"_s, u"drop.fill"_s},
      {[] {
         SyncEndpoint named = SyncEndpoint::cloud(CloudProvider::dropbox, u"a"_s, u"id:x"_s);
         named.shownPath = u"Work › 2024"_s;
         return named;
       }(),
       u"Dropbox › Work › 2024"_s, u"drop.fill"_s},
      {SyncEndpoint::cloud(CloudProvider::mockCloud, u"a"_s, QString()), u"Mock Cloud"_s, u"testtube.2"_s},
  };
  for (const auto& e : endpoints) {
    EXPECT_EQ(e.endpoint.displayName(), e.name);
    EXPECT_EQ(e.endpoint.iconName(), e.icon);
  }
  EXPECT_EQ(SyncPhase{}.statusText(), u"Select two folders and click Scan"_s);
  EXPECT_EQ((SyncPhase{SyncPhase::Kind::scanning, {}}.statusText()), u"Scanning\u2026"_s);
  EXPECT_EQ((SyncPhase{SyncPhase::Kind::preview, {}}.statusText()),
            u"Preview \u2014 click a row to change its action"_s);
  EXPECT_EQ((SyncPhase{SyncPhase::Kind::syncing, {}}.statusText()), u"Syncing\u2026"_s);
  EXPECT_EQ((SyncPhase{SyncPhase::Kind::completed, {}}.statusText()), u"Sync completed"_s);
  EXPECT_EQ(SyncPhase::failed(QString()).statusText(), u"Error: "_s);
  EXPECT_EQ(SyncError::remoteNotConnected(connection).message,
            u"Remote connection is not connected. Please connect first (ID: ABCDEF01)."_s);
  EXPECT_EQ(SyncError::cloudNotAuthenticated(CloudProvider::googleDrive).message,
            u"Google Drive is not signed in. Sign in under Settings > Cloud Accounts."_s);
  EXPECT_EQ(SyncError::sourceReadFailed(u"x"_s).message, u"Cannot read source: x"_s);
  EXPECT_EQ(SyncError::destinationWriteFailed(u"y"_s).message, u"Cannot write to destination: y"_s);
  for (SyncAction action : kAllSyncActions) EXPECT_EQ(syncActionFromRawValue(rawValue(action)), action);
  EXPECT_FALSE(syncActionFromRawValue(u"Skip"_s));
  EXPECT_EQ(rawValue(SyncMode::updateOnly), u"update_only"_s);
  EXPECT_EQ(SyncSchedule::intervalSeconds(SyncSchedule::Frequency::everyHour), 3600);
}

TEST(SyncRules, ExcludesAPathWhenItOrAFolderAboveItIsLeftOut) {
  const struct Case {
    QStringList patterns;
    const char* path;
    bool hidden, excludeHidden, excluded;
  } cases[] = {
      {{u"*.tmp"_s}, "a/b/x.tmp", false, false, true},
      {{u"*.TMP"_s}, "a/b/x.tmp", false, false, false},
      {{u"node_modules"_s}, "src/node_modules", false, false, true},
      // A folder left out takes its whole contents along, however deep.
      {{u"node_modules"_s}, "src/node_modules/x.js", false, false, true},
      {{u"node_modules"_s}, "node_modules/a/b/c.js", false, false, true},
      {{u"node_modules"_s}, "src/node_modules.txt", false, false, false},
      {{u"node_modules"_s}, "src/my_node_modules/x.js", false, false, false},
      {{u"*.app"_s}, "Tools/Big.app/Contents/Info.plist", false, false, true},
      {{u"[ab].txt"_s}, "[ab].txt", false, false, true},
      {{u"[ab].txt"_s}, "a.txt", false, false, false},
      {{u"?.txt"_s}, "a.txt", false, false, true},
      {{u"*"_s}, ".profile", false, false, true},
      {{u"build/"_s}, "build", false, false, false},
      {{u"build/"_s}, "build/x.o", false, false, false},
      {{u"a\\*"_s}, "a\\b", false, false, true},  // no escapes: the backslash is a character
      // Plain names compare composed and decomposed forms alike, also for a folder above.
      {{u"Caf\u00e9"_s}, "x/Cafe\u0301", false, false, true},
      {{u"Caf\u00e9"_s}, "Cafe\u0301/menu.txt", false, false, true},
      // Hidden: the item's own flag, and the leading dot of every folder above it.
      {{}, ".env", true, true, true},
      {{}, ".env", true, false, false},
      {{u".env"_s}, ".env", true, false, true},
      {{}, ".git/HEAD", false, true, true},
      {{}, "src/.cache/a/b.bin", false, true, true},
      {{}, ".git/HEAD", false, false, false},
      {{}, "src/a.b/c.txt", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SyncRules rules;
    rules.excludePatterns = c.patterns;
    rules.excludeHiddenFiles = c.excludeHidden;
    EXPECT_EQ(shouldExclude(QString::fromUtf8(c.path), c.hidden, rules), c.excluded);
  }
}
