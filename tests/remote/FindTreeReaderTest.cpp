#include <gtest/gtest.h>

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include "remote/servers/providers/FindTreeReader.h"

using namespace korvale;

namespace {

// One record as find prints it: type, size, time and mode, then the path below the root and a
// link's target, each ended by a NUL.
QByteArray record(const QByteArray& facts, const QByteArray& relative, const QByteArray& target = {}) {
  return facts + '\0' + relative + '\0' + target + '\0';
}

// A tree with every kind of record: folders nested, a link, names that cannot be sent back (not
// UTF-8, a line break) and what lies inside such a folder, times before 1970 and with fractions.
QByteArray sampleOutput() {
  return record("f 5 1615000007.1239999990 -rw-r--r--", "top.txt") +
         record("d 4096 1615000000.0000000000 drwxr-xr-x", "sub dir") +
         record("f 12 -86400.5000000000 -rw-------", "sub dir/old \xc3\xbc.txt") +
         record("l 7 1615000001.0000000000 lrwxrwxrwx", "sub dir/link", "top.txt") +
         record("d 4096 1615000002.0000000000 drwxr-xr-x", "sub dir/deeper") +
         record("f 0 1615000003 -rw-r--r--", "sub dir/deeper/empty") +
         record("f 1 1615000004.0000000000 -rw-r--r--", "caf\xe9.txt") +
         record("d 4096 1615000005.0000000000 drwxr-xr-x", "two\nlines") +
         record("f 1 1615000006.0000000000 -rw-r--r--", "two\nlines/inside.txt") +
         record("f 9 1615000008.0000000000 -rw-r--r--", "last.txt");
}

QStringList names(const RemoteListing& listing) {
  QStringList found;
  for (const RemoteEntry& e : listing.entries) found << e.name;
  return found;
}

}  // namespace

// Each folder gets its entries, whole and exact; what cannot be sent back is counted, and what lies
// inside such a folder is not listed. The same whatever the pieces find's output comes in.
TEST(FindTreeReader, EveryFolderGetsItsEntriesHoweverTheOutputIsCut) {
  const QByteArray output = sampleOutput();
  QList<QList<qsizetype>> cuts = {{}, {1}, {output.size() - 1}};
  for (qsizetype at = 1; at < output.size(); at += 7) cuts.append({at, std::min(output.size(), at + 3)});
  // Byte by byte.
  QList<qsizetype> everyByte;
  for (qsizetype at = 1; at < output.size(); ++at) everyByte << at;
  cuts.append(everyByte);
  for (const QList<qsizetype>& cut : cuts) {
    SCOPED_TRACE(testing::Message() << "cut in " << cut.size() + 1 << " pieces, first at " << cut.value(0));
    FindTreeReader reader(QStringLiteral("/srv/tree/"));
    qsizetype from = 0;
    for (const qsizetype at : cut) {
      reader.feed(QByteArrayView(output).sliced(from, at - from));
      from = at;
    }
    reader.feed(QByteArrayView(output).sliced(from));
    const QHash<QString, RemoteListing> tree = reader.finish();

    QStringList folders = tree.keys();
    folders.sort();
    ASSERT_EQ(folders, (QStringList{"/srv/tree", "/srv/tree/sub dir", "/srv/tree/sub dir/deeper"}));
    const RemoteListing top = tree.value("/srv/tree");
    EXPECT_EQ(names(top), (QStringList{"top.txt", "sub dir", "last.txt"}));
    EXPECT_EQ(top.leftOut, 2);  // café in Latin-1, and the folder with a line break
    const RemoteEntry& file = top.entries[0];
    EXPECT_EQ(file.remotePath, "/srv/tree/top.txt");
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.dateModified->toMSecsSinceEpoch(), 1615000007123);
    EXPECT_EQ(file.dateModified->timeSpec(), Qt::UTC);
    EXPECT_EQ(file.dateModifiedResolution, 0);
    EXPECT_EQ(file.permissions, "-rw-r--r--");
    EXPECT_FALSE(file.owner);
    EXPECT_TRUE(top.entries[1].isDirectory);
    EXPECT_EQ(top.entries[1].remotePath, "/srv/tree/sub dir");

    const RemoteListing sub = tree.value("/srv/tree/sub dir");
    ASSERT_EQ(names(sub), (QStringList{"old \u00fc.txt", "link", "deeper"}));
    EXPECT_EQ(sub.entries[0].dateModified->toMSecsSinceEpoch(), -86400500);
    EXPECT_EQ(sub.entries[0].permissions, "-rw-------");
    EXPECT_EQ(sub.entries[0].remotePath, "/srv/tree/sub dir/old \u00fc.txt");
    EXPECT_TRUE(sub.entries[1].isSymlink);
    EXPECT_FALSE(sub.entries[1].isDirectory);
    EXPECT_EQ(sub.entries[1].symlinkTarget, "top.txt");
    EXPECT_EQ(sub.leftOut, 0);

    const RemoteListing deeper = tree.value("/srv/tree/sub dir/deeper");
    ASSERT_EQ(names(deeper), QStringList{"empty"});
    EXPECT_EQ(deeper.entries[0].remotePath, "/srv/tree/sub dir/deeper/empty");
    EXPECT_EQ(deeper.entries[0].dateModified->toMSecsSinceEpoch(), 1615000003000);
  }
}

// The root itself: its entries' paths have one "/" between folder and name; a record that find did
// not finish, or one that is no record, is no entry.
TEST(FindTreeReader, TheServersRootAndUnfinishedOrBrokenRecords) {
  const struct {
    const char* what;
    QString root;
    QByteArray output;
    QStringList paths;
  } cases[] = {
      {"the root", "/", record("f 1 1.0 -rw-r--r--", "etc.txt"), {"/etc.txt"}},
      {"a folder without a final slash", "/srv", record("f 1 1.0 -rw-r--r--", "a"), {"/srv/a"}},
      {"unfinished",
       "/srv",
       record("f 1 1.0 -rw-r--r--", "a") + QByteArray("f 2 2.0 -rw-r--r--") + '\0' + "b",
       {"/srv/a"}},
      {"no size", "/srv", record("f x 1.0 -rw-r--r--", "a") + record("f 1 1.0 -rw-r--r--", "b"), {"/srv/b"}},
      {"no name", "/srv", record("f 1 1.0 -rw-r--r--", ""), {}},
      {"no fields", "/srv", record("", "a"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FindTreeReader reader(c.root);
    reader.feed(c.output);
    const QHash<QString, RemoteListing> tree = reader.finish();
    ASSERT_EQ(tree.size(), 1);
    QStringList paths;
    for (const RemoteEntry& e : tree.value(c.root.size() > 1 ? c.root : "/").entries) paths << e.remotePath;
    EXPECT_EQ(paths, c.paths);
  }
}

// A name (or a link's target) that begins with U+FEFF is not the name without it: "\uFEFFa.txt" and
// "a.txt" are two entries, each with its own path.
TEST(FindTreeReader, ANameBeginningWithUFEFFKeepsIt) {
  FindTreeReader reader(QStringLiteral("/srv"));
  reader.feed(record("f 5 1615000000 -rw-r--r--", "a.txt") +
              record("f 6 1615000000 -rw-r--r--",
                     "\xEF\xBB\xBF"
                     "a.txt") +
              record("l 8 1615000000 lrwxrwxrwx", "link",
                     "\xEF\xBB\xBF"
                     "a.txt"));
  const RemoteListing top = reader.finish().value(QStringLiteral("/srv"));
  const QString marked = QStringLiteral("\uFEFFa.txt");
  EXPECT_EQ(names(top), (QStringList{QStringLiteral("a.txt"), marked, QStringLiteral("link")}));
  ASSERT_EQ(top.entries.size(), 3);
  EXPECT_EQ(top.entries[1].remotePath, QStringLiteral("/srv/") + marked);
  EXPECT_EQ(top.entries[1].size, 6);
  EXPECT_EQ(top.entries[2].symlinkTarget.value_or(QString()), marked);
}
