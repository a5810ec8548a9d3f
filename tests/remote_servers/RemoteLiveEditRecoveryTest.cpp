// Live editing on real servers when Korvale is killed while a save waits for its upload (the next
// start names the file and its server, and uploads the save or shows its copy), and the mode of a
// server file that a live-edit upload writes: it is the mode of the file it was edited from, never
// the private copy's nor the server's own for a new file. On both kinds of server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Keychain.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote/servers/liveedit/RemoteLiveEditRecovery.h"
#include "remote_servers/ServerPaneTestSupport.h"
#include "remote_servers/TestServers.h"
#include "support/ChildScenario.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// An editor for text, as a desktop has one; opening never launches it in tests.
void installTextEditor() {
  writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nMimeType=text/plain;\n");
  writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
            "[Default Applications]\ntext/plain=editor.desktop\n");
  Workspace::startRecordingForTesting();
}

// An editor's save in place.
void saveInPlace(const QString& copy, const QByteArray& contents) {
  QFile edited(copy);
  ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
  edited.write(contents);
}

int serverFileMode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class RemoteLiveEditRecoveryTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    installTextEditor();
    onAlert = [this](Alert& alert) -> std::optional<int> {
      asked << alert.messageText() + QStringLiteral(" | ") + alert.buttons().join(u',');
      told << alert.informativeText();
      return int(alert.buttons().indexOf(answers.isEmpty() ? QString() : answers.takeFirst()));
    };
  }
  void TearDown() override {
    RemoteLiveEditManager::shared().stopAll(10000);
    ServerPaneTest::TearDown();
  }

  // A Korvale of its own edits `file` of the served folder live, saves `contents` in the copy, and
  // is killed once the save's upload has begun (uploaded: once it has ended). Answers the copy.
  QString killWhileSaving(const QString& file, const QByteArray& contents, bool uploaded = false) {
    writeFile(privateHome() + QStringLiteral("/save.bin"), contents);
    ChildScenario child(QStringLiteral("RemoteLiveEditKillChild.DISABLED_SavesUntilKilled"),
                        {{QStringLiteral("KORVALE_SCENARIO_CONNECTION"), connection.id.toString()},
                         {QStringLiteral("KORVALE_SCENARIO_FILE"), serverPath(*slow, local) + u'/' + file},
                         {QStringLiteral("KORVALE_SCENARIO_SAVE"), privateHome() + QStringLiteral("/save.bin")},
                         {QStringLiteral("KORVALE_SCENARIO_UNTIL"), uploaded ? "Saved: " : "Auto-uploading "}});
    const std::optional<QString> copy = child.waitForLine(QStringLiteral("killing now: "), 60000);
    EXPECT_TRUE(copy) << child.output().toStdString();
    child.killHard();
    return copy.value_or(QString());
  }
  // What the next start does: it asks about each unsent save over the window.
  void startAgain() {
    RemoteLiveEditRecovery::askAboutUnsentSaves(
        &window, [this](const QString& copy) { shownCopies << copy; }, [this](const QString& text) { said << text; });
  }

  const TestServer* slow = nullptr;
  QString local;
  RemoteConnection connection;
  QWidget window;
  QStringList answers;
  QStringList asked;
  QStringList told;
  QStringList shownCopies;
  QStringList said;
};

}  // namespace

// Run by RemoteLiveEditRecoveryTest: opens the file named in the environment for live editing
// through its saved connection, saves, and waits to be killed once the status says so.
TEST(RemoteLiveEditKillChild, DISABLED_SavesUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP() << "run by its parent test";
  RemoteServicesBridge::installAsRemoteServices();
  Workspace::startRecordingForTesting();
  const QUuid id(qEnvironmentVariable("KORVALE_SCENARIO_CONNECTION"));
  const QString file = qEnvironmentVariable("KORVALE_SCENARIO_FILE");
  const QString until = qEnvironmentVariable("KORVALE_SCENARIO_UNTIL");
  std::optional<RemoteResult<RemoteFileProviderPtr>> connected;
  RemoteServices::installed()->connect(id, [&](RemoteResult<RemoteFileProviderPtr> r) { connected = r; });
  ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }, 60000));
  ASSERT_TRUE(std::holds_alternative<RemoteFileProviderPtr>(*connected));
  QStringList said;
  RemoteLiveEditManager& manager = RemoteLiveEditManager::shared();
  manager.startEditing(file, id, std::get<RemoteFileProviderPtr>(*connected), [&](const QString& t) { said << t; });
  ASSERT_TRUE(waitUntil([&] { return !said.filter(QStringLiteral("Opened ")).isEmpty(); }, 60000))
      << said.join(u'\n').toStdString();
  const QString copy = manager.copyPathForTesting(file, id).value_or(QString());
  saveInPlace(copy, readBytes(qEnvironmentVariable("KORVALE_SCENARIO_SAVE")));
  ASSERT_TRUE(waitUntil([&] { return !said.filter(until).isEmpty(); }, 60000)) << said.join(u'\n').toStdString();
  tellParent(QStringLiteral("killing now: ") + copy);
  waitUntil([] { return false; }, 120000);
}

// Killed while the save was on its way: the server's file is as it was, and the next start names
// the file and its server. Later asks again at the start after; Show Copy shows the copy, which
// holds the save, and is not asked about again.
TEST_F(RemoteLiveEditRecoveryTest, ASaveCutByAKillIsToldAtTheNextStartAndItsCopyShown) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  slow = &testServer(QStringLiteral("ftp-slow"));
  ASSERT_TRUE(slow->startError.isEmpty()) << slow->startError.toStdString();
  local = freshServerFolder(*slow, QStringLiteral("killed"));
  writeFile(local + QStringLiteral("/notes.txt"), "as the server had it");
  giveToTestUser(local);
  connection = connectionTo(*slow, NetworkProtocol::ftp);
  connection.displayName = QStringLiteral("Web site");
  saveConnection(connection);
  // Big enough to take seconds on this server.
  const QByteArray mine = patternBytes(8 * 1024 * 1024);
  const QString copy = killWhileSaving(QStringLiteral("notes.txt"), mine);
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), "as the server had it");

  const QString question =
      QString::fromUtf8("Your Last Save of \u201Cnotes.txt\u201D Was Not Uploaded | Upload,Show Copy,Later");
  answers = {QStringLiteral("Later")};
  startAgain();
  ASSERT_TRUE(waitUntil([&] { return answers.isEmpty(); }, 10000));
  ASSERT_EQ(asked, QStringList{question});
  EXPECT_TRUE(told.first().contains(QString::fromUtf8("reached \u201CWeb site\u201D (") + serverPath(*slow, local) +
                                    QStringLiteral("/notes.txt)")))
      << told.first().toStdString();
  answers = {QStringLiteral("Show Copy")};
  startAgain();
  ASSERT_TRUE(waitUntil([&] { return !shownCopies.isEmpty(); }, 10000));
  EXPECT_EQ(asked, (QStringList{question, question}));
  EXPECT_EQ(shownCopies, QStringList{copy});
  EXPECT_EQ(readBytes(copy), mine);
  startAgain();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(readBytes(local + QStringLiteral("/notes.txt")), "as the server had it");
}

// Upload sends the save, after the question about a file changed on the server when it was; the
// session then goes on, its next save uploaded too. Killed after the save had arrived, nothing is
// asked and the copy goes.
TEST_F(RemoteLiveEditRecoveryTest, UploadAtTheNextStartSendsTheSaveOrAsksFirst) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  slow = &testServer(QStringLiteral("ftp-slow"));
  ASSERT_TRUE(slow->startError.isEmpty()) << slow->startError.toStdString();
  local = freshServerFolder(*slow, QStringLiteral("resumed"));
  writeFile(local + QStringLiteral("/a.txt"), "a as it was");
  writeFile(local + QStringLiteral("/b.txt"), "b as it was");
  writeFile(local + QStringLiteral("/c.txt"), "c as it was");
  giveToTestUser(local);
  ASSERT_EQ(::chmod(QFile::encodeName(local + QStringLiteral("/b.txt")).constData(), 0640), 0);
  connection = connectionTo(*slow, NetworkProtocol::ftp);
  saveConnection(connection);
  const QByteArray mine = patternBytes(4 * 1024 * 1024);

  // Unchanged on the server: sent, and the next save follows.
  const QString copyA = killWhileSaving(QStringLiteral("a.txt"), mine);
  answers = {QStringLiteral("Upload")};
  startAgain();
  ASSERT_EQ(asked.size(), 1);
  ASSERT_TRUE(waitUntil([&] { return said.contains(QStringLiteral("Saved: a.txt")); }, 60000))
      << said.join(u'\n').toStdString();
  EXPECT_EQ(readBytes(local + QStringLiteral("/a.txt")), mine);
  said.clear();
  saveInPlace(copyA, "and then one more save");
  ASSERT_TRUE(waitUntil([&] { return said.contains(QStringLiteral("Saved: a.txt")); }, 60000))
      << said.join(u'\n').toStdString();
  EXPECT_EQ(readBytes(local + QStringLiteral("/a.txt")), "and then one more save");

  // Changed on the server meanwhile: asked first; Keep Both puts the save beside it, with its mode.
  killWhileSaving(QStringLiteral("b.txt"), mine);
  writeFile(local + QStringLiteral("/b.txt"), "another user's b");
  asked.clear();
  said.clear();
  answers = {QStringLiteral("Upload"), QStringLiteral("Keep Both")};
  startAgain();
  ASSERT_TRUE(waitUntil([&] { return said.contains(QStringLiteral("Saved: b 2.txt")); }, 60000))
      << said.join(u'\n').toStdString();
  EXPECT_EQ(asked, (QStringList{QString::fromUtf8("Your Last Save of \u201Cb.txt\u201D Was Not Uploaded | "
                                                  "Upload,Show Copy,Later"),
                                QString::fromUtf8("\u201Cb.txt\u201D Was Changed on the Server | "
                                                  "Keep Both,Overwrite,Stop Editing")}));
  EXPECT_EQ(readBytes(local + QStringLiteral("/b.txt")), "another user's b");
  EXPECT_EQ(readBytes(local + QStringLiteral("/b 2.txt")), mine);
  EXPECT_EQ(serverFileMode(local + QStringLiteral("/b 2.txt")), 0640);

  // The save had arrived when Korvale was killed: nothing to tell, and its copy goes.
  const QString copyC = killWhileSaving(QStringLiteral("c.txt"), "a small save", true);
  asked.clear();
  startAgain();
  EXPECT_TRUE(asked.isEmpty()) << asked.join(u'\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(copyC));
  EXPECT_EQ(readBytes(local + QStringLiteral("/c.txt")), "a small save");
}

namespace {

class RemoteLiveEditModesTest : public ServerPaneTest {
 protected:
  void SetUp() override {
    ServerPaneTest::SetUp();
    if (HasFatalFailure()) return;
    installTextEditor();
  }
  void TearDown() override {
    RemoteLiveEditManager::shared().stopAll(10000);
    ServerPaneTest::TearDown();
  }
};

}  // namespace

// The server file a live-edit save writes keeps the mode of the file it was edited from: kept
// beside a file changed on the server, put back after one deleted there, replacing one changed
// there, or saved over as it was.
TEST_F(RemoteLiveEditModesTest, TheServerFileTakesTheModeOfTheFileItWasEditedFrom) {
  struct Case {
    const char* file;
    int mode;
    const char* change;   // by another user on the server meanwhile: "changed", "deleted" or none
    const char* answer;   // to the question that follows a change
    const char* written;  // the file the save is written to
  };
  const Case cases[] = {
      {"kept.txt", 0640, "changed", "Keep Both", "kept 2.txt"},
      {"gone.txt", 0640, "deleted", "Upload", "gone.txt"},
      {"theirs.txt", 0604, "changed", "Overwrite", "theirs.txt"},
      {"script.sh", 0750, nullptr, nullptr, "script.sh"},
  };
  for (const auto& [serverName, protocol] :
       {std::pair{"sftp", NetworkProtocol::sftp}, {"ftps-explicit", NetworkProtocol::ftps}}) {
    SCOPED_TRACE(serverName);
    const TestServer& s = testServer(QString::fromLatin1(serverName));
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    // The test server's certificate, as the system would trust it.
    if (protocol == NetworkProtocol::ftps) qputenv("CURL_CA_BUNDLE", (s.stateDir + QStringLiteral("/ca.pem")).toUtf8());
    const QString local = freshServerFolder(s, QStringLiteral("modes"));
    for (const Case& c : cases) writeFile(local + u'/' + QString::fromLatin1(c.file), "original");
    giveToTestUser(local);
    for (const Case& c : cases)
      ASSERT_EQ(::chmod(QFile::encodeName(local + u'/' + QString::fromLatin1(c.file)).constData(), c.mode), 0);
    RemoteConnection connection = connectionTo(s, protocol);
    connection.explicitTLS = protocol == NetworkProtocol::ftps;
    const RemoteFileProviderPtr provider = connectedProvider(connection);
    ASSERT_TRUE(provider);
    QString answer;
    onAlert = [&answer](Alert& alert) -> std::optional<int> { return int(alert.buttons().indexOf(answer)); };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      const QString file = QString::fromLatin1(c.file);
      const QString remote = serverPath(s, local) + u'/' + file;
      answer = QString::fromLatin1(c.answer);
      QStringList said;
      RemoteLiveEditManager::shared().startEditing(remote, connection.id, provider,
                                                   [&](const QString& text) { said << text; });
      ASSERT_TRUE(waitUntil([&] { return !said.filter(QStringLiteral("Opened ")).isEmpty(); }, 60000))
          << said.join(u'\n').toStdString();
      const QString copy = RemoteLiveEditManager::shared().copyPathForTesting(remote, connection.id).value_or("");
      if (c.change && QLatin1String(c.change) == QLatin1String("deleted")) {
        ASSERT_TRUE(QFile::remove(local + u'/' + file));
      } else if (c.change) {
        writeFile(local + u'/' + file, "changed by another user, and longer");
      }
      saveInPlace(copy, "my save");
      const QString written = QString::fromLatin1(c.written);
      ASSERT_TRUE(waitUntil([&] { return said.contains(QStringLiteral("Saved: ") + written); }, 60000))
          << said.join(u'\n').toStdString();
      EXPECT_EQ(readBytes(local + u'/' + written), "my save");
      EXPECT_EQ(serverFileMode(local + u'/' + written), c.mode)
          << QString::number(serverFileMode(local + u'/' + written), 8).toStdString();
      RemoteLiveEditManager::shared().stopAll(10000);
    }
    onAlert = [](Alert&) { return 0; };
  }
  qunsetenv("CURL_CA_BUNDLE");
}
