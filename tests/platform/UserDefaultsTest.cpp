#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::UserDefaults;
namespace test = korvale::test;

namespace {

enum class Type { Bool, Number, String, Array, Dictionary, Data, Date };

// Which typed reads find a value: exactly the one of its own type.
std::vector<Type> typesFound(const UserDefaults& d, const QString& key) {
  std::vector<Type> found;
  if (d.boolValue(key)) found.push_back(Type::Bool);
  if (d.numberValue(key)) found.push_back(Type::Number);
  if (d.stringValue(key)) found.push_back(Type::String);
  if (d.arrayValue(key)) found.push_back(Type::Array);
  if (d.dictionaryValue(key)) found.push_back(Type::Dictionary);
  if (d.dataValue(key)) found.push_back(Type::Data);
  if (d.dateValue(key)) found.push_back(Type::Date);
  return found;
}

QString defaultsPath() {
  return test::privateHome() + "/.config/Korvale/defaults.json";
}

class LogCapture {
 public:
  LogCapture() {
    korvale::Log::setSinkForTesting([this](const QString& line) { lines << line; });
  }
  ~LogCapture() { korvale::Log::setSinkForTesting({}); }
  QStringList lines;
};

}  // namespace

TEST(UserDefaults, EveryTypeSurvivesTheFileAndIsReadOnlyAsItself) {
  const QDateTime date = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
  const QDateTime oldDate = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 7), Qt::UTC);
  const QByteArray data(
      "\x00\x01\xff"
      "bytes",
      8);
  {
    UserDefaults d(defaultsPath());
    d.setBool("bool", false);
    d.setNumber("number", 42.5);
    d.setString("string", QStringLiteral("héllo"));
    d.setArray("array", QJsonArray{1, "two", true});
    d.setDictionary("dictionary", QJsonObject{{"k", "v"}});
    d.setData("data", data);
    d.setDate("date", date);
    d.setDate("oldDate", oldDate);
    ASSERT_TRUE(d.lastWriteSucceeded());
  }
  const UserDefaults d(defaultsPath());
  EXPECT_EQ(d.boolValue("bool"), false);
  EXPECT_EQ(d.numberValue("number"), 42.5);
  EXPECT_EQ(d.stringValue("string"), QStringLiteral("héllo"));
  EXPECT_EQ(d.arrayValue("array"), (QJsonArray{1, "two", true}));
  EXPECT_EQ(d.dictionaryValue("dictionary"), (QJsonObject{{"k", "v"}}));
  EXPECT_EQ(d.dataValue("data"), data);
  EXPECT_EQ(d.dateValue("date"), date);
  EXPECT_EQ(d.dateValue("oldDate"), oldDate);

  const std::pair<const char*, Type> keys[] = {
      {"bool", Type::Bool},   {"number", Type::Number},         {"string", Type::String},
      {"array", Type::Array}, {"dictionary", Type::Dictionary}, {"data", Type::Data},
      {"date", Type::Date}};
  for (const auto& [key, type] : keys) EXPECT_EQ(typesFound(d, key), std::vector<Type>{type}) << key;
  EXPECT_TRUE(typesFound(d, "missing").empty());
}

TEST(UserDefaults, HandWrittenValuesOfAnotherTypeReadAsAbsent) {
  test::writeFile(defaultsPath(), R"({
    "ShowHiddenFiles": "yes",
    "IsDualPaneActive": 1,
    "IsQuicklookActive": 0,
    "Flag": true,
    "Broken data": {"$data": "not base64 !!"},
    "Broken date": {"$date": "yesterday"},
    "Far date": {"$date": 1e300},
    "Dictionary with two keys": {"$date": 1, "other": 2}
  })");
  const UserDefaults d(defaultsPath());
  EXPECT_EQ(d.boolValue("ShowHiddenFiles"), std::nullopt);
  EXPECT_EQ(d.boolForKey("ShowHiddenFiles", false), false);
  EXPECT_EQ(d.boolValue("IsDualPaneActive"), std::nullopt);
  // Numbers convert to Booleans only where a caller asks for that conversion.
  EXPECT_EQ(d.boolConvertible("IsDualPaneActive"), true);
  EXPECT_EQ(d.boolConvertible("IsQuicklookActive"), false);
  EXPECT_EQ(d.boolConvertible("ShowHiddenFiles"), std::nullopt);
  EXPECT_EQ(d.numberValue("Flag"), std::nullopt);
  EXPECT_EQ(d.dataValue("Broken data"), std::nullopt);
  EXPECT_EQ(d.dateValue("Broken date"), std::nullopt);
  EXPECT_EQ(d.dateValue("Far date"), std::nullopt);
  EXPECT_EQ(d.dateValue("Dictionary with two keys"), std::nullopt);
  EXPECT_EQ(d.dictionaryValue("Dictionary with two keys"), (QJsonObject{{"$date", 1}, {"other", 2}}));
}

struct UnreadableContents {
  const char* name;
  QByteArray bytes;
};
void PrintTo(const UnreadableContents& contents, std::ostream* os) {
  *os << contents.name;
}

class UnreadableDefaultsFile : public ::testing::TestWithParam<UnreadableContents> {};

TEST_P(UnreadableDefaultsFile, IsSetAsideWithItsBytesAndDefaultsStartEmpty) {
  const QByteArray original = GetParam().bytes;
  test::writeFile(defaultsPath(), original);
  LogCapture log;
  UserDefaults d(defaultsPath());

  EXPECT_FALSE(d.contains("anything"));
  const QString aside = d.setAsidePath();
  ASSERT_FALSE(aside.isEmpty());
  EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("defaults.json.corrupt-")) << aside.toStdString();
  QFile f(aside);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), original);
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].startsWith("[Korvale] ")) << log.lines[0].toStdString();

  // A later write makes a new file and leaves the kept one alone.
  d.setBool("ShowHiddenFiles", true);
  EXPECT_TRUE(d.lastWriteSucceeded());
  EXPECT_EQ(UserDefaults(defaultsPath()).boolValue("ShowHiddenFiles"), true);
  f.seek(0);
  EXPECT_EQ(f.readAll(), original);
}

INSTANTIATE_TEST_SUITE_P(Contents, UnreadableDefaultsFile,
                         ::testing::Values(UnreadableContents{"NotJson", "not json {"},
                                           UnreadableContents{"AnArray", "[1, 2, 3]"}, UnreadableContents{"Empty", ""},
                                           UnreadableContents{"CutShort", "{\"a\": tru"},
                                           UnreadableContents{"Binary", QByteArray("\xff\xfe\x00"
                                                                                   "garbage",
                                                                                   10)}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UserDefaults, WritesReplaceTheFileWholeAndAnnounceTheKey) {
  UserDefaults d(defaultsPath());
  d.setString("A", "first");
  // A hard link to the old file keeps the old contents when the file is replaced by a rename,
  // and would see a half-written file if it were rewritten in place.
  const QString link = test::privateHome() + "/old-defaults";
  ASSERT_EQ(::link(QFile::encodeName(defaultsPath()).constData(), QFile::encodeName(link).constData()), 0);
  QSignalSpy spy(&d, &UserDefaults::changed);
  d.setString("A", "second");
  d.remove("B");
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy[0][0].toString(), "A");
  EXPECT_EQ(spy[1][0].toString(), "B");
  EXPECT_EQ(UserDefaults(link).stringValue("A"), "first");
  EXPECT_EQ(UserDefaults(defaultsPath()).stringValue("A"), "second");
  // Nothing half-written is left beside it.
  EXPECT_EQ(QDir(QFileInfo(defaultsPath()).absolutePath()).entryList(QDir::Files), QStringList{"defaults.json"});
}

TEST(UserDefaults, AFailedWriteKeepsTheValueInMemoryAndSaysSo) {
  // A folder where the file should be stops every user, root included.
  QDir().mkpath(defaultsPath());
  LogCapture log;
  UserDefaults d(defaultsPath());
  d.setBool("ShowHiddenFiles", true);
  EXPECT_FALSE(d.lastWriteSucceeded());
  EXPECT_EQ(d.boolValue("ShowHiddenFiles"), true);
  ASSERT_FALSE(log.lines.isEmpty());
  EXPECT_TRUE(log.lines.last().startsWith("[Korvale] Cannot write settings file"));
  // Once the way is clear, the same value stored again is written: a value unchanged in memory
  // counts as saved only after a write that succeeded.
  ASSERT_TRUE(QDir(defaultsPath()).removeRecursively());
  d.setBool("ShowHiddenFiles", true);
  EXPECT_TRUE(d.lastWriteSucceeded());
  EXPECT_EQ(UserDefaults(defaultsPath()).boolValue("ShowHiddenFiles"), true);
}

// A disk that fills up: the write fails and says why, once, and the settings file keeps what the
// last write that succeeded put there (a failed write never leaves it empty).
TEST(UserDefaults, AFullDiskKeepsTheLastSavedFileAndSaysWhyOnce) {
  const QString folder = korvale::test::privateHome() + "/small-settings";
  QDir().mkpath(folder);
  ASSERT_EQ(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", folder}), 0)
      << "this case needs the right to mount a file system (root)";
  const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"--lazy", folder}); });
  UserDefaults d(folder + "/defaults.json");
  QSignalSpy failed(&d, &UserDefaults::writeFailed);
  d.setString("Kept", "before the disk filled");
  ASSERT_TRUE(d.lastWriteSucceeded());
  QFile filler(folder + "/filler");
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
  while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
  }
  filler.close();

  d.setString("Lost", "after");
  d.setString("Lost", "again");
  EXPECT_FALSE(d.lastWriteSucceeded());
  EXPECT_EQ(d.stringValue("Lost"), "again");
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(failed[0][0].toString().contains("No space left on device")) << failed[0][0].toString().toStdString();
  const UserDefaults reread(folder + "/defaults.json");
  EXPECT_FALSE(reread.isLeftUnreadable());
  EXPECT_EQ(reread.stringValue("Kept"), "before the disk filled");
  EXPECT_FALSE(reread.contains("Lost"));

  // Room again: the next change is written, and a later failure is told again.
  ASSERT_TRUE(QFile::remove(folder + "/filler"));
  d.setString("Lost", "written");
  EXPECT_TRUE(d.lastWriteSucceeded());
  EXPECT_EQ(UserDefaults(folder + "/defaults.json").stringValue("Lost"), "written");
}

TEST(UserDefaults, StandardLivesInTheConfigFolderOfTheApplication) {
  UserDefaults::standard().setBool("hasCompletedFirstRunSetup", true);
  const QString path = UserDefaults::standard().filePath();
  EXPECT_TRUE(path.startsWith(test::privateHome())) << path.toStdString();
  EXPECT_TRUE(path.endsWith("/Korvale/defaults.json")) << path.toStdString();
  UserDefaults::resetStandardForTesting();
  EXPECT_EQ(UserDefaults::standard().boolValue("hasCompletedFirstRunSetup"), true);
}

TEST(Json, ReferenceDatesAreSecondsSince2001) {
  struct Case {
    QDateTime date;
    double seconds;
  };
  const Case cases[] = {
      {QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), 0},
      {QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC), 1.5},
      {QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC), -978307200},
      {QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC), 730900800},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(korvale::Json::referenceSecondsFromDate(c.date), c.seconds)
        << c.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(korvale::Json::dateFromReferenceSeconds(c.seconds), c.date);
  }
  // Milliseconds come back exactly, after 2001 and before it.
  for (int ms : {1, 7, 123, 999}) {
    for (const QDate day : {QDate(2023, 5, 6), QDate(1999, 12, 31), QDate(2100, 1, 1)}) {
      const QDateTime date(day, QTime(7, 8, 9, ms), Qt::UTC);
      EXPECT_EQ(korvale::Json::dateFromReferenceSeconds(korvale::Json::referenceSecondsFromDate(date)), date)
          << date.toString(Qt::ISODateWithMs).toStdString();
    }
  }
}

TEST(UserDefaults, AFileTheUserCannotReadIsLeftAsItIsAndNeverSavedOver) {
  // Root reads every file: the user here is nobody, whose folder holds a file only root may read.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  QTemporaryDir root(QDir::tempPath() + "/korvale-defaults-XXXXXX");
  ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
  const QString config = root.path() + "/config";
  ASSERT_TRUE(QDir().mkpath(config));
  ASSERT_EQ(::chown(QFile::encodeName(config).constData(), 65534, 65534), 0);
  const QByteArray original = R"({"ShowHiddenFiles": true, "RemoteConnections_v1": [1, 2, 3]})";
  const QString file = test::writeFile(config + "/defaults.json", original);
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);

  // The build folder may be closed to nobody: run a copy of the probe from the open folder.
  const QString probe = root.path() + "/probe";
  ASSERT_TRUE(QFile::copy(KORVALE_PLATFORM_PROBE, probe));
  QByteArray output;
  ASSERT_EQ(test::run("setpriv",
                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", probe, "defaults-set", file,
                       "IsDualPaneActive"},
                      &output),
            0)
      << output.toStdString();
  // Unreadable is not damaged: nothing is set aside, nothing written over it, and the user is told.
  EXPECT_TRUE(output.contains("aside= written=0 ")) << output.toStdString();
  EXPECT_TRUE(output.contains(("told=The settings could not be read (Permission denied) and were left as they are "
                               "in \u201C" +
                               file + "\u201D.")
                                  .toUtf8()))
      << output.toStdString();
  EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
  QFile kept(file);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), original);
}

// Workers read settings while the main thread writes them (listings read the hidden-files flag on a
// worker): a read sees a key whole or not at all, never a value half written or memory already freed.
TEST(UserDefaults, WorkersReadWhileTheMainThreadWrites) {
  UserDefaults defaults(test::privateHome() + "/concurrent.json");
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::atomic<qint64> reads = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      for (int i = r; !done; i = (i + 7) % 300) {
        const QString key = QStringLiteral("key-%1").arg(i);
        if (auto value = defaults.stringValue(key); value && *value != QStringLiteral("value of ") + key) ++torn;
        ++reads;
      }
    });
  }
  // Growing and shrinking the store moves its storage under the readers.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 300; ++i)
      defaults.setString(QStringLiteral("key-%1").arg(i), QStringLiteral("value of key-%1").arg(i));
    for (int i = 0; i < 300; i += 2) defaults.remove(QStringLiteral("key-%1").arg(i));
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(defaults.stringValue("key-299"), QString("value of key-299"));
  EXPECT_EQ(defaults.stringValue("key-298"), std::nullopt);
}
