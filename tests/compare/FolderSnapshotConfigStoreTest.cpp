#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "compare/FolderSnapshotConfigStore.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = QStringLiteral("com.korvale.snapshotConfigs");

QJsonObject job(const char* id, const char* name) {
  return QJsonObject{{u"id"_s, QLatin1String(id)},
                     {u"name"_s, QLatin1String(name)},
                     {u"sourcePath"_s, u"/home/me/Projects"_s},
                     {u"destPath"_s, u"/media/backup"_s},
                     {u"maxKeep"_s, 3},
                     {u"scheduleEnabled"_s, true},
                     {u"scheduleFrequency"_s, u"weekly"_s}};
}

void store(const QJsonArray& array) {
  UserDefaults::standard().setData(kKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonArray stored() {
  return QJsonDocument::fromJson(UserDefaults::standard().dataValue(kKey).value_or(QByteArray())).array();
}

constexpr const char* kIdA = "11111111-1111-1111-1111-111111111111";
constexpr const char* kIdB = "22222222-2222-2222-2222-222222222222";
constexpr const char* kIdC = "33333333-3333-3333-3333-333333333333";

TEST(FolderSnapshotConfigStore, ReadsAndWritesTheStoredForm) {
  QJsonObject withDates = job(kIdA, "A");
  withDates.insert(QStringLiteral("nextRunDate"), 0.0);
  withDates.insert(QStringLiteral("lastRunDate"), -86400.5);
  QJsonObject withNulls = job(kIdB, "B");
  withNulls.insert(QStringLiteral("nextRunDate"), QJsonValue::Null);
  withNulls.insert(QStringLiteral("unknownKey"), QStringLiteral("ignored"));
  store({withDates, withNulls});

  FolderSnapshotConfigStore& shared = FolderSnapshotConfigStore::shared();
  ASSERT_EQ(shared.configs().size(), 2u);
  const FolderSnapshotConfig& a = shared.configs()[0];
  EXPECT_EQ(a.id, QUuid::fromString(QLatin1String(kIdA)));
  EXPECT_EQ(a.maxKeep, 3);
  EXPECT_EQ(a.scheduleFrequency, SnapshotScheduleFrequency::weekly);
  EXPECT_EQ(a.nextRunDate, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(a.lastRunDate, QDateTime(QDate(2000, 12, 30), QTime(23, 59, 59, 500), Qt::UTC));
  EXPECT_FALSE(shared.configs()[1].nextRunDate.has_value());
  EXPECT_FALSE(shared.configs()[1].lastRunDate.has_value());

  FolderSnapshotConfig changed = shared.configs()[1];
  changed.name = QStringLiteral("B2");
  shared.upsert(changed);
  FolderSnapshotConfig added = FolderSnapshotConfig::makeDefault();
  shared.upsert(added);
  const QJsonArray written = stored();
  ASSERT_EQ(written.size(), 3);
  EXPECT_EQ(written[0].toObject().value(QStringLiteral("nextRunDate")).toDouble(), 0.0);
  EXPECT_EQ(written[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("B2"));
  EXPECT_FALSE(written[1].toObject().contains(QStringLiteral("nextRunDate"))) << "absent dates are not written";
  EXPECT_FALSE(written[1].toObject().contains(QStringLiteral("lastRunDate")));
  EXPECT_EQ(written[2].toObject().value(QStringLiteral("id")).toString(),
            added.id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(written[2].toObject().value(QStringLiteral("scheduleFrequency")).toString(), QStringLiteral("daily"));
}

TEST(FolderSnapshotConfigStore, NothingStoredStartsEmpty) {
  EXPECT_TRUE(FolderSnapshotConfigStore::shared().configs().empty());
  EXPECT_FALSE(UserDefaults::standard().contains(kKey)) << "reading writes nothing";
}

TEST(FolderSnapshotConfigStore, AnUnreadableJobIsSetAsideAndTheOthersStay) {
  QJsonObject noMaxKeep = job(kIdB, "broken");
  noMaxKeep.remove(QStringLiteral("maxKeep"));
  QJsonObject badFrequency = job(kIdC, "odd");
  badFrequency.insert(QStringLiteral("scheduleFrequency"), QStringLiteral("monthly"));
  store({job(kIdA, "good"), noMaxKeep, badFrequency, QStringLiteral("not an object")});

  FolderSnapshotConfigStore& shared = FolderSnapshotConfigStore::shared();
  ASSERT_EQ(shared.configs().size(), 1u);
  EXPECT_EQ(shared.configs()[0].name, QStringLiteral("good"));
  const QJsonArray aside = UserDefaults::standard().arrayValue(FolderSnapshotConfigStore::unreadableKey).value();
  EXPECT_EQ(aside, QJsonArray({noMaxKeep, badFrequency, QStringLiteral("not an object")}));

  // Saving the readable jobs loses nothing: the others wait under their own key.
  shared.upsert(shared.configs()[0]);
  EXPECT_EQ(stored().size(), 1);
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSnapshotConfigStore::unreadableKey).value().size(), 3);
}

TEST(FolderSnapshotConfigStore, AValueThatIsNoArrayIsSetAsideOnce) {
  UserDefaults::standard().setString(kKey, QStringLiteral("garbage"));
  EXPECT_TRUE(FolderSnapshotConfigStore::shared().configs().empty());
  UserDefaults::resetStandardForTesting();  // a second start reads the same value again
  EXPECT_TRUE(FolderSnapshotConfigStore::shared().configs().empty());
  EXPECT_EQ(UserDefaults::standard().arrayValue(FolderSnapshotConfigStore::unreadableKey).value(),
            QJsonArray({QStringLiteral("garbage")}));
}

TEST(FolderSnapshotConfig, RequiredKeysAndTypesAreChecked) {
  const QJsonObject good = job(kIdA, "A");
  ASSERT_TRUE(FolderSnapshotConfig::fromJson(good).has_value());
  for (const char* key : {"id", "name", "sourcePath", "destPath", "maxKeep", "scheduleEnabled", "scheduleFrequency"}) {
    QJsonObject missing = good;
    missing.remove(QLatin1String(key));
    EXPECT_FALSE(FolderSnapshotConfig::fromJson(missing).has_value()) << key;
  }
  const std::vector<std::pair<const char*, QJsonValue>> wrong = {{"maxKeep", 2.5},
                                                                 {"maxKeep", QStringLiteral("3")},
                                                                 {"scheduleEnabled", 1},
                                                                 {"id", QStringLiteral("nope")},
                                                                 {"nextRunDate", QStringLiteral("tomorrow")}};
  for (const auto& [key, value] : wrong) {
    QJsonObject bad = good;
    bad.insert(QLatin1String(key), value);
    EXPECT_FALSE(FolderSnapshotConfig::fromJson(bad).has_value()) << key;
  }
}

}  // namespace
