// Compression through the real zip and tar, and password ZIP archives written in process; the
// archives are read back with the real unzip, zipinfo and tar.
#include <fcntl.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "ArchiveTestSupport.h"
#include "FileOperationTestSupport.h"

namespace korvale::test {
namespace {

using Format = ArchiveManager::Format;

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
  pane->follow(manager->compress(items, archive, format));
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
    pane->follow(manager->extractZip(archive, url(back), password), archive);
  else
    pane->follow(manager->extract(archive, url(back)), archive);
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
  EXPECT_EQ(archiveTreeOf(back + "/Project"), archiveTreeOf(src));
  EXPECT_EQ(temporaryLeftovers(), QStringList{});

  if (format.kind() == Format::Case::zipPassword) {
    // Neither zip nor unzip ran, so the password was in no child's arguments.
    EXPECT_EQ(started.size(), 0u);
    // Other tools read the archive with the same password.
    QByteArray output;
    const QString viaUnzip = work + "/via-unzip";
    ASSERT_EQ(run("/usr/bin/unzip", {"-P", format.password(), archive.path(), "-d", viaUnzip}, &output), 0)
        << output.toStdString();
    EXPECT_EQ(archiveTreeOf(viaUnzip), archiveTreeOf(src));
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
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Contents of the files below a folder, and the targets of its links, by raw name bytes: names that
// are not UTF-8 cannot go through QString.
std::map<std::string, std::string> rawTreeOf(const QString& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  const fs::path base = QFile::encodeName(folder).toStdString();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().native();
    std::string& value = tree[path.substr(base.native().size() + 1)];
    if (it->is_symlink()) {
      value = "->" + fs::read_symlink(it->path()).native();
    } else if (it->is_directory()) {
      value = "/";
    } else {
      char buffer[256];
      const int fd = ::open(path.c_str(), O_RDONLY);
      const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
      if (fd >= 0) ::close(fd);
      value = n >= 0 ? std::string(buffer, size_t(n)) : "<unreadable>";
    }
  }
  return tree;
}

// Compresses work/src/Odd with the manager and extracts the archive again into a folder of its own.
class ArchiveRoundTripTest : public ArchiveTest {
 protected:
  // The extracted copy of Odd; empty after a failure, which is then recorded.
  QString compressAndExtract(const Format& format, const QString& name) {
    const Url item = url(work + "/src/Odd");
    const QString out = work + "/out-" + name;
    QDir().mkpath(out);
    const Url archive = ArchiveManager::uniqueArchiveURL({item}, url(out), format);
    reports->clear();
    pane->follow(manager->compress({item}, archive, format));
    waitForEnd();
    EXPECT_EQ(shownError(), QString());
    if (selected() != archive.path()) return {};
    const QString back = work + "/back-" + name;
    QDir().mkpath(back);
    reports->clear();
    if (format.kind() == Format::Case::tar || format.kind() == Format::Case::tarGz)
      pane->follow(manager->extract(archive, url(back)), archive);
    else
      pane->follow(manager->extractZip(
                       archive, url(back),
                       format.kind() == Format::Case::zipPassword ? std::optional(format.password()) : std::nullopt),
                   archive);
    waitForEnd();
    EXPECT_EQ(shownError(), QString());
    return selected().isEmpty() ? QString() : selected() + "/Odd";
  }
};

const RoundTrip kAllFormats[] = {{"zip", Format::zip()},
                                 {"zipPassword", Format::zipPassword("pw")},
                                 {"tar", Format::tar()},
                                 {"tarGz", Format::tarGz()}};

// Names a shell or a tool could take for something else, and bytes that are not UTF-8 (a Linux name
// may hold any byte but "/" and NUL). Nothing is lost and nothing crashes.
TEST_F(ArchiveRoundTripTest, OddNamesSurviveARoundTrip) {
  const QString odd = work + "/src/Odd";
  const QStringList plainNames = {"-rf",       "--help", "with space",  "it's \"quoted\" $HOME",
                                  "new\nline", "*?[x]",  "back\\slash", "\u00FCber"};
  for (const QString& name : plainNames) writeFile(odd + "/" + name, name.toUtf8());
  QFile::link("with space", odd + "/-link");
  const std::string raw = QFile::encodeName(odd).toStdString() + "/bytes-\xff\xfe-name";
  const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "raw", 3), 3);
  ::close(fd);
  ASSERT_EQ(::symlink("to-\xff", (QFile::encodeName(odd).toStdString() + "/link-to-bytes").c_str()), 0);
  const auto source = rawTreeOf(odd);

  auto dataOf = [](const std::map<std::string, std::string>& tree) {
    std::multiset<std::string> data;
    for (const auto& entry : tree) data.insert(entry.second);
    return data;
  };
  for (const RoundTrip& r : kAllFormats) {
    SCOPED_TRACE(r.name);
    const QString back = compressAndExtract(r.format, r.name);
    ASSERT_FALSE(back.isEmpty()) << reports->join('\n').toStdString();
    const auto extracted = rawTreeOf(back);
    switch (r.format.kind()) {
      case Format::Case::tar:
      case Format::Case::tarGz:
        EXPECT_EQ(extracted, source);
        break;
      case Format::Case::zipPassword: {
        // ZIP names are UTF-8 text: bytes that are not become U+FFFD; everything else is kept.
        auto expected = source;
        expected.erase("bytes-\xff\xfe-name");
        expected["bytes-\uFFFD\uFFFD-name"] = "raw";
        expected["link-to-bytes"] = "->to-\uFFFD";
        EXPECT_EQ(extracted, expected);
        break;
      }
      case Format::Case::zip: {
        // unzip drops what it cannot show in a name (the newline, the odd bytes): the data and
        // the links all arrive, and the plain names with them.
        EXPECT_EQ(dataOf(extracted), dataOf(source));
        for (const QString& name : plainNames) {
          if (!name.contains(QLatin1Char('\n'))) {
            EXPECT_EQ(extracted.at(name.toStdString()), name.toStdString());
          }
        }
        break;
      }
    }
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
  // The private home goes through QString paths, which cannot name the odd bytes.
  std::error_code ec;
  std::filesystem::remove_all(QFile::encodeName(work).toStdString(), ec);
}

// Folders that only their owner's rights keep shut: tools restore an archive's read-only folders in
// the temporary folder, and a user (not root) can then neither move entries out of them nor remove
// them. Run by RestoredReadOnlyFoldersNeitherLoseEntriesNorLeaveTemporaryItems as an ordinary user.
TEST_F(ArchiveRoundTripTest, DISABLED_ReadOnlyFoldersRoundTripAsThisUser) {
  const QString odd = work + "/src/Odd";
  writeFile(odd + "/top.txt", "top");
  writeFile(odd + "/locked/sub/inner.txt", "inner");
  writeFile(odd + "/locked/file.txt", "file");
  const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
  ASSERT_TRUE(QFile::setPermissions(odd + "/locked/sub", readOnly));
  ASSERT_TRUE(QFile::setPermissions(odd + "/locked", readOnly));
  const auto source = rawTreeOf(odd);
  for (const RoundTrip& r : kAllFormats) {
    SCOPED_TRACE(r.name);
    const QString back = compressAndExtract(r.format, r.name);
    ASSERT_FALSE(back.isEmpty()) << reports->join('\n').toStdString();
    EXPECT_EQ(rawTreeOf(back), source);
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
  // Open everything again, so that the private home can go.
  run("/bin/chmod", {"-R", "u+rwx", work});
}

// Runs one disabled test of this program as an ordinary user: as root, a copy of the program, from a
// folder nobody can reach, runs as nobody (root passes every permission check).
void runAsOrdinaryUser(const QString& child) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  QTemporaryDir programDir;
  if (::geteuid() == 0) {
    const QString program = programDir.path() + "/archive-child";
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(programDir.path(), everyone) && QFile::setPermissions(program, everyone));
    process.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program,
                              "--gtest_also_run_disabled_tests", "--gtest_filter=" + child});
  } else {
    process.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=" + child});
  }
  ASSERT_TRUE(process.waitForFinished(-1));
  const QString output = QString::fromUtf8(process.readAll());
  EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(ArchiveReadOnlyFolders, RestoredReadOnlyFoldersNeitherLoseEntriesNorLeaveTemporaryItems) {
  runAsOrdinaryUser("ArchiveRoundTripTest.DISABLED_ReadOnlyFoldersRoundTripAsThisUser");
}

// zip goes on past a file it cannot read and may still answer success: the run fails and names it.
// Run by UnreadableItemsFailTheZipAndAreNamed as an ordinary user.
TEST_F(ArchiveTest, DISABLED_UnreadableItemsFailTheZipAsThisUser) {
  const QString ok = writeFile(work + "/src/ok.txt", "ok");
  const QString secret = writeFile(work + "/src/secret.key", "secret");
  ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::Permissions()));
  const Url archive = url(work + "/ok.txt.zip");
  pane->follow(manager->compress({url(ok), url(secret)}, archive, Format::zip()));
  waitForEnd();
  // A selected file goes to zip as it is (a folder is read while it is staged, and fails there).
  EXPECT_EQ(shownError(),
            "Archive failed: these items could not be read and are not in \u201Cok.txt.zip\u201D:\nsecret.key");
  EXPECT_FALSE(reports->contains("navigate"));
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
}

TEST(ArchiveUnreadableItems, UnreadableItemsFailTheZipAndAreNamed) {
  runAsOrdinaryUser("ArchiveTest.DISABLED_UnreadableItemsFailTheZipAsThisUser");
}

// Links are stored as links by every format: a link to a folder outside the selection never puts
// that folder's files into the archive, a link inside stays a link, a dangling link is kept. The
// real tools read the same tree back.
TEST_F(ArchiveTest, LinksAreArchivedAsLinks) {
  writeFile(work + "/outside/id_ed25519", "PRIVATE KEY");
  const QString folder = work + "/src/Folder";
  writeFile(folder + "/inside.txt", "in");
  ASSERT_TRUE(QFile::link("inside.txt", folder + "/link-in"));
  ASSERT_TRUE(QFile::link("../../outside", folder + "/to-outside"));
  ASSERT_TRUE(QFile::link("nowhere", folder + "/dangling"));
  const auto source = archiveTreeOf(folder);

  for (const RoundTrip& r : kAllFormats) {
    SCOPED_TRACE(r.name);
    reports->clear();
    const QString out = work + "/out-" + r.name;
    QDir().mkpath(out);
    const Url archive = ArchiveManager::uniqueArchiveURL({url(folder)}, url(out), r.format);
    pane->follow(manager->compress({url(folder)}, archive, r.format));
    waitForEnd();
    ASSERT_EQ(selected(), archive.path()) << reports->join('\n').toStdString();

    const bool tarFamily = r.format.kind() == Format::Case::tar || r.format.kind() == Format::Case::tarGz;
    QByteArray listing;
    ASSERT_EQ(tarFamily ? run("/usr/bin/tar", {"-tf", archive.path()}, &listing)
                        : run("/usr/bin/unzip", {"-Z1", archive.path()}, &listing),
              0);
    EXPECT_FALSE(listing.contains("id_ed25519")) << listing.toStdString();

    const QString back = work + "/back-" + r.name;
    QDir().mkpath(back);
    QByteArray output;
    if (tarFamily)
      ASSERT_EQ(run("/usr/bin/tar", {"-xf", archive.path(), "-C", back}, &output), 0) << output.toStdString();
    else if (r.format.kind() == Format::Case::zip)
      ASSERT_EQ(run("/usr/bin/unzip", {archive.path(), "-d", back}, &output), 0) << output.toStdString();
    else
      ASSERT_EQ(run("/usr/bin/unzip", {"-P", r.format.password(), archive.path(), "-d", back}, &output), 0)
          << output.toStdString();
    EXPECT_EQ(archiveTreeOf(back + "/Folder"), source);
  }
}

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
    bool vanished = false;       // the selected item is gone when the run stages it
    QString expected;            // a regular expression for the whole message
  };
  const QString notCreated =
      "^Archive failed: \u201C.*/missing/x\\.zip\u201D couldn\u2019t be created: No such file or directory$";
  const Case cases[] = {
      {"same names", Format::zip(), true, false, false, false,
       "^Archive failed: \u201Cx\\.txt\u201D couldn\u2019t be copied because an item with the same name already "
       "exists\\.$"},
      {"zip missing", Format::zip(), false, true, false, false, "^" + QRegularExpression::escape(notAvailable) + "$"},
      {"tar missing", Format::tar(), false, true, false, false, "^" + QRegularExpression::escape(notAvailable) + "$"},
      // No tool runs: the archive would have nowhere to go.
      {"zip fails", Format::zip(), false, false, true, false, notCreated},
      {"tar fails", Format::tarGz(), false, false, true, false, QString(notCreated).replace("x\\.zip", "x\\.tar\\.gz")},
      {"password zip fails", Format::zipPassword("pw"), false, false, true, false, notCreated},
      // zip writes its complaint to standard output; the message names it, and names the archive as
      // the user knows it, not as it was written.
      {"zip finds nothing", Format::zip(), false, false, false, true,
       "^Archive failed \\(code 12\\): zip error: Nothing to do! \\(try: zip -r -y [^ ]*/zip finds nothing/x\\.zip "
       "\\. -i \\.\\)$"},
      {"empty password", Format::zipPassword(""), false, false, false, false, "^Archive failed: .+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports->clear();
    const QString src = work + "/" + c.name;
    QDir().mkpath(src + "/a");
    std::vector<Url> items = {url(c.vanished ? src + "/a/x.txt" : writeFile(src + "/a/x.txt", "a"))};
    if (c.sameNames) items.push_back(url(writeFile(src + "/b/x.txt", "b")));
    const QString folder = c.missingFolder ? src + "/missing" : src;
    const Url archive = url(folder + "/x" + c.format.pathExtension());
    for (auto tool : {ArchiveTool::zip, ArchiveTool::tar})
      ArchiveToolRunner::setPathForTesting(tool, c.toolMissing ? work + "/no-such-tool" : QString());

    pane->follow(manager->compress(items, archive, c.format));
    waitForEnd();
    ASSERT_GE(reports->size(), 2);
    EXPECT_EQ(reports->at(reports->size() - 2), "dismiss");
    EXPECT_TRUE(
        QRegularExpression(c.expected, QRegularExpression::DotMatchesEverythingOption).match(shownError()).hasMatch())
        << shownError().toStdString();
    EXPECT_FALSE(reports->contains("navigate"));
    EXPECT_FALSE(QFileInfo::exists(archive.path()));
    EXPECT_EQ(namesIn(folder).filter(QRegularExpression("^\\.")), QStringList{});  // nothing of the run's
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

// An item that takes the archive's name while the archive is written is never written over nor
// added to: the archive takes the next free name.
TEST_F(ArchiveTest, AnItemThatTakesTheArchivesNameMeanwhileIsLeftAlone) {
  const QString source = writeFile(work + "/src/notes.txt", "notes");
  for (const Format& format : {Format::zip(), Format::tar(), Format::tarGz()}) {
    SCOPED_TRACE(format.pathExtension().toStdString());
    reports->clear();
    const Url archive = ArchiveManager::uniqueArchiveURL({url(source)}, url(work), format);
    ArchiveToolRunner::setStartObserverForTesting(
        [&](const QString&, const QStringList&) { writeFile(archive.path(), "the user's"); });
    pane->follow(manager->compress({url(source)}, archive, format));
    waitForEnd();
    ArchiveToolRunner::setStartObserverForTesting({});
    EXPECT_EQ(fileops::readFile(archive.path()), "the user's");
    const QString placed = work + "/notes.txt 2" + format.pathExtension();
    EXPECT_EQ(selected(), placed) << reports->join('\n').toStdString();
    QByteArray listing;
    EXPECT_EQ(format.kind() == Format::Case::zip ? run("/usr/bin/unzip", {"-Z1", placed}, &listing)
                                                 : run("/usr/bin/tar", {"-tf", placed}, &listing),
              0);
    EXPECT_TRUE(listing.contains("notes.txt")) << listing.toStdString();
  }
}

// An archive that does not fit on its disk fails with a sentence that says so, not the tool's own
// lines, and what the tool wrote until then is not left as if it were the archive.
TEST_F(ArchiveTest, AnArchiveThatDoesNotFitItsDiskSaysSo) {
  fileops::TmpfsMount small("small-archive-disk", "64k");
  ASSERT_TRUE(small.mounted()) << "this case needs a small file system of its own and the right to mount one (root): "
                               << small.error().toStdString();
  QByteArray bytes(300000, '\0');
  QRandomGenerator random(58);
  for (char& c : bytes) c = char(random.bounded(256));
  const QString source = writeFile(work + "/big/noise.bin", bytes);
  for (const Format& format : {Format::tar(), Format::tarGz(), Format::zip()}) {
    SCOPED_TRACE(format.pathExtension().toStdString());
    reports->clear();
    const Url archive = url(small.path() + "/noise" + format.pathExtension());
    pane->follow(manager->compress({url(source)}, archive, format));
    waitForEnd();
    EXPECT_EQ(shownError(), "Archive failed: There isn't enough space on the disk for \u201Cnoise" +
                                format.pathExtension() + "\u201D.");
    EXPECT_FALSE(QFileInfo::exists(archive.path()));
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

// A password is used exactly as typed, blanks and non-ASCII letters included, to lock and to unlock:
// the same text trimmed is another password.
TEST_F(ArchiveTest, PasswordsAreNeverTrimmed) {
  const QString password = QString::fromUtf8("  p\u00E4ssw\u00F6rd\t ");
  const QString file = writeFile(work + "/src/secret.txt", "secret");
  const Url archive = url(work + "/secret.zip");
  pane->follow(manager->compress({url(file)}, archive, Format::zipPassword(password)));
  waitForEnd();
  ASSERT_EQ(selected(), archive.path()) << reports->join('\n').toStdString();

  QByteArray output;
  EXPECT_EQ(run("/usr/bin/unzip", {"-P", password, archive.path(), "-d", work + "/by-unzip"}, &output), 0)
      << output.toStdString();
  EXPECT_NE(run("/usr/bin/unzip", {"-P", password.trimmed(), archive.path(), "-d", work + "/trimmed"}, &output), 0);

  struct Case {
    QString typed;
    QString expectedError;
  };
  const Case cases[] = {{password.trimmed(), "Extraction failed: Incorrect password."}, {password, QString()}};
  int row = 0;
  for (const Case& c : cases) {
    reports->clear();
    const QString dest = work + QString("/dest-%1").arg(row++);
    QDir().mkpath(dest);
    pane->follow(manager->extractZip(archive, url(dest), c.typed), archive);
    waitForEnd();
    EXPECT_EQ(shownError(), c.expectedError);
    EXPECT_EQ(namesIn(dest), c.expectedError.isEmpty() ? QStringList{"secret"} : QStringList{});
  }
  EXPECT_EQ(archiveTreeOf(work + "/dest-1/secret"), (std::map<QString, QByteArray>{{"secret.txt", "secret"}}));
}

TEST_F(ArchiveTest, VanishedItemsAreSkippedAndTheRestIsArchived) {
  const QString kept = writeFile(work + "/src/kept.txt", "kept");
  const Url archive = url(work + "/out.zip");
  pane->follow(manager->compress({url(work + "/src/gone.txt"), url(kept)}, archive, Format::zip()));
  waitForEnd();
  EXPECT_EQ(reports->mid(1, 3), (QStringList{"bar:0.000", "bar:0.050", "bar:0.100"}));
  EXPECT_EQ(reports->last(), "select:" + archive.path());
  QByteArray names;
  ASSERT_EQ(run("/usr/bin/unzip", {"-Z1", archive.path()}, &names), 0);
  EXPECT_EQ(names, "kept.txt\n");
}

TEST_F(ArchiveTest, AnEmptyFolderCountsAsOneSoTheFirstLineFillsTheBar) {
  QDir().mkpath(work + "/Empty");
  pane->follow(manager->compress({url(work + "/Empty")}, url(work + "/Empty.zip"), Format::zip()));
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
  pane->follow(manager->compress({url(work + "/src/Folder")}, archive, Format::zip()));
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
