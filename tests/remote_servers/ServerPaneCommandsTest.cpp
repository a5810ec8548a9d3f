// The pane's commands on a real SFTP server: new folder, rename and delete with the names the user
// types checked first, every failure of a batch named, and the folder listed again only while the
// pane still shows that server. What the server holds is read from its account's own folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include "browser/DetailViewController.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "platform/Settings.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/TerminalLauncher.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "remote/servers/permissions/RemotePermissionsView.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneCommandsTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    writeFile(folder + QStringLiteral("/notes.txt"), "n");
    giveToTestUser(folder);
    provider = connectedProvider(sftpConnectionAt(folder));
    ASSERT_TRUE(provider);
    pane = new DetailViewController(&window);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(*server, folder)));
    // A prompt gets the text the test types; every other alert is answered by its first button.
    onAlert = [this](Alert& alert) -> std::optional<int> {
      if (auto* field = qobject_cast<QLineEdit*>(alert.accessoryWidget())) {
        proposed << field->text();
        field->setText(typed);
      }
      return 0;
    };
  }
  // Runs the command and waits until it has ended and the listing it asks for is shown.
  void runAndWait(const std::function<void()>& command) {
    QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
    command();
    if (finished.isEmpty()) {
      ASSERT_TRUE(finished.wait(60000));
    }
    if (pane->serverSource()->isBusy()) {
      ASSERT_TRUE(waitForListing(*pane, [] {}));
    }
  }
  QStringList errorTexts() const {
    QStringList texts;
    for (const Alert::Record& record : Alert::shownForTesting())
      if (record.messageText == QLatin1String("Error")) texts << record.informativeText;
    return texts;
  }

  RemoteFileProviderPtr provider;
  QWidget window;
  DetailViewController* pane = nullptr;
  QString typed;
  QStringList proposed;
};

}  // namespace

// New folder and rename: blanks and tabs around the name go; a name with "/" (another folder), a
// line break or another control character, "." or ".." gets "Invalid name." and never reaches
// the server; nothing typed does nothing.
TEST_F(ServerPaneCommandsTest, TypedNamesAreCheckedBeforeTheyReachTheServer) {
  struct Case {
    const char* typed;
    const char* made;  // the entry the server holds afterwards, or none
    bool invalid;
  };
  const Case newFolders[] = {
      {"  photos\t", "photos", false}, {"a/b", nullptr, true}, {"two\nlines", nullptr, true},
      {"bell\a", nullptr, true},       {"..", nullptr, true},  {"   ", nullptr, false},
  };
  for (const Case& c : newFolders) {
    SCOPED_TRACE(c.typed);
    Alert::clearShownForTesting();
    const QStringList before = filesIn(folder);
    typed = QString::fromUtf8(c.typed);
    runAndWait([&] {
      pane->commands()->newFolder();
      // Nothing to wait for when nothing reached the server.
      if (!c.made) Q_EMIT pane->serverCommands()->commandFinished();
    });
    EXPECT_EQ(errorTexts(), c.invalid ? QStringList{"Invalid name."} : QStringList());
    if (c.made) {
      EXPECT_TRUE(QFileInfo(folder + u'/' + QString::fromUtf8(c.made)).isDir());
      EXPECT_TRUE(sortedItemNames(*pane).contains(QString::fromUtf8(c.made)));
    } else {
      EXPECT_EQ(filesIn(folder), before);
    }
  }
  EXPECT_EQ(proposed.value(0), QStringLiteral("Untitled Folder"));

  const Case renames[] = {
      {"../escaped.txt", nullptr, true},
      {"line\nbreak.txt", nullptr, true},
      {" renamed.txt ", "renamed.txt", false},
  };
  for (const Case& c : renames) {
    SCOPED_TRACE(c.typed);
    Alert::clearShownForTesting();
    const QString current = QFile::exists(folder + QStringLiteral("/notes.txt")) ? "notes.txt" : "renamed.txt";
    select(*pane, {current});
    typed = QString::fromUtf8(c.typed);
    runAndWait([&] {
      pane->commands()->rename();
      if (!c.made) Q_EMIT pane->serverCommands()->commandFinished();
    });
    EXPECT_EQ(errorTexts(), c.invalid ? QStringList{"Invalid name."} : QStringList());
    if (c.made) {
      EXPECT_TRUE(QFile::exists(folder + u'/' + QString::fromUtf8(c.made)));
      EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/notes.txt")));
    } else {
      EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.txt")));
      EXPECT_FALSE(QFile::exists(QFileInfo(folder).path() + QStringLiteral("/escaped.txt")));
    }
  }
}

// Three entries of which two cannot be deleted (a shared folder with the sticky bit: only one's
// own files go): all three are tried, one alert names both failures, and the folder is listed again.
TEST_F(ServerPaneCommandsTest, ADeleteOfSeveralEntriesNamesEveryOneThatFailed) {
  const QString shared = folder + QStringLiteral("/shared");
  ASSERT_TRUE(QDir().mkpath(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  writeFile(shared + QStringLiteral("/mine.txt"), "m");
  giveToTestUser(shared + QStringLiteral("/mine.txt"));
  writeFile(shared + QStringLiteral("/theirs one.txt"), "1");
  writeFile(shared + QStringLiteral("/theirs two.txt"), "2");
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*server, shared)); }));
  pane->commands()->selectAll();
  ASSERT_EQ(pane->selectedItems().size(), 3u);

  runAndWait([&] { pane->commands()->moveToTrash(); });
  const Alert::Record question = Alert::shownForTesting().front();
  EXPECT_EQ(question.messageText, QStringLiteral("Permanently delete 3 items?"));
  EXPECT_EQ(question.buttons, QStringList({"Delete", "Cancel"}));
  EXPECT_EQ(question.defaultButton, 1) << "Return must not delete on the server for good";
  const QStringList errors = errorTexts();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Delete failed: "))) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains(QStringLiteral("theirs one.txt")) &&
              errors[0].contains(QStringLiteral("theirs two.txt")))
      << errors[0].toStdString();
  EXPECT_FALSE(errors[0].contains(QStringLiteral("mine.txt")));
  EXPECT_EQ(filesIn(shared), QStringList({"theirs one.txt", "theirs two.txt"}));
  EXPECT_EQ(sortedItemNames(*pane), QStringList({"theirs one.txt", "theirs two.txt"}));

  // "Cancel" deletes nothing.
  onAlert = [](Alert&) { return 1; };
  pane->commands()->selectAll();
  pane->commands()->moveToTrash();
  EXPECT_EQ(filesIn(shared), QStringList({"theirs one.txt", "theirs two.txt"}));
}

// A command that ends after the pane moved to a local folder changes the server, and leaves the
// pane's listing alone: the server's entries never show under the local address.
TEST_F(ServerPaneCommandsTest, ACommandEndingAfterThePaneMovedOnListsNothingThere) {
  const QString local = privateHome() + QStringLiteral("/moved-here");
  writeFile(local + QStringLiteral("/local.txt"), "l");
  QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
  pane->serverCommands()->createFolder(provider, serverPath(*server, folder) + QStringLiteral("/made later"));
  ASSERT_TRUE(
      waitForListing(*pane, [&] { pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(local)), false); }));
  ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/made later")).isDir());
  EXPECT_FALSE(pane->serverSource()->isBusy());
  EXPECT_EQ(sortedItemNames(*pane), QStringList{"local.txt"});
}

// Copy Remote Path, Bookmark This Path (of the saved connection) and the SSH terminal through the
// terminal program of the setting, which gets ssh's arguments as a list: Korvale's trusted host
// keys, the connection's key, and the folder shown, where the login starts.
TEST_F(ServerPaneCommandsTest, PathBookmarkAndTerminalCommands) {
  select(*pane, {"notes.txt"});
  pane->serverCommands()->copyRemotePath();
  const QString notes = serverPath(*server, folder) + QStringLiteral("/notes.txt");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), notes);
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Path copied: ") + notes);

  typed = QString();  // the proposed label
  pane->serverCommands()->bookmarkPath();
  const QList<RemoteBookmark> bookmarks = RemoteConnectionManager::shared().bookmarks();
  ASSERT_EQ(bookmarks.size(), 1);
  EXPECT_EQ(bookmarks[0].connectionID, provider->connectionId());
  EXPECT_EQ(bookmarks[0].path, serverPath(*server, folder));
  EXPECT_EQ(bookmarks[0].label, QFileInfo(folder).fileName());
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Bookmarked: ") + QFileInfo(folder).fileName());

  // The terminal of the setting, one that writes down what it was given and then runs it as a
  // terminal does, with "pwd" typed into the shell that opens.
  const QString record = privateHome() + QStringLiteral("/terminal-args");
  const QString output = privateHome() + QStringLiteral("/terminal-output");
  const QString terminal = writeFile(
      privateHome() + QStringLiteral("/fake terminal"),
      "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + record.toUtf8() + "\"\nshift\necho pwd | \"$@\" > \"" +
          output.toUtf8() + ".part\" 2>/dev/null\nmv \"" + output.toUtf8() + ".part\" \"" + output.toUtf8() + "\"\n");
  ASSERT_EQ(::chmod(QFile::encodeName(terminal).constData(), 0755), 0);
  Settings::setValue(Settings::terminalApplication, terminal);
  // A key login, whose key the terminal's ssh is given; the server's key is the one trusted when
  // the pane connected.
  std::optional<RemoteConnection> saved = RemoteConnectionManager::shared().connection(provider->connectionId());
  ASSERT_TRUE(saved);
  saved->authMethod = RemoteAuthMethod::sshKey;
  saved->sshKeyPath = server->stateDir + QStringLiteral("/client_key");
  RemoteConnectionManager::shared().updateConnection(*saved);
  pane->serverCommands()->openSSHTerminal();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(output); }, 60000));
  const QStringList args = QString::fromUtf8(readBytes(record)).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(args.size(), 2);
  EXPECT_EQ(args.mid(0, 2), QStringList({"-e", "ssh"}));
  const auto option = [&](const QString& name) { return args.mid(args.indexOf(name), 2); };
  EXPECT_EQ(option(QStringLiteral("-o")), QStringList({"-o", "StrictHostKeyChecking=yes"}));
  EXPECT_TRUE(args.contains(QStringLiteral("UserKnownHostsFile=") + RemoteServicesBridge::knownHostsPath()));
  EXPECT_EQ(option(QStringLiteral("-i")), QStringList({"-i", saved->sshKeyPath}));
  EXPECT_TRUE(args.contains(QStringLiteral("IdentitiesOnly=yes")));
  // The server's own port and login, the login after "--", then the folder shown.
  EXPECT_EQ(option(QStringLiteral("-p")), QStringList({"-p", QString::number(server->port)}));
  EXPECT_EQ(option(QStringLiteral("--")), QStringList({"--", "korvaletest@127.0.0.1"}));
  EXPECT_EQ(args.last(), TerminalLauncher::remoteCommand(serverPath(*server, folder)));
  EXPECT_FALSE(args.join(u' ').contains(kTestPassword));
  // On the server, the shell it opened started in the folder shown.
  EXPECT_TRUE(QString::fromUtf8(readBytes(output)).split(u'\n').contains(serverPath(*server, folder)))
      << readBytes(output).toStdString();
}

// Permissions through the sheet and a link made on the server (the link path is the one typed, the
// target the selected entry), both read back from the server's disk.
TEST_F(ServerPaneCommandsTest, PermissionsAndASymbolicLinkReachTheServer) {
  select(*pane, {"notes.txt"});
  QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
  pane->serverCommands()->setPermissions();
  auto* sheet = window.findChild<RemotePermissionsView*>();
  ASSERT_TRUE(sheet);
  sheet->octalField()->setText(QStringLiteral("640"));
  sheet->applyButton()->click();
  ASSERT_TRUE(finished.wait(60000));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/notes.txt")).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_TRUE(waitUntil([&] { return !pane->serverSource()->isBusy(); }, 60000));
  select(*pane, {"notes.txt"});
  typed = serverPath(*server, folder) + QStringLiteral("/to-notes");
  runAndWait([&] { pane->serverCommands()->createSymlink(); });
  EXPECT_EQ(proposed.value(0), serverPath(*server, folder) + QStringLiteral("/notes.txt.lnk"));
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/to-notes")).symLinkTarget(), folder + QStringLiteral("/notes.txt"));
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.txt")));
  EXPECT_TRUE(sortedItemNames(*pane).contains(QStringLiteral("to-notes")));
  EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(u'\n').toStdString();
}

// A search with more matches than the server gives: its 300 are shown, the folder stays the one
// shown, and Reload lists the folder again. A query with a line break never reaches the server.
TEST_F(ServerPaneCommandsTest, SearchShowsTheServersResultsAndReloadGoesBack) {
  for (int i = 0; i < 400; ++i) writeFile(folder + QStringLiteral("/deep/match-%1.log").arg(i), "x");
  giveToTestUser(folder);
  QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
  typed = QStringLiteral("  MATCH-  ");
  pane->serverCommands()->search();
  EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("Searching for \"MATCH-\"\u2026"));
  ASSERT_TRUE(loaded.wait(60000));
  EXPECT_EQ(pane->items().size(), 300u);
  EXPECT_EQ(pane->statusBar()->text(),
            QStringLiteral("300 results for \"MATCH-\" \u2014 double-click to navigate, Ctrl+R or F5 to reset"));
  EXPECT_EQ(pane->activeRemotePath(), serverPath(*server, folder));
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  EXPECT_EQ(sortedItemNames(*pane), QStringList({"deep", "notes.txt"}));

  typed = QStringLiteral("match\n; touch x");
  pane->serverCommands()->search();
  EXPECT_FALSE(pane->serverSource()->isBusy());
  EXPECT_EQ(errorTexts().size(), 1);
}

// Search Here on a folder right-clicked searches that folder, not the one shown; each result shows
// the folder it was found in, its size and its date, as a listing shows them. A search with
// nothing selected searches the folder shown.
TEST_F(ServerPaneCommandsTest, SearchSearchesTheFolderRightClickedAndShowsWhereSizeAndDate) {
  writeFile(folder + QStringLiteral("/reports/2024/report-a.txt"), "twelve bytes");
  writeFile(folder + QStringLiteral("/elsewhere/report-b.txt"), "b");
  giveToTestUser(folder);
  const qint64 stamp = 1615000007;  // 2021-03-06 03:06:47 UTC
  ASSERT_TRUE(setModificationTime(folder + QStringLiteral("/reports/2024/report-a.txt"), stamp));
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  select(*pane, {"reports"});
  typed = QStringLiteral("report-");
  QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
  pane->serverCommands()->search();
  ASSERT_TRUE(loaded.wait(60000));
  EXPECT_EQ(Alert::shownForTesting().front().informativeText, QStringLiteral("Search for files and folders inside:\n") +
                                                                  serverPath(*server, folder) +
                                                                  QStringLiteral("/reports"));
  ASSERT_EQ(sortedItemNames(*pane), QStringList{"report-a.txt"});
  const FileItemPtr found = pane->items().front();
  EXPECT_EQ(found->size, 12);
  ASSERT_TRUE(found->dateModified.has_value());
  EXPECT_EQ(found->dateModified->toSecsSinceEpoch(), stamp);
  EXPECT_FALSE(found->dateIsDayOnly);
  // The view shows the folder each result was found in.
  auto* tree = qobject_cast<QTreeView*>(pane->view()->outlineView());
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->isColumnHidden(DetailItemModel::LocationColumn));
  const QModelIndex row = pane->view()->model()->index(0, DetailItemModel::LocationColumn);
  EXPECT_EQ(row.data().toString(), serverPath(*server, folder) + QStringLiteral("/reports/2024"));
  EXPECT_EQ(pane->activeRemotePath(), serverPath(*server, folder));

  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  EXPECT_TRUE(tree->isColumnHidden(DetailItemModel::LocationColumn));
  pane->view()->outlineView()->clearSelection();
  pane->serverCommands()->search();
  ASSERT_TRUE(loaded.wait(60000));
  EXPECT_EQ(sortedItemNames(*pane), QStringList({"report-a.txt", "report-b.txt"}));
}

// Duplicate never replaces what the folder holds: a file and a folder whose first copy names are
// taken get the next free name (a folder copied onto a taken name would land inside it).
TEST_F(ServerPaneCommandsTest, DuplicateTakesTheFirstFreeCopyName) {
  writeFile(folder + QStringLiteral("/notes copy.txt"), "older copy");
  writeFile(folder + QStringLiteral("/Photos/a.jpg"), "a");
  writeFile(folder + QStringLiteral("/Photos copy/kept.jpg"), "k");
  giveToTestUser(folder);
  ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
  select(*pane, {"notes.txt", "Photos"});
  runAndWait([&] { pane->commands()->duplicateSelectedItems(); });
  EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(u'\n').toStdString();
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes copy.txt")), "older copy");
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes copy 2.txt")), "n");
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/Photos copy")), QStringList{"kept.jpg"});
  EXPECT_EQ(filesUnder(folder + QStringLiteral("/Photos copy 2")), QStringList{"a.jpg"});
  EXPECT_TRUE(sortedItemNames(*pane).contains(QStringLiteral("Photos copy 2")));
}
