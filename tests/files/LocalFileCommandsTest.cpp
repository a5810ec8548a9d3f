// The paste flow the pane and the sidebar share: where a paste goes, a Cut moved once, the views of
// every changed folder told, and the run undone as one step.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/NotificationNames.h"
#include "platform/UndoManager.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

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

}  // namespace
}  // namespace korvale
