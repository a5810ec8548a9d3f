#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

QString mimeComment(const char* name) {
  return QMimeDatabase().mimeTypeForName(QLatin1String(name)).comment();
}

class FileItemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  Url url(const QString& name) const { return Url::fromLocalFile(path(name)); }
  QTemporaryDir dir;
};

TEST_F(FileItemTest, EveryItemHasItsOwnIdentityAndStartsUnloaded) {
  test::writeFile(path("a.txt"), "hello");
  const FileItemPtr first = FileItem::fromLocalURL(url("a.txt"));
  const FileItemPtr second = FileItem::fromLocalURL(url("a.txt"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(*first == *second);
  EXPECT_TRUE(*first == *first);
  EXPECT_EQ(qHash(*first), qHash(first->id));

  EXPECT_FALSE(first->children.has_value());
  EXPECT_FALSE(first->remotePermissions.has_value());
  EXPECT_FALSE(first->remoteThumbnailURL.has_value());
  EXPECT_FALSE(first->transferStatus.has_value());
  EXPECT_EQ(first->transferProgress, 0.0);
  EXPECT_FALSE(first->cachedIcon.has_value());
  EXPECT_FALSE(first->isIconLoading);

  std::unordered_set<QString> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(FileItem::fromLocalURL(url("a.txt"))->id.toString());
  EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(FileItemTest, KindFolderFlagAndSizeFollowWhatTheEntryIs) {
  QDir().mkpath(path("Photos"));
  test::writeFile(path("report.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
  test::writeFile(path("notes"), "just some plain words\nover two lines\n");  // the name says nothing
  test::writeFile(path("run-me"), "#!/bin/sh\necho hi\n");
  QFile::setPermissions(path("run-me"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  test::writeFile(path("Makefile"), "all:\n");
  test::writeFile(path("archive.tar.gz"), "not really");
  test::writeFile(path("blob.zzqqx"), QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
  test::writeFile(path("empty"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);

  struct Case {
    const char* name;
    bool isDirectory;
    QString kind;
    std::optional<qint64> size;
  } cases[] = {
      {"Photos", true, "Folder", std::nullopt},
      {"report.pdf", false, "PDF document", QFileInfo(path("report.pdf")).size()},
      {"notes", false, "File", 37},
      {"run-me", false, mimeComment("application/x-executable"), 18},
      {"Makefile", false, mimeComment("text/x-makefile"), 5},
      {"archive.tar.gz", false, mimeComment("application/x-compressed-tar"), 10},
      {"blob.zzqqx", false, "File", 6},
      {"empty", false, mimeComment("application/x-zerosize"), 0},
      {"pipe", false, mimeComment("inode/fifo"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileItemPtr item = FileItem::fromLocalURL(url(c.name));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, QString::fromUtf8(c.name));
    EXPECT_EQ(item->url, url(c.name));
    EXPECT_EQ(item->isDirectory, c.isDirectory);
    EXPECT_EQ(item->kind, c.kind);
    EXPECT_EQ(item->size, c.size);
    EXPECT_FALSE(item->sidebarName.has_value());
  }
}

TEST_F(FileItemTest, DatesComeFromTheFile) {
  test::writeFile(path("old.txt"), "x");
  // A file of the first moment of 1970 is read twice (a share's client answers that time for a file
  // it has no time for yet) and keeps it.
  for (const qint64 seconds : {qint64(1'000'000'000), qint64(0)}) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
    QFile file(path("old.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    const FileItemPtr item = FileItem::fromLocalURL(url("old.txt"));
    ASSERT_TRUE(item && item->dateModified);
    EXPECT_EQ(*item->dateModified, when);
  }
  const FileItemPtr item = FileItem::fromLocalURL(url("old.txt"));
  ASSERT_TRUE(item);
  // Not every file system records a birth time; when it does, it is the file's, not the listing's.
  if (item->dateCreated) {
    EXPECT_GE(item->dateCreated->secsTo(QDateTime::currentDateTime()), 0);
  }
}

TEST_F(FileItemTest, DotFilesAreHiddenUntilHiddenFilesAreShown) {
  test::writeFile(path(".secret"), "x");
  QDir().mkpath(path(".config"));
  EXPECT_FALSE(FileItem::fromLocalURL(url(".secret")));
  EXPECT_FALSE(FileItem::fromLocalURL(url(".config")));

  const FileItemPtr file = FileItem::fromLocalURL(url(".secret"), true);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, ".secret");
  EXPECT_TRUE(FileItem::fromLocalURL(url(".config"), true));

  // The setting is the caller's: this layer never reads it.
  UserDefaults::standard().setBool("ShowHiddenFiles", true);
  EXPECT_FALSE(FileItem::fromLocalURL(url(".secret"), false));
}

TEST_F(FileItemTest, UnreachableOrNonLocalURLsGiveNothing) {
  EXPECT_FALSE(FileItem::fromLocalURL(url("missing.txt")));
  EXPECT_FALSE(FileItem::fromLocalURL(Url::fromLocalFile(path("missing/deeper"))));
  EXPECT_FALSE(FileItem::fromLocalURL(Url()));
  EXPECT_FALSE(FileItem::fromLocalURL(Url::parse("sftp://server/home/user")));
}

TEST_F(FileItemTest, SidebarNameWinsOverTheFileName) {
  QDir().mkpath(path("Documents"));
  const FileItemPtr item = FileItem::fromLocalURL(url("Documents"), false, QStringLiteral("My Documents"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "My Documents");
  EXPECT_EQ(item->sidebarName, "My Documents");
  EXPECT_EQ(item->url.lastPathComponent(), "Documents");
}

TEST_F(FileItemTest, CloudURLsGivePlaceholdersWithoutTouchingTheDisk) {
  struct Case {
    const char* url;
    std::optional<QString> sidebarName;
    QString name;
  } cases[] = {
      {"gdrive://AbC123/root/FolderId|Reports", std::nullopt, "FolderId|Reports"},
      {"onedrive://acct/items/ITEM", std::nullopt, "ITEM"},
      {"dropbox://acct/Team%20Files", std::nullopt, "Team Files"},
      {"mockcloud://acct/x", QStringLiteral("Mock Drive"), "Mock Drive"},
  };
  const QDateTime before = QDateTime::currentDateTime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const FileItemPtr item = FileItem::fromLocalURL(Url::parse(QString::fromUtf8(c.url)), false, c.sidebarName);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, c.name);
    EXPECT_TRUE(item->isDirectory);
    EXPECT_EQ(item->kind, "Cloud File");
    EXPECT_FALSE(item->size.has_value());
    EXPECT_EQ(item->sidebarName, c.sidebarName);
    ASSERT_TRUE(item->dateModified && item->dateCreated);
    EXPECT_GE(*item->dateModified, before.addSecs(-1));
    EXPECT_EQ(item->url.toString(), Url::parse(QString::fromUtf8(c.url)).toString());
  }
}

// A link is shown as what it leads to: a folder browsed as that folder, a file with that file's kind
// and size. One that leads nowhere has only its own size (the length of the path it holds) and
// says that it is broken.
TEST_F(FileItemTest, SymbolicLinksAreShownAsTheirTargetAndABrokenOneSaysSo) {
  QDir().mkpath(path("real folder"));
  test::writeFile(path("big.bin"), QByteArray(5000, 'x'));
  ASSERT_TRUE(QFile::link(path("real folder"), path("folder link")));
  ASSERT_TRUE(QFile::link(path("big.bin"), path("file link")));
  ASSERT_TRUE(QFile::link(path("nowhere.txt"), path("dangling.txt")));

  const FileItemPtr folder = FileItem::fromLocalURL(url("folder link"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_EQ(folder->kind, "Folder");
  EXPECT_EQ(folder->url, url("folder link"));
  EXPECT_EQ(folder->link, FileItem::Link::toTarget);

  const FileItemPtr file = FileItem::fromLocalURL(url("file link"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->isDirectory);
  EXPECT_EQ(file->size, 5000);
  EXPECT_EQ(file->kind, FileItem::fromLocalURL(url("big.bin"))->kind);
  EXPECT_EQ(file->link, FileItem::Link::toTarget);
  EXPECT_EQ(FileItem::fromLocalURL(url("big.bin"))->link, FileItem::Link::none);

  const FileItemPtr dangling = FileItem::fromLocalURL(url("dangling.txt"));
  ASSERT_TRUE(dangling);
  EXPECT_FALSE(dangling->isDirectory);
  EXPECT_EQ(dangling->size, path("nowhere.txt").toUtf8().size());
  EXPECT_EQ(dangling->kind, "Broken link");
  EXPECT_EQ(dangling->link, FileItem::Link::broken);
}

// A record's name may share its path's text (a big folder holds a million of each): whatever a
// holder of a copy does with it, the record's name and path stay as they were, the text ends with a
// NUL for the calls that need one, and a copy outlives the record.
TEST_F(FileItemTest, ANameStaysItsOwnTextWhateverIsDoneWithItsCopies) {
  struct Case {
    const char* what;
    QString path;
    QString name;
  };
  const Case cases[] = {
      {"the end of its path", path("report.txt"), "report.txt"},
      {"not ASCII", path("Überblick — 日本.txt"), "Überblick — 日本.txt"},
      {"another name", path("report.txt"), "Report"},
      {"part of the last component", path("report.txt"), "txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileItemPtr item = FileItem::make(Url::fromLocalFile(c.path), QString(c.name), false, std::nullopt,
                                      QStringLiteral("Text"), 1, std::nullopt, std::nullopt);
    EXPECT_EQ(item->name, c.name);
    EXPECT_EQ(item->name.utf16()[item->name.size()], 0);
    EXPECT_EQ(QFile::decodeName(item->name.toLocal8Bit()), c.name);

    QString appended = item->name;
    appended.append(QStringLiteral(".bak"));
    QString prepended = item->name;
    prepended.prepend(QLatin1Char('~'));
    QString changed = item->name;
    changed[0] = QLatin1Char('#');
    changed.replace(QLatin1Char('t'), QLatin1Char('T'));
    QString chopped = item->name;
    chopped.chop(1);
    EXPECT_EQ(appended, c.name + ".bak");
    EXPECT_EQ(prepended, "~" + c.name);
    EXPECT_EQ(chopped, c.name.left(c.name.size() - 1));
    EXPECT_EQ(item->name, c.name);
    EXPECT_EQ(item->url.path(), c.path);

    // The last holder of the text changes it in place at either end.
    QString kept = item->name;
    item.reset();
    EXPECT_EQ(kept, c.name);
    kept.prepend(QStringLiteral("<<"));
    kept.append(QStringLiteral(">>"));
    EXPECT_EQ(kept, "<<" + c.name + ">>");
    EXPECT_EQ(kept.utf16()[kept.size()], 0);
  }
}

// A big folder makes a record per entry, each one allocation with its shared pointer's block,
// which glibc rounds up in steps of 16 bytes: a field more that crosses 216 bytes costs 16 MB a
// million entries.
TEST(FileItemSizeTest, ARecordStaysWithinItsAllocationStep) {
  EXPECT_LE(sizeof(FileItem), 216u);
}

// A record that tells on which thread it ends.
class ProbeItem : public FileItem {
 public:
  explicit ProbeItem(const QString& path, std::atomic<int>* endedOffMain)
      : FileItem(Url::fromLocalFile(path), Url::fromLocalFile(path).lastPathComponent(), false, std::nullopt,
                 QStringLiteral("Text"), 1, std::nullopt, std::nullopt),
        endedOffMain_(endedOffMain) {}
  ~ProbeItem() override {
    if (!isMainThread()) ++*endedOffMain_;
  }

 private:
  std::atomic<int>* endedOffMain_;
};

// A big list let go gradually: the records it alone holds end on a worker, those with an icon or
// children (which may hold GUI objects) on the main thread, and those held elsewhere stay.
TEST(FileItemReleaseTest, ABigListEndsItsOwnRecordsOffTheMainThreadAndKeepsTheOthers) {
  constexpr int count = 20000;
  std::atomic<int> endedOffMain = 0;
  FileItemList items;
  std::vector<std::weak_ptr<FileItem>> watched;
  FileItemList heldElsewhere;
  for (int i = 0; i < count; ++i) {
    items.push_back(std::make_shared<ProbeItem>(QStringLiteral("/listed/file %1.txt").arg(i), &endedOffMain));
    watched.push_back(items.back());
  }
  for (int i = 0; i < count; i += 1000) {
    items[size_t(i)]->cachedIcon = QIcon();
    items[size_t(i + 1)]->children = FileItemList{};
    heldElsewhere.push_back(items[size_t(i + 2)]);
  }
  FileItem::releaseGradually(std::move(items));
  const auto alive = [&] {
    return std::count_if(watched.begin(), watched.end(), [](const auto& weak) { return !weak.expired(); });
  };
  ASSERT_TRUE(test::waitUntil([&] { return alive() == long(heldElsewhere.size()); }, 20000));
  EXPECT_EQ(endedOffMain, count - 3 * (count / 1000));
  for (const FileItemPtr& item : heldElsewhere) EXPECT_EQ(item.use_count(), 1);
  heldElsewhere.clear();
  EXPECT_EQ(alive(), 0);
  EXPECT_EQ(endedOffMain, count - 3 * (count / 1000));
}

TEST(StorageTypeTest, CloudLocationsAreTheFourSchemesWithAHost) {
  struct Case {
    const char* url;
    bool cloud;
    CloudProvider provider;
    const char* account;
    const char* remoteID;
  } cases[] = {
      {"gdrive://MixedCaseAcct/root/1AbC|Quarterly Report.pdf", true, CloudProvider::googleDrive, "MixedCaseAcct",
       "1AbC"},
      {"onedrive://acct/drive/ITEM%7CName", true, CloudProvider::oneDrive, "acct", "ITEM"},
      {"dropbox://acct/", true, CloudProvider::dropbox, "acct", "root"},
      {"mockcloud://acct", true, CloudProvider::mockCloud, "acct", "root"},
      {"dropbox://acct/%7CDisplay", true, CloudProvider::dropbox, "acct", "root"},
      {"gdrive:///no-host/item", false, CloudProvider::googleDrive, "", ""},
      {"file:///home/user/gdrive", false, CloudProvider::googleDrive, "", ""},
      {"sftp://host/path", false, CloudProvider::googleDrive, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const StorageType type = StorageType::fromUrl(Url::parse(QString::fromUtf8(c.url)));
    EXPECT_EQ(type.isCloud(), c.cloud);
    if (!c.cloud) continue;
    EXPECT_EQ(type.provider, c.provider);
    EXPECT_EQ(type.accountID, QString::fromUtf8(c.account));
    EXPECT_EQ(type.remoteID, QString::fromUtf8(c.remoteID));
  }
}

// A Drive shortcut or a OneDrive link names what it leads to and its own id; elsewhere a "~" is
// part of the id (a Dropbox path may hold one), as it is at the start of the shared drives' entry.
TEST(StorageTypeTest, ALinkNamesItsTargetAndItsOwnID) {
  struct Case {
    const char* url;
    const char* remoteID;
    const char* linkID;
    const char* ownID;
  } cases[] = {
      {"gdrive://acct/folder9~sc1|Photos", "folder9", "sc1", "sc1"},
      {"onedrive://acct/drvB:R1~LINK1", "drvB:R1", "LINK1", "LINK1"},
      {"onedrive://acct/drvB:F1", "drvB:F1", "", "drvB:F1"},
      {"gdrive://acct/~drives|Shared drives", "~drives", "", "~drives"},
      {"gdrive://acct/odd~", "odd~", "", "odd~"},
      {"dropbox://acct/id:a~b", "id:a~b", "", "id:a~b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const StorageType type = StorageType::fromUrl(Url::parse(QString::fromUtf8(c.url)));
    EXPECT_EQ(type.remoteID, QString::fromUtf8(c.remoteID));
    EXPECT_EQ(type.linkID, QString::fromUtf8(c.linkID));
    EXPECT_EQ(type.ownID(), QString::fromUtf8(c.ownID));
  }
  EXPECT_EQ(StorageType::fromUrl(cloudItemURL(CloudProvider::googleDrive, "acct", cloudLinkItemText("T", "S"))).linkID,
            "S");
}

TEST(StorageTypeTest, RawValuesRoundTripExactly) {
  for (auto p : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox, CloudProvider::mockCloud})
    EXPECT_EQ(cloudProviderFromRawValue(rawValue(p)), p);
  EXPECT_EQ(rawValue(CloudProvider::mockCloud), "mockcloud");
  EXPECT_FALSE(cloudProviderFromRawValue("GDrive"));
  EXPECT_FALSE(cloudProviderFromRawValue("gdrive "));
  EXPECT_FALSE(cloudProviderFromRawValue(""));
  for (auto s : {TransferStatus::pending, TransferStatus::transferring, TransferStatus::paused,
                 TransferStatus::completed, TransferStatus::failed})
    EXPECT_EQ(transferStatusFromRawValue(rawValue(s)), s);
  for (auto t : {TransferType::upload, TransferType::download, TransferType::cloudCopy})
    EXPECT_EQ(transferTypeFromRawValue(rawValue(t)), t);
  EXPECT_EQ(rawValue(TransferType::cloudCopy), "cloudCopy");
  EXPECT_FALSE(transferStatusFromRawValue("Pending"));
}

}  // namespace
