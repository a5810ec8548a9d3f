// Batches of server commands from the pane on real servers, where some entries fail: a move and a
// duplicate of three entries of which two cannot be done name both failures in one alert and do the
// third; and an upload onto a name the server folder holds is asked about before anything goes.
// On both kinds of server; what the server holds is read from its account's own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransfers.h"
#include "files/operations/FileClipboard.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

struct ServerKind {
  const char* name;
  NetworkProtocol protocol;
};
const ServerKind kBothServers[] = {{"sftp", NetworkProtocol::sftp}, {"ftp", NetworkProtocol::ftp}};

class ServerPaneBatchTest : public ServerPaneTest {
 protected:
  void TearDown() override {
    RemoteTransferQueue::shared().clearFinished();
    ServerPaneTest::TearDown();
  }
  // A fresh folder of that server, shown in a new pane through a saved connection.
  bool showFreshFolder(const ServerKind& kind, const std::function<void(const QString&)>& fill) {
    const TestServer& s = testServer(QString::fromLatin1(kind.name));
    if (!s.startError.isEmpty()) {
      ADD_FAILURE() << s.startError.toStdString();
      return false;
    }
    shownServer = &s;
    local = freshServerFolder(s, QStringLiteral("batch"));
    fill(local);
    RemoteConnection c = connectionTo(s, kind.protocol);
    c.remotePath = serverPath(s, local);
    provider = connectedProvider(c);
    if (!provider) return false;
    delete pane;
    pane = new DetailViewController(&window);
    return openAndWait(*pane, provider, serverPath(s, local));
  }
  // Three entries in a shared folder with the sticky bit, of which only "mine.txt" is the test
  // account's: the other two can be neither renamed nor read by it.
  static void fillShared(const QString& shared) {
    writeFile(shared + QStringLiteral("/mine.txt"), "m");
    giveToTestUser(shared + QStringLiteral("/mine.txt"));
    for (const QString& name : {QStringLiteral("theirs one.txt"), QStringLiteral("theirs two.txt")}) {
      writeFile(shared + u'/' + name, "t");
      ::chmod(QFile::encodeName(shared + u'/' + name).constData(), 0600);
    }
    ::chmod(QFile::encodeName(shared).constData(), 01777);
  }
  QStringList errorTexts() const {
    QStringList texts;
    for (const Alert::Record& record : Alert::shownForTesting())
      if (record.messageText == QLatin1String("Error")) texts << record.informativeText;
    return texts;
  }
  // The one alert of a batch: it starts with `failed` and names both entries of the other account.
  void expectBothFailuresNamed(const QString& failed) {
    const QStringList errors = errorTexts();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(failed)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("\u201Ctheirs one.txt\u201D")) &&
                errors[0].contains(QStringLiteral("\u201Ctheirs two.txt\u201D")))
        << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("mine.txt"))) << errors[0].toStdString();
  }
  void waitUntilListed() {
    ASSERT_TRUE(waitUntil([&] { return !pane->serverSource()->isBusy(); }, 60000));
  }

  QWidget window;
  DetailViewController* pane = nullptr;
  const TestServer* shownServer = nullptr;
  QString local;
  RemoteFileProviderPtr provider;
};

}  // namespace

// Cut and paste of three entries into another folder of the same server, two of which the server
// refuses to move: the third moves, and one alert names both that stayed.
TEST_F(ServerPaneBatchTest, AMoveOfSeveralEntriesNamesEveryOneThatFailed) {
  for (const ServerKind& kind : kBothServers) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(showFreshFolder(kind, [](const QString& made) {
      QDir().mkpath(made + QStringLiteral("/into"));
      giveToTestUser(made);
      // Made after: the shared folder stays root's, so the sticky bit holds for the test account.
      fillShared(made + QStringLiteral("/shared"));
    }));
    const QString shared = local + QStringLiteral("/shared");
    ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*shownServer, shared)); }));
    pane->commands()->selectAll();
    ASSERT_EQ(pane->selectedItems().size(), 3u);
    pane->commands()->cut();
    ASSERT_TRUE(waitForListing(*pane, [&] { pane->goUp(); }));
    ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*shownServer, local) + "/into"); }));
    Alert::clearShownForTesting();
    QSignalSpy loaded(pane, &DetailViewController::folderLoaded);
    pane->commands()->paste();
    ASSERT_TRUE(waitUntil([&] { return !errorTexts().isEmpty(); }, 60000));
    expectBothFailuresNamed(QStringLiteral("Move failed: "));
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
    waitUntilListed();
    EXPECT_EQ(filesIn(local + QStringLiteral("/into")), QStringList{"mine.txt"});
    EXPECT_EQ(filesIn(shared), QStringList({"theirs one.txt", "theirs two.txt"}));
    EXPECT_EQ(sortedItemNames(*pane), QStringList{"mine.txt"});
  }
}

// Duplicate of three entries, two of which the account cannot read: the third gets its copy, and
// one alert names both that got none.
TEST_F(ServerPaneBatchTest, ADuplicateOfSeveralEntriesNamesEveryOneThatFailed) {
  for (const ServerKind& kind : kBothServers) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(showFreshFolder(kind, [](const QString& made) {
      giveToTestUser(made);
      fillShared(made);
    }));
    pane->commands()->selectAll();
    ASSERT_EQ(pane->selectedItems().size(), 3u);
    Alert::clearShownForTesting();
    QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
    pane->commands()->duplicateSelectedItems();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
    expectBothFailuresNamed(QStringLiteral("Duplicate failed: "));
    waitUntilListed();
    const QStringList made = filesIn(local);
    EXPECT_TRUE(made.contains(QStringLiteral("mine copy.txt"))) << made.join(u',').toStdString();
    EXPECT_FALSE(made.contains(QStringLiteral("theirs one copy.txt")));
    EXPECT_EQ(readBytes(local + QStringLiteral("/mine copy.txt")), "m");
    EXPECT_TRUE(sortedItemNames(*pane).contains(QStringLiteral("mine copy.txt")));
  }
}

// A local file pasted onto a server folder that holds its name: the conflict question comes first,
// and its answer decides: Keep Both uploads under a free name, Skip sends nothing, Replace replaces.
TEST_F(ServerPaneBatchTest, AnUploadOntoATakenNameIsAskedAboutFirst) {
  const QString upload = writeFile(privateHome() + QStringLiteral("/upload/report.txt"), "from the disk");
  struct Case {
    const char* answer;
    int button;  // Keep Both, Skip, Replace
    QStringList onServer;
    const char* report;  // what "report.txt" holds afterwards
  };
  const Case cases[] = {
      {"Keep Both", 0, {"report 2.txt", "report.txt"}, "on the server"},
      {"Skip", 1, {"report.txt"}, "on the server"},
      {"Replace", 2, {"report.txt"}, "from the disk"},
  };
  for (const ServerKind& kind : kBothServers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " " + c.answer);
      ASSERT_TRUE(showFreshFolder(kind, [](const QString& made) {
        writeFile(made + QStringLiteral("/report.txt"), "on the server");
        giveToTestUser(made);
      }));
      QStringList asked;
      onAlert = [&](Alert& alert) -> std::optional<int> {
        if (alert.messageText() != QLatin1String("File already exists")) return 0;
        // Nothing has gone to the server while the question is open.
        EXPECT_EQ(readBytes(local + QStringLiteral("/report.txt")), "on the server");
        EXPECT_TRUE(RemoteTransferQueue::shared().entries().isEmpty());
        asked << alert.informativeText();
        return c.button;
      };
      RemoteTransferQueue::shared().clearFinished();
      Alert::clearShownForTesting();
      FileClipboard::write({Url::fromLocalFile(upload)}, false);
      pane->commands()->paste();
      ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 60000));
      EXPECT_EQ(asked, QStringList{"An item named \"report.txt\" already exists. Do you want to replace it?"});
      if (c.button != 1) {
        ASSERT_TRUE(waitUntil(
            [] {
              const QList<RemoteTransferEntry>& entries = RemoteTransferQueue::shared().entries();
              return !entries.isEmpty() && std::all_of(entries.begin(), entries.end(),
                                                       [](const RemoteTransferEntry& e) { return e.isFinished(); });
            },
            60000));
      } else {
        // Whatever the answer set going has run its course.
        ASSERT_TRUE(waitForBackgroundWork(60000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(RemoteTransferQueue::shared().entries().isEmpty());
      }
      EXPECT_EQ(filesIn(local), c.onServer);
      EXPECT_EQ(readBytes(local + QStringLiteral("/report.txt")), QByteArray(c.report));
      if (c.button == 0) {
        EXPECT_EQ(readBytes(local + QStringLiteral("/report 2.txt")), "from the disk");
      }
      EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(u'\n').toStdString();
      onAlert = [](Alert&) { return 0; };
    }
  }
}

// A batch where more entries fail than a message can list: twenty are named, then how many more.
TEST_F(ServerPaneBatchTest, ABatchWithManyFailuresNamesTwentyAndCountsTheRest) {
  ASSERT_TRUE(showFreshFolder(kBothServers[1], [](const QString& made) {
    giveToTestUser(made);
    const QString shared = made + QStringLiteral("/shared");
    for (int i = 0; i < 23; ++i) writeFile(shared + QStringLiteral("/theirs %1.txt").arg(i, 2, 10, QChar(u'0')), "t");
    ::chmod(QFile::encodeName(shared).constData(), 01777);
  }));
  ASSERT_TRUE(waitForListing(*pane, [&] { openServerFolder(*pane, serverPath(*shownServer, local) + "/shared"); }));
  pane->commands()->selectAll();
  ASSERT_EQ(pane->selectedItems().size(), 23u);
  Alert::clearShownForTesting();
  QSignalSpy finished(pane->serverCommands(), &ServerCommands::commandFinished);
  pane->commands()->moveToTrash();
  ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
  const QStringList errors = errorTexts();
  ASSERT_EQ(errors.size(), 1);
  const QStringList lines = errors[0].split(u'\n');
  ASSERT_EQ(lines.size(), 21);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Delete failed: \u201Ctheirs 00.txt\u201D: ")))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[19].startsWith(QStringLiteral("\u201Ctheirs 19.txt\u201D: "))) << lines[19].toStdString();
  EXPECT_EQ(lines[20], QStringLiteral("\u2026and 3 more."));
  EXPECT_EQ(filesIn(local + QStringLiteral("/shared")).size(), 23);
}
