#include <gtest/gtest.h>

#include <QFile>
#include <cstdio>

#include "platform/DateFormatter.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

// The zone's stamp tells whether texts written in local time would come out the same: it changes
// with the TZ variable and with the zone file the C library reads (a new file renamed over it, as a
// change of the system's zone makes, or one written again), and only then.
TEST(DateFormatterZoneStamp, ChangesWithTheVariableAndTheZoneFile) {
  const QByteArray zoneBefore = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const QString zoneFile = test::privateHome() + "/localtime";
  const auto placeZone = [&](const char* zone) {
    QFile::remove(zoneFile + ".new");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/zoneinfo/") + zone, zoneFile + ".new"));
    ASSERT_EQ(std::rename(QFile::encodeName(zoneFile + ".new").constData(), QFile::encodeName(zoneFile).constData()),
              0);
  };

  qunsetenv("TZ");
  const QByteArray system = DateFormatter::localZoneStamp();
  EXPECT_EQ(DateFormatter::localZoneStamp(), system);
  qputenv("TZ", "Asia/Tokyo");
  const QByteArray tokyo = DateFormatter::localZoneStamp();
  EXPECT_NE(tokyo, system);
  EXPECT_EQ(DateFormatter::localZoneStamp(), tokyo);
  qputenv("TZ", "Europe/Berlin");
  EXPECT_NE(DateFormatter::localZoneStamp(), tokyo);

  placeZone("America/New_York");
  qputenv("TZ", ":" + QFile::encodeName(zoneFile));
  const QByteArray placed = DateFormatter::localZoneStamp();
  EXPECT_EQ(DateFormatter::localZoneStamp(), placed);
  placeZone("Europe/Berlin");
  const QByteArray replaced = DateFormatter::localZoneStamp();
  EXPECT_NE(replaced, placed);
  // Written again in place, the same file with other rules.
  QFile same(zoneFile);
  ASSERT_TRUE(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QFile tokyoRules("/usr/share/zoneinfo/Asia/Tokyo");
  ASSERT_TRUE(tokyoRules.open(QIODevice::ReadOnly));
  same.write(tokyoRules.readAll());
  same.close();
  EXPECT_NE(DateFormatter::localZoneStamp(), replaced);

  if (hadZone)
    qputenv("TZ", zoneBefore);
  else
    qunsetenv("TZ");
}

}  // namespace
}  // namespace korvale
