// What every drive's listing goes through: its dates, kinds and order.
#include <gtest/gtest.h>

#include <QCollator>
#include <QCoreApplication>
#include <algorithm>

#include "cloud/CloudItemSupport.h"

using namespace korvale;

namespace {

const QDateTime kNoon(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);

}  // namespace

// The usual form ("Z", with or without milliseconds) is read directly, every other form as before;
// an impossible date or a text that is no internet date-time is no date at all, never "now".
TEST(CloudItemSupport, DatesOfEveryFormAreReadAndNothingElseIs) {
  const struct {
    const char* text;
    std::optional<QDateTime> date;
  } cases[] = {
      {"2024-05-01T10:20:30Z", kNoon},
      {"2024-05-01T10:20:30.123Z", kNoon.addMSecs(123)},
      {"2024-05-01T10:20:30.000Z", kNoon},
      {"2024-05-01T10:20:30.5Z", kNoon.addMSecs(500)},
      {"2024-05-01T12:20:30+02:00", kNoon},
      {"2024-05-01T08:20:30.250-02:00", kNoon.addMSecs(250)},
      {"1999-12-31T23:59:59Z", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
      {"2024-02-30T10:20:30Z", std::nullopt},
      {"2024-13-01T10:20:30Z", std::nullopt},
      {"2024-05-01T10:61:30Z", std::nullopt},
      {"2024-05-01T10:20:3aZ", std::nullopt},
      {"2024-05-01T10:20:30.12aZ", std::nullopt},
      {"2024-05-01T10:20:30", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01 10:20:30Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<QDateTime> date = CloudItemSupport::parseDate(QString::fromLatin1(c.text));
    ASSERT_EQ(date.has_value(), c.date.has_value()) << c.text;
    if (date) {
      EXPECT_EQ(*date, *c.date) << c.text;
      EXPECT_EQ(date->timeSpec() == Qt::UTC, QByteArray(c.text).endsWith('Z')) << c.text;
    }
  }
}

// Thousands of names with a few endings: each ending's kind is the same whichever name asks, in
// any case, and a name without one or with an ending nothing claims says so.
TEST(CloudItemSupport, KindsFollowTheEndingWhicheverNameAsks) {
  const QString pdf = CloudItemSupport::kindForName("report.pdf", false);
  EXPECT_FALSE(pdf.isEmpty());
  EXPECT_NE(pdf, "PDF File");
  for (const char* name : {"other.pdf", "UPPER.PDF", "a.b.Pdf"})
    EXPECT_EQ(CloudItemSupport::kindForName(QString::fromLatin1(name), false), pdf) << name;
  EXPECT_EQ(CloudItemSupport::kindForName("x.qqq", false), "QQQ File");
  EXPECT_EQ(CloudItemSupport::kindForName("y.QQQ", false), "QQQ File");
  EXPECT_EQ(CloudItemSupport::kindForName("README", false), "Document");
  EXPECT_EQ(CloudItemSupport::kindForName("photos.pdf", true), "Cloud Folder");
  // The same after many other endings were asked (a thread keeps the last few), and the rules of an
  // ending: the last component's, none for a leading or trailing dot or one with a space in it.
  for (int i = 0; i < 40; ++i) CloudItemSupport::kindForName(QStringLiteral("f.e%1").arg(i), false);
  EXPECT_EQ(CloudItemSupport::kindForName("again.pdf", false), pdf);
  EXPECT_EQ(CloudItemSupport::kindForName("g.E3", false), "E3 File");
  EXPECT_EQ(CloudItemSupport::kindForName("folder.qqq/readme", false), "Document");
  EXPECT_EQ(CloudItemSupport::kindForName("folder/inner.qqq", false), "QQQ File");
  for (const char* name : {".qqq", "x.q qq", "trailing."})
    EXPECT_EQ(CloudItemSupport::kindForName(QString::fromLatin1(name), false), "Document") << name;
}

// Folders first, then names in natural order without case; names the order cannot tell apart keep
// the order they were listed in.
TEST(CloudItemSupport, AListingSortsFoldersFirstThenNamesNaturallyKeepingTies) {
  int n = 0;
  const auto item = [&n](const char* name, bool folder) {
    return FileItem::make(Url::make("gdrive", "acct", "/x" + QString::number(++n)), QString::fromUtf8(name), folder,
                          kNoon, folder ? "Cloud Folder" : "Document", std::nullopt, std::nullopt, kNoon);
  };
  FileItemList items = {item("File 10.txt", false), item("b", true),     item("file 2.txt", false),
                        item("Same", false),        item("A", true),     item("same", false),
                        item("File 1.txt", false),  item("Zeta", false), item("alpha", false)};
  CloudItemSupport::sortCloudItems(items);
  QStringList names;
  for (const FileItemPtr& i : items) names << i->name;
  EXPECT_EQ(names, (QStringList{"A", "b", "alpha", "File 1.txt", "file 2.txt", "File 10.txt", "Same", "same", "Zeta"}));
}

// A listing put in order page by page, then merged, is in ICU's order of all its items: however the
// items were cut into parts (an empty part, a part of one, an odd count of parts), with names the
// order cannot tell apart in different parts keeping the parts' order, and whether the parts carry
// the short keys of ASCII names, ICU's keys (a name beyond ASCII), or some one and some the other.
TEST(CloudItemSupport, PartsPutInOrderMergeIntoTheOrderOfOneSort) {
  int n = 0;
  const auto item = [&n](const QString& name, bool folder) {
    return FileItem::make(Url::make("gdrive", "acct", "/x" + QString::number(++n)), name, folder, kNoon,
                          folder ? "Cloud Folder" : "Document", std::nullopt, std::nullopt, kNoon);
  };
  const FileItemList ascii = {item("File 10.txt", false), item("b", true),           item("same", false),
                              item("file 2.txt", false),  item("Same", false),       item("A", true),
                              item("same", false),        item("File 1.txt", false), item("Zeta", false),
                              item("alpha", false),       item("B", true),           item("File 3.txt", false)};
  QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // A name beyond ASCII first, in the middle, last; and a folder of one.
  for (const std::pair<size_t, FileItemPtr>& other : {std::pair<size_t, FileItemPtr>{12, nullptr},
                                                      {0, item("Ärger 2", false)},
                                                      {6, item("élan", false)},
                                                      {12, item("Zürich", true)},
                                                      {11, item("file 2.TXT", false)}}) {
    FileItemList all = ascii;
    if (other.second) all.insert(all.begin() + long(other.first), other.second);
    FileItemList expected = all;
    std::stable_sort(expected.begin(), expected.end(), [&](const FileItemPtr& a, const FileItemPtr& b) {
      if (a->isDirectory != b->isDirectory) return a->isDirectory;
      return collator.compare(a->name, b->name) < 0;
    });
    // Where the listing is cut into parts: the first index of each part after the first.
    const std::vector<std::vector<size_t>> cuts = {
        {}, {6}, {1, 2, 3}, {3, 3, 9}, {2, 5, 7, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 12}};
    for (const auto& cut : cuts) {
      std::vector<CloudItemSupport::SortedCloudItems> parts;
      size_t from = 0;
      for (size_t to : [&] {
             auto ends = cut;
             ends.push_back(all.size());
             return ends;
           }()) {
        parts.push_back(
            CloudItemSupport::sortedCloudItems(FileItemList(all.begin() + long(from), all.begin() + long(to))));
        from = to;
      }
      const FileItemList merged = CloudItemSupport::mergeSortedCloudItems(std::move(parts));
      ASSERT_EQ(merged.size(), expected.size());
      for (size_t i = 0; i < merged.size(); ++i)
        EXPECT_EQ(merged[i], expected[i])
            << (other.second ? other.second->name.toStdString() : "ASCII only") << ", cut after "
            << ::testing::PrintToString(cut) << ", row " << i << ": " << merged[i]->name.toStdString() << " where "
            << expected[i]->name.toStdString() << " belongs";
    }
  }
}
