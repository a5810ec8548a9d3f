// Compression through the real zip and tar, and password ZIP archives written in process; the
// archives are read back with the real unzip, zipinfo and tar.
#include <QRegularExpression>

#include "ArchiveTestSupport.h"

namespace korvale::test {
namespace {

using Format = ArchiveManager::Format;

Url url(const QString& path) {
  return Url::fromLocalFile(path);
}

// What the progress label says for a fraction, the way the run formats it.
QString compressingLabel(double fraction) {
  return "label:Compressing: " + QString::asprintf("%.0f", fraction * 100) + "%\u2026";
}

TEST(ArchiveNames, ArchiveTakesTheFirstItemsNameAndCountsUpWhenTaken) {
  struct Case {
    QStringList items;
    Format format;
    QStringList existing;
    QString expected;
  };
  const Case cases[] = {
      {{"Report.pdf"}, Format::zip(), {}, "Report.pdf.zip"},
      {{"Report.pdf"}, Format::zip(), {"Report.pdf.zip"}, "Report.pdf 2.zip"},
      {{"Report.pdf"}, Format::zipPassword("pw"), {"Report.pdf.zip", "Report.pdf 2.zip"}, "Report.pdf 3.zip"},
      {{"Photos", "Other"}, Format::tarGz(), {}, "Photos.tar.gz"},
      {{"Photos"}, Format::tarGz(), {"Photos.tar.gz"}, "Photos 2.tar.gz"},
      {{}, Format::zip(), {}, "Archive.zip"},
      {{}, Format::tar(), {}, "Archive.tar"},
      {{}, Format::tarGz(), {"Archive.tar.gz"}, "Archive 2.tar.gz"},
      {{"Report.pdf"}, Format::zip(), {"link:Report.pdf.zip"}, "Report.pdf 2.zip"},  // a dangling link counts
  };
  int row = 0;
  for (const Case& c : cases) {
    const QString folder = privateHome() + QString("/names-%1").arg(row++);
    QDir().mkpath(folder);
    for (const QString& name : c.existing) {
      if (name.startsWith("link:"))
        QFile::link(folder + "/nowhere", folder + "/" + name.mid(5));
      else
        writeFile(folder + "/" + name, "x");
    }
    std::vector<Url> items;
    for (const QString& item : c.items) items.push_back(url(privateHome() + "/elsewhere/" + item));
    EXPECT_EQ(ArchiveManager::uniqueArchiveURL(items, url(folder), c.format).path(), folder + "/" + c.expected)
        << c.items.join(',').toStdString() << " with " << c.existing.join(',').toStdString();
  }
}

struct RoundTrip {
  const char* name;
  Format format;
};

void PrintTo(const RoundTrip& r, std::ostream* os) {
  *os << r.name;
}

class CompressRoundTrip : public ArchiveTest, public ::testing::WithParamInterface<RoundTrip> {};

// Two selected items (a folder with hidden entries, an empty folder and a non-ASCII name, and a
// file) are compressed, and the archive is extracted again by the manager: same tree, reports in
// their order.
TEST_P(CompressRoundTrip, ArchivesAndExtractsTheSameTree) {
  const Format format = GetParam().format;
  const bool zipFamily = format.kind() == Format::Case::zip || format.kind() == Format::Case::zipPassword;
  std::vector<QStringList> started;  // program and arguments of every tool started
  ArchiveToolRunner::setStartObserverForTesting(
      [&](const QString& program, const QStringList& args) { started.push_back(QStringList{program} + args); });

  const QString src = work + "/src";
  writeFile(src + "/Project/readme.txt", "read me\n");
  writeFile(src + "/Project/.env", "SECRET=1\n");
  writeFile(src + "/Project/.git/HEAD", "ref: refs/heads/main\n");
  writeFile(src + "/Project/sub/deep/\u00FCber file.txt", QByteArray(200000, 'z'));
  QDir().mkpath(src + "/Project/empty");
  writeFile(src + "/notes.txt", "notes\n");
  QDir().mkpath(work + "/out");

  const std::vector<Url> items = {url(src + "/Project"), url(src + "/notes.txt")};
  const Url archive = ArchiveManager::uniqueArchiveURL(items, url(work + "/out"), format);
  manager->compress(items, archive, format);
  waitForEnd();

  // Staging 0 %, then 5 % and 10 % for the two items; ZIP output moves the bar to 100 %, tar has none.
  QStringList expectedHead = {"label:Phase 1/2: Staging files\u2026", "bar:0.000", "bar:0.050", "bar:0.100",
                              "label:Phase 2/2: Archiving\u2026"};
  ASSERT_GE(reports->size(), expectedHead.size() + 3) << reports->join('\n').toStdString();
  EXPECT_EQ(reports->mid(0, expectedHead.size()), expectedHead);
  const QStringList middle = reports->mid(expectedHead.size(), reports->size() - expectedHead.size() - 3);
  if (zipFamily) {
    ASSERT_GE(middle.size(), 2);
    ASSERT_EQ(middle.size() % 2, 0) << middle.join('\n').toStdString();
    double last = 0;
    for (int i = 0; i < middle.size(); i += 2) {
      const double fraction = middle[i].mid(4).toDouble();
      EXPECT_GE(fraction, last);
      EXPECT_EQ(middle[i + 1], compressingLabel(fraction));
      last = fraction;
    }
    EXPECT_EQ(middle.last(), "label:Compressing: 100%\u2026");
  } else {
    EXPECT_EQ(middle, QStringList{"indeterminate"});
  }
  EXPECT_EQ(reports->mid(reports->size() - 3), (QStringList{"dismiss", "navigate", "select:" + archive.path()}));
  EXPECT_TRUE(QFileInfo(archive.path()).isFile());
  EXPECT_EQ(temporaryLeftovers(), QStringList{});

  // Back through the manager.
  reports->clear();
  const QString back = work + "/back";
  QDir().mkpath(back);
  std::optional<QString> password;
  if (format.kind() == Format::Case::zipPassword) password = format.password();
  if (zipFamily)
    manager->extractZip(archive, url(back), password);
  else
    manager->extract(archive, url(back));
  waitForEnd();
  EXPECT_EQ(reports->mid(reports->size() - 3), (QStringList{"dismiss", "navigate", "select:" + back + "/Project"}))
      << reports->join('\n').toStdString();
  if (zipFamily) {
    const int moving = reports->indexOf("label:Moving files to destination...");
    ASSERT_GE(moving, 1) << reports->join('\n').toStdString();
    EXPECT_EQ(reports->at(moving + 1), "indeterminate");
    for (int i = 0; i < moving; ++i)
      EXPECT_TRUE(reports->at(i).startsWith("label:Extracted ")) << reports->at(i).toStdString();
    EXPECT_EQ(reports->at(moving - 1), "label:Extracted 5 items...");  // the files
  }
  EXPECT_EQ(treeOf(back + "/Project"), treeOf(src));
  EXPECT_EQ(temporaryLeftovers(), QStringList{});

  if (format.kind() == Format::Case::zipPassword) {
    // Neither zip nor unzip ran, so the password was in no child's arguments.
    EXPECT_EQ(started.size(), 0u);
    // Other tools read the archive with the same password.
    QByteArray output;
    const QString viaUnzip = work + "/via-unzip";
    ASSERT_EQ(run("/usr/bin/unzip", {"-P", format.password(), archive.path(), "-d", viaUnzip}, &output), 0)
        << output.toStdString();
    EXPECT_EQ(treeOf(viaUnzip), treeOf(src));
    ASSERT_EQ(run("/usr/bin/zipinfo", {"-v", archive.path()}, &output), 0);
    EXPECT_TRUE(output.contains("file security status:                           encrypted"));
    EXPECT_NE(run("/usr/bin/unzip", {"-P", "wrong", "-o", archive.path(), "-d", work + "/wrong"}, &output), 0);
  } else {
    EXPECT_EQ(started.size(), 2u);
    for (const QStringList& start : started) EXPECT_FALSE(start.contains("-P")) << start.join(' ').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressRoundTrip,
                         ::testing::Values(RoundTrip{"zip", Format::zip()},
                                           RoundTrip{"zipPassword", Format::zipPassword("it's a $ecret \\ \"quoted\"")},
                                           RoundTrip{"tar", Format::tar()}, RoundTrip{"tarGz", Format::tarGz()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, FailuresCloseTheSheetWithTheirMessageAndLeaveNoTemporaryItems) {
  const QString notAvailable =
      "Compression is not available in this version.\n\nTo compress files, select them in your file manager and "
      "choose \"Compress\" from the right-click menu.";
  struct Case {
    const char* name;
    Format format;
    bool sameNames = false;      // two selected items with one name
    bool toolMissing = false;    // the tool cannot be started
    bool missingFolder = false;  // the archive's folder does not exist
    QString expected;            // a regular expression for the whole message
  };
  const Case cases[] = {
      {"same names", Format::zip(), true, false, false,
       "^Archive failed: \u201Cx\\.txt\u201D couldn\u2019t be copied because an item with the same name already "
       "exists\\.$"},
      {"zip missing", Format::zip(), false, true, false, "^" + QRegularExpression::escape(notAvailable) + "$"},
      {"tar missing", Format::tar(), false, true, false, "^" + QRegularExpression::escape(notAvailable) + "$"},
      // zip writes its complaint to standard output; the message carries standard error only.
      {"zip fails", Format::zip(), false, false, true, "^Archive failed \\(code 15\\): $"},
      {"tar fails", Format::tarGz(), false, false, true,
       "^Archive failed \\(code 2\\): tar.*Cannot open: No such file or directory"},
      {"password zip fails", Format::zipPassword("pw"), false, false, true,
       "^Archive failed: \u201C.*/missing/x\\.zip\u201D couldn\u2019t be created: No such file or directory$"},
      {"empty password", Format::zipPassword(""), false, false, false, "^Archive failed: .+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports->clear();
    const QString src = work + "/" + c.name;
    std::vector<Url> items = {url(writeFile(src + "/a/x.txt", "a"))};
    if (c.sameNames) items.push_back(url(writeFile(src + "/b/x.txt", "b")));
    const QString folder = c.missingFolder ? src + "/missing" : src;
    const Url archive = url(folder + "/x" + c.format.pathExtension());
    for (auto tool : {ArchiveTool::zip, ArchiveTool::tar})
      ArchiveToolRunner::setPathForTesting(tool, c.toolMissing ? work + "/no-such-tool" : QString());

    manager->compress(items, archive, c.format);
    waitForEnd();
    ASSERT_GE(reports->size(), 2);
    EXPECT_EQ(reports->at(reports->size() - 2), "dismiss");
    EXPECT_TRUE(
        QRegularExpression(c.expected, QRegularExpression::DotMatchesEverythingOption).match(shownError()).hasMatch())
        << shownError().toStdString();
    EXPECT_FALSE(reports->contains("navigate"));
    EXPECT_FALSE(QFileInfo::exists(archive.path()));
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

TEST_F(ArchiveTest, VanishedItemsAreSkippedAndTheRestIsArchived) {
  const QString kept = writeFile(work + "/src/kept.txt", "kept");
  const Url archive = url(work + "/out.zip");
  manager->compress({url(work + "/src/gone.txt"), url(kept)}, archive, Format::zip());
  waitForEnd();
  EXPECT_EQ(reports->mid(1, 3), (QStringList{"bar:0.000", "bar:0.050", "bar:0.100"}));
  EXPECT_EQ(reports->last(), "select:" + archive.path());
  QByteArray names;
  ASSERT_EQ(run("/usr/bin/unzip", {"-Z1", archive.path()}, &names), 0);
  EXPECT_EQ(names, "kept.txt\n");
}

TEST_F(ArchiveTest, AnEmptyFolderCountsAsOneSoTheFirstLineFillsTheBar) {
  QDir().mkpath(work + "/Empty");
  manager->compress({url(work + "/Empty")}, url(work + "/Empty.zip"), Format::zip());
  waitForEnd();
  EXPECT_TRUE(reports->contains("label:Compressing: 100%\u2026")) << reports->join('\n').toStdString();
  EXPECT_TRUE(reports->contains("bar:1.000"));
}

// The run goes on after its pane has gone: the archive is complete, the staging folder removed,
// and nothing more reaches the (deleted) pane.
TEST_F(ArchiveTest, ARunWhosePaneHasGoneFinishesSilently) {
  for (int i = 0; i < 200; ++i)
    writeFile(work + QString("/src/Folder/file%1.txt").arg(i), QByteArray(5000, 'a' + i % 26));
  const Url archive = url(work + "/Folder.zip");
  manager->compress({url(work + "/src/Folder")}, archive, Format::zip());
  ASSERT_TRUE(waitUntil([&] { return !reports->isEmpty(); }, 60000));

  std::weak_ptr<ArchiveManager> running = manager;
  delete pane;
  pane = nullptr;
  manager.reset();
  const qsizetype delivered = reports->size();
  // The manager lives until the run and its queued reports are done.
  ASSERT_TRUE(waitUntil([&] { return running.expired(); }, 120000));
  EXPECT_EQ(reports->size(), delivered);
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
  QByteArray output;
  EXPECT_EQ(run("/usr/bin/unzip", {"-tq", archive.path()}, &output), 0) << output.toStdString();
}

}  // namespace
}  // namespace korvale::test
