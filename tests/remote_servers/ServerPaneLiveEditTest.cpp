// Live editing from the server pane on real servers: a file of a saved connection, opened in the
// pane, is fetched into Korvale's private folder and opened as a document in the simulated editor
// (a desktop entry for text that tests never launch); every save of the copy reaches the server,
// whose file is read from its account's own folder. On both kinds of server.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "browser/DetailItemModel.h"
#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "browser/ServerCommands.h"
#include "platform/Keychain.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class ServerPaneLiveEditTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    // An editor for text, as a desktop has one; opening never launches it in tests.
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nMimeType=text/plain;\n");
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n");
    Workspace::startRecordingForTesting();
    Workspace::clearRecordedUrlsForTesting();
  }
  void TearDown() override {
    RemoteLiveEditManager::shared().stopAll(10000);
    ServerPaneTest::TearDown();
  }
  // The pane's row of that name, or null.
  static FileItemPtr rowNamed(const DetailViewController& pane, const QString& name) {
    for (const FileItemPtr& item : pane.items())
      if (item->name == name) return item;
    return nullptr;
  }
  static bool statusBecomes(DetailViewController& pane, const QString& text) {
    return waitUntil([&] { return pane.statusBar()->text() == text; }, 60000);
  }
  // An editor's save in place.
  static void save(const QString& copy, const QByteArray& contents) {
    QFile edited(copy);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write(contents);
  }
};

}  // namespace

// Opened from the pane: the status line follows the download, the copy opens in the editor, and a
// save of the copy (in place, then by replacement) is uploaded to the server. Opening it again
// while it is edited starts nothing more.
TEST_F(ServerPaneLiveEditTest, AFileOfASavedConnectionOpenedInThePaneIsEditedLive) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("live"));
    writeFile(local + QStringLiteral("/notes.txt"), "v0");
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    QWidget window;
    auto* pane = new DetailViewController(&window);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    select(*pane, {"notes.txt"});
    Workspace::clearRecordedUrlsForTesting();

    pane->commands()->openFile();
    ASSERT_TRUE(waitUntil(
        [&] { return pane->statusBar()->text() == QString::fromUtf8("Opened notes.txt \u2014 auto-upload on save"); },
        60000))
        << pane->statusBar()->text().toStdString();
    const QString remotePath = serverPath(s, local) + QStringLiteral("/notes.txt");
    const std::optional<QString> copy = RemoteLiveEditManager::shared().copyPathForTesting(remotePath, c.id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readBytes(*copy), QByteArray("v0"));
    EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(*copy)});

    {
      QFile edited(*copy);
      ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
      edited.write("edited in place");
    }
    ASSERT_TRUE(waitUntil([&] { return pane->statusBar()->text() == QStringLiteral("Saved: notes.txt"); }, 60000))
        << pane->statusBar()->text().toStdString();
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), QByteArray("edited in place"));

    pane->statusBar()->setText(QString());
    const QString fresh = QFileInfo(*copy).absolutePath() + QStringLiteral("/.editor-save.tmp");
    writeFile(fresh, "saved by replacement");
    ASSERT_TRUE(QFile::remove(*copy));
    ASSERT_TRUE(QFile::rename(fresh, *copy));
    ASSERT_TRUE(waitUntil([&] { return pane->statusBar()->text() == QStringLiteral("Saved: notes.txt"); }, 60000))
        << pane->statusBar()->text().toStdString();
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), QByteArray("saved by replacement"));

    pane->commands()->openFile();
    EXPECT_EQ(pane->statusBar()->text(), QStringLiteral("notes.txt is already open for live editing"));
    EXPECT_EQ(Workspace::recordedUrlsForTesting().size(), 1);
    RemoteLiveEditManager::shared().stopAll(10000);
  }
}

// Quick Connect's connection, kept for this session only, edits live as a saved one does: the save
// reaches the server and the pane's row shows the file's new size and date. Also when the server
// has a saved connection that is not open: the edit goes through the connection shown. On both
// kinds of server.
TEST_F(ServerPaneLiveEditTest, AFileOfAQuickConnectServerIsEditedLive) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  struct Case {
    const char* server;
    NetworkProtocol protocol;
    bool alsoSaved;  // a saved connection of the same server and login, not open
  };
  for (const Case& c : {Case{"sftp", NetworkProtocol::sftp, false}, Case{"ftp", NetworkProtocol::ftp, false},
                        Case{"sftp", NetworkProtocol::sftp, true}, Case{"ftp", NetworkProtocol::ftp, true}}) {
    SCOPED_TRACE(std::string(c.server) + (c.alsoSaved ? ", saved too" : ""));
    const TestServer& s = testServer(QString::fromLatin1(c.server));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("quick"));
    writeFile(local + QStringLiteral("/notes.txt"), "v0");
    giveToTestUser(local);
    ASSERT_TRUE(setModificationTime(local + QStringLiteral("/notes.txt"), 1577836800));  // 2020-01-01
    RemoteConnection once = connectionTo(s, c.protocol);
    once.remotePath = serverPath(s, local);
    QUuid editedAs = once.id;
    if (c.alsoSaved) {
      RemoteConnection saved = once;
      saved.id = QUuid::createUuid();
      editedAs = saveConnection(saved);
    }
    TabOnAServer tab;
    tab.root->connectQuickConnection(once, kTestPassword, false);
    DetailViewController* pane = tab.root->mainSplitVC()->activeDetailVC();
    ASSERT_TRUE(waitUntil([&] { return rowNamed(*pane, QStringLiteral("notes.txt")) != nullptr; }, 60000));
    ASSERT_TRUE(rowNamed(*pane, QStringLiteral("notes.txt"))->dateModified);
    EXPECT_EQ(rowNamed(*pane, QStringLiteral("notes.txt"))->dateModified->date().year(), 2020);
    select(*pane, {"notes.txt"});

    pane->commands()->openFile();
    ASSERT_TRUE(statusBecomes(*pane, QString::fromUtf8("Opened notes.txt \u2014 auto-upload on save")))
        << pane->statusBar()->text().toStdString();
    const std::optional<QString> copy = RemoteLiveEditManager::shared().copyPathForTesting(
        serverPath(s, local) + QStringLiteral("/notes.txt"), editedAs);
    ASSERT_TRUE(copy);
    const qint64 savedAt = QDateTime::currentSecsSinceEpoch();
    save(*copy, "edited through Quick Connect");
    ASSERT_TRUE(statusBecomes(*pane, QStringLiteral("Saved: notes.txt"))) << pane->statusBar()->text().toStdString();
    EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), QByteArray("edited through Quick Connect"));
    const FileItemPtr row = rowNamed(*pane, QStringLiteral("notes.txt"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size, 28);
    ASSERT_TRUE(row->dateModified);
    // A listing tells the minute.
    EXPECT_GE(row->dateModified->toSecsSinceEpoch(), savedAt - 60);
    RemoteLiveEditManager::shared().stopAll(10000);
  }
}

// A save reaching the server changes its file's row in place: in a listing shown in the server's
// own order (no column chosen) the row keeps its place, and every row shows what the server lists,
// the saved one its new size and date, the others what they showed before, as a reload (F5) shows
// them. On both kinds of server.
TEST_F(ServerPaneLiveEditTest, ASavedFilesRowKeepsItsPlaceAndEveryRowItsDetails) {
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("order"));
    // Names a server lists in its own order, which is not the pane's (folders first, then the
    // letters without regard to case): "Zeta.txt" comes before "alpha.txt" byte by byte.
    const QStringList files = {"Zeta.txt", "alpha.txt", "notes.txt", "mike.txt", "Bravo.txt"};
    qint64 day = 1577836800;  // 2020-01-01
    for (const QString& file : files) {
      writeFile(local + "/" + file, QByteArray(int(10 + file.size()), 'x'));
      ASSERT_TRUE(setModificationTime(local + "/" + file, day += 86400));
    }
    QDir().mkpath(local + QStringLiteral("/b-folder"));
    giveToTestUser(local);
    RemoteConnection c = connectionTo(s, protocol);
    c.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(c);
    ASSERT_TRUE(provider);
    QWidget window;
    auto* pane = new DetailViewController(&window);
    pane->resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    // Each row as the list shows it: name, date, type, size.
    const auto rows = [pane] {
      QStringList shown;
      const QAbstractItemModel* model = pane->view()->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column : {DetailItemModel::NameColumn, DetailItemModel::DateColumn, DetailItemModel::KindColumn,
                           DetailItemModel::SizeColumn})
          cells << model->index(row, column).data().toString();
        shown << cells.join(u'|');
      }
      return shown;
    };
    const QStringList before = rows();
    ASSERT_EQ(before.size(), files.size() + 1);

    // "Zeta.txt" is the second row there, and would be the last of the pane's order.
    select(*pane, {"Zeta.txt"});
    pane->commands()->openFile();
    ASSERT_TRUE(statusBecomes(*pane, QString::fromUtf8("Opened Zeta.txt \u2014 auto-upload on save")))
        << pane->statusBar()->text().toStdString();
    const std::optional<QString> copy =
        RemoteLiveEditManager::shared().copyPathForTesting(serverPath(s, local) + QStringLiteral("/Zeta.txt"), c.id);
    ASSERT_TRUE(copy);
    save(*copy, "a save some bytes longer than the file was");
    ASSERT_TRUE(statusBecomes(*pane, QStringLiteral("Saved: Zeta.txt"))) << pane->statusBar()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rowNamed(*pane, "Zeta.txt") && rowNamed(*pane, "Zeta.txt")->size == 42; }));
    const QStringList saved = rows();

    // What the server lists now, read again.
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->reloadFolder(); }));
    const QStringList listed = rows();
    EXPECT_EQ(saved, listed);
    ASSERT_EQ(saved.size(), before.size());
    for (qsizetype row = 0; row < before.size(); ++row) {
      if (before[row].startsWith("Zeta.txt|")) continue;
      EXPECT_EQ(saved[row], before[row]) << "row " << row;
    }
    RemoteLiveEditManager::shared().stopAll(10000);
  }
}

// A save over a server file that another user changed since it was fetched or last uploaded is
// never sent in silence: the user is asked, and each answer does what it says. On both kinds of
// server.
TEST_F(ServerPaneLiveEditTest, ASaveOverAFileChangedOnTheServerAsksFirst) {
  struct Case {
    const char* file;
    bool sinceFetched;  // changed before the first save; else after a save that went through
    bool deleted;       // deleted on the server rather than changed
    // Changed to as many bytes as the server held, its date kept: a listing shows it as it was.
    bool looksTheSame;
    const char* answer;
    QString question;
    QByteArray onServer;  // the file at the end (empty: none)
    QString beside;       // the file the save went to instead, beside it (empty: none)
    QString status;
  };
  const QString changed =
      QString::fromUtf8("\u201C%1\u201D Was Changed on the Server | Keep Both,Overwrite,Stop Editing");
  const QString gone = QString::fromUtf8("\u201C%1\u201D Is No Longer on the Server | Upload,Stop Editing");
  const QByteArray theirs = "changed by another user, and longer";
  const Case cases[] = {
      {"a.txt", false, false, false, "Overwrite", changed.arg("a.txt"), "my save", {}, QStringLiteral("Saved: a.txt")},
      {"b.txt", true, false, false, "Keep Both", changed.arg("b.txt"), theirs, QStringLiteral("b 2.txt"),
       QStringLiteral("Saved: b 2.txt")},
      {"c.txt",
       false,
       false,
       false,
       "Stop Editing",
       changed.arg("c.txt"),
       theirs,
       {},
       QStringLiteral("Stopped editing c.txt: your save was not uploaded and stays in the copy you have open.")},
      {"d.txt", true, true, false, "Upload", gone.arg("d.txt"), "my save", {}, QStringLiteral("Saved: d.txt")},
      // Closed (Escape): nothing is sent, and the edit goes on.
      {"e.txt",
       false,
       false,
       false,
       "",
       changed.arg("e.txt"),
       theirs,
       {},
       QStringLiteral("Not uploaded: e.txt was changed on the server. Save again to choose what to do.")},
      {"f.txt",
       true,
       false,
       true,
       "Stop Editing",
       changed.arg("f.txt"),
       "ORIGINAL",
       {},
       QStringLiteral("Stopped editing f.txt: your save was not uploaded and stays in the copy you have open.")},
      {"g.txt", false, false, true, "Keep Both", changed.arg("g.txt"), "FIRST SAVE", QStringLiteral("g 2.txt"),
       QStringLiteral("Saved: g 2.txt")},
  };
  for (const auto& [name, protocol] : {std::pair{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}}) {
    SCOPED_TRACE(name);
    const TestServer& s = testServer(QString::fromLatin1(name));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    const QString local = freshServerFolder(s, QStringLiteral("changed"));
    for (const Case& c : cases) writeFile(local + u'/' + QString::fromLatin1(c.file), "original");
    giveToTestUser(local);
    RemoteConnection connection = connectionTo(s, protocol);
    connection.remotePath = serverPath(s, local);
    const RemoteFileProviderPtr provider = connectedProvider(connection);
    ASSERT_TRUE(provider);
    QWidget window;
    auto* pane = new DetailViewController(&window);
    ASSERT_TRUE(openAndWait(*pane, provider, serverPath(s, local)));
    QStringList asked;
    QString answer;
    onAlert = [&](Alert& alert) -> std::optional<int> {
      asked << alert.messageText() + QStringLiteral(" | ") + alert.buttons().join(u',');
      return int(alert.buttons().indexOf(answer));
    };

    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      const QString file = QString::fromLatin1(c.file);
      const QString remote = serverPath(s, local) + u'/' + file;
      asked.clear();
      answer = QString::fromLatin1(c.answer);
      select(*pane, {file});
      pane->commands()->openFile();
      ASSERT_TRUE(statusBecomes(*pane, QString::fromUtf8("Opened %1 \u2014 auto-upload on save").arg(file)))
          << pane->statusBar()->text().toStdString();
      const std::optional<QString> copy = RemoteLiveEditManager::shared().copyPathForTesting(remote, connection.id);
      ASSERT_TRUE(copy);
      if (!c.sinceFetched) {
        save(*copy, "first save");
        ASSERT_TRUE(statusBecomes(*pane, QStringLiteral("Saved: ") + file)) << pane->statusBar()->text().toStdString();
        EXPECT_EQ(readBytes(local + u'/' + file), QByteArray("first save"));
      }
      // Another user, meanwhile.
      const QString serverFile = local + u'/' + file;
      const qint64 listedAs = QFileInfo(serverFile).lastModified().toSecsSinceEpoch();
      if (c.deleted) {
        ASSERT_TRUE(QFile::remove(serverFile));
      } else if (c.looksTheSame) {
        writeFile(serverFile, c.onServer);
        ASSERT_TRUE(setModificationTime(serverFile, listedAs));
      } else {
        writeFile(serverFile, theirs);
      }
      giveToTestUser(local);

      pane->statusBar()->setText(QString());
      save(*copy, "my save");
      ASSERT_TRUE(statusBecomes(*pane, c.status)) << pane->statusBar()->text().toStdString();
      EXPECT_EQ(asked, QStringList{c.question});
      EXPECT_EQ(readBytes(local + u'/' + file), c.onServer.isEmpty() ? QByteArray("<unreadable>") : c.onServer);
      const bool stopped = c.answer == QLatin1String("Stop Editing");
      // The edit follows the file its saves go to.
      EXPECT_EQ(RemoteLiveEditManager::shared().isEditing(remote, connection.id), !stopped && c.beside.isEmpty());
      if (stopped) {
        EXPECT_EQ(readBytes(*copy), QByteArray("my save"));
      }
      if (c.beside.isEmpty()) continue;
      EXPECT_TRUE(RemoteLiveEditManager::shared().isEditing(serverPath(s, local) + u'/' + c.beside, connection.id));
      EXPECT_EQ(readBytes(local + u'/' + c.beside), QByteArray("my save"));
      const FileItemPtr row = rowNamed(*pane, c.beside);
      ASSERT_TRUE(row) << "no row for the file kept beside";
      EXPECT_EQ(row->size, 7);
      // The edit now goes on in the file beside, with no question.
      pane->statusBar()->setText(QString());
      save(*copy, "my second save");
      ASSERT_TRUE(statusBecomes(*pane, c.status)) << pane->statusBar()->text().toStdString();
      EXPECT_EQ(readBytes(local + u'/' + c.beside), QByteArray("my second save"));
      EXPECT_EQ(readBytes(local + u'/' + file), c.onServer);
      EXPECT_EQ(asked.size(), 1);
    }
    RemoteLiveEditManager::shared().stopAll(10000);
  }
}
