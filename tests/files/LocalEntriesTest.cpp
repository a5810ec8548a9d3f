#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "files/operations/LocalEntries.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class LocalEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }
  QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
  QStringList entries() const {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  }
  const QString folder = test::privateHome() + QStringLiteral("/entries");
  const Url folderUrl = Url::fromLocalFile(folder);
};

}  // namespace

TEST_F(LocalEntriesTest, NewEntriesTakeTheFirstFreeNameAndNeverReplace) {
  test::writeFile(path("Untitled 2"), "taken");
  struct Case {
    bool isFolder;
    QString extension, expected;
  };
  const Case cases[] = {{true, {}, "Untitled"}, {false, "txt", "Untitled.txt"}, {true, {}, "Untitled 3"}};
  for (const Case& c : cases) {
    const auto made = LocalEntries::createUniqueEntry(folderUrl, QStringLiteral("Untitled"), c.extension, c.isFolder);
    ASSERT_TRUE(std::holds_alternative<Url>(made)) << c.expected.toStdString();
    EXPECT_EQ(std::get<Url>(made).lastPathComponent(), c.expected);
    EXPECT_EQ(QFileInfo(path(c.expected)).isDir(), c.isFolder);
  }
  // The entry that was there is untouched, and an exact name that is taken fails with EEXIST.
  EXPECT_EQ(contents(path("Untitled 2")), QByteArray("taken"));
  const auto again = LocalEntries::createEntry(Url::fromLocalFile(path("Untitled 2")), false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, EEXIST);

  // A folder that does not exist is reported, not retried forever.
  const auto missing =
      LocalEntries::createUniqueEntry(Url::fromLocalFile(path("missing")), QStringLiteral("x"), {}, true);
  ASSERT_TRUE(std::holds_alternative<Error>(missing));
  EXPECT_EQ(std::get<Error>(missing).code, ENOENT);
}

TEST_F(LocalEntriesTest, UndoingACreationDeletesOnlyWhatIsStillEmpty) {
  struct Case {
    const char* name;
    bool isFolder;
    QByteArray content;  // empty: left as made
    bool trashed;
  };
  const Case cases[] = {{"empty folder", true, {}, false},
                        {"empty file", false, {}, false},
                        {"filled folder", true, "kept", true},
                        {"filled file", false, "kept", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Url url = Url::fromLocalFile(path(QString::fromLatin1(c.name)));
    ASSERT_FALSE(LocalEntries::createEntry(url, c.isFolder));
    if (!c.content.isEmpty())
      test::writeFile(c.isFolder ? path(QString::fromLatin1(c.name)) + "/inside" : url.toLocalFile(), c.content);
    EXPECT_TRUE(LocalEntries::removeCreatedEntry(url, c.isFolder));
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    const QString trashed = test::privateHome() + "/.local/share/Trash/files/" + QString::fromLatin1(c.name);
    EXPECT_EQ(QFileInfo::exists(trashed), c.trashed);
  }
}

TEST_F(LocalEntriesTest, RenameNeverReplacesAndNamesAreChecked) {
  test::writeFile(path("a"), "a");
  test::writeFile(path("b"), "b");
  const auto taken = LocalEntries::renameNoReplace(Url::fromLocalFile(path("a")), Url::fromLocalFile(path("b")));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->code, EEXIST);
  EXPECT_EQ(contents(path("b")), QByteArray("b"));
  EXPECT_FALSE(LocalEntries::renameNoReplace(Url::fromLocalFile(path("a")), Url::fromLocalFile(path("c"))));
  EXPECT_EQ(entries(), (QStringList{"b", "c"}));

  for (const char* bad : {"", ".", "..", "a/b", "a:b", ":"})
    EXPECT_FALSE(LocalEntries::isValidName(QString::fromLatin1(bad))) << bad;
  EXPECT_FALSE(LocalEntries::isValidName(QStringLiteral("nul") + QChar(0)));
  EXPECT_TRUE(LocalEntries::isValidName(QStringLiteral(".hidden name")));
  EXPECT_TRUE(LocalEntries::isValidName(QStringLiteral(" blanks kept ")));
}

TEST_F(LocalEntriesTest, ShortcutsAreLinksNamedAfterTheirTargetWithoutItsExtension) {
  struct Case {
    QString target;
    QStringList present;
    QString expected;
  };
  QStringList reportShortcuts = {"report shortcut"};
  for (int n = 2; n <= 9; ++n) reportShortcuts << QString("report shortcut %1").arg(n);
  const Case cases[] = {
      {"report.pdf", {}, "report shortcut"},
      {"report.pdf", {"report shortcut", "report.pdf"}, "report shortcut 2"},
      {"report.pdf", reportShortcuts, "report shortcut 10"},
      {"Photos/", {}, "Photos shortcut"},
      {"archive.tar.gz", {}, "archive.tar shortcut"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    const QString elsewhere = test::privateHome() + QString("/elsewhere-%1/").arg(row);
    const QString target = c.target.endsWith('/')
                               ? (QDir().mkpath(elsewhere + c.target), elsewhere + c.target.chopped(1))
                               : test::writeFile(elsewhere + c.target, "data");
    const QString links = test::privateHome() + QString("/links-%1").arg(row++);
    QDir().mkpath(links);
    for (const QString& name : c.present) test::writeFile(links + "/" + name, "already here");
    const auto made = LocalEntries::createSymbolicLink(Url::fromLocalFile(links), target);
    ASSERT_TRUE(std::holds_alternative<Url>(made));
    const QFileInfo link(std::get<Url>(made).toLocalFile());
    EXPECT_EQ(link.fileName(), c.expected);
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), target);
    for (const QString& name : c.present) EXPECT_EQ(contents(links + "/" + name), QByteArray("already here"));
  }
}
