#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "files/model/QuickAccessStore.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

const QString kPaths = QStringLiteral("QuickAccessPaths");
const QString kInitialized = QStringLiteral("QuickAccessInitialized");
const QString kLegacy = QStringLiteral("PinnedFolders");

QString underHome(const QString& name = {}) {
  return name.isEmpty() ? test::privateHome() : test::privateHome() + QLatin1Char('/') + name;
}

QStringList xdgDefaults() {
  return {underHome("Desktop"), underHome("Documents"), underHome("Downloads"),
          underHome("Videos"),  underHome("Music"),     underHome("Pictures")};
}

QJsonValue json(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QJsonValue stringList(const QStringList& list) {
  return QJsonArray::fromStringList(list);
}

// Lists read in a failure message, not as bytes.
std::string text(const QStringList& list) {
  return list.join(QStringLiteral(", ")).toStdString();
}

QStringList keysStartingWith(const QString& prefix) {
  QFile file(UserDefaults::standard().filePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList keys;
  for (const QString& key : QJsonDocument::fromJson(file.readAll()).object().keys())
    if (key.startsWith(prefix)) keys << key;
  return keys;
}

}  // namespace

// Qt reads no user-dirs.dirs in its test mode, so only the standard layout can be seen here.
TEST(QuickAccessStore, DefaultsAreTheXdgFoldersInOrder) {
  EXPECT_EQ(text(QuickAccessStore::defaultPaths()), text(xdgDefaults()));
}

// What the first read of the list gives and leaves stored, from each starting state.
TEST(QuickAccessStore, ReadsSeedsAndToleratesWhatIsStored) {
  const QJsonValue absent;
  struct Case {
    const char* name;
    QJsonValue initialized, stored, legacy;
    QStringList expected;
    QJsonValue storedAfter;  // undefined: the key must still be absent
  };
  const QStringList defaults = xdgDefaults();
  const QStringList seededWithLegacy = defaults + QStringList{"/srv/projects", "/mnt/photos"};
  const std::vector<Case> cases = {
      {"first run", absent, absent, absent, defaults, stringList(defaults)},
      {"first run moves the old pins, skipping ones already there", absent, absent,
       stringList({underHome("Documents"), "/srv/projects", "/mnt/photos", "/srv/projects"}), seededWithLegacy,
       stringList(seededWithLegacy)},
      {"first run with an unreadable old list", absent, absent, json("\"/srv\""), defaults, stringList(defaults)},
      {"first run replaces a stray list", json("false"), stringList({"/x"}), absent, defaults, stringList(defaults)},
      {"an empty list stays empty", json("true"), json("[]"), absent, {}, json("[]")},
      {"a stored list is used as it is, duplicates and all",
       json("true"),
       stringList({"/b", "/a/", "/b"}),
       absent,
       {"/b", "/a/", "/b"},
       stringList({"/b", "/a/", "/b"})},
      {"a deleted list shows the defaults and writes nothing", json("true"), absent, absent, defaults, absent},
      {"a text is not a list", json("true"), json("\"/srv\""), absent, defaults, json("\"/srv\"")},
      {"a list holding a number is not a list of names", json("true"), json("[\"/srv\", 3]"), absent, defaults,
       json("[\"/srv\", 3]")},
      {"a dictionary is not a list", json("true"), json("{\"a\": \"/srv\"}"), absent, defaults,
       json("{\"a\": \"/srv\"}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults& defaultsFile = UserDefaults::standard();
    for (const QString& key : {kPaths, kInitialized, kLegacy}) defaultsFile.remove(key);
    if (!c.initialized.isUndefined()) defaultsFile.setRawValue(kInitialized, c.initialized);
    if (!c.stored.isUndefined()) defaultsFile.setRawValue(kPaths, c.stored);
    if (!c.legacy.isUndefined()) defaultsFile.setRawValue(kLegacy, c.legacy);

    QSignalSpy changes(&QuickAccessStore::shared(), &QuickAccessStore::pathsChanged);
    EXPECT_EQ(QuickAccessStore::shared().paths(), c.expected);
    EXPECT_EQ(defaultsFile.rawValue(kPaths), c.storedAfter);
    EXPECT_EQ(defaultsFile.boolValue(kInitialized), true);
    EXPECT_EQ(defaultsFile.rawValue(kLegacy), c.legacy);  // read, never written
    EXPECT_EQ(changes.count(), 0);                        // reading is not a change
    // A second read stores nothing more and gives the same.
    EXPECT_EQ(QuickAccessStore::shared().paths(), c.expected);
  }
}

TEST(QuickAccessStore, PinUnpinAndMoveStoreTheWholeListAndAnnounceIt) {
  UserDefaults::standard().setBool(kInitialized, true);
  UserDefaults::standard().setRawValue(kPaths, stringList({"/a", "/b"}));
  QuickAccessStore& store = QuickAccessStore::shared();
  QSignalSpy changes(&store, &QuickAccessStore::pathsChanged);
  auto stored = [] { return UserDefaults::standard().rawValue(kPaths); };

  struct Step {
    const char* name;
    std::function<bool()> change;
    bool changes;
    QStringList after;
  };
  const std::vector<Step> steps = {
      {"pin a new path", [&] { return store.pin("/c"); }, true, {"/a", "/b", "/c"}},
      {"pin again: nothing", [&] { return store.pin("/c"); }, false, {"/a", "/b", "/c"}},
      {"pin is exact text", [&] { return store.pin("/c/"); }, true, {"/a", "/b", "/c", "/c/"}},
      {"move before another", [&] { return store.move("/c/", "/a"); }, true, {"/c/", "/a", "/b", "/c"}},
      {"move to the end", [&] { return store.move("/a", {}); }, true, {"/c/", "/b", "/c", "/a"}},
      {"move onto itself", [&] { return store.move("/b", "/b"); }, false, {"/c/", "/b", "/c", "/a"}},
      {"move before its own successor", [&] { return store.move("/b", "/c"); }, false, {"/c/", "/b", "/c", "/a"}},
      {"move what is not pinned", [&] { return store.move("/z", "/a"); }, false, {"/c/", "/b", "/c", "/a"}},
      {"unpin what is not pinned", [&] { return store.unpin("/z"); }, false, {"/c/", "/b", "/c", "/a"}},
      {"unpin", [&] { return store.unpin("/c/"); }, true, {"/b", "/c", "/a"}},
  };
  int expectedSignals = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.change(), step.changes);
    if (step.changes) {
      ++expectedSignals;
      ASSERT_EQ(changes.count(), expectedSignals);
      EXPECT_EQ(changes.last().at(0).toStringList(), step.after);
    }
    EXPECT_EQ(changes.count(), expectedSignals);
    EXPECT_EQ(store.paths(), step.after);
    EXPECT_EQ(stored(), stringList(step.after));
  }

  // Undoing a pin takes out every copy of the path (writers other than pin may leave copies).
  store.setPaths({"/x", "/y", "/x"});
  EXPECT_TRUE(store.unpin("/x"));
  EXPECT_EQ(store.paths(), QStringList{"/y"});
}

TEST(QuickAccessStore, AValueThatIsNotAListIsKeptAsideWhenTheListIsFirstChanged) {
  UserDefaults::standard().setBool(kInitialized, true);
  UserDefaults::standard().setRawValue(kPaths, json("{\"pinned\": [\"/srv\"]}"));
  QuickAccessStore& store = QuickAccessStore::shared();
  ASSERT_EQ(store.paths(), xdgDefaults());
  EXPECT_TRUE(keysStartingWith(kPaths + ".corrupt-").isEmpty());

  ASSERT_TRUE(store.pin("/srv"));
  EXPECT_EQ(store.paths(), xdgDefaults() + QStringList{"/srv"});
  const QStringList aside = keysStartingWith(kPaths + ".corrupt-");
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(UserDefaults::standard().rawValue(aside.first()), json("{\"pinned\": [\"/srv\"]}"));

  // A good list is simply replaced.
  ASSERT_TRUE(store.unpin("/srv"));
  EXPECT_EQ(keysStartingWith(kPaths + ".corrupt-").size(), 1);
}
