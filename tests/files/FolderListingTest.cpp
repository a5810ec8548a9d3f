#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "cloud/StorageRouter.h"
#include "files/model/FileItem.h"
#include "files/model/FolderListing.h"
#include "files/model/IconCache.h"
#include "files/model/ItemIconLoader.h"
#include "files/seams/CloudServices.h"
#include "platform/Dispatch.h"
#include "support/DeadShare.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

QStringList namesOf(const FileItemList& items) {
  QStringList names;
  for (const auto& item : items) names << item->name;
  return names;
}

// The folder's entries in the kernel's own order, as `ls -f` prints them.
QStringList kernelOrderOf(const QString& folder) {
  QByteArray out;
  EXPECT_EQ(test::run("ls", {"-f", "-1", folder}, &out), 0);
  QStringList names = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
  names.removeAll(".");
  names.removeAll("..");
  return names;
}

// Lists a folder through loadChildren and waits for its answer on the main thread.
FileItemList listChildren(const Url& folder, QStringList* events = nullptr, bool showHiddenFiles = false,
                          std::optional<FolderListing::WatchMeeting> watch = std::nullopt) {
  FileItemList result;
  bool done = false;
  FolderListing::loadChildren(
      folder, showHiddenFiles,
      [&](const Error& error) {
        if (events) events->append(QStringLiteral("failure %1 main=%2").arg(error.message).arg(isMainThread()));
      },
      [&](FileItemList items) {
        if (events) events->append(QStringLiteral("success %1 main=%2").arg(items.size()).arg(isMainThread()));
        result = std::move(items);
        done = true;
      },
      std::nullopt, std::move(watch));
  EXPECT_TRUE(test::waitUntil([&] { return done; }));
  return result;
}

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  Url folderURL() const { return Url::fromLocalFile(dir.path()); }
  QTemporaryDir dir;
};

TEST_F(FolderListingTest, ListsEveryEntryWithItsExactNameAndLeavesHiddenOnesOut) {
  const QStringList names = {"plain.txt", "with space.txt", "quote\"double", "quote'single", "line\nbreak", "-rf",
                             "--help",    "Ünïcødé €.md",   "tab\tname",     "*glob?",       "backslash\\"};
  for (const QString& name : names) test::writeFile(path(name), name.toUtf8());
  QDir().mkpath(path("sub folder"));
  test::writeFile(path(".hidden"), "x");
  QDir().mkpath(path(".hidden folder"));

  const FileItemList items = listChildren(folderURL());
  QStringList expected = names;
  expected << "sub folder";
  QStringList listed = namesOf(items);
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);

  for (const auto& item : items) {
    SCOPED_TRACE(item->name.toStdString());
    EXPECT_EQ(item->url, Url::fromLocalFile(path(item->name)));
    EXPECT_EQ(item->isDirectory, item->name == "sub folder");
    if (!item->isDirectory) {
      EXPECT_EQ(item->size, item->name.toUtf8().size());
    }
  }

  const QStringList withHidden = namesOf(listChildren(folderURL(), nullptr, true));
  EXPECT_TRUE(withHidden.contains(".hidden"));
  EXPECT_TRUE(withHidden.contains(".hidden folder"));
  EXPECT_EQ(withHidden.size(), expected.size() + 2);
}

TEST_F(FolderListingTest, ListedItemsMatchSingleItemsAndKeepTheKernelOrder) {
  for (int i = 0; i < 50; ++i) test::writeFile(path(QStringLiteral("file %1.txt").arg(i)), QByteArray(i, 'x'));
  test::writeFile(path("README"), "words\n");
  QDir().mkpath(path("Folder"));
  ASSERT_TRUE(QFile::link(path("Folder"), path("Link to Folder")));

  const FileItemList items = listChildren(folderURL());
  ASSERT_EQ(items.size(), 53u);
  for (const auto& item : items) {
    SCOPED_TRACE(item->name.toStdString());
    const FileItemPtr single = FileItem::fromLocalURL(item->url);
    ASSERT_TRUE(single);
    EXPECT_EQ(item->kind, single->kind);
    EXPECT_EQ(item->size, single->size);
    EXPECT_EQ(item->isDirectory, single->isDirectory);
    EXPECT_EQ(item->dateModified, single->dateModified);
    EXPECT_EQ(item->dateCreated, single->dateCreated);
  }

  // Not sorted: the order is the folder's own, as `ls -f` prints it.
  EXPECT_EQ(namesOf(items), kernelOrderOf(dir.path()));
}

// The names are read while the folder's watch is still being added (the listing waits for it
// before it trusts them): an entry made, removed or renamed before the watch is in force is listed
// as the folder has it then, whether the folder had not changed for long or just had.
TEST_F(FolderListingTest, AnEntryChangedBeforeTheWatchIsInForceIsListedAsItIsThen) {
  struct Case {
    const char* change;
    bool changedLongAgo;
    std::function<void(const QString& folder)> make;
  };
  const std::vector<Case> cases = {
      {"made", true, [](const QString& folder) { test::writeFile(folder + "/made.txt", "m"); }},
      {"removed", true, [](const QString& folder) { QFile::remove(folder + "/a.txt"); }},
      {"renamed", true, [](const QString& folder) { QFile::rename(folder + "/b.txt", folder + "/c.txt"); }},
      {"made just after another change", false,
       [](const QString& folder) { test::writeFile(folder + "/made.txt", "m"); }},
      {"none", true, [](const QString&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    QTemporaryDir caseDir;
    ASSERT_TRUE(caseDir.isValid());
    test::writeFile(caseDir.path() + "/a.txt", "a");
    test::writeFile(caseDir.path() + "/b.txt", "b");
    if (c.changedLongAgo) {
      const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(caseDir.path()).constData(), anHourAgo, 0), 0);
    }
    bool awaited = false;
    const FolderListing::WatchMeeting watch{{}, [&] {
                                              c.make(caseDir.path());
                                              awaited = true;
                                            }};
    QStringList listed = namesOf(listChildren(Url::fromLocalFile(caseDir.path()), nullptr, false, watch));
    EXPECT_TRUE(awaited);
    QStringList expected = kernelOrderOf(caseDir.path());
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
  }
}

// A listing asks the MIME database once per name signature (the longest ending the database knows,
// and which of its other patterns match); no name may get another kind for it. Names that share a
// signature come in pairs, so that the second takes the first one's answer.
TEST_F(FolderListingTest, KindsByNameEndingAgreeWithTheDatabaseForEveryName) {
  const QStringList names = {
      "x.md", "README.md", "README", "readme.txt", "notes.txt", "NOTES.TXT", "a.tar.gz", "b.gz", "Makefile",
      "makefile.am", "foo.am", "x.C", "y.c", "libz.so.1", "page.so.2", "ls.1", "intro.3", "123.vdr", "abc.vdr", "a~",
      "b.txt~", "c,v", "d.pdf%", "CMakeLists.txt", "core", "My.Report.Pdf", "meson.build", "x.build", "pom.xml",
      "other.xml", "winmail.dat", "data.dat", "header.h", "photo.JPG", "noext", "ChangeLog", "changelog.old",
      "archive.tar.bz2", "archive.bz2", ".hidden.txt",
      // several dots, or none
      "v1.2.3.log", "v1.7.9.log", "backup.2024.01.tar.gz", "x.y.tar.gz", "X.Y.TAR.GZ", "photo.final.jpg", "lib.so.1.2",
      "libfoo.so.9", "man.page.7", "v1.2.3", "a.b.c.d.e.f.tar.bz2", "x.y.z", "q.w.e", "tar.gz", ".tar.gz", ".gz",
      ".txt", ".PDF", "..txt", "a..txt", "README_17", "readme.v2.txt", "Makefile_17", "Makefile.in.old", "notes000017",
      "notes000018", "core.1234", "Core", "file.C", "file.c", "dir.tar.gz~", "x.1.gz", "y.anim3", "z.anim4",
      // the database's globs with sets, stars and case; names beyond ASCII and with glob characters of their own
      "y.ANIM5", "z.animj", "w.animk", "libx.SO.3", "libx.so.", "libx.so.x", "man.9", "man.0", "12.vdr", "1234.vdr",
      "ÜBER.TXT", "résumé.PDF", "café~", "Straße.tar.gz", "ÇA.1", "[x].txt", "a*b.txt", "?", "[1-9]", "README*",
      "readme\\x"};
  for (const QString& name : names) test::writeFile(path(name), "x");

  QMimeDatabase database;
  const FileItemList items = listChildren(folderURL(), nullptr, true);
  ASSERT_EQ(items.size(), size_t(names.size()));
  for (const auto& item : items) {
    SCOPED_TRACE(item->name.toStdString());
    const QList<QMimeType> byName = database.mimeTypesForFileName(item->name);
    QMimeType expected = byName.size() == 1 ? byName.first()
                         : byName.isEmpty() ? QMimeType()
                                            : database.mimeTypeForFile(item->name, QMimeDatabase::MatchExtension);
    const QString expectedKind =
        !expected.isValid() || expected.name() == "application/octet-stream" ? QString("File") : expected.comment();
    EXPECT_EQ(item->kind, expectedKind);
    EXPECT_EQ(item->kind, FileItem::fromLocalURL(item->url, true)->kind);
  }
}

// What a user reads in the Type column for names with several dots or none.
TEST_F(FolderListingTest, NamesWithSeveralDotsOrNoneGetTheirTypes) {
  const struct {
    const char* name;
    const char* type;  // empty: the name says nothing, the kind is "File"
  } cases[] = {
      {"a.tar.gz", "application/x-compressed-tar"},
      {"backup.2024.01.tar.gz", "application/x-compressed-tar"},
      {"v1.2.3.log", "text/x-log"},
      {"v1.7.9.log", "text/x-log"},
      {"Makefile", "text/x-makefile"},
      {"README", "text/x-readme"},
      {"photo.final.JPG", "image/jpeg"},
      {"report.2024.q1.pdf", "application/pdf"},
      {"notes000017", ""},
      {"release.2024.final", ""},
  };
  for (const auto& c : cases) test::writeFile(path(c.name), "some text\n");

  QMimeDatabase database;
  std::map<QString, QString> kinds;
  for (const auto& item : listChildren(folderURL())) kinds[item->name] = item->kind;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString expected = *c.type ? database.mimeTypeForName(c.type).comment() : QStringLiteral("File");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(kinds[c.name], expected);
  }
}

// A big folder is stat'ed on several cores; it must list the same as a small one: every entry once,
// in the kernel's order, with the kind, size and dates of the entry on its own.
TEST_F(FolderListingTest, ABigFolderListsLikeASmallOne) {
  const QStringList shapes = {"file_%1.txt", "backup.%1.tar.gz", "v%1.2.3.log", "notes%1", "Makefile_%1", "p%1.JPG"};
  const int count = 9000;
  for (int i = 0; i < count; ++i) {
    QFile file(path(shapes[i % shapes.size()].arg(i)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(i % 7 + 1, 'x'));
  }
  QDir().mkpath(path("sub"));

  const FileItemList items = listChildren(folderURL());
  ASSERT_EQ(namesOf(items), kernelOrderOf(dir.path()));
  // One of each shape is compared with the entry on its own; the rest by what its shape says.
  std::map<QString, QString> kindOfShape;
  const QRegularExpression number("[0-9]+");
  for (const auto& item : items) {
    if (item->isDirectory) continue;
    const int i = number.match(item->name).captured().toInt();
    EXPECT_EQ(item->size, i % 7 + 1) << item->name.toStdString();
    const QString& shape = shapes[i % shapes.size()];
    if (!kindOfShape.count(shape)) {
      const FileItemPtr single = FileItem::fromLocalURL(item->url);
      EXPECT_EQ(item->kind, single->kind) << item->name.toStdString();
      EXPECT_EQ(item->dateModified, single->dateModified);
      kindOfShape[shape] = single->kind;
    }
    EXPECT_EQ(item->kind, kindOfShape[shape]) << item->name.toStdString();
  }
  EXPECT_EQ(kindOfShape.size(), size_t(shapes.size()));
}

// A big folder's first rows are picked from its names and built while the listing's other threads
// stat the rest on the cores the pick leaves; when the pick takes them all, they wait for it. Either
// way the first rows come once, before the listing, which holds every entry in the folder's order.
// A folder of more untyped entries (links) than are stat'ed for a pick gets no first rows.
TEST_F(FolderListingTest, AFoldersFirstRowsComeFirstAndThePickGetsTheCoresItTakes) {
  const int count = 9000;
  const auto fileName = [](int i) { return QStringLiteral("file%1").arg(i); };
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(QFile::encodeName(path(fileName(i))).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  struct Case {
    const char* state;
    int pickCores;
    int links;
  };
  const Case cases[] = {{"a pick on one core", 1, 0}, {"a pick on every core", 64, 0}, {"too many links", 64, 1100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    for (int i = 0; i < c.links; ++i)
      ASSERT_TRUE(QFile::link(path(fileName(i)), path(QStringLiteral("link%1").arg(i))));
    const QStringList expected = kernelOrderOf(dir.path());
    std::atomic<int> picks = 0;
    QStringList events;
    QStringList firstRows;
    FolderListing::ListingHead head;
    head.minimumEntries = 100;
    head.pickCores = [&](size_t) { return c.pickCores; };
    head.pick = [&](const std::vector<FolderListing::ListedName>& names) {
      ++picks;
      // Every file grows by a byte: where the listing's other threads wait for the pick, each file
      // is stat'ed after it.
      if (c.pickCores > 1)
        for (int i = 0; i < count; ++i) ::truncate(QFile::encodeName(path(fileName(i))).constData(), 1);
      return std::vector<size_t>{2, 0, names.size() - 1};
    };
    head.deliver = [&](FileItemList first, size_t total) {
      firstRows = namesOf(first);
      events << QStringLiteral("first rows of %1").arg(total);
    };
    FileItemList items;
    bool done = false;
    FolderListing::loadChildren(
        folderURL(), true, [](const Error&) {},
        [&](FileItemList listed) {
          events << QStringLiteral("listing");
          items = std::move(listed);
          done = true;
        },
        head);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(namesOf(items), expected);
    if (c.links > 1024) {
      EXPECT_EQ(picks, 0);
      EXPECT_EQ(events, QStringList{"listing"});
      continue;
    }
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(events, (QStringList{QStringLiteral("first rows of %1").arg(expected.size()), "listing"}));
    EXPECT_EQ(firstRows, (QStringList{expected[0], expected[2], expected.last()}));
    if (c.pickCores > 1) {
      const auto unchanged = std::count_if(
          items.begin(), items.end(), [](const FileItemPtr& item) { return !item->isDirectory && item->size != 1; });
      EXPECT_EQ(unchanged, 0) << "entries stat'ed while the pick held every core";
    }
    for (int i = 0; i < count; ++i) ::truncate(QFile::encodeName(path(fileName(i))).constData(), 0);
  }
}

// A folder whose entries take megabytes on disk is read by several readers at once where the file
// system allows it (ext4 orders a big folder by hashes of the names; each reader takes a range of
// them). Long names make such a folder of a few thousand entries, and a folder keeps its size when
// its entries go: with only a few left, most ranges hold none, and no entry may come twice.
TEST_F(FolderListingTest, AFolderBigOnDiskListsEachEntryOnceWhateverIsLeftInIt) {
  const int count = 12000;
  const QString longTail(230, QLatin1Char('n'));
  for (int i = 0; i < count; ++i) {
    const QString name = (i % 50 == 0 ? QStringLiteral(".hidden%1_") : QStringLiteral("entry%1_")).arg(i) + longTail;
    const int fd = ::open(QFile::encodeName(path(name)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name.toStdString();
    ::close(fd);
  }
  ASSERT_TRUE(QDir().mkpath(path("sub")));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &st), 0);
  ASSERT_GT(st.st_size, 3200 << 10) << "the names should take megabytes on disk";

  const auto visible = [](QStringList names) {
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith('.'); }),
                names.end());
    return names;
  };
  const auto removeAllBut = [&](int kept) {
    QStringList names = kernelOrderOf(dir.path());
    names.removeAll("sub");
    for (int i = kept; i < names.size(); ++i) ASSERT_TRUE(QFile::remove(path(names[i]))) << names[i].toStdString();
  };
  struct Case {
    const char* state;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"all there", [] {}},
      {"three files and the folder left", [&] { removeAllBut(3); }},
      {"a hidden file and the folder left",
       [&] {
         removeAllBut(0);
         test::writeFile(path(".last"), "l");
       }},
      {"nothing left",
       [&] {
         QFile::remove(path(".last"));
         ASSERT_TRUE(QDir(path("sub")).removeRecursively());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.change();
    const QStringList expected = kernelOrderOf(dir.path());
    EXPECT_EQ(namesOf(listChildren(folderURL(), nullptr, true)), expected);
    EXPECT_EQ(namesOf(listChildren(folderURL())), visible(expected));
  }
}

TEST_F(FolderListingTest, NamesThatAreNotUTF8NeverReachAnotherFile) {
  // "caf\xE9" (Latin-1) shows with a replacement character; its item's path names no file, so
  // operations on it fail instead of acting elsewhere.
  const QByteArray latin1 = QFile::encodeName(dir.path()) + "/caf\xE9";
  const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "latin", 5), 5);
  ::close(fd);
  QDir().mkpath(path("ok"));

  FileItemList items = listChildren(folderURL());
  ASSERT_EQ(items.size(), 2u);
  const auto odd = std::find_if(items.begin(), items.end(), [](const auto& i) { return i->name != "ok"; });
  ASSERT_NE(odd, items.end());
  EXPECT_EQ((*odd)->name, QStringLiteral("caf\uFFFD"));
  EXPECT_EQ((*odd)->size, 5);
  EXPECT_FALSE(FileItem::fromLocalURL((*odd)->url));
  EXPECT_FALSE(QFile::exists((*odd)->url.path()));
  EXPECT_FALSE(QFile::remove((*odd)->url.path()));
  EXPECT_EQ(::access(latin1.constData(), F_OK), 0);

  // When the replaced name is a real file's name, the undecodable entry is left out and the
  // real file is listed once, as itself.
  test::writeFile(path(QStringLiteral("caf\uFFFD")), "the real one");
  items = listChildren(folderURL());
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    if (item->name == "ok") continue;
    EXPECT_EQ(item->name, QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(item->size, 12);
  }
  ::unlink(latin1.constData());  // Qt cannot name it either, so the folder's clean-up would not
}

// Run by UnreadableFolderGivesSuccessWithAnEmptyList as an unprivileged user.
TEST(FolderListingChild, DISABLED_PrintsTheListingOfTheFolderGivenInTheEnvironment) {
  const QString folder = qEnvironmentVariable("KORVALE_LIST_FOLDER");
  if (folder.isEmpty()) GTEST_SKIP();
  QStringList events;
  const FileItemList items = listChildren(Url::fromLocalFile(folder), &events);
  printf("LISTING %s|%d\n", qPrintable(events.join(';')), int(items.size()));
}

// A share whose server stopped is no empty folder: the failure comes first, then nothing to list.
TEST_F(FolderListingTest, AShareWhoseServerStoppedFailsInsteadOfListingEmpty) {
  const QString share = path("share");
  QDir().mkpath(share);
  test::writeFile(share + "/report.txt", "x");
  test::DeadShare dead(share);
  if (!dead.error().isEmpty()) GTEST_SKIP() << dead.error().toStdString();
  QStringList events;
  EXPECT_TRUE(listChildren(Url::fromLocalFile(share), &events).empty());
  EXPECT_EQ(events, (QStringList{QStringLiteral("failure The folder \u201Cshare\u201D couldn't be read because of an "
                                                "error (transport endpoint is not connected). main=1"),
                                 QStringLiteral("success 0 main=1")}));
}

TEST_F(FolderListingTest, UnreadableFolderGivesSuccessWithAnEmptyList) {
  test::writeFile(path("plain file"), "x");
  for (const char* name : {"missing", "plain file"}) {
    SCOPED_TRACE(name);
    QStringList events;
    EXPECT_TRUE(listChildren(Url::fromLocalFile(path(name)), &events).empty());
    EXPECT_EQ(events, QStringList{"success 0 main=1"});
  }

  // No permission: root reads everything, so the listing runs as nobody.
  const QString locked = path("locked");
  QDir().mkpath(locked);
  test::writeFile(locked + "/inside.txt", "x");
  ASSERT_TRUE(QFile::setPermissions(
      dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
  ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  if (::geteuid() != 0) {
    QStringList events;
    EXPECT_TRUE(listChildren(Url::fromLocalFile(locked), &events).empty());
    EXPECT_EQ(events, QStringList{"success 0 main=1"});
    return;
  }
  // The build folder may not be open to nobody: run a copy of this program from a folder that is.
  QTemporaryDir programDir;
  const QString program = programDir.path() + "/listing-child";
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
  const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                        QFile::ReadOther | QFile::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(programDir.path(), everyone) && QFile::setPermissions(program, everyone));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVALE_LIST_FOLDER", locked);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("setpriv",
              {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program, "--gtest_also_run_disabled_tests",
               "--gtest_filter=FolderListingChild.DISABLED_PrintsTheListingOfTheFolderGivenInTheEnvironment"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  QFile::setPermissions(locked,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
  EXPECT_TRUE(output.contains("LISTING success 0 main=1|0")) << output.toStdString();
}

// A drive client that answers from another thread, as the real ones do. Its threads end with it:
// a detached one could still be letting go of its copy of the answer (the last owner of the items,
// once the test has dropped its own) while the test program ends.
class FakeDrive : public StorageProvider {
 public:
  std::variant<FileItemList, Error> answer;
  QStringList listed;
  ~FakeDrive() override {
    for (std::thread& answering : answering_) answering.join();
  }
  void doListFolder(const Url& folder, ListCompletion completion) override {
    listed << folder.toString();
    answering_.emplace_back([answer = answer, completion = std::move(completion)] { completion(answer); });
  }
  void doRename(const FileItemPtr& item, const QString&, ItemCompletion c) override { c(item); }
  void doDeleteItem(const FileItemPtr&, Completion c) override { c(std::nullopt); }
  void doCreateFolder(const QString&, const Url&, ItemCompletion c) override { c(Error{}); }
  void doCopy(const FileItemPtr& item, const Url&, ItemCompletion c) override { c(item); }

 private:
  std::vector<std::thread> answering_;
};

class CloudListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageRouter::installAsCloudServices();
    StorageRouter::shared().setProvider(CloudProvider::googleDrive, drive);
  }
  // The router gets its own client back, and the later tests of this program meet no drive clients
  // they did not install themselves.
  void TearDown() override {
    StorageRouter::shared().setProvider(CloudProvider::googleDrive, ownClient);
    CloudServices::install(nullptr);
  }
  const std::shared_ptr<StorageProvider> ownClient = StorageRouter::shared().provider(CloudProvider::googleDrive);
  std::shared_ptr<FakeDrive> drive = std::make_shared<FakeDrive>();
};

TEST_F(CloudListingTest, ADriveErrorReachesFailureThenSuccessWithNothingOnTheMainThread) {
  drive->answer = Error::make("GoogleDrive", 401, "Session expired.");
  QStringList events;
  EXPECT_TRUE(listChildren(Url::parse("gdrive://Acct/root"), &events).empty());
  EXPECT_EQ(events, (QStringList{"failure Session expired. main=1", "success 0 main=1"}));
  EXPECT_EQ(drive->listed, QStringList{"gdrive://Acct/root"});

  // Without a failure callback the caller sees only the empty list.
  bool done = false;
  FolderListing::loadChildren(Url::parse("gdrive://Acct/root"), false, nullptr, [&](FileItemList items) {
    EXPECT_TRUE(items.empty());
    done = true;
  });
  EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

TEST_F(CloudListingTest, ADriveListingArrivesAsDeliveredAndUndrivenSchemesAreEmpty) {
  const auto b = FileItem::make(Url::parse("gdrive://Acct/root/b|B"), "B", false, std::nullopt, "File", 1, {}, {});
  const auto a = FileItem::make(Url::parse("gdrive://Acct/root/a|A"), "A", true, std::nullopt, "Folder", {}, {}, {});
  drive->answer = FileItemList{b, a};
  QStringList events;
  const FileItemList items = listChildren(Url::parse("gdrive://Acct/root"), &events);
  EXPECT_EQ(items, (FileItemList{b, a}));  // the same objects, unsorted
  EXPECT_EQ(events, QStringList{"success 2 main=1"});

  // The test service has no client; a drive nobody signed in to says so.
  QStringList noClient;
  EXPECT_TRUE(listChildren(Url::parse("mockcloud://acct/root"), &noClient).empty());
  EXPECT_EQ(noClient, QStringList{"success 0 main=1"});
  QStringList signedOut;
  EXPECT_TRUE(listChildren(Url::parse("dropbox://acct/"), &signedOut).empty());
  EXPECT_EQ(signedOut,
            (QStringList{"failure Not authenticated. Please connect Dropbox in Settings. main=1", "success 0 main=1"}));
  EXPECT_EQ(drive->listed.size(), 1);
}

class SubfolderTest : public FolderListingTest {
 protected:
  // Loads subfolders and waits; answers whether the completion ran before loadSubfolders returned.
  bool load(const FileItemPtr& item, bool* mainThread = nullptr, bool showHiddenFiles = false) {
    bool done = false;
    FolderListing::loadSubfolders(item, showHiddenFiles, [&] {
      done = true;
      if (mainThread) *mainThread = isMainThread();
    });
    const bool immediate = done;
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return immediate;
  }
};

TEST_F(SubfolderTest, SubfoldersAreSortedNaturallyAndHiddenOnesFollowTheSetting) {
  for (const char* name : {"Folder 10", "Folder 2", "folder 1", "Älter", "Zebra", ".dotted", "Folder 2b"})
    QDir().mkpath(path(name));
  test::writeFile(path("Folder 3.txt"), "a file is not a subfolder");
  ASSERT_TRUE(QFile::link(path("Zebra"), path("Link")));
  ASSERT_TRUE(QFile::link(path("Folder 3.txt"), path("File Link")));

  auto root = FileItem::fromLocalURL(folderURL());
  ASSERT_TRUE(root);
  bool onMain = false;
  EXPECT_FALSE(load(root, &onMain));
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(root->children);
  EXPECT_EQ(namesOf(*root->children),
            (QStringList{"Älter", "folder 1", "Folder 2", "Folder 2b", "Folder 10", "Link", "Zebra"}));
  for (const auto& child : *root->children) EXPECT_TRUE(child->isDirectory);

  root->children.reset();
  load(root, nullptr, true);
  EXPECT_EQ(namesOf(*root->children).first(), ".dotted");
}

TEST_F(SubfolderTest, NothingToLoadAnswersAtOnceAndCloudFoldersStayUnloaded) {
  QDir().mkpath(path("has/sub"));
  test::writeFile(path("file.txt"), "x");

  const auto file = FileItem::fromLocalURL(Url::fromLocalFile(path("file.txt")));
  EXPECT_TRUE(load(file));
  EXPECT_FALSE(file->children);

  const auto loaded = FileItem::fromLocalURL(Url::fromLocalFile(path("has")));
  loaded->children = FileItemList{};
  EXPECT_TRUE(load(loaded));
  EXPECT_TRUE(loaded->children->empty());  // not listed again

  const auto cloud = FileItem::fromLocalURL(Url::parse("gdrive://acct/root"));
  bool onMain = false;
  EXPECT_FALSE(load(cloud, &onMain));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(cloud->children);

  const auto missing = FileItem::make(Url::fromLocalFile(path("gone")), "gone", true, {}, "Folder", {}, {}, {});
  load(missing);
  ASSERT_TRUE(missing->children);
  EXPECT_TRUE(missing->children->empty());
}

TEST_F(FolderListingTest, AnIconLoadsOnceAndIsSharedByLaterItemsOfTheSameURL) {
  test::writeFile(path("picture.png"), "not really a png");
  const auto item = FileItem::fromLocalURL(Url::fromLocalFile(path("picture.png")));
  int calls = 0;
  ItemIconLoader::loadThumbnail(item, [&] { ++calls; });
  EXPECT_TRUE(item->isIconLoading);
  ItemIconLoader::loadThumbnail(item, [&] { calls += 100; });  // in flight: ignored
  ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(item->isIconLoading);
  ASSERT_TRUE(item->cachedIcon);
  EXPECT_TRUE(sharedIconCache().object(item->url.toString()).has_value());

  ItemIconLoader::loadThumbnail(item, [&] { ++calls; });  // already has one
  EXPECT_EQ(calls, 1);

  // A new object for the same file takes the cached icon at once, on the caller's thread.
  const auto again = FileItem::fromLocalURL(item->url);
  bool immediate = false;
  ItemIconLoader::loadThumbnail(again, [&] { immediate = true; });
  EXPECT_TRUE(immediate);
  EXPECT_TRUE(again->cachedIcon.has_value());
}

TEST_F(FolderListingTest, AnItemReleasedDuringItsIconLoadGetsNoCompletion) {
  test::writeFile(path("a.txt"), "x");
  bool called = false;
  {
    auto item = FileItem::fromLocalURL(Url::fromLocalFile(path("a.txt")));
    ItemIconLoader::loadThumbnail(item, [&] { called = true; });
  }
  // A later item's load goes through the same pool and main queue; once it has answered, the
  // released one has had its turn.
  test::writeFile(path("b.txt"), "x");
  auto other = FileItem::fromLocalURL(Url::fromLocalFile(path("b.txt")));
  bool otherDone = false;
  ItemIconLoader::loadThumbnail(other, [&] { otherDone = true; });
  ASSERT_TRUE(test::waitUntil([&] { return otherDone; }));
  EXPECT_FALSE(called);
}

}  // namespace
