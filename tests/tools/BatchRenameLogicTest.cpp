#include <gtest/gtest.h>

#include <limits>

#include "tools/BatchRenameLogic.h"

using namespace korvale;
using Logic = BatchRenameLogic;

namespace {

// A file or folder record as a listing gives it; diskName is its last path component on disk.
FileItemPtr item(const QString& diskName, bool folder = false, const QString& shownName = {}) {
  return FileItem::make(Url::fromLocalFile(QStringLiteral("/data/") + diskName),
                        shownName.isEmpty() ? diskName : shownName, folder, std::nullopt, QString(), std::nullopt,
                        std::nullopt, std::nullopt);
}

QStringList newNames(const FileItemList& items, const Logic::Parameters& p) {
  QStringList names;
  for (const auto& pair : Logic::computeNewNames(items, p)) names << pair.second;
  return names;
}

Logic::Parameters replace(const QString& find, const QString& with, bool includeExtension = false,
                          bool caseSensitive = true) {
  Logic::Parameters p;
  p.findString = find;
  p.replaceString = with;
  p.includeExtension = includeExtension;
  p.caseSensitive = caseSensitive;
  return p;
}

Logic::Parameters add(const QString& text, Logic::AddPosition position = Logic::AddPosition::afterName) {
  Logic::Parameters p;
  p.mode = Logic::Mode::addText;
  p.addString = text;
  p.addPosition = position;
  return p;
}

Logic::Parameters format(const QString& label, Logic::NameFormat type, qint64 start, qint64 padding = 3) {
  Logic::Parameters p;
  p.mode = Logic::Mode::format;
  p.customFormatName = label;
  p.formatType = type;
  p.startNumber = start;
  p.counterPadding = padding;
  return p;
}

}  // namespace

TEST(BatchRenameLogic, RulesTable) {
  using enum Logic::NameFormat;
  struct Case {
    const char* what;
    FileItemList items;
    Logic::Parameters parameters;
    QStringList expected;
  };
  const Case cases[] = {
      {"empty list", {}, replace(QStringLiteral("a"), QStringLiteral("b")), {}},
      {"replace in the base only",
       {item(QStringLiteral("report.final.pdf"))},
       replace(QStringLiteral("final"), QStringLiteral("draft")),
       {QStringLiteral("report.draft.pdf")}},
      {"the extension is left alone",
       {item(QStringLiteral("report.final.pdf"))},
       replace(QStringLiteral("pdf"), QStringLiteral("doc")),
       {QStringLiteral("report.final.pdf")}},
      {"extension included: changed",
       {item(QStringLiteral("photo.jpeg"))},
       replace(QStringLiteral("jpeg"), QStringLiteral("jpg"), true),
       {QStringLiteral("photo.jpg")}},
      {"extension included: removed",
       {item(QStringLiteral("photo.jpeg"))},
       replace(QStringLiteral(".jpeg"), QString(), true),
       {QStringLiteral("photo")}},
      {"only the last extension splits",
       {item(QStringLiteral("archive.tar.gz"))},
       add(QStringLiteral("-old")),
       {QStringLiteral("archive.tar-old.gz")}},
      {"a shown name without its extension keeps it",
       {item(QStringLiteral("notes.txt"), false, QStringLiteral("notes"))},
       add(QString()),
       {QStringLiteral("notes.txt")}},
      {"an emptied base keeps the old name",
       {item(QStringLiteral("aaa.txt"))},
       replace(QStringLiteral("a"), QString()),
       {QStringLiteral("aaa.txt")}},
      {"case-insensitive match",
       {item(QStringLiteral("banana.txt"))},
       replace(QStringLiteral("A"), QStringLiteral("o"), false, false),
       {QStringLiteral("bonono.txt")}},
      {"case-sensitive match",
       {item(QStringLiteral("banana.txt"))},
       replace(QStringLiteral("A"), QStringLiteral("o")),
       {QStringLiteral("banana.txt")}},
      {"a folder's dot starts no extension, a file's does",
       {item(QStringLiteral("Release 1.2"), true), item(QStringLiteral("Release 1.2"))},
       add(QStringLiteral(" old")),
       {QStringLiteral("Release 1.2 old"), QStringLiteral("Release 1 old.2")}},
      {"add before a name without extension",
       {item(QStringLiteral("Makefile"))},
       add(QStringLiteral("bak-"), Logic::AddPosition::beforeName),
       {QStringLiteral("bak-Makefile")}},
      {"added blanks are kept",
       {item(QStringLiteral("a.txt"))},
       add(QStringLiteral("  ")),
       {QStringLiteral("a  .txt")}},
      {"format, plain index",
       {item(QStringLiteral("x.png")), item(QStringLiteral("y.png")), item(QStringLiteral("z"))},
       format(QString(), nameAndIndex, 1),
       {QStringLiteral("Untitled 1.png"), QStringLiteral("Untitled 2.png"), QStringLiteral("Untitled 3")}},
      {"format, zero-filled counter",
       {item(QStringLiteral("a")), item(QStringLiteral("b"))},
       format(QString(), nameAndCounter, 7),
       {QStringLiteral("Untitled 007"), QStringLiteral("Untitled 008")}},
      {"format, width below 1 is 1",
       {item(QStringLiteral("a")), item(QStringLiteral("b"))},
       format(QStringLiteral("P"), nameAndCounter, 5, -2),
       {QStringLiteral("P 5"), QStringLiteral("P 6")}},
      {"format, wide counter printed whole",
       {item(QStringLiteral("a"))},
       format(QString(), nameAndCounter, 1234),
       {QStringLiteral("Untitled 1234")}},
      {"format, negative counter",
       {item(QStringLiteral("a")), item(QStringLiteral("b")), item(QStringLiteral("c"))},
       format(QString(), nameAndCounter, -1),
       {QStringLiteral("Untitled -01"), QStringLiteral("Untitled 000"), QStringLiteral("Untitled 001")}},
      {"format, a blank label is used as typed",
       {item(QStringLiteral("a.txt"))},
       format(QStringLiteral("   "), nameAndIndex, 1),
       {QStringLiteral("    1.txt")}},
      {"format, the counter stops at the largest integer",
       {item(QStringLiteral("a")), item(QStringLiteral("b"))},
       format(QStringLiteral("N"), nameAndIndex, std::numeric_limits<qint64>::max()),
       {QStringLiteral("N 9223372036854775807"), QStringLiteral("N 9223372036854775807")}},
      {"format, the smallest integer zero-filled",
       {item(QStringLiteral("a"))},
       format(QStringLiteral("N"), nameAndCounter, std::numeric_limits<qint64>::min()),
       {QStringLiteral("N -9223372036854775808")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(newNames(c.items, c.parameters), c.expected);
  }
  // A huge padding does not build a huge name.
  EXPECT_LE(Logic::zeroFilled(1, std::numeric_limits<qint64>::max()).size(), 255);
  EXPECT_EQ(Logic::zeroFilled(-1, 3), QStringLiteral("-01"));
}

TEST(BatchRenameLogic, PairsInOrderAndTheShownNameDecidesWhatChanges) {
  const FileItemList items = {item(QStringLiteral("notes.txt"), false, QStringLiteral("notes")),
                              item(QStringLiteral("b.txt"))};
  const auto pairs = Logic::computeNewNames(items, replace(QStringLiteral("zzz"), QStringLiteral("y"), true));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, items[0]);
  EXPECT_EQ(pairs[0].second, QStringLiteral("notes"));  // from the shown name: no change
  EXPECT_EQ(Logic::confirmedPairs(pairs).size(), 0u);

  const auto added = Logic::computeNewNames(items, add(QString()));
  ASSERT_EQ(Logic::confirmedPairs(added).size(), 1u);  // notes -> notes.txt counts as a change
  EXPECT_EQ(Logic::confirmedPairs(added)[0].second, QStringLiteral("notes.txt"));
}

TEST(BatchRenameLogic, NamesThatLeaveTheFolderOrBreakTheItemAreRefused) {
  const FileItemList items = {item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt")),
                              item(QStringLiteral("x.y"))};
  struct Case {
    Logic::Parameters parameters;
    QString refusedName;
  };
  const Case cases[] = {
      {add(QStringLiteral("/../../etc/x")), QStringLiteral("a/../../etc/x.txt")},
      {add(QStringLiteral("/"), Logic::AddPosition::beforeName), QStringLiteral("/a.txt")},
      {add(QString(QChar(0))), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral(".txt")},
      // The whole name replaced by a dot: "." would be the folder itself.
      {replace(QStringLiteral("x.y"), QStringLiteral("."), true), QStringLiteral(".")},
      {replace(QStringLiteral("x.y"), QStringLiteral(".."), true), QStringLiteral("..")},
  };
  for (const Case& c : cases) {
    const auto preview = Logic::computeNewNames(items, c.parameters);
    bool found = false;
    for (const auto& pair : preview) {
      if (pair.second != c.refusedName) continue;
      found = true;
      EXPECT_FALSE(Logic::refusalReason(pair.second).isEmpty()) << pair.second.toStdString();
    }
    EXPECT_TRUE(found) << c.refusedName.toStdString();
    for (const auto& pair : Logic::confirmedPairs(preview))
      EXPECT_TRUE(Logic::refusalReason(pair.second).isEmpty()) << pair.second.toStdString();
  }
  EXPECT_TRUE(Logic::refusalReason(QStringLiteral("..x")).isEmpty());
  EXPECT_TRUE(Logic::refusalReason(QStringLiteral(".hidden")).isEmpty());
}

TEST(BatchRenameLogic, WarningLine) {
  const QString suffix = QStringLiteral(". Affected files will be renamed with a suffix.");
  QStringList onDisk = {QStringLiteral("Untitled 1.png")};
  QStringList asked;
  const auto exists = [&](const Url& folder, const QString& name) {
    EXPECT_EQ(folder.path(), QStringLiteral("/data"));
    asked << name;
    return onDisk.contains(name);
  };
  const auto warn = [&](const FileItemList& items, const Logic::Parameters& p) {
    return Logic::warningText(items, p, Logic::computeNewNames(items, p), exists);
  };

  const FileItemList abc = {item(QStringLiteral("abc.txt")), item(QStringLiteral("xabc.txt"))};
  EXPECT_EQ(warn(abc, replace(QStringLiteral("abc"), QString())),
            QStringLiteral("Warning: some files would result in an empty name and will be skipped") + suffix);

  const FileItemList two = {item(QStringLiteral("a1.txt")), item(QStringLiteral("a2.txt"))};
  EXPECT_EQ(warn(two, replace(QStringLiteral("1"), QStringLiteral("2"))), QString());  // a2 is in the selection
  EXPECT_EQ(warn(two, replace(QStringLiteral("a"), QStringLiteral("b"))), QString());
  const Logic::Parameters same = format(QStringLiteral("dup"), Logic::NameFormat::nameAndIndex, 1);
  EXPECT_EQ(warn(two, same), QString());  // format mode never duplicates

  const FileItemList pngs = {item(QStringLiteral("x.png")), item(QStringLiteral("y.png"))};
  EXPECT_EQ(warn(pngs, format(QString(), Logic::NameFormat::nameAndIndex, 1)),
            QStringLiteral("Warning: some names already exist on disk") + suffix);

  const FileItemList dup = {item(QStringLiteral("a-1.txt")), item(QStringLiteral("a-2.txt"))};
  onDisk << QStringLiteral("a.txt");
  EXPECT_EQ(warn(dup, replace(QStringLiteral("-"), QStringLiteral(""))), QString());  // "a1", "a2"
  Logic::Parameters cut = replace(QStringLiteral("-1"), QString());
  const FileItemList both = {item(QStringLiteral("a-1.txt")), item(QStringLiteral("a-1.txt"))};
  EXPECT_EQ(warn(both, cut),
            QStringLiteral("Warning: duplicate names within selection; some names already exist on disk") + suffix);

  // A swap looks nothing up; a refused name is never looked up either.
  asked.clear();
  const FileItemList swap = {item(QStringLiteral("one")), item(QStringLiteral("two"))};
  EXPECT_EQ(warn(swap, add(QStringLiteral("/x"))), QString());
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(warn({}, add(QStringLiteral("x"))), QString());
}
