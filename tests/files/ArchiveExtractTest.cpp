// Extraction through the real unzip and tar, password ZIP archives read in process, the encryption
// test, and archives built to escape their folder.
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "ArchiveTestSupport.h"
#include "FileOperationTestSupport.h"
#include "files/archive/ArchiveEntryRelocator.h"
#include "platform/Dispatch.h"

namespace korvale::test {
namespace {

using Format = ArchiveManager::Format;
using E = ArchiveEntry;

bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
}

// Bytes no compressor shrinks, the same for the same generator: an archive of them fills a small
// disk as its entries' sizes say.
QByteArray noise(QRandomGenerator& random, int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& c : bytes) c = char(random.bounded(256));
  return bytes;
}

TEST(ArchiveFormat, TellsTheTarFamilyByName) {
  const std::pair<const char*, bool> cases[] = {{"a.TAR", true},  {"b.tgz", true}, {"c.Tar.Gz", true},
                                                {"d.zip", false}, {"e.gz", false}, {"f.tar.bz2", false},
                                                {".tar", false},  {"tar", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(ArchiveManager::archiveFormat(url(QString("/x/") + name)), expected) << name;
}

TEST_F(ArchiveTest, ExtractsIntoAFolderNamedAfterTheArchive) {
  struct Case {
    QString archive;
    QStringList existing;
    QString expected;
  };
  const Case cases[] = {
      {"Data.TGZ", {}, "Data"},
      {"backup.tar.gz", {}, "backup"},
      {"notes.tar", {}, "notes"},
      {"backup.tar.gz", {"backup"}, "backup 2"},
      {"Photos.2024.zip", {}, "Photos.2024"},
      {"Photos.2024.zip", {"Photos.2024"}, "Photos 2.2024"},
      {"a.b.zip", {"a.b", "a 2.b"}, "a 3.b"},
  };
  writeFile(work + "/content/hello.txt", "hello\n");
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive.toStdString());
    reports->clear();
    const QString dest = work + QString("/dest-%1").arg(row++);
    QDir().mkpath(dest);
    for (const QString& name : c.existing) QDir().mkpath(dest + "/" + name);
    const QString archive = dest + "/" + c.archive;
    const bool zip = c.archive.endsWith(".zip");
    const QString tarMode = c.archive.toLower().endsWith("gz") ? "-czf" : "-cf";
    ASSERT_EQ(zip ? run("/usr/bin/zip", {"-r", archive, "."}, nullptr, work + "/content")
                  : run("/usr/bin/tar", {tarMode, archive, "-C", work + "/content", "."}),
              0);
    if (zip)
      pane->follow(manager->extractZip(url(archive), url(dest), std::nullopt), url(archive));
    else
      pane->follow(manager->extract(url(archive), url(dest)), url(archive));
    waitForEnd();
    EXPECT_EQ(selected(), dest + "/" + c.expected) << reports->join('\n').toStdString();
    EXPECT_EQ(archiveTreeOf(dest + "/" + c.expected), archiveTreeOf(work + "/content"));
  }
}

// An archive named only ".tar" has no name left for its folder: it still gets a folder of its own
// beside it, never the destination itself.
TEST_F(ArchiveTest, ATarNamedOnlyTheSuffixUnpacksIntoAFolderOfItsOwn) {
  writeFile(work + "/content/hello.txt", "hello\n");
  const QString dest = work + "/dest";
  QDir().mkpath(dest);
  ASSERT_EQ(run("/usr/bin/tar", {"-cf", dest + "/.tar", "-C", work + "/content", "."}), 0);
  pane->follow(manager->extract(url(dest + "/.tar"), url(dest)), url(dest + "/.tar"));
  waitForEnd();
  EXPECT_EQ(shownError(), QString());
  const QString folder = selected();
  EXPECT_NE(folder, dest);
  EXPECT_EQ(QFileInfo(folder).absolutePath(), dest);
  EXPECT_EQ(archiveTreeOf(folder), archiveTreeOf(work + "/content"));
  EXPECT_FALSE(QFileInfo::exists(dest + "/hello.txt"));
}

// A tar made elsewhere names owners and modes of its own; run by root, tar would restore both,
// handing the user's files to a stranger and keeping set-id bits. Extracted entries belong to the
// user and follow the umask.
TEST_F(ArchiveTest, TarRestoresNeitherOwnersNorSetIdBits) {
  writeFile(work + "/content/tool", "#!/bin/sh\n");
  QDir().mkpath(work + "/content/shared");
  const QString archive = work + "/foreign.tar";
  ASSERT_EQ(run("/usr/bin/tar",
                {"--owner=4242", "--group=4242", "--mode=a+rwx,u+s,g+s", "-cf", archive, "-C", work + "/content", "."}),
            0);
  const mode_t previousMask = ::umask(022);
  pane->follow(manager->extract(url(archive), url(work)), url(archive));
  waitForEnd();
  ::umask(previousMask);
  EXPECT_EQ(shownError(), QString());
  ASSERT_EQ(selected(), work + "/foreign");
  for (const char* name : {"tool", "shared"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(work + "/foreign/" + name).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
  }
}

// The tools' output arrives in chunks cut anywhere, inside a line or inside a word: each line is
// counted once, whatever the cut.
TEST(ArchiveToolOutput, ALineCutBetweenTwoChunksCountsOnce) {
  const QByteArray output = "  inflating: a.txt\n   creating: b/\n  inflating: b/c.txt\n extracting: d.bin\n";
  for (qsizetype cut = 0; cut <= output.size(); ++cut) {
    ArchiveToolRunner::LineCounter lines({QByteArrayLiteral("inflating:"), QByteArrayLiteral("extracting:")});
    lines.add(output.left(cut));
    EXPECT_EQ(lines.add(output.mid(cut)), 3) << "cut at " << cut;
  }
  // A line still unfinished is not counted until its end arrives.
  ArchiveToolRunner::LineCounter lines({QByteArrayLiteral("adding:")});
  EXPECT_EQ(lines.add("  adding: a.txt (stored 0%)\n  add"), 1);
  EXPECT_EQ(lines.add("ing: b.txt"), 1);
  EXPECT_EQ(lines.add(" (deflated 40%)\n"), 2);
}

// Two runs of one archive started together never share a folder, even though both chose the same
// free name when they started.
TEST_F(ArchiveTest, TwoRunsOfOneArchiveGetAFolderEach) {
  writeFile(work + "/content/a.txt", "a");
  writeFile(work + "/content/b/c.txt", "c");
  for (const bool tar : {true, false}) {
    SCOPED_TRACE(tar ? "tar" : "zip");
    reports->clear();
    const QString dest = work + (tar ? "/tar" : "/zip");
    QDir().mkpath(dest);
    const QString archive = dest + (tar ? "/backup.tar" : "/backup.zip");
    ASSERT_EQ(tar ? run("/usr/bin/tar", {"-cf", archive, "-C", work + "/content", "."})
                  : run("/usr/bin/zip", {"-r", archive, "."}, nullptr, work + "/content"),
              0);
    for (int i = 0; i < 2; ++i) {
      if (tar)
        pane->follow(manager->extract(url(archive), url(dest)), url(archive));
      else
        pane->follow(manager->extractZip(url(archive), url(dest), std::nullopt), url(archive));
    }
    ASSERT_TRUE(waitUntil([&] { return reports->filter("select:").size() == 2; }, 120000))
        << reports->join('\n').toStdString();
    EXPECT_EQ(shownError(), QString());
    QStringList selectedFolders = reports->filter("select:");
    selectedFolders.sort();
    EXPECT_EQ(selectedFolders, (QStringList{"select:" + dest + "/backup", "select:" + dest + "/backup 2"}));
    EXPECT_EQ(archiveTreeOf(dest + "/backup"), archiveTreeOf(work + "/content"));
    EXPECT_EQ(archiveTreeOf(dest + "/backup 2"), archiveTreeOf(work + "/content"));
  }
}

TEST(ArchivePasswordTest, ReadsTheEntriesOwnEncryptionFlag) {
  const QString dir = privateHome() + "/enc";
  writeFile(dir + "/content/a.txt", "a");
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
    bool expected;
  };
  const Case cases[] = {
      {"ours",
       [](const QString& p) {
         buildArchive(p, ArchiveKind::zip, {{E::file, "a.txt", "a"}}, "pw");
       },
       true},
      {"zip -P",
       [&](const QString& p) {
         ASSERT_EQ(run("/usr/bin/zip", {"-P", "pw", "-r", p, "."}, nullptr, dir + "/content"), 0);
       },
       true},
      // Names that hold "password" and "aes" say nothing about encryption.
      {"plain with telling names",
       [](const QString& p) {
         buildArchive(p, ArchiveKind::zip,
                      {{E::file, "password.txt", "x"}, {E::file, "caesar.txt", "y"}, {E::file, "aes.key", "z"}});
       },
       false},
      {"not an archive", [](const QString& p) { writeFile(p, "just text\n"); }, false},
      {"missing", [](const QString&) {}, false},
  };
  for (const Case& c : cases) {
    const QString archive = dir + "/" + c.name + ".zip";
    c.make(archive);
    std::atomic<int> answer{-1};
    std::atomic<bool> onMain{false};
    ArchiveManager::isPasswordProtected(url(archive), [&](bool protectedArchive) {
      onMain = isMainThread();
      answer = protectedArchive ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return answer >= 0; }, 60000)) << c.name;
    EXPECT_EQ(answer == 1, c.expected) << c.name;
    EXPECT_FALSE(onMain) << c.name;
    if (QFile::exists(archive) && c.expected) {
      // zipinfo agrees.
      QByteArray output;
      run("/usr/bin/zipinfo", {"-v", archive}, &output);
      EXPECT_TRUE(output.contains("file security status:                           encrypted")) << c.name;
    }
  }
  // zipinfo's listing of the plain archive holds the words; the entries' flags do not.
  QByteArray listing;
  run("/usr/bin/zipinfo", {"-v", dir + "/plain with telling names.zip"}, &listing);
  EXPECT_TRUE(listing.toLower().contains("password"));
  EXPECT_TRUE(listing.toLower().contains("aes"));
}

TEST_F(ArchiveTest, AWrongPasswordLeavesNothingAndTheRightOneExtracts) {
  writeFile(work + "/content/a.txt", QByteArray(5000, 'a'));
  writeFile(work + "/content/sub/b.txt", "stored");
  const QString password = "it's a $ecret \\ \"quoted\"";
  struct Maker {
    const char* name;
    std::function<void(const QString&)> make;
  };
  const Maker makers[] = {
      {"libarchive",
       [&](const QString& p) {
         buildArchive(
             p, ArchiveKind::zip,
             {{E::file, "a.txt", QByteArray(5000, 'a')}, {E::folder, "sub/", {}}, {E::file, "sub/b.txt", "stored"}},
             password);
       }},
      // Info-ZIP's own encryption, with data descriptors after the data.
      {"zip -P",
       [&](const QString& p) {
         ASSERT_EQ(run("/usr/bin/zip", {"-P", password, "-r", p, "."}, nullptr, work + "/content"), 0);
       }},
  };
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.name);
    const QString dest = work + "/dest-" + m.name;
    QDir().mkpath(dest);
    const QString archive = work + "/" + m.name + ".zip";
    m.make(archive);

    for (const QString& wrong : {QString("wrong"), QString()}) {
      reports->clear();
      pane->follow(manager->extractZip(url(archive), url(dest), wrong), url(archive));
      waitForEnd();
      EXPECT_EQ(reports->mid(reports->size() - 2),
                (QStringList{"dismiss", "error:Extraction failed: Incorrect password."}));
      EXPECT_EQ(namesIn(dest), QStringList{});
      EXPECT_EQ(temporaryLeftovers(), QStringList{});
    }

    reports->clear();
    pane->follow(manager->extractZip(url(archive), url(dest), password), url(archive));
    waitForEnd();
    EXPECT_EQ(selected(), dest + "/" + m.name);
    EXPECT_EQ(shownError(), QString());
    EXPECT_EQ(archiveTreeOf(dest + "/" + m.name), archiveTreeOf(work + "/content"));
  }
}

// Archives built to write outside their folder. Whatever the tool does with them, nothing lands
// outside the final folder, no entry is written through a link, and what was refused is logged.
// Links are the archive's data: they arrive as they are, wherever they lead.
TEST_F(ArchiveTest, HostileArchivesNeverWriteOutsideTheFinalFolder) {
  const QString outside = work + "/outside";
  writeFile(outside + "/keep.txt", "keep");
  writeFile(outside + "/target.txt", "target");
  const auto outsideBefore = archiveTreeOf(outside);

  enum Path { unzip, libarchive, tar };
  enum Outcome { success, failure };
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    // Per path: the outcome and the paths in the log lines ({final} = the final folder).
    Outcome outcome[3];
    QStringList logged[3];
    // Per path: entries named in the message shown after a successful run.
    QStringList reported[3];
    // The links that arrive (on the successful paths), with their targets.
    std::map<QString, QByteArray> links;
  };
  const Case cases[] = {
      {"dotdot",
       {{E::file, "../x", "dd"}, {E::file, "ok.txt", "ok"}},
       {success, success, success},  // unzip strips "../" (a warning); tar refuses the member
       {{}, {"{dest}/x"}, {}},
       {{}, {"../x"}, {"../x"}},
       {}},
      {"absolute",
       {{E::file, outside + "/abs.txt", "abs"}, {E::file, "ok.txt", "ok"}},
       {success, success, success},  // unzip and tar strip the leading "/"
       {{}, {outside + "/abs.txt"}, {}},
       {{}, {outside + "/abs.txt"}, {}},
       {}},
      {"evil",
       {{E::file, "evil/../../x", "e"}, {E::file, "ok.txt", "ok"}},
       {success, success, success},
       {{}, {"{dest}/x"}, {}},
       {{}, {"evil/../../x"}, {"evil/../../x"}},
       {}},
      {"write through a link",
       {{E::link, "link", outside.toUtf8()}, {E::file, "link/passwd", "PWNED"}, {E::file, "ok.txt", "ok"}},
       {success, success, success},  // each refuses the member and keeps the rest
       {{}, {outside + "/passwd"}, {}},
       {{"link/passwd"}, {"link/passwd"}, {"link/passwd"}},
       {{"link", "->" + outside.toUtf8()}}},
      {"links leading out",
       {{E::link, "up", "../../outside/target.txt"},
        {E::link, "hostname", "/etc/hostname"},
        {E::link, "inside", "ok.txt"},
        {E::file, "ok.txt", "ok"}},
       {success, success, success},
       {{}, {}, {}},
       {{}, {}, {}},
       {{"up", "->../../outside/target.txt"}, {"hostname", "->/etc/hostname"}, {"inside", "->ok.txt"}}},
  };

  for (const Case& c : cases) {
    for (Path path : {unzip, libarchive, tar}) {
      const char* pathName[] = {"unzip", "libarchive", "tar"};
      SCOPED_TRACE(std::string(c.name) + " / " + pathName[path]);
      reports->clear();
      {
        std::lock_guard lock(logMutex);
        logLines.clear();
      }
      const QString dest = work + "/" + c.name + "-" + pathName[path];
      QDir().mkpath(dest);
      const QString archive = dest + ".archive" + (path == tar ? ".tar" : ".zip");
      buildArchive(archive, path == tar ? ArchiveKind::tar : ArchiveKind::zip, c.entries,
                   path == libarchive ? "pw" : "");
      if (path == tar)
        pane->follow(manager->extract(url(archive), url(dest)), url(archive));
      else
        pane->follow(manager->extractZip(url(archive), url(dest),
                                         path == libarchive ? std::optional<QString>("pw") : std::nullopt),
                     url(archive));
      waitForEnd();

      const QString finalFolder = dest + "/" + c.name + "-" + pathName[path] + ".archive";
      if (c.outcome[path] == success) {
        EXPECT_EQ(selected(), finalFolder) << reports->join('\n').toStdString();
        const auto tree = archiveTreeOf(finalFolder);
        EXPECT_EQ(tree.at("ok.txt"), "ok");
        for (const auto& [name, target] : c.links) EXPECT_EQ(tree.at(name), target) << name.toStdString();
      } else {
        EXPECT_EQ(selected(), QString()) << reports->join('\n').toStdString();
        EXPECT_EQ(reports->at(reports->size() - 2), "dismiss");
      }
      QStringList expectedLog;
      // "{dest}": beside the staging folder, which lies in the destination.
      for (QString p : c.logged[path]) expectedLog << "[Korvale] Zip Slip blocked: " + p.replace("{dest}", dest);
      EXPECT_EQ(log(), expectedLog);
      if (!c.reported[path].isEmpty()) {
        EXPECT_TRUE(shownError().startsWith("Some items could not be extracted into \u201C" +
                                            QFileInfo(finalFolder).fileName() + "\u201D:\n"))
            << shownError().toStdString();
        for (const QString& name : c.reported[path])
          EXPECT_TRUE(shownError().contains("\n" + name + ": ")) << shownError().toStdString();
      }

      EXPECT_EQ(archiveTreeOf(outside), outsideBefore);
      EXPECT_EQ(temporaryLeftovers(), QStringList{});
      EXPECT_FALSE(QFileInfo::exists(work + "/x"));
      EXPECT_FALSE(QFileInfo::exists(dest + "/x"));
      EXPECT_EQ(namesIn(dest).filter(".korvale"), QStringList());
    }
  }
}

// An entry never goes through a link in the final folder, not even one that leads inside it.
TEST(ArchiveEntryRelocatorTest, NeverWritesThroughALink) {
  const QString temp = privateHome() + "/unpacked";
  const QString final = privateHome() + "/Final";
  const QString outside = privateHome() + "/outside";
  writeFile(temp + "/out/x.txt", "x");
  writeFile(temp + "/in/y.txt", "y");
  writeFile(temp + "/ok.txt", "ok");
  QDir().mkpath(outside);
  QDir().mkpath(final + "/real");
  ASSERT_TRUE(QFile::link(outside, final + "/out"));
  ASSERT_TRUE(QFile::link("real", final + "/in"));

  ArchiveEntryRelocator relocator(temp, final);
  relocator.relocateAll();
  std::map<QString, QString> problems;
  for (const auto& p : relocator.problems()) problems[p.name] = p.reason;
  EXPECT_EQ(problems, (std::map<QString, QString>{{"out", ArchivePaths::outsideReason()},
                                                  {"out/x.txt", ArchivePaths::outsideReason()},
                                                  {"in/y.txt", ArchivePaths::outsideReason()}}));
  EXPECT_EQ(namesIn(outside), QStringList{});
  EXPECT_EQ(namesIn(final + "/real"), QStringList{});
  EXPECT_TRUE(QFileInfo(final + "/ok.txt").isFile());
}

TEST_F(ArchiveTest, EntriesArriveAsTheyAreNamed) {
  const std::vector<ArchiveEntry> entries = {
      {E::file, ".env", "SECRET=1"},
      {E::folder, ".git/", {}},
      {E::file, ".git/HEAD", "ref"},
      {E::file, "private/notes.txt", "private"},  // kept under its own name
      {E::folder, "v2/", {}},
      {E::file, "v2/file.txt", "two"},
      {E::link, "latest.txt", "v2/file.txt"},  // a link to a file arrives as the link
      {E::link, "current", "v2"},              // and so does a link to a folder
  };
  const std::map<QString, QByteArray> expected = {{".env", "SECRET=1"},
                                                  {".git", "/"},
                                                  {".git/HEAD", "ref"},
                                                  {"private", "/"},
                                                  {"private/notes.txt", "private"},
                                                  {"v2", "/"},
                                                  {"v2/file.txt", "two"},
                                                  {"latest.txt", "->v2/file.txt"},
                                                  {"current", "->v2"}};
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "password" : "plain");
    reports->clear();
    const QString dest = work + (encrypted ? "/password" : "/plain");
    QDir().mkpath(dest);
    buildArchive(dest + "/Bundle.zip", ArchiveKind::zip, entries, encrypted ? "pw" : "");
    pane->follow(manager->extractZip(url(dest + "/Bundle.zip"), url(dest),
                                     encrypted ? std::optional<QString>("pw") : std::nullopt),
                 url(dest + "/Bundle.zip"));
    waitForEnd();
    EXPECT_EQ(selected(), dest + "/Bundle");
    EXPECT_EQ(shownError(), QString());
    EXPECT_EQ(archiveTreeOf(dest + "/Bundle"), expected);
  }
}

// The folders of an archive arrive with the times the archive gives them, as its files do, not
// with the time of the extraction: by each tool, ZIP (plain and with a password) and tar alike.
TEST_F(ArchiveTest, ExtractedFoldersKeepTheArchivesTimes) {
  const std::vector<ArchiveEntry> entries = {
      {E::folder, "Photos/", {}},
      {E::folder, "Photos/2019/", {}},
      {E::file, "Photos/2019/beach.jpg", "sand"},
      {E::file, "Photos/index.txt", "list"},
  };
  struct Case {
    const char* name;
    ArchiveKind kind;
    std::optional<QString> password;
  };
  const Case cases[] = {{"zip", ArchiveKind::zip, std::nullopt},
                        {"password zip", ArchiveKind::zip, QString("pw")},
                        {"tar", ArchiveKind::tar, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports->clear();
    const QString dest = work + "/" + QString(c.name).replace(' ', '-');
    QDir().mkpath(dest);
    const QString archive = dest + (c.kind == ArchiveKind::zip ? "/Album.zip" : "/Album.tar");
    buildArchive(archive, c.kind, entries, c.password.value_or(QString()));
    if (c.kind == ArchiveKind::zip)
      pane->follow(manager->extractZip(url(archive), url(dest), c.password), url(archive));
    else
      pane->follow(manager->extract(url(archive), url(dest)), url(archive));
    waitForEnd();
    ASSERT_EQ(selected(), dest + "/Album") << reports->join('\n').toStdString();
    for (const char* folder : {"Photos", "Photos/2019"}) {
      SCOPED_TRACE(folder);
      const QFileInfo info(dest + "/Album/" + folder);
      ASSERT_TRUE(info.isDir());
      EXPECT_EQ(info.lastModified().toSecsSinceEpoch(), 1700000000);  // buildArchive's time
    }
    EXPECT_EQ(QFileInfo(dest + "/Album/Photos/index.txt").lastModified().toSecsSinceEpoch(), 1700000000);
  }
}

// zip keeps a link's target as the entry's data, so a password encrypts it too: the links arrive
// with the targets unzip -P gives back, and a wrong password leaves nothing.
TEST_F(ArchiveTest, PasswordZipsOfTheZipToolGiveBackTheirLinks) {
  const QString content = work + "/content";
  writeFile(content + "/file.txt", "data");
  QDir().mkpath(content + "/sub");
  const QByteArray longTarget = "/usr/lib/" + QByteArray("deep/").repeated(60) + "end";
  ASSERT_TRUE(QFile::link("file.txt", content + "/link"));
  ASSERT_TRUE(QFile::link("sub", content + "/to-folder"));
  ASSERT_TRUE(QFile::link(QString::fromUtf8(longTarget), content + "/long"));
  ASSERT_TRUE(QFile::link("../nowhere \u00FCber", content + "/sub/dangling"));
  const QString archive = work + "/Links.zip";
  QByteArray output;
  ASSERT_EQ(run("/usr/bin/zip", {"-q", "-r", "-y", "-P", "s3cret", archive, "."}, &output, content), 0)
      << output.toStdString();
  ASSERT_EQ(run("/usr/bin/unzip", {"-P", "s3cret", archive, "-d", work + "/by-unzip"}, &output), 0);

  QDir().mkpath(work + "/dest");
  pane->follow(manager->extractZip(url(archive), url(work + "/dest"), QString("wrong")), url(archive));
  waitForEnd();
  EXPECT_EQ(shownError(), "Extraction failed: Incorrect password.");
  EXPECT_EQ(namesIn(work + "/dest"), QStringList{});

  reports->clear();
  pane->follow(manager->extractZip(url(archive), url(work + "/dest"), QString("s3cret")), url(archive));
  waitForEnd();
  EXPECT_EQ(shownError(), QString());
  const auto tree = archiveTreeOf(work + "/dest/Links");
  EXPECT_EQ(tree, archiveTreeOf(work + "/by-unzip"));
  EXPECT_EQ(tree, archiveTreeOf(content));
  EXPECT_EQ(tree.at("long"), "->" + longTarget);
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
}

TEST_F(ArchiveTest, UnzipWarningsKeepTheExtractionAndAreShownAfterIt) {
  writeFile(work + "/content/a.txt", "a");
  writeFile(work + "/content/.hidden", "h");
  ASSERT_EQ(run("/usr/bin/zip", {"-r", work + "/plain.zip", "."}, nullptr, work + "/content"), 0);
  QFile plain(work + "/plain.zip");
  plain.open(QIODevice::ReadOnly);
  writeFile(work + "/Prefixed.zip", "GARBAGE!!" + plain.readAll());  // unzip: "extra bytes", status 1

  QDir().mkpath(work + "/dest");
  pane->follow(manager->extractZip(url(work + "/Prefixed.zip"), url(work + "/dest"), std::nullopt),
               url(work + "/Prefixed.zip"));
  waitForEnd();
  const QString folder = work + "/dest/Prefixed";
  EXPECT_EQ(reports->mid(reports->size() - 4),
            (QStringList{"dismiss", "navigate", "select:" + folder, reports->last()}));
  EXPECT_TRUE(matches("^The archive was extracted with warnings:\n.*9 extra bytes", shownError()))
      << shownError().toStdString();
  EXPECT_EQ(archiveTreeOf(folder), archiveTreeOf(work + "/content"));
}

TEST_F(ArchiveTest, WhatIsNotAnArchiveFailsWithTheToolsReason) {
  struct Case {
    const char* name;
    bool tar;
    std::optional<QString> password;
    QString expected;
    QStringList destinationAfter;
  };
  const Case cases[] = {
      {"junk.zip", false, std::nullopt, "^Unzip failed: The archive is damaged or incomplete\\.$", {"junk.zip"}},
      {"junk.zip", false, "pw", "^Unzip failed: .+", {"junk.zip"}},
      // tar wrote nothing: its empty folder goes.
      {"junk.tar",
       true,
       std::nullopt,
       "^Extraction failed \\(code 2\\): .*tar: This does not look like a tar archive",
       {"junk.tar"}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports->clear();
    const QString dest = work + QString("/dest-%1").arg(row++);
    const QString archive =
        writeFile(dest + "/" + c.name, QByteArray("This is a text file, not an archive.\n").repeated(20));
    if (c.tar)
      pane->follow(manager->extract(url(archive), url(dest)), url(archive));
    else
      pane->follow(manager->extractZip(url(archive), url(dest), c.password), url(archive));
    waitForEnd();
    EXPECT_EQ(reports->at(reports->size() - 2), "dismiss");
    EXPECT_TRUE(matches(c.expected, shownError())) << shownError().toStdString();
    EXPECT_EQ(namesIn(dest), c.destinationAfter);
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

// A plain ZIP that unzip cannot take whole: what it extracted safely stays, what it wrote damaged or
// cut short goes, and the user reads what happened in words, with the entries that are missing.
TEST_F(ArchiveTest, APlainZipThatUnzipCannotTakeWholeSaysWhyAndKeepsWhatIsSafe) {
  fileops::TmpfsMount small("small-disk", "160k");
  ASSERT_TRUE(small.mounted()) << "this case needs a small file system of its own and the right to mount one (root): "
                               << small.error().toStdString();
  QRandomGenerator random(25);
  const QByteArray a = noise(random, 100000), b = noise(random, 100000);
  const QString whole = work + "/whole.zip";
  buildArchive(whole, ArchiveKind::zip, {{E::file, "a.txt", a}, {E::file, "b.txt", b}, {E::file, "c.txt", "c"}});
  const QByteArray bytes = fileops::readFile(whole);
  QByteArray damagedBytes = bytes;
  damagedBytes.replace(150000, 100, QByteArray(100, '\0'));  // inside b.txt's data

  struct Case {
    const char* what;
    QByteArray archive;
    QString destination;
    QString error;                  // a failure: the whole message
    QStringList kept;               // a success: what the folder holds
    QStringList noticeMustContain;  // ... and what its notice says
  };
  const QList<Case> cases = {
      {"a link that an entry would be written through",
       {},
       work + "/dest-link",
       {},
       {"good.txt", "lnk"},
       {"Some items could not be extracted into \u201Clink\u201D:",
        "\nlnk/evil.txt: It would be written through a link or a file that stands where its folder should be."}},
      {"a full disk",
       bytes,
       small.path(),
       {},
       {"a.txt"},
       {"\u201Cfull disk.zip\u201D could not be extracted whole because there isn't enough space; what could be "
        "extracted is kept.",
        "\nb.txt: There isn't enough space for it."}},
      {"a damaged entry", damagedBytes, work + "/dest-damaged", {}, {"a.txt", "c.txt"}, {"\nb.txt: It is damaged"}},
      {"an archive cut short",
       bytes.left(bytes.size() - 5000),
       work + "/dest-cut",
       "Unzip failed: The archive is damaged or incomplete.",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports->clear();
    QDir().mkpath(c.destination);
    QString archive = work + "/" + QString::fromUtf8(c.what).section(' ', 1) + ".zip";
    if (c.archive.isEmpty()) {
      archive = work + "/link.zip";
      writeFile(work + "/outside/keep.txt", "keep");
      buildArchive(archive, ArchiveKind::zip,
                   {{E::file, "good.txt", "good"},
                    {E::link, "lnk", QFile::encodeName(work + "/outside")},
                    {E::file, "lnk/evil.txt", "evil"}});
    } else {
      writeFile(archive, c.archive);
    }
    pane->follow(manager->extractZip(url(archive), url(c.destination), std::nullopt), url(archive));
    waitForEnd();
    const QString folder = c.destination + "/" + QFileInfo(archive).completeBaseName();
    if (!expectLeftAsSaid(c.destination, folder, c.error, c.kept, c.noticeMustContain)) continue;
    EXPECT_EQ(namesIn(c.destination), QStringList{QFileInfo(folder).fileName()});
    if (c.kept.contains("a.txt")) {
      EXPECT_EQ(fileops::readFile(folder + "/a.txt"), a);
    }
  }
  EXPECT_EQ(namesIn(work + "/outside"), QStringList{"keep.txt"});
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
}

// A name longer than the disk takes (255 bytes on most) is told as a name too long, never as a full
// disk; the rest of the archive arrives.
TEST_F(ArchiveTest, ANameTooLongForTheDiskIsToldAsSuch) {
  const QString longName = QString(300, u'a') + ".txt";
  const QString longFolder = QString(300, u'b');
  for (const QString& password : {QString(), QStringLiteral("pw")}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "with a password");
    reports->clear();
    const QString dest = work + (password.isEmpty() ? "/plain" : "/locked");
    QDir().mkpath(dest);
    const QString archive = work + "/long.zip";
    QFile::remove(archive);
    buildArchive(archive, ArchiveKind::zip,
                 {{E::file, "ok.txt", "ok"}, {E::file, longName, "long"}, {E::file, longFolder + "/in.txt", "deep"}},
                 password);
    pane->follow(manager->extractZip(url(archive), url(dest),
                                     password.isEmpty() ? std::nullopt : std::optional<QString>(password)),
                 url(archive));
    waitForEnd();
    EXPECT_EQ(selected(), dest + "/long") << reports->join('\n').toStdString();
    EXPECT_EQ(namesIn(dest + "/long"), QStringList{"ok.txt"});
    const QString told = shownError();
    EXPECT_TRUE(told.startsWith("Some items could not be extracted into \u201Clong\u201D:")) << told.toStdString();
    EXPECT_TRUE(told.contains("\n" + longName + ": Its name is too long to be written on this disk."))
        << told.toStdString();
    EXPECT_TRUE(
        told.contains("\n" + longFolder + "/in.txt: The name of its folder is too long to be made on this disk."))
        << told.toStdString();
    EXPECT_FALSE(told.contains("space")) << told.toStdString();
    EXPECT_EQ(namesIn(dest), QStringList{"long"});
  }
}

// tar goes on after a member it could not write whole and stops inside one when the archive ends
// early, leaving such members cut short under their own names: none of them stays, and the user
// reads why.
TEST_F(ArchiveTest, ATarThatCannotArriveWholeLeavesNoMemberCutShort) {
  fileops::TmpfsMount small("small-tar-disk", "160k");
  ASSERT_TRUE(small.mounted()) << "this case needs a small file system of its own and the right to mount one (root): "
                               << small.error().toStdString();
  QRandomGenerator random(48);
  const QByteArray a = noise(random, 100000), b = noise(random, 100000);
  const QString whole = work + "/whole.tar";
  buildArchive(whole, ArchiveKind::tar, {{E::file, "a.txt", a}, {E::file, "b x.txt", b}, {E::file, "c.txt", b}});
  const QByteArray bytes = fileops::readFile(whole);
  // gzip passes damaged data on before it finds the damage: the members tar wrote from it look whole.
  QProcess gzip;
  gzip.start("gzip", {"-c", "-n", whole});
  ASSERT_TRUE(gzip.waitForFinished());
  QByteArray damagedGz = gzip.readAllStandardOutput();
  ASSERT_GT(damagedGz.size(), 160000);
  damagedGz.replace(150000, 400, QByteArray(400, '\0'));

  struct Case {
    const char* what;
    const char* suffix;
    QByteArray archive;
    QString destination;
    QString error;                  // a failure: the whole message
    QStringList kept;               // a success: what the folder holds
    QStringList noticeMustContain;  // ... and what its notice says
  };
  const QList<Case> cases = {
      {"a full disk",
       ".tar",
       bytes,
       small.path(),
       {},
       {"a.txt"},
       {"Some items could not be extracted into \u201Cfull disk\u201D:", "\nb x.txt: There isn't enough space for it.",
        "\nc.txt: There isn't enough space for it."}},
      {"an archive cut short",
       ".tar",
       bytes.left(150000),
       work + "/dest-cut",
       "Extraction failed: The archive is damaged or incomplete.",
       {},
       {}},
      {"a damaged archive",
       ".tar.gz",
       damagedGz,
       work + "/dest-damaged",
       "Extraction failed: The archive is damaged or incomplete.",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports->clear();
    QDir().mkpath(c.destination);
    const QString archive = work + "/" + QString::fromUtf8(c.what).section(' ', 1) + c.suffix;
    writeFile(archive, c.archive);
    pane->follow(manager->extract(url(archive), url(c.destination)), url(archive));
    waitForEnd();
    const QString folder = c.destination + "/" + QFileInfo(archive).completeBaseName();
    if (!expectLeftAsSaid(c.destination, folder, c.error, c.kept, c.noticeMustContain)) continue;
    EXPECT_EQ(fileops::readFile(folder + "/a.txt"), a);
  }
}

// libarchive only warns when a write fails and goes on past the missing data: a password ZIP that
// does not fit must fail with the reason and leave nothing, never a file with holes where its data
// belonged.
TEST_F(ArchiveTest, APasswordZipThatDoesNotFitFailsAndLeavesNothing) {
  fileops::TmpfsMount small("small-locked-disk", "160k");
  ASSERT_TRUE(small.mounted()) << "this case needs a small file system of its own and the right to mount one (root): "
                               << small.error().toStdString();
  QRandomGenerator random(4848);
  const QByteArray a = noise(random, 100000), b = noise(random, 100000);
  const QString archive = work + "/locked.zip";
  buildArchive(archive, ArchiveKind::zip, {{E::file, "a.bin", a}, {E::file, "b.bin", b}}, "pw");
  pane->follow(manager->extractZip(url(archive), url(small.path()), QStringLiteral("pw")), url(archive));
  waitForEnd();
  EXPECT_EQ(shownError(), "Unzip failed: There isn't enough space for \u201Cb.bin\u201D.");
  EXPECT_EQ(namesIn(small.path()), QStringList());
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
}

// Run by root, tar makes the device nodes an archive names: a node for a disk inside the folder
// would open the disk to whoever writes to it. No device node or pipe arrives; the rest does.
TEST_F(ArchiveTest, ATarsDeviceNodesAndPipesAreNotExtracted) {
  const QString archive = work + "/nodes.tar";
  buildArchive(archive, ArchiveKind::tar,
               {{E::blockDevice, "disk", {}}, {E::pipe, "sub/pipe", {}}, {E::file, "sub/ok.txt", "ok"}});
  pane->follow(manager->extract(url(archive), url(work)), url(archive));
  waitForEnd();
  const QString folder = work + "/nodes";
  EXPECT_EQ(selected(), folder) << reports->join('\n').toStdString();
  EXPECT_EQ(namesIn(folder), QStringList{"sub"});
  EXPECT_EQ(namesIn(folder + "/sub"), QStringList{"ok.txt"});
  for (const char* name :
       {"\ndisk: Items of this kind are not extracted.", "\nsub/pipe: Items of this kind are not extracted."})
    EXPECT_TRUE(shownError().contains(name)) << shownError().toStdString();
}

// With no terminal to ask on, unzip gives up on an encrypted entry instead of waiting for a password.
TEST_F(ArchiveTest, UnzipNeverWaitsForAPassword) {
  QDir().mkpath(work + "/dest");
  buildArchive(work + "/Locked.zip", ArchiveKind::zip, {{E::file, "a.txt", "a"}}, "pw");
  pane->follow(manager->extractZip(url(work + "/Locked.zip"), url(work + "/dest"), std::nullopt),
               url(work + "/Locked.zip"));
  waitForEnd();
  // unzip's "unable to get password" ends in status 5, not in the warning status 1.
  EXPECT_EQ(shownError(),
            "Unzip failed: Nothing in \u201CLocked.zip\u201D could be extracted.\na.txt: It is encrypted.")
      << shownError().toStdString();
  EXPECT_EQ(namesIn(work + "/dest"), QStringList{});
}

TEST_F(ArchiveTest, ToolsThatCannotStartHandTheArchiveToItsApplication) {
  for (const bool tar : {false, true}) {
    SCOPED_TRACE(tar ? "tar" : "unzip");
    reports->clear();
    ArchiveToolRunner::setPathForTesting(tar ? ArchiveTool::tar : ArchiveTool::unzip, work + "/no-such-tool");
    const QString dest = work + (tar ? "/tar" : "/zip");
    QDir().mkpath(dest);
    const QString archive = dest + (tar ? "/a.tar" : "/a.zip");
    buildArchive(archive, tar ? ArchiveKind::tar : ArchiveKind::zip, {{E::file, "a.txt", "a"}});
    if (tar)
      pane->follow(manager->extract(url(archive), url(dest)), url(archive));
    else
      pane->follow(manager->extractZip(url(archive), url(dest), std::nullopt), url(archive));
    waitForEnd();
    EXPECT_EQ(*reports, (QStringList{"dismiss", "open:" + archive}));
    EXPECT_EQ(namesIn(dest), QStringList{QFileInfo(archive).fileName()});
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

TEST_F(ArchiveTest, ADestinationThatIsNoFolderFailsWithTheReason) {
  const QString notAFolder = writeFile(work + "/plain-file", "x");
  struct Case {
    bool tar;
    std::optional<QString> password;
    QString expected;
  };
  const Case cases[] = {
      {true, std::nullopt, "Extraction failed: The folder \u201Ca\u201D couldn\u2019t be created: Not a directory."},
      {false, std::nullopt, "Unzip failed: The folder \u201Ca\u201D couldn\u2019t be created: Not a directory."},
      {false, "pw", "Unzip failed: The folder \u201Ca\u201D couldn\u2019t be created: Not a directory."},
  };
  for (const Case& c : cases) {
    reports->clear();
    const QString archive = work + (c.tar ? "/a.tar" : "/a.zip");
    buildArchive(archive, c.tar ? ArchiveKind::tar : ArchiveKind::zip, {{E::file, "x.txt", "x"}},
                 c.password.value_or(QString()));
    if (c.tar)
      pane->follow(manager->extract(url(archive), url(notAFolder)), url(archive));
    else
      pane->follow(manager->extractZip(url(archive), url(notAFolder), c.password), url(archive));
    waitForEnd();
    EXPECT_EQ(reports->mid(reports->size() - 2), (QStringList{"dismiss", "error:" + c.expected}));
    EXPECT_EQ(temporaryLeftovers(), QStringList{});
  }
}

// tar writing far more than a pipe holds to standard error (a warning per member) still runs to
// its end, because both pipes are read while it runs.
TEST_F(ArchiveTest, AToolThatWritesMuchToStandardErrorRunsToItsEnd) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 3000; ++i)
    entries.push_back({E::file, QString("member-with-a-rather-long-name-%1.txt").arg(i, 5, 10, QChar('0')), "x"});
  // Dated far ahead, so tar warns about every member.
  const QString future = work + "/Future.tar";
  {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(future).constData());
    for (const auto& e : entries) {
      archive_entry* entry = archive_entry_new();
      archive_entry_copy_pathname(entry, e.name.toUtf8().constData());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, 1);
      archive_entry_set_mtime(entry, 4000000000, 0);
      archive_write_header(a, entry);
      archive_write_data(a, "x", 1);
      archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
  }
  QByteArray warnings;
  QDir().mkpath(privateHome() + "/probe");
  run("/usr/bin/tar", {"-xf", future, "-C", privateHome() + "/probe", "--no-same-owner"}, &warnings);
  ASSERT_GT(warnings.size(), 200000);

  pane->follow(manager->extract(url(future), url(work)), url(future));
  waitForEnd();
  EXPECT_EQ(selected(), work + "/Future");
  EXPECT_EQ(namesIn(work + "/Future").size(), 3000);
}

TEST_F(ArchiveTest, APaneThatHasGoneGetsNoReportAndTheTemporaryFolderGoes) {
  for (int i = 0; i < 300; ++i) writeFile(work + QString("/content/file%1.txt").arg(i), QByteArray(4000, 'a' + i % 26));
  ASSERT_EQ(run("/usr/bin/zip", {"-qr", work + "/Many.zip", "."}, nullptr, work + "/content"), 0);
  pane->follow(manager->extractZip(url(work + "/Many.zip"), url(work), std::nullopt), url(work + "/Many.zip"));
  ASSERT_TRUE(waitUntil([&] { return !reports->isEmpty(); }, 60000));

  std::weak_ptr<ArchiveManager> running = manager;
  delete pane;
  pane = nullptr;
  manager.reset();
  const qsizetype delivered = reports->size();
  ASSERT_TRUE(waitUntil([&] { return running.expired(); }, 120000));
  EXPECT_EQ(reports->size(), delivered);
  EXPECT_EQ(temporaryLeftovers(), QStringList{});
  EXPECT_EQ(archiveTreeOf(work + "/Many"), archiveTreeOf(work + "/content"));
}

// Entries that cannot be placed are collected with their reason, for one message at the end.
TEST(ArchiveEntryRelocatorTest, ReportsWhatCannotBePlaced) {
  const QString temp = privateHome() + "/unpacked";
  const QString final = privateHome() + "/Final";
  writeFile(temp + "/taken.txt", "new");
  writeFile(temp + "/sub/b.txt", "b");
  writeFile(temp + "/free.txt", "free");
  writeFile(final + "/taken.txt", "old");
  writeFile(final + "/sub", "a file where the folder should go");

  ArchiveEntryRelocator relocator(temp, final);
  relocator.relocateAll();

  std::map<QString, QString> problems;
  for (const auto& p : relocator.problems()) problems[p.name] = p.reason;
  EXPECT_EQ(problems, (std::map<QString, QString>{
                          {"taken.txt", "An item with the same name already exists."},
                          {"sub", "The folder could not be created: Not a directory."},
                          {"sub/b.txt", "It could not be moved: Not a directory."},
                      }));
  EXPECT_EQ(archiveTreeOf(final),
            (std::map<QString, QByteArray>{
                {"taken.txt", "old"}, {"sub", "a file where the folder should go"}, {"free.txt", "free"}}));
  EXPECT_EQ(ArchivePaths::problemsMessage("Final", {{"taken.txt", "An item with the same name already exists."}}),
            "Some items could not be extracted into \u201CFinal\u201D:\ntaken.txt: An item with the same name already "
            "exists.");
}

}  // namespace
}  // namespace korvale::test
