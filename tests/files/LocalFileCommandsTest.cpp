// The paste flow the pane and the sidebar share: where a paste goes, a Cut moved once, the views of
// every changed folder told, and the run undone as one step; and each command on a name that a
// careless decoding would read as another's.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <optional>

#include "files/model/FolderListing.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/NotificationNames.h"
#include "platform/UndoManager.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace korvale {
namespace {

// The entries of a folder by their bytes, each with a file's contents.
std::map<QByteArray, QByteArray> bytesIn(const QString& folder) {
  std::map<QByteArray, QByteArray> found;
  const QByteArray native = QFile::encodeName(folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    QFile file(QFile::decodeName(native + '/' + name));  // a whole path: its names keep every byte
    found[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  ::closedir(dir);
  return found;
}

FileItemPtr entry(const QString& path, bool isDirectory) {
  return FileItem::make(Url::fromLocalFile(path), QFileInfo(path).fileName(), isDirectory, std::nullopt, QString(),
                        std::nullopt, std::nullopt, std::nullopt);
}

TEST(LocalFileCommands, APasteGoesIntoTheOneSelectedFolderElseIntoTheShownOne) {
  const FileItemPtr shown = entry("/home/u", true);
  const FileItemPtr folder = entry("/home/u/Reports", true);
  const FileItemPtr other = entry("/home/u/Other", true);
  const FileItemPtr file = entry("/home/u/a.txt", false);
  struct Case {
    const char* name;
    FileItemList selection;
    FileItemPtr expected;
  };
  const Case cases[] = {
      {"nothing selected", {}, shown},
      {"one folder", {folder}, folder},
      {"one file", {file}, shown},
      {"two folders", {folder, other}, shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalFileCommands::pasteDestination(c.selection, shown), c.expected);
  }
}

TEST(LocalFileCommands, OnlyLocalFilesGoOnTheClipboard) {
  FileClipboard::write({Url::fromLocalFile("/tmp/kept")}, false);
  // Nothing local: the clipboard keeps what it held.
  EXPECT_TRUE(LocalFileCommands::writeClipboard({Url::parse(QStringLiteral("mockcloud://acc/item"))}, true).empty());
  EXPECT_EQ(FileClipboard::read().urls, std::vector<Url>{Url::fromLocalFile("/tmp/kept")});

  const std::vector<Url> written = LocalFileCommands::writeClipboard(
      {Url::parse(QStringLiteral("mockcloud://acc/item")), Url::fromLocalFile("/tmp/a.txt")}, true);
  EXPECT_EQ(written, std::vector<Url>{Url::fromLocalFile("/tmp/a.txt")});
  EXPECT_EQ(FileClipboard::read().urls, written);
  EXPECT_TRUE(FileClipboard::read().cut);
}

TEST(LocalFileCommands, ACutIsMovedOnceAndEveryChangedFolderIsTold) {
  const QString home = test::privateHome();
  const QString source = test::writeFile(home + "/from/a.txt", "a");
  const QString target = home + "/to";
  QDir().mkpath(target);
  UndoManager undo;
  LocalFileCommands commands;
  commands.setUndoManager(&undo);
  QObject listener;
  QList<QString> told;
  Notifications::observeFileSystemDidUpdate(&listener, [&](const Url& folder) { told << folder.path(); });

  // Nothing on the clipboard, or a folder that is not local: no run.
  FileClipboard::write({}, false);
  EXPECT_EQ(commands.paste(Url::fromLocalFile(target)), nullptr);
  FileClipboard::write({Url::fromLocalFile(source)}, true);
  EXPECT_EQ(commands.paste(Url::parse(QStringLiteral("mockcloud://acc/root"))), nullptr);
  EXPECT_TRUE(FileClipboard::read().cut);

  const JobPtr job = commands.paste(Url::fromLocalFile(target));
  ASSERT_NE(job, nullptr);
  // Emptied as the move starts: a second paste meanwhile finds nothing to move again.
  EXPECT_TRUE(FileClipboard::read().urls.empty());
  EXPECT_EQ(commands.paste(Url::fromLocalFile(home)), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
  EXPECT_TRUE(QFileInfo::exists(target + "/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_TRUE(told.contains(target));
  EXPECT_TRUE(told.contains(home + "/from"));

  // One step back.
  ASSERT_TRUE(undo.canUndo());
  undo.undo();
  EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(source); }));
  EXPECT_FALSE(QFileInfo::exists(target + "/a.txt"));
}

// A name that begins with U+FEFF is valid UTF-8 (EF BB BF), not a byte-order mark: beside the same
// name without it, the listing shows each file as itself, and each command on the marked one
// reaches that file, never the other.
TEST(LocalFileCommands, ANameBeginningWithUFEFFIsListedAndActedOnAsItself) {
  const QString marked = u"\uFEFFa.txt"_s;
  const QByteArray markedBytes(
      "\xEF\xBB\xBF"
      "a.txt");
  ASSERT_EQ(QFile::encodeName(marked), markedBytes);
  using Entries = std::map<QByteArray, QByteArray>;
  const Entries both{{"a.txt", "plain"}, {markedBytes, "marked"}};
  struct Case {
    const char* name;
    std::function<JobPtr(LocalFileCommands&, const Url& item, const Url& elsewhere)> run;
    Entries folderAfter;
    Entries elsewhereAfter;
  };
  const Case cases[] = {
      {"Move to Trash",
       [](LocalFileCommands& c, const Url& item, const Url&) { return c.moveToTrash({item}); },
       {{"a.txt", "plain"}},
       {}},
      {"Delete",
       [](LocalFileCommands& c, const Url& item, const Url&) { return c.deletePermanently({item}); },
       {{"a.txt", "plain"}},
       {}},
      {"Copy",
       [](LocalFileCommands& c, const Url& item, const Url& to) { return c.copyOrMove({item}, to, false); },
       both,
       {{markedBytes, "marked"}}},
      {"Move",
       [](LocalFileCommands& c, const Url& item, const Url& to) { return c.copyOrMove({item}, to, true); },
       {{"a.txt", "plain"}},
       {{markedBytes, "marked"}}},
      {"Rename",
       [](LocalFileCommands& c, const Url& item, const Url&) {
         EXPECT_EQ(c.renameWithUndo(item, item.deletingLastPathComponent().appendingPathComponent(u"b.txt"_s),
                                    u"Rename"_s, u"Rename"_s),
                   std::nullopt);
         return JobPtr();
       },
       {{"a.txt", "plain"}, {"b.txt", "marked"}},
       {}},
  };
  const QString home = test::privateHome();
  UndoManager undo;
  LocalFileCommands commands;
  commands.setUndoManager(&undo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = home + u"/names/"_s + QLatin1String(c.name);
    const QString elsewhere = home + u"/elsewhere/"_s + QLatin1String(c.name);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    test::writeFile(folder + u"/a.txt"_s, "plain");
    test::writeFile(folder + u"/"_s + marked, "marked");
    ASSERT_EQ(bytesIn(folder), both);

    std::optional<FileItemList> listed;
    FolderListing::listLocalContents(Url::fromLocalFile(folder), false, [&](FileItemList items) { listed = items; });
    ASSERT_TRUE(test::waitUntil([&] { return listed.has_value(); }));
    QStringList names;
    FileItemPtr item;
    for (const FileItemPtr& listedItem : *listed) {
      names << listedItem->name;
      if (listedItem->name == marked) item = listedItem;
    }
    names.sort();
    EXPECT_EQ(names, QStringList({u"a.txt"_s, marked}));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->url, Url::fromLocalFile(folder + u"/"_s + marked));

    if (const JobPtr job = c.run(commands, item->url, Url::fromLocalFile(elsewhere))) {
      ASSERT_TRUE(test::waitUntil([&] { return job->isFinished(); }));
    }
    EXPECT_EQ(bytesIn(folder), c.folderAfter);
    EXPECT_EQ(bytesIn(elsewhere), c.elsewhereAfter);
  }
}

}  // namespace
}  // namespace korvale
