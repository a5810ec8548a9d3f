#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>

#include "files/seams/RemoteServices.h"
#include "remote/servers/providers/LsListingParser.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/ToolProcess.h"

using namespace korvale;

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

struct Case {
  const char* what;
  QString line;
  QString name;  // empty: the line gives no entry
  QString remotePath;
  bool isDirectory = false;
  bool isSymlink = false;
  std::optional<QString> target;
  std::optional<qint64> size;
};

}  // namespace

// Lines as vsftpd (through curl) and OpenSSH's sftp print them, and hostile ones.
TEST(LsListingParser, ReadsServerLinesAndRefusesHostileOnes) {
  const QList<Case> cases = {
      {"vsftpd file",
       "-rw-r--r--    1 1001     1001         1234 Dec 14 19:14 notes.txt",
       "notes.txt",
       "/srv/notes.txt",
       false,
       false,
       {},
       1234},
      {"digits then a blank stay in the name",
       "-rw-r--r--    1 0 0 3 Dec 14 19:14 2024 report.pdf",
       "2024 report.pdf",
       "/srv/2024 report.pdf",
       false,
       false,
       {},
       3},
      {"year form", "-rw-r--r--    1 0 0 3 Mar  3  2021 1999 old", "1999 old", "/srv/1999 old", false, false, {}, 3},
      {"leading and trailing blanks are part of the name",
       "-rw-r--r--    1 0 0 3 Dec 14 19:14  padded  ",
       " padded  ",
       "/srv/ padded  ",
       false,
       false,
       {},
       3},
      {"CRLF line end",
       "drwxr-xr-x    2 0 0 4096 Dec 14 19:14 folder\r",
       "folder",
       "/srv/folder",
       true,
       false,
       {},
       4096},
      {"sftp: ? link count and full paths",
       "-rw-r--r--    ? korvaletest korvaletest     7 Dec 14 19:14 /srv/a b.txt",
       "a b.txt",
       "/srv/a b.txt",
       false,
       false,
       {},
       7},
      {"sftp link", "lrwxrwxrwx    ? u g 6 Dec 14 19:14 /srv/link -> target", "link", "/srv/link", false, true,
       QStringLiteral("target"), 6},
      {"link target with an arrow is split at the first", "lrwxrwxrwx 1 u g 6 Dec 14 19:14 l -> a -> b", "l", "/srv/l",
       false, true, QStringLiteral("a -> b"), 6},
      {"a file whose name holds an arrow keeps it",
       "-rw-r--r-- 1 u g 6 Dec 14 19:14 x -> y",
       "x -> y",
       "/srv/x -> y",
       false,
       false,
       {},
       6},
      {"ACL mark", "-rw-r--r--+ 1 u g 6 Dec 14 19:14 acl", "acl", "/srv/acl", false, false, {}, 6},
      {"unicode",
       "-rw-r--r-- 1 u g 6 Dec 14 19:14 \u00fcber \u20ac.txt",
       "\u00fcber \u20ac.txt",
       "/srv/\u00fcber \u20ac.txt",
       false,
       false,
       {},
       6},
      {"size too large for 64 bits",
       "-rw-r--r-- 1 u g 99999999999999999999 Dec 14 19:14 huge",
       "huge",
       "/srv/huge",
       false,
       false,
       {},
       std::nullopt},
      {"dot", "drwxr-xr-x 2 u g 6 Dec 14 19:14 .", {}, {}, false, false, {}, {}},
      {"dot dot as sftp prints it", "drwxr-xr-x ? u g 6 Dec 14 19:14 /srv/..", {}, {}, false, false, {}, {}},
      {"total line", "total 12", {}, {}, false, false, {}, {}},
      {"at-sign mark", "-rw-r--r--@ 1 u g 6 Dec 14 19:14 mac", {}, {}, false, false, {}, {}},
      {"socket", "srwxr-xr-x 1 u g 0 Dec 14 19:14 sock", {}, {}, false, false, {}, {}},
      {"device numbers", "crw-rw-rw- 1 root root 1, 3 Dec 14 19:14 null", {}, {}, false, false, {}, {}},
      {"a control character in the name",
       QStringLiteral("-rw-r--r-- 1 u g 6 Dec 14 19:14 bad\u0001name"),
       {},
       {},
       false,
       false,
       {},
       {}},
      {"a name that is only a slash", "-rw-r--r-- 1 u g 6 Dec 14 19:14 /", {}, {}, false, false, {}, {}},
      {"traversal through a link name", "lrwxrwxrwx 1 u g 6 Dec 14 19:14 ../../etc/passwd -> x", "passwd",
       "/srv/passwd", false, true, QStringLiteral("x"), 6},
      {"prompt", "sftp> ls -la \"/srv\"", {}, {}, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<RemoteEntry> entries = parseLsListing({c.line}, QStringLiteral("/srv"), kNow);
    if (c.name.isEmpty()) {
      EXPECT_TRUE(entries.isEmpty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1);
    const RemoteEntry& e = entries[0];
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.remotePath, c.remotePath);
    EXPECT_EQ(e.isDirectory, c.isDirectory);
    EXPECT_EQ(e.isSymlink, c.isSymlink);
    EXPECT_EQ(e.symlinkTarget, c.target);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.permissions->size(), 10);
  }
}

TEST(LsListingParser, BasePathsJoinWithOneSlash) {
  const QString line = QStringLiteral("-rw-r--r-- 1 u g 6 Dec 14 19:14 etc");
  EXPECT_EQ(parseLsListing({line}, QStringLiteral("/"), kNow)[0].remotePath, QStringLiteral("/etc"));
  EXPECT_EQ(parseLsListing({line}, QStringLiteral("/home/user"), kNow)[0].remotePath, QStringLiteral("/home/user/etc"));
  EXPECT_EQ(parseLsListing({line}, QStringLiteral("/home/user/"), kNow)[0].remotePath,
            QStringLiteral("/home/user/etc"));
  EXPECT_EQ(parseLsListing({line}, QString(), kNow)[0].remotePath, QStringLiteral("/etc"));
}

// ls prints a time instead of the year for dates within six months of now, the near future
// included: the year is the one that puts the date within six months of now, either way.
TEST(LsListingParser, DatesWithoutAYearFallWithinSixMonthsOfNow) {
  struct DateCase {
    QDateTime now;
    const char* text;
    std::optional<QDateTime> expected;
  };
  const QDateTime midDecember(QDate(2026, 12, 15), QTime(12, 0));
  const QList<DateCase> cases = {
      {kNow, "Mar 09 08:30", QDateTime(QDate(2026, 3, 9), QTime(8, 30))},
      {kNow, "Mar 11 08:30", QDateTime(QDate(2026, 3, 11), QTime(8, 30))},
      {kNow, "Dec 14 19:14", QDateTime(QDate(2025, 12, 14), QTime(19, 14))},
      {kNow, "Sep  1 10:00", QDateTime(QDate(2026, 9, 1), QTime(10, 0))},
      {kNow, "Sep 20 10:00", QDateTime(QDate(2025, 9, 20), QTime(10, 0))},
      {midDecember, "Dec 18 09:00", QDateTime(QDate(2026, 12, 18), QTime(9, 0))},
      {midDecember, "Jan  5 09:00", QDateTime(QDate(2027, 1, 5), QTime(9, 0))},
      {midDecember, "Jul  1 09:00", QDateTime(QDate(2026, 7, 1), QTime(9, 0))},
      {kNow, "Mar  3  2021", QDateTime(QDate(2021, 3, 3), QTime(0, 0))},
      {kNow, "Mar 03 2021", QDateTime(QDate(2021, 3, 3), QTime(0, 0))},
      // A date is a year or a time, never both.
      {kNow, "Mar 03 2021 10:15", std::nullopt},
      {kNow, "Foo 14 19:14", std::nullopt},
      {kNow, "Feb 30 2021", std::nullopt},
      {kNow, "Dec 14 25:99", std::nullopt},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " seen " + c.now.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(parseListingDate(QString::fromLatin1(c.text), c.now), c.expected);
  }
}

// A comparison of dates must know how coarse the listing's date was: a minute, or a whole day.
TEST(LsListingParser, EntriesSayHowCoarseTheirDatesAre) {
  const QList<RemoteEntry> entries =
      parseLsListing({"-rw-r--r--    1 0 0 3 Dec 14 19:14 minute", "-rw-r--r--    1 0 0 3 Mar  3  2021 day",
                      "-rw-r--r--    1 0 0 3 Foo 03 2021 no date"},
                     "/srv", kNow);
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].dateModifiedResolution, 60);
  EXPECT_EQ(entries[1].dateModifiedResolution, 86400);
  EXPECT_FALSE(entries[2].dateModified);
  EXPECT_EQ(entries[2].dateModifiedResolution, 0);
}

// Everything after the date's one blank is the name, whatever it looks like: a time, a year, a
// size, a whole date. A name that lost its start would name another file (a real "noon.txt"
// beside "12:00 noon.txt"), and a command on its row would act on that file.
TEST(LsListingParser, NamesThatLookLikeDatesTimesYearsAndSizesStayWhole) {
  struct Style {
    const char* server;
    QString prefix;      // up to the date
    QString recent;      // a date of the last six months
    QString old;         // an older date
    QString namePrefix;  // what the tool prints before the name
  };
  const QList<Style> styles = {
      {"vsftpd", "-rw-r--r--    1 1001     1001           12 ", "Mar 05 19:14", "Mar 05  2021", ""},
      {"pyftpdlib", "-rw-r--r--   1 korvaletest korvaletest       12 ", "Mar 05 19:14", "Mar 05  2021", ""},
      {"Pure-FTPd", "-rw-r--r--    1 1001       korvaletes         12 ", "Mar  5 19:14", "Mar  5  2021", ""},
      {"ls", "-rw-r--r-- 1 korvaletest korvaletest 12 ", "Mar  5 19:14", "Mar  5  2021", ""},
      {"sftp", "-rw-r--r--    ? korvaletest korvaletest       12 ", "Mar  5 19:14", "Mar  5  2021", "/srv/"},
  };
  const QStringList names = {
      "12:00 noon.txt",
      "12:00",
      "2021",
      "2021 report.pdf",
      "1999 12:00 both.txt",
      "Dec 14 19:14 copy.txt",
      "Mar  3  2021 old.txt",
      " 12:00 after a blank",
      "12  spaced",
      "4096",
      "4096 bytes.bin",
      "10:15 2021.txt",
  };
  for (const Style& style : styles) {
    for (const QString& date : {style.recent, style.old}) {
      for (const QString& name : names) {
        SCOPED_TRACE(std::string(style.server) + " | " + date.toStdString() + " | " + name.toStdString());
        const QList<RemoteEntry> entries =
            parseLsListing({style.prefix + date + u' ' + style.namePrefix + name}, QStringLiteral("/srv"), kNow);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].name, name);
        EXPECT_EQ(entries[0].remotePath, QStringLiteral("/srv/") + name);
        EXPECT_EQ(entries[0].size, 12);
        EXPECT_EQ(entries[0].dateModified->date(), date == style.recent ? QDate(2026, 3, 5) : QDate(2021, 3, 5));
      }
    }
  }
}

// The fields of a line are split at runs of ASCII blanks, tabs included, and are read only where
// a long listing has them: a field of the wrong shape makes the line no entry, so that no name is
// read from the wrong place of a line the reader does not know.
TEST(LsListingParser, FieldsAreSplitAtAsciiBlanksAndReadOnlyInTheirShape) {
  struct FieldCase {
    const char* what;
    QString line;
    QString name;  // empty: no entry
    std::optional<qint64> size = {};
    std::optional<QDateTime> date = {};
  };
  const QList<FieldCase> cases = {
      {"tabs between the fields", "-rw-r--r--\t1\tu\tg\t12\tDec\t14\t19:14 tabbed", "tabbed", 12,
       QDateTime(QDate(2025, 12, 14), QTime(19, 14))},
      {"a one-digit hour", "-rw-r--r-- 1 u g 12 Dec 14 9:05 early", "early", 12,
       QDateTime(QDate(2025, 12, 14), QTime(9, 5))},
      {"an owner beyond ASCII", "-rw-r--r-- 1 J\u00fcrgen users 12 Mar  3  2021 x", "x", 12,
       QDateTime(QDate(2021, 3, 3), QTime(0, 0))},
      {"a tab, not a blank, before the name", "-rw-r--r-- 1 u g 12 Dec 14 19:14\tname", {}},
      {"nothing after the date's blank", "-rw-r--r-- 1 u g 12 Dec 14 19:14 ", {}},
      {"a no-break space between fields", "-rw-r--r--\u00a01 u g 12 Dec 14 19:14 x", {}},
      {"no group", "-rw-r--r-- 1 ftp 12 Dec 14 19:14 x", {}},
      {"a link count with a letter", "-rw-r--r-- 1a u g 12 Dec 14 19:14 x", {}},
      {"a size with a unit", "-rw-r--r-- 1 u g 12k Dec 14 19:14 x", {}},
      {"eight mode letters", "-rw-r--r- 1 u g 12 Dec 14 19:14 x", {}},
      {"a month of four letters", "-rw-r--r-- 1 u g 12 Sept 14 19:14 x", {}},
      {"a day of three digits", "-rw-r--r-- 1 u g 12 Dec 144 19:14 x", {}},
      {"minutes of three digits", "-rw-r--r-- 1 u g 12 Dec 14 19:145 x", {}},
      {"an hour of three digits", "-rw-r--r-- 1 u g 12 Dec 14 191:45 x", {}},
      {"a year of five digits", "-rw-r--r-- 1 u g 12 Dec 14 20211 x", {}},
      {"a line cut inside its date", "-rw-r--r-- 1 u g 12 Dec 14", {}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<RemoteEntry> entries = parseLsListing({c.line}, QStringLiteral("/srv"), kNow);
    if (c.name.isEmpty()) {
      EXPECT_TRUE(entries.isEmpty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, c.name);
    EXPECT_EQ(entries[0].size, c.size);
    EXPECT_EQ(entries[0].dateModified, c.date);
    EXPECT_EQ(entries[0].permissions, QStringLiteral("-rw-r--r--"));
  }
}

// A listing of which nothing can be read is no empty folder, and lines left out are counted;
// totals (in any language), sftp's prompt, "." and ".." are no lines left out.
TEST(LsListingReader, SaysWhatItCouldNotRead) {
  struct ListingCase {
    const char* what;
    QByteArray output;
    qsizetype entries;
    qsizetype unreadable;
    bool fails;
    qsizetype unshowable = 0;
  };
  const QList<ListingCase> cases = {
      {"an empty folder", "total 0\r\n", 0, 0, false},
      {"nothing at all", "", 0, 0, false},
      {"sftp's empty folder",
       "sftp> ls -la /srv\ndrwxr-xr-x    ? u g 4096 Dec 14 19:14 /srv/.\n"
       "drwxr-xr-x    ? u g 4096 Dec 14 19:14 /srv/..\n",
       0, 0, false},
      {"a listing in German",
       "insgesamt 8\r\n-rw-r--r--   1 ftp ftp 12 14. Dez 19:14 a.txt\r\n"
       "drwxr-xr-x   2 ftp ftp 4096 3. M\xc3\xa4r 2021 Ordner\r\n",
       0, 2, true},
      {"a DOS listing", "12-14-25  07:14PM       <DIR>          folder\r\n12-14-25  07:14PM  12 a.txt\r\n", 0, 2, true},
      {"one name of three not UTF-8",
       "total 3\n-rw-r--r-- 1 u g 1 Dec 14 19:14 a\n-rw-r--r-- 1 u g 1 Dec 14 19:14 caf\xe9.txt\n"
       "-rw-r--r-- 1 u g 1 Dec 14 19:14 b\n",
       2, 0, false, 1},
      {"a folder holding only a name that cannot be shown is no unreadable listing",
       "-rw-r--r-- 1 u g 1 Dec 14 19:14 two\nlines\n", 0, 0, false, 1},
      // A name with line breaks comes as its entry line cut at the first break and the rest as
      // lines of their own: the cut entry is no entry (its name may be another file's).
      {"a name with two line breaks",
       "-rw-r--r-- 1 u g 1 Dec 14 19:14 two\nlines\nhere\n-rw-r--r-- 1 u g 1 Dec 14 19:14 two\n", 1, 0, false, 1},
      {"a line break, then a part that is not UTF-8",
       "-rw-r--r-- 1 u g 1 Dec 14 19:14 a\nb\xe9\n-rw-r--r-- 1 u g 1 Dec 14 19:14 c\n", 1, 0, false, 1},
      {"sftp's prompt after an entry is no part of its name",
       "-rw-r--r-- ? u g 1 Dec 14 19:14 /srv/a\nsftp> ls -la /srv/b\n"
       "-rw-r--r-- ? u g 1 Dec 14 19:14 /srv/b/c\n",
       2, 0, false},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    LsListingReader reader(QStringLiteral("/srv"), kNow);
    reader.feed(c.output);
    RemoteResult<RemoteListing> listing = reader.finishListing();
    EXPECT_EQ(reader.unreadableLines(), c.unreadable);
    EXPECT_EQ(reader.unshowableNames(), c.unshowable);
    if (c.fails) {
      ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(listing));
      EXPECT_TRUE(std::get<RemoteFileProviderError>(listing).description().startsWith(
          QStringLiteral("Parse error: The server's listing could not be read")))
          << std::get<RemoteFileProviderError>(listing).description().toStdString();
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RemoteListing>(listing));
    const RemoteListing& read = std::get<RemoteListing>(listing);
    EXPECT_EQ(read.entries.size(), c.entries);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.notice.isEmpty(), c.unreadable == 0 && c.unshowable == 0) << read.notice.toStdString();
    if (c.unreadable == 1) {
      EXPECT_EQ(read.notice,
                QStringLiteral("1 line of the server's listing could not be read; its entry is not shown."));
    }
    if (c.unshowable == 1) {
      EXPECT_EQ(read.notice, QStringLiteral("1 item could not be shown: its name holds a line break or other "
                                            "characters that cannot be sent to this server."));
    }
  }

  LsListingReader cut(QStringLiteral("/srv"), kNow);
  cut.feed("-rw-r--r-- 1 u g 1 Dec 14 19:14 a\n");
  RemoteResult<RemoteListing> partial = cut.finishListing(QStringLiteral("Output truncated to 100 matches"));
  ASSERT_TRUE(std::holds_alternative<RemoteListing>(partial));
  EXPECT_FALSE(std::get<RemoteListing>(partial).complete);
  EXPECT_EQ(std::get<RemoteListing>(partial).entries.size(), 1);
  EXPECT_EQ(std::get<RemoteListing>(partial).notice,
            QStringLiteral("The server showed only part of this folder: the listing is incomplete (\u201cOutput "
                           "truncated to 100 matches\u201d)."));
  // A walk over a tree never takes part of a folder for the whole of it.
  const RemoteResult<QList<RemoteEntry>> whole = wholeListing(partial);
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(whole));
}

// sftp in a locale without UTF-8 prints each byte beyond ASCII as a backslash and three octal
// digits; read back, the name is the one on the server. Other backslashes stay.
TEST(LsListingReader, OctalEscapesOfAToolAreReadBack) {
  LsListingReader reader(QStringLiteral("/srv"), kNow);
  reader.setDecodeOctalEscapes(true);
  reader.feed(
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/\\303\\274ber \\342\\202\\254.txt\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/back\\slash\\9.txt\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/caf\\351.txt\n");
  const QList<RemoteEntry> entries = reader.finish();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].name, QStringLiteral("\u00fcber \u20ac.txt"));
  EXPECT_EQ(entries[1].name, QStringLiteral("back\\slash\\9.txt"));
  EXPECT_EQ(reader.unshowableNames(), 1);  // Latin-1, not UTF-8
}

// A name holding a control character is an entry where the server's tool can send it back (sftp, in
// its commands) and left out and counted where not (curl refuses one in an address); DEL is sent by
// both, a line break or carriage return by neither.
TEST(LsListingReader, ControlCharactersInNamesAreShownOnlyWhereTheyCanBeSent) {
  const QByteArray listing =
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/tab\there\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/ctl\\001a\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/del\\177b\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/carriage\rreturn\n"
      "-rw-r--r--    ? u g 1 Dec 14 19:14 /srv/plain\n";
  for (const bool sendable : {true, false}) {
    SCOPED_TRACE(sendable ? "sendable" : "not sendable");
    LsListingReader reader(QStringLiteral("/srv"), kNow);
    reader.setDecodeOctalEscapes(true);
    reader.setControlCharactersSendable(sendable);
    reader.feed(listing);
    QStringList names;
    for (const RemoteEntry& e : reader.finish()) names << e.name;
    EXPECT_EQ(names, sendable ? QStringList({"tab\there", "ctl\001a", "del\177b", "plain"})
                              : QStringList({"del\177b", "plain"}));
    EXPECT_EQ(reader.unshowableNames(), sendable ? 1 : 3);
    EXPECT_EQ(reader.unreadableLines(), 0);
  }
}

// Names of every length up to a few dozen bytes, with a control character, a DEL or a letter
// beyond ASCII at each place in turn: the names are read sixteen and eight bytes at a time, so a
// character at the edge of such a run must count as much as one in the middle.
TEST(LsListingReader, EveryPlaceInANameCountsAlike) {
  struct Case {
    const char* bytes;
    QString character;
    bool shown;
  };
  const Case cases[] = {{"\001", QStringLiteral("\u0001"), false},
                        {"\177", QStringLiteral("\u007f"), true},
                        {"\303\274", QStringLiteral("\u00fc"), true},
                        // Not a byte-order mark, even first: the name without it is another's.
                        {"\357\273\277", QStringLiteral("\uFEFF"), true}};
  for (const Case& c : cases) {
    QByteArray listing;
    QStringList expected;
    qsizetype leftOut = 0;
    for (int length = 1; length <= 40; ++length) {
      for (int at = 0; at < length; ++at) {
        QByteArray name(length, 'a');
        name.replace(at, 1, c.bytes);
        listing += "-rw-r--r-- 1 u g 1 Dec 14 19:14 " + name + "\n";
        QString text(length, u'a');
        text.replace(at, 1, c.character);
        if (c.shown)
          expected << text;
        else
          ++leftOut;
      }
      listing += "-rw-r--r-- 1 u g 1 Dec 14 19:14 " + QByteArray(length, 'b') + "\n";
      expected << QString(length, u'b');
    }
    LsListingReader reader(QStringLiteral("/srv"), kNow);
    reader.feed(listing);
    QStringList names;
    QStringList paths;
    for (const RemoteEntry& e : reader.finish()) {
      names << e.name;
      paths << e.remotePath;
    }
    EXPECT_EQ(names, expected) << c.bytes;
    EXPECT_EQ(paths.size(), expected.size());
    for (qsizetype i = 0; i < std::min(paths.size(), expected.size()); ++i)
      ASSERT_EQ(paths[i], QStringLiteral("/srv/") + expected[i]);
    EXPECT_EQ(reader.unshowableNames(), leftOut);
  }
}

// A name that ends in a carriage return is not the name without it, however the tool ends its lines:
// sftp with a line feed alone, an FTP server with CR LF as curl passes it on, or as curl writes it
// when it turns every CR into a line feed. Nothing named "report" stands for "report\r".
TEST(LsListingReader, ANameEndingInACarriageReturnIsNeverAnotherName) {
  struct Case {
    const char* tool;
    bool lineFeedAlone;
    QByteArray listing;
  };
  const QByteArray entry = "-rw-r--r--    1 u g 7 Dec 14 19:14 ";
  for (const Case& c : {Case{"sftp", true, entry + "report\r\n" + entry + "report\n"},
                        Case{"ftp through curl as it came", false, entry + "report\r\r\n" + entry + "report\r\n"},
                        Case{"ftp through curl, CR written as LF", false, entry + "report\n\n" + entry + "report\n"},
                        Case{"a name ending in a line feed", true, entry + "report\n\n" + entry + "report\n"}}) {
    SCOPED_TRACE(c.tool);
    LsListingReader reader(QStringLiteral("/srv"), kNow);
    reader.setLinesEndInLineFeedAlone(c.lineFeedAlone);
    reader.feed(c.listing);
    QStringList names;
    for (const RemoteEntry& e : reader.finish()) names << e.remotePath;
    EXPECT_EQ(names, QStringList{"/srv/report"});
    EXPECT_EQ(reader.unshowableNames(), 1);
    EXPECT_EQ(reader.unreadableLines(), 0);
  }
}

TEST(LsListingParser, OutputSplitsAtLineFeedsAndDropsCarriageReturns) {
  EXPECT_EQ(splitListingLines(QStringLiteral("a\r\n\r\nb\nc\r")), (QStringList{"a", "b", "c"}));
  const QString listing = QStringLiteral(
      "total 8\r\ndrwxr-xr-x 2 u g 4096 Dec 14 19:14 .\r\ndrwxr-xr-x 2 u g 4096 Dec 14 19:14 ..\r\n"
      "-rw-r--r-- 1 u g 0 Dec 14 19:14 b\r\n-rw-r--r-- 1 u g 0 Dec 14 19:14 a\r\n");
  const QList<RemoteEntry> entries = parseLsListing(splitListingLines(listing), QStringLiteral("/"), kNow);
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].name, QStringLiteral("b"));
  EXPECT_EQ(entries[1].name, QStringLiteral("a"));
}

// A tool's output arrives in pieces cut anywhere: inside a line, between a carriage return and its
// line feed, inside a character of several bytes. Every cut gives the entries the whole gives.
TEST(LsListingReader, PiecesCutAnywhereGiveTheSameEntries) {
  const QByteArray output = QStringLiteral(
                                "total 8\r\n"
                                "drwxr-xr-x 2 u g 4096 Dec 14 19:14 \u00fcber \u20ac folder\r\n"
                                "-rw-r--r-- 1 u g 12 Mar  3  2021 2024 report.pdf\r\n"
                                "lrwxrwxrwx ? u g 6 Dec 14 19:14 /srv/link -> \U0001F600 target\n"
                                "-rw-r--r-- 1 u g 0 Dec 14 19:14 last line without a line feed")
                                .toUtf8();
  const QList<RemoteEntry> whole =
      parseLsListing(splitListingLines(QString::fromUtf8(output)), QStringLiteral("/srv"), kNow);
  ASSERT_EQ(whole.size(), 4);
  EXPECT_EQ(whole[0].name, QStringLiteral("\u00fcber \u20ac folder"));
  EXPECT_EQ(whole[2].symlinkTarget, QStringLiteral("\U0001F600 target"));
  EXPECT_EQ(whole[3].name, QStringLiteral("last line without a line feed"));
  for (qsizetype first = 0; first <= output.size(); ++first) {
    for (qsizetype second : {first, std::min(first + 1, output.size()), std::min(first + 7, output.size())}) {
      LsListingReader reader(QStringLiteral("/srv"), kNow);
      reader.feed(QByteArrayView(output).first(first));
      reader.feed(QByteArrayView(output).sliced(first, second - first));
      reader.feed(QByteArrayView(output).sliced(second));
      ASSERT_EQ(reader.finish(), whole) << "cut at " << first << " and " << second;
    }
  }
}

// A folder of thousands of entries, read in the pieces a pipe hands over, gives every entry in its
// order with its own name and path, odd names among them, as the whole output read at once does:
// also once the list has grown many times and its texts fill many blocks.
TEST(LsListingReader, ALongListingKeepsEveryEntryInOrder) {
  const QStringList lines = {
      QStringLiteral("-rw-r--r-- 1 u g %1 Dec 14 19:14 entry %1.txt"),
      QStringLiteral("drwxr-xr-x 2 u g 4096 Mar  3  2021  \u00fcber \u20ac %1 "),
      QStringLiteral("lrwxrwxrwx 1 u g 6 Dec 14 19:14 link %1 -> target %1"),
      QStringLiteral("-rw-r--r-- 1 u g 0 Dec 14 19:14 2024 %1.pdf"),
  };
  QByteArray output = "total 8000\r\n";
  const int count = 12000;
  for (int i = 0; i < count; ++i) output += lines[i % lines.size()].arg(i).toUtf8() + "\r\n";
  LsListingReader reader(QStringLiteral("/srv/big"), kNow);
  for (qsizetype at = 0; at < output.size(); at += 4096)
    reader.feed(QByteArrayView(output).sliced(at).first(std::min<qsizetype>(4096, output.size() - at)));
  const QList<RemoteEntry> entries = reader.finish();
  ASSERT_EQ(entries.size(), count);
  EXPECT_EQ(entries, parseLsListing(splitListingLines(QString::fromUtf8(output)), QStringLiteral("/srv/big"), kNow));
  const QStringList names = {QStringLiteral("entry 11996.txt"), QStringLiteral(" \u00fcber \u20ac 11997 "),
                             QStringLiteral("link 11998"), QStringLiteral("2024 11999.pdf")};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[count - 4 + i].name, names[i]);
    EXPECT_EQ(entries[count - 4 + i].remotePath, QStringLiteral("/srv/big/") + names[i]);
  }
  EXPECT_EQ(entries[count - 2].symlinkTarget, QStringLiteral("target 11998"));
  EXPECT_EQ(entries[count - 4].size, 11996);
}

// Each entry's name and path is a text of its own, whatever memory they are read into: changing one
// (in place, or the last one left of a listing) changes no other, each ends where a QString's text
// ends, and they outlive the reader. Long names and a folder path longer than a small folder needs
// are among them.
TEST(LsListingReader, EveryNameAndPathIsATextOfItsOwn) {
  const QString folder = QStringLiteral("/srv/") + QString(3000, u'd');
  auto nameOf = [](int i) {
    return QStringLiteral("n%1 \u00fc").arg(i) + (i % 7 == 0 ? QString(240, u'x') : QString());
  };
  QByteArray output;
  const int count = 400;
  for (int i = 0; i < count; ++i) output += "-rw-r--r-- 1 u g 1 Dec 14 19:14 " + nameOf(i).toUtf8() + "\r\n";
  QList<RemoteEntry> entries;
  {
    LsListingReader reader(folder, kNow);
    reader.feed(output);
    entries = reader.finish();
  }
  ASSERT_EQ(entries.size(), count);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(entries[i].name, nameOf(i));
    ASSERT_EQ(entries[i].remotePath, folder + u'/' + nameOf(i));
    ASSERT_EQ(entries[i].name.utf16()[entries[i].name.size()], u'\0');
    ASSERT_EQ(entries[i].remotePath.utf16()[entries[i].remotePath.size()], u'\0');
  }
  entries[0].name += QStringLiteral("-renamed");
  entries[1].name.prepend(u'x');
  entries[2].remotePath.chop(3);
  entries[3].name[0] = u'Z';
  entries[4].remotePath.append(QStringLiteral("/more"));
  EXPECT_EQ(entries[0].remotePath, folder + u'/' + nameOf(0));
  EXPECT_EQ(entries[1].name, u'x' + nameOf(1));
  EXPECT_EQ(entries[1].remotePath, folder + u'/' + nameOf(1));
  EXPECT_EQ(entries[2].name, nameOf(2));
  EXPECT_EQ(entries[3].remotePath, folder + u'/' + nameOf(3));
  EXPECT_EQ(entries[4].name, nameOf(4));
  EXPECT_EQ(entries[5].name, nameOf(5));
  const QString sixth = entries[6].remotePath;
  QString last = entries[count - 1].name;
  entries.clear();
  last.append(QString(5000, u'y'));
  last.prepend(QStringLiteral("first "));
  EXPECT_EQ(last, QStringLiteral("first ") + nameOf(count - 1) + QString(5000, u'y'));
  EXPECT_EQ(sixth, folder + u'/' + nameOf(6));
}

// A name that is not UTF-8 (a server of another locale) leaves out that entry alone: the folder
// does not look empty, and no other entry is lost.
TEST(LsListingReader, ANameThatIsNotUtf8LeavesOutThatEntryAlone) {
  LsListingReader reader(QStringLiteral("/"), kNow);
  reader.feed(
      "-rw-r--r-- 1 u g 1 Dec 14 19:14 before\n"
      "-rw-r--r-- 1 u g 1 Dec 14 19:14 caf\xe9.txt\n"
      "-rw-r--r-- 1 u g 1 Dec 14 19:14 half \xe2\x82\n"
      "-rw-r--r-- 1 u g 1 Dec 14 19:14 after\n");
  const QList<RemoteEntry> entries = reader.finish();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].name, QStringLiteral("before"));
  EXPECT_EQ(entries[1].name, QStringLiteral("after"));
}

TEST(RemoteEntry, BecomesAFileItemWithAnEncodedUrl) {
  RemoteEntry entry;
  entry.name = QStringLiteral("a.tar.gz");
  entry.remotePath = QStringLiteral("/my files/a.tar.gz");
  entry.permissions = QStringLiteral("-rw-r--r--");
  const FileItemPtr item = entry.toFileItem(QStringLiteral("sftp"), QStringLiteral("example.org"));
  EXPECT_EQ(item->kind, QStringLiteral("GZ File"));
  EXPECT_EQ(item->url.toString(), QStringLiteral("sftp://example.org/my%20files/a.tar.gz"));
  EXPECT_FALSE(item->size.has_value());
  EXPECT_EQ(item->remotePermissions, entry.permissions);
  entry.name = QStringLiteral("photos.2024");
  entry.isDirectory = true;
  EXPECT_EQ(entry.toFileItem(QStringLiteral("ftp"), QStringLiteral("h"))->kind, QStringLiteral("Folder"));
  entry.name = QStringLiteral("Makefile");
  entry.isDirectory = false;
  EXPECT_EQ(entry.toFileItem(QStringLiteral("ftp"), QStringLiteral("h"))->kind, QStringLiteral("File"));
}

// The item names its server exactly (login and port), and stays a server item whatever the host
// holds: a host saved with a blank never makes it a local file that Trash or copy would act on.
TEST(RemoteEntry, AnItemNamesItsServerAndIsNeverALocalFile) {
  RemoteEntry entry;
  entry.name = QStringLiteral("report.txt");
  entry.remotePath = QStringLiteral("/home/ada/report.txt");
  RemoteServerInfo server;
  server.scheme = QStringLiteral("sftp");
  server.host = QStringLiteral("example.org");
  server.username = QStringLiteral("ada");
  server.port = 2222;
  const FileItemPtr item = entry.toFileItem(server.scheme, server.authority());
  EXPECT_EQ(item->url.toString(), QStringLiteral("sftp://ada@example.org:2222/home/ada/report.txt"));
  EXPECT_TRUE(item->url.toQUrl().isValid());
  EXPECT_TRUE(server.holds(item->url));
  for (const auto& [user, port] : {std::pair{"bob", 2222}, std::pair{"ada", 22}}) {
    RemoteServerInfo other = server;
    other.username = QString::fromUtf8(user);
    other.port = port;
    EXPECT_FALSE(other.holds(item->url)) << user << port;
    EXPECT_FALSE(other.isSameServer(server)) << user << port;
  }
  const FileItemPtr blank = entry.toFileItem(QStringLiteral("sftp"), QStringLiteral("my server"));
  EXPECT_FALSE(blank->url.isLocalFile());
  EXPECT_EQ(blank->url.scheme(), QStringLiteral("sftp"));
  EXPECT_TRUE(blank->url.toLocalFile().isEmpty());
}

TEST(RemoteFileProviderError, DescriptionsArePrefixAndDetail) {
  EXPECT_EQ(RemoteFileProviderError::transferFailed(QStringLiteral("x")).description(),
            QStringLiteral("Transfer failed: x"));
  EXPECT_EQ(RemoteFileProviderError::parseError({}).description(), QStringLiteral("Parse error: "));
  EXPECT_EQ(RemoteFileProviderError::notConnected().description(), QStringLiteral("Not connected to server."));
  EXPECT_EQ(RemoteFileProviderError::unsupportedOperation().description(),
            QStringLiteral("Operation not supported for this protocol."));
}

TEST(RemoteNames, ServerNamesNeverLeaveTheirFolder) {
  for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                             QStringLiteral("../x"), QStringLiteral("a\nb"), QString(QChar(0)) + u'x'})
    EXPECT_FALSE(safeLocalName(bad).has_value()) << bad.toStdString();
  EXPECT_EQ(safeLocalName(QStringLiteral("..a")), QStringLiteral("..a"));
  // Linux names may hold other control characters: a server file named so is saved by its name.
  EXPECT_EQ(safeLocalName(QStringLiteral("tab\tand\x01")), QStringLiteral("tab\tand\x01"));
  EXPECT_FALSE(safeLocalName(QStringLiteral("a\rb")).has_value());
  EXPECT_EQ(remoteParentPath(QStringLiteral("/a")), QStringLiteral("/"));
  EXPECT_EQ(remoteParentPath(QStringLiteral("/a/b/")), QStringLiteral("/a"));
  EXPECT_EQ(remoteParentPath(QStringLiteral("a")), QString());
  EXPECT_EQ(remoteChildPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
}

// A listing is read while the tool still writes it: pieces arrive as written, none is kept in the
// result, and a tool that closes its output early is waited for without spinning.
// A caller that answers what a tool says on its standard error (an upload held until its size has
// been read) hears it at once, not at the next tenth of a second: ten questions and answers, each
// answer written to a pipe the tool waits on, take a moment, not a second.
TEST(ToolProcess, HandsStandardErrorOverAsTheToolWritesIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("answers")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  // Held open both ways, so that the tool's open of it never waits for a writer.
  const int answers = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(answers, 0);
  ToolRun run;
  run.program = QStringLiteral("/bin/sh");
  run.arguments = {
      QStringLiteral("-c"),
      QStringLiteral("exec 3<\"$0\"; for i in 1 2 3 4 5 6 7 8 9 10; do echo \"$i?\" >&2; read a <&3; done"),
      QString::fromUtf8(fifo)};
  int asked = 0;
  run.onStandardError = [&](const QByteArray& piece) {
    for (qsizetype i = piece.count('?'); i > 0; --i, ++asked) EXPECT_EQ(::write(answers, "\n", 1), 1);
  };
  QElapsedTimer clock;
  clock.start();
  const RemoteResult<ToolResult> result = runTool(run);
  const qint64 took = clock.elapsed();
  ::close(answers);
  ASSERT_TRUE(std::holds_alternative<ToolResult>(result));
  EXPECT_EQ(std::get<ToolResult>(result).exitStatus, 0);
  EXPECT_EQ(asked, 10);
  EXPECT_LT(took, 600) << "each answer waited for the next tick";
}

// The tool writes its second line only once the first was handed over: it waits for the test's
// answer (up to 5 s, then it fails), which comes from the first piece's handler. Timing-free, so a
// loaded machine cannot make it pass or fail.
TEST(ToolProcess, HandsStandardOutputOverWhileTheToolRuns) {
  QTemporaryDir dir;
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("answer")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  ToolRun run;
  run.program = QStringLiteral("/bin/bash");  // its read can give up
  run.arguments = {QStringLiteral("-c"),
                   QStringLiteral("echo one; exec 3<>\"$0\"; read -t 5 answer <&3 || exit 3; echo two; "
                                  "exec 1>&-; sleep 0.5"),
                   QString::fromLocal8Bit(fifo)};
  // Held open (read-write, so the open never waits) until the tool ends: what is written stays in
  // the pipe for the tool even before the tool has opened it.
  const int answer = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(answer, 0);
  QByteArray pieces;
  run.onStandardOutput = [&](const QByteArray& piece) {
    if (pieces.isEmpty()) {
      EXPECT_EQ(::write(answer, "go\n", 3), 3);
    }
    pieces += piece;
  };
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  const RemoteResult<ToolResult> result = runTool(run);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  ::close(answer);
  ASSERT_TRUE(std::holds_alternative<ToolResult>(result));
  EXPECT_EQ(std::get<ToolResult>(result).exitStatus, 0) << "the first piece came only at the end";
  EXPECT_TRUE(std::get<ToolResult>(result).standardOutput.isEmpty());
  EXPECT_EQ(pieces, QByteArray("one\ntwo\n"));
  const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
  EXPECT_LT(cpuMs, 500) << "waiting for the tool kept a core busy";
}

// A tool that writes a line at a time (sftp makes its output line-buffered) is read in pieces of
// many lines, at most one small piece a millisecond, not woken for every line; what it wrote comes
// whole and in order.
TEST(ToolProcess, AToolWritingLineByLineIsReadInPiecesOfManyLines) {
  ToolRun run;
  run.program = QStringLiteral("/bin/sh");
  // The shell's echo writes each line at once.
  run.arguments = {QStringLiteral("-c"),
                   QStringLiteral("i=0; while [ $i -lt 4000 ]; do echo \"line $i\"; i=$((i + 1)); done")};
  QByteArray output;
  int pieces = 0;
  run.onStandardOutput = [&](const QByteArray& piece) {
    output += piece;
    ++pieces;
  };
  QElapsedTimer clock;
  clock.start();
  const RemoteResult<ToolResult> result = runTool(run);
  const qint64 took = clock.elapsed();
  ASSERT_TRUE(std::holds_alternative<ToolResult>(result));
  EXPECT_EQ(std::get<ToolResult>(result).exitStatus, 0);
  QByteArray expected;
  for (int i = 0; i < 4000; ++i) expected += "line " + QByteArray::number(i) + '\n';
  EXPECT_EQ(output, expected);
  // Pieces of 16 KiB or more are taken at once; the others at most once a millisecond.
  EXPECT_LE(pieces, took + 2 + expected.size() / 16384) << took << " ms";
}

// Whatever locale Korvale itself runs in, the tools run in a UTF-8 one that exists: in any other,
// sftp prints every byte beyond ASCII as an escape and the names cannot be asked for again.
TEST(ToolProcess, ToolsRunInAUtf8LocaleWhateverKorvalesOwn) {
  const QByteArray before = qgetenv("LC_ALL");
  for (const char* own : {"C", "POSIX", "", "xx_XX.UTF-8"}) {
    SCOPED_TRACE(own);
    qputenv("LC_ALL", own);
    ToolRun run;
    run.program = QStringLiteral("/usr/bin/locale");
    run.arguments = {QStringLiteral("charmap")};
    const RemoteResult<ToolResult> result = runTool(run);
    ASSERT_TRUE(std::holds_alternative<ToolResult>(result));
    EXPECT_EQ(std::get<ToolResult>(result).standardOutput.trimmed(), QStringLiteral("UTF-8"));
    EXPECT_FALSE(std::get<ToolResult>(result).standardError.contains(QLatin1String("Cannot set")))
        << std::get<ToolResult>(result).standardError.toStdString();
  }
  qputenv("LC_ALL", before);
}
