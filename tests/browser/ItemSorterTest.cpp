// The one order of a pane's entries, on records built the way listings build them.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <map>
#include <set>

#include "browser/ItemSorter.h"
#include "files/model/FolderListing.h"

namespace korvale {
namespace {

const QDateTime kMonday(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

FileItemPtr file(const QString& name, std::optional<qint64> size = 10, std::optional<QDateTime> date = kMonday,
                 const QString& kind = QStringLiteral("Plain Text"), const QString& folder = QStringLiteral("/data")) {
  return FileItem::make(Url::fromLocalFile(folder + u'/' + name), name, false, date, kind, size, std::nullopt,
                        std::nullopt);
}

FileItemPtr folder(const QString& name, std::optional<QDateTime> date = kMonday) {
  return FileItem::make(Url::fromLocalFile(QStringLiteral("/data/") + name), name, true, date, QStringLiteral("Folder"),
                        std::nullopt, std::nullopt, std::nullopt);
}

QStringList names(const FileItemList& items) {
  QStringList list;
  for (const FileItemPtr& item : items) list << item->name;
  return list;
}

// Both ways the sorter offers must agree: the listing's precomputed keys and the single comparison.
QStringList sortedNames(const FileItemList& items, const std::optional<SortDescriptor>& descriptor) {
  const ItemSorter sorter(descriptor);
  FileItemList bySingle = items;
  std::stable_sort(bySingle.begin(), bySingle.end(),
                   [&](const FileItemPtr& a, const FileItemPtr& b) { return sorter.lessThan(*a, *b); });
  const QStringList keyed = names(sorter.sorted(items));
  EXPECT_EQ(keyed, names(bySingle));
  return keyed;
}

TEST(ItemSorter, OrdersByEachKeyAndDirectionWithFoldersFirst) {
  const FileItemList items = {
      file("b.txt", 300, kMonday.addDays(1), "Plain Text"),
      folder("Zeta"),
      file("A.md", 20, kMonday.addDays(3), "Markdown"),
      file("undated.txt", 5, std::nullopt, "Plain Text"),
      folder("alpha", kMonday.addDays(9)),
      file("sizeless", std::nullopt, kMonday, "Document"),
      file("c.txt", 300, kMonday.addDays(2), "Plain Text"),
  };
  struct Case {
    std::optional<SortDescriptor> descriptor;
    QStringList expected;
  };
  const Case cases[] = {
      {std::nullopt, {"alpha", "Zeta", "A.md", "b.txt", "c.txt", "sizeless", "undated.txt"}},
      {SortDescriptor{"name", true}, {"alpha", "Zeta", "A.md", "b.txt", "c.txt", "sizeless", "undated.txt"}},
      {SortDescriptor{"name", false}, {"Zeta", "alpha", "undated.txt", "sizeless", "c.txt", "b.txt", "A.md"}},
      // Newest first; the undated file last; folders still first, by their own dates.
      {SortDescriptor{"datemodified", false}, {"alpha", "Zeta", "A.md", "c.txt", "b.txt", "sizeless", "undated.txt"}},
      {SortDescriptor{"datemodified", true}, {"Zeta", "alpha", "sizeless", "b.txt", "c.txt", "A.md", "undated.txt"}},
      // Largest first; equal sizes by name; no size last; folders by name A to Z in both directions.
      {SortDescriptor{"size", false}, {"alpha", "Zeta", "b.txt", "c.txt", "A.md", "undated.txt", "sizeless"}},
      {SortDescriptor{"size", true}, {"alpha", "Zeta", "undated.txt", "A.md", "b.txt", "c.txt", "sizeless"}},
      // Equal kinds by name A to Z, whatever the direction of the kinds.
      {SortDescriptor{"kind", true}, {"alpha", "Zeta", "sizeless", "A.md", "b.txt", "c.txt", "undated.txt"}},
      {SortDescriptor{"kind", false}, {"alpha", "Zeta", "b.txt", "c.txt", "undated.txt", "A.md", "sizeless"}},
      // An unknown key orders by name A to Z, even when it asks for descending.
      {SortDescriptor{"colour", false}, {"alpha", "Zeta", "A.md", "b.txt", "c.txt", "sizeless", "undated.txt"}},
  };
  for (const Case& c : cases) {
    const QString label = c.descriptor ? c.descriptor->key + (c.descriptor->ascending ? " up" : " down") : "none";
    EXPECT_EQ(sortedNames(items, c.descriptor), c.expected) << label.toStdString();
  }
}

TEST(ItemSorter, NamesCompareNaturallyAndWithoutCase) {
  const FileItemList items = {file("File 10"), file("file 2"), file("File 1"), file("Ärger"), file("apple"), file("B")};
  EXPECT_EQ(sortedNames(items, SortDescriptor{"name", true}),
            (QStringList{"apple", "Ärger", "B", "File 1", "file 2", "File 10"}));
}

TEST(ItemSorter, LocationsSortByParentFolderThenName) {
  const FileItemList items = {file("x", 1, kMonday, "T", "/home/u/b"), file("a", 1, kMonday, "T", "/home/u/b"),
                              file("z", 1, kMonday, "T", "/home/u/a"), file("m", 1, kMonday, "T", "/home/u/B2")};
  EXPECT_EQ(sortedNames(items, SortDescriptor{"url.path", true}), (QStringList{"z", "a", "x", "m"}));
  EXPECT_EQ(sortedNames(items, SortDescriptor{"url.path", false}), (QStringList{"m", "a", "x", "z"}));
}

TEST(ItemSorter, EqualEntriesAreBeforeNeitherWay) {
  const FileItemPtr a = file("same"), b = file("same");
  for (const QString key : {"name", "kind", "size", "datemodified", "url.path"}) {
    const ItemSorter sorter(SortDescriptor{key, true});
    EXPECT_FALSE(sorter.lessThan(*a, *b)) << key.toStdString();
    EXPECT_FALSE(sorter.lessThan(*b, *a)) << key.toStdString();
  }
}

// The keyed sort of a big listing must give the very order of the plain comparison, names with
// several dots, none, digits and mixed case included; entries the order cannot tell apart keep
// their listing order. A listing of tens of thousands is sorted in parts on several cores and
// merged, which must change nothing.
TEST(ItemSorter, KeyedSortAgreesWithComparisonOnAMixedListing) {
  const QStringList withAccents = {"report",  "Report", "IMG_",   "a.b.c",  "noext",
                                   "v1.2.10", "v1.2.9", "Ölbild", ".hidden"};
  // Names of plain ASCII get keys of their own: punctuation, blanks, leading zeros and case count
  // exactly as for the collator.
  const QStringList ascii = {"report", "Report", "IMG_",  "a.b.c", "v1.2.10", "v1.2.9",  "x007-", "X7-", "a b",
                             "a_b",    "a-b",    "A,b",   "(x)",   "[x]",     "~x",      "#",     "@x",  "$x",
                             "+x",     "'x",     "\"x\"", "x!",    "x?",      ".hidden", "0",     "00",  "x 0 y"};
  const QStringList kinds = {"Plain Text", "PNG Image", "Document", "plain text"};
  for (const auto& [count, parts] : {std::pair{600, withAccents}, {600, ascii}, {40000, withAccents}, {20000, ascii}}) {
    QRandomGenerator random(42);
    FileItemList items;
    std::map<const FileItem*, size_t> listed;
    for (int i = 0; i < count; ++i) {
      const QString name = parts[random.bounded(parts.size())] + QString::number(random.bounded(count / 12));
      const bool isFolder = random.bounded(6) == 0;
      items.push_back(FileItem::make(Url::fromLocalFile("/d" + QString::number(random.bounded(4)) + "/" + name), name,
                                     isFolder, kMonday.addSecs(random.bounded(5) * 60), kinds[random.bounded(4)],
                                     isFolder ? std::nullopt : std::optional<qint64>(random.bounded(4)), std::nullopt,
                                     std::nullopt));
      listed[items.back().get()] = size_t(i);
    }
    for (const QString key : {"name", "kind", "size", "datemodified", "url.path"})
      for (bool ascending : {true, false}) {
        const ItemSorter sorter(SortDescriptor{key, ascending});
        const FileItemList sorted = sorter.sorted(items);
        ASSERT_EQ(sorted.size(), items.size());
        std::set<const FileItem*> seen;
        for (const FileItemPtr& item : sorted) seen.insert(item.get());
        ASSERT_EQ(seen.size(), items.size()) << count << " " << key.toStdString();
        for (size_t i = 1; i < sorted.size(); ++i) {
          const FileItem& a = *sorted[i - 1];
          const FileItem& b = *sorted[i];
          ASSERT_FALSE(sorter.lessThan(b, a)) << count << " " << key.toStdString() << ascending << " "
                                              << a.name.toStdString() << " / " << b.name.toStdString();
          if (!sorter.lessThan(a, b)) {
            ASSERT_LT(listed[&a], listed[&b]) << count << " " << key.toStdString() << ascending << " equal entries "
                                              << a.name.toStdString() << " lost their listing order";
          }
        }
      }
  }
}

// A big folder's first rows are picked from its names alone; they must be exactly the first rows
// of its sorted listing, in any order by name, including the ties of names equal but for case.
TEST(ItemSorter, FirstByNameAreTheFirstEntriesOfTheSortedListing) {
  const QStringList ascii = {"report", "Report", "IMG_", "a.b.c", "v1.2.10", "v1.2.9", "x007-", "X7-", "a b",
                             "a_b",    "a-b",    "(x)",  "~x",    "0",       "00",     "Z",     "z"};
  const QStringList accents = {"Ölbild", "ölbild", "Zebra", "äb", "ab", "Ärger", "Mañana", "manana"};
  struct Case {
    const char* what;
    QStringList parts;
    int count;
    QString last = {};  // the last name read, when given
  };
  // A name with an accent read last comes after many ASCII names were placed by their ASCII keys;
  // the names of a big folder are picked from in parts, on several cores, equal names in each.
  for (const Case& c :
       {Case{"ASCII names", ascii, 3000}, Case{"names with accents", accents, 600}, Case{"a few names", ascii, 5},
        Case{"ASCII names but the last", ascii, 3000, "Ärger"}, Case{"a big folder's ASCII names", ascii, 140000}}) {
    QRandomGenerator random(7);
    FileItemList items;
    std::vector<QByteArray> raw;
    for (int i = 0; i < c.count; ++i) {
      // Numbers repeat, so names equal but for case meet; a sixth are folders.
      QString name = c.parts[random.bounded(c.parts.size())] + QString::number(random.bounded(c.count / 4 + 1));
      if (i == c.count - 1 && !c.last.isEmpty()) name = c.last;
      items.push_back(random.bounded(6) == 0 ? folder(name) : file(name));
      raw.push_back(name.toUtf8());
    }
    std::vector<FolderListing::ListedName> listed;
    for (size_t i = 0; i < raw.size(); ++i)
      listed.push_back({raw[i].constData(), uint32_t(raw[i].size()), items[i]->isDirectory});
    for (const std::optional<SortDescriptor>& descriptor :
         {std::optional<SortDescriptor>(), std::optional(SortDescriptor{"name", true}),
          std::optional(SortDescriptor{"name", false})}) {
      const ItemSorter sorter(descriptor);
      ASSERT_TRUE(sorter.ordersByName());
      const FileItemList sorted = sorter.sorted(items);
      for (size_t count : {size_t(0), size_t(1), size_t(40), size_t(512), items.size() + 3}) {
        SCOPED_TRACE(std::string(c.what) + " first " + std::to_string(count) + " " +
                     (descriptor ? descriptor->key.toStdString() + (descriptor->ascending ? " up" : " down") : "none"));
        const std::vector<size_t> picked = sorter.firstByName(listed, count);
        ASSERT_EQ(picked.size(), std::min(count, items.size()));
        for (size_t i = 0; i < picked.size(); ++i)
          ASSERT_EQ(items[picked[i]].get(), sorted[i].get())
              << "row " << i << ": " << items[picked[i]]->name.toStdString() << " instead of "
              << sorted[i]->name.toStdString();
      }
    }
  }
  EXPECT_FALSE(ItemSorter(SortDescriptor{"datemodified", false}).ordersByName());
  EXPECT_FALSE(ItemSorter(SortDescriptor{"size", false}).ordersByName());
}

TEST(ItemSorter, SortTreeSortsLoadedChildrenOnly) {
  const FileItemPtr opened = folder("opened");
  opened->children = FileItemList{file("z"), folder("inner"), file("a")};
  (*opened->children)[1]->children = FileItemList{file("2"), file("10"), file("1")};
  const FileItemPtr closed = folder("closed");
  FileItemList items = {opened, file("top"), closed};
  ItemSorter(SortDescriptor{"name", false}).sortTree(items);
  EXPECT_EQ(names(items), (QStringList{"opened", "closed", "top"}));
  EXPECT_EQ(names(*opened->children), (QStringList{"inner", "z", "a"}));
  EXPECT_EQ(names(*(*opened->children)[0]->children), (QStringList{"10", "2", "1"}));
  EXPECT_FALSE(closed->children.has_value());
}

}  // namespace
}  // namespace korvale
