#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/model/DirectoryMonitor.h"
#include "platform/Log.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote_servers/TestServers.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;

namespace {

// A watch that can never be made (the kernel's watches used up).
class UnwatchableFolder : public DirectoryMonitor {
 public:
  void startMonitoring(const Url&) override {}
};

class RemoteLiveEditTest : public ::testing::Test {
 protected:
  void SetUp() override { useServer(QStringLiteral("ftp")); }
  // bandwidth: the client's limit in KB/s (0: none).
  void useServer(const QString& name, qint64 bandwidth = 0) {
    const TestServer& s = testServer(name);
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    server = &s;
    folder = freshServerFolder(s, QStringLiteral("edit"));
    remoteFolder = serverPath(s, folder);
    RemoteConnection c = connectionTo(s, NetworkProtocol::ftp);
    c.bandwidthLimitKBps = bandwidth;
    provider = std::make_shared<FTPFileProvider>(c);
    ASSERT_FALSE(provider->connect(kTestPassword));
    // An editor for text, as a desktop has one; opening never launches it in tests.
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nMimeType=text/plain;\n");
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n");
    Workspace::clearRecordedUrlsForTesting();
    Alert::setTestResponder([](Alert&) { return 0; });
  }
  void TearDown() override {
    manager.stopAll(10000);
    Alert::setTestResponder({});
  }
  void start(const QString& name) {
    manager.startEditing(remoteFolder + u'/' + name, connectionId, provider,
                         [this](const QString& text) { said << text; });
  }
  bool waitFor(const QString& text, int timeoutMs = 20000) {
    return waitUntil([&] { return said.contains(text); }, timeoutMs);
  }
  int count(const QString& text) const { return int(said.count(text)); }
  // What the server's log counts for a file of the folder: "UPLOAD" or "DOWNLOAD" done. An upload
  // is written under a hidden name beside the file (".name.korvale-<id>.part") and renamed.
  int logged(const char* what, const QString& name) const {
    const bool upload = qstrcmp(what, "UPLOAD") == 0;
    const QByteArray sent = upload ? "/." + name.toUtf8() + ".korvale-" : "/" + name.toUtf8();
    int count = 0;
    if (server->name == QLatin1String("pyftp")) {
      const QByteArray command = upload ? "STOR " : "RETR ";
      for (const QByteArray& line : readBytes(server->stateDir + QStringLiteral("/pyftpd.log")).split('\n'))
        if (line.contains(command) && line.contains(sent) && line.contains(" completed=1")) ++count;
      return count;
    }
    const QByteArray start = QByteArray("OK ") + what + ": Client \"127.0.0.1\", \"" + folder.toUtf8() + sent;
    for (const QByteArray& line : readBytes(server->stateDir + QStringLiteral("/vsftpd.log")).split('\n'))
      if (line.contains(start) && (upload || line.contains(start + '"'))) ++count;
    return count;
  }
  QString copyOf(const QString& name) const {
    return manager.copyPathForTesting(remoteFolder + u'/' + name, connectionId).value_or(QString());
  }
  // The editor writes the file in place: truncate, write, close.
  static void writeInPlace(const QString& path, const QByteArray& contents) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
  }
  // The editor writes a new file and renames it over the old one.
  static void writeByReplacement(const QString& path, const QByteArray& contents) {
    const QString fresh = QFileInfo(path).absolutePath() + QStringLiteral("/.editor-save.tmp");
    writeFile(fresh, contents);
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
  }

  const TestServer* server = nullptr;
  QString folder;        // the served folder, as a local path
  QString remoteFolder;  // the same, as the server names it
  std::shared_ptr<FTPFileProvider> provider;
  QUuid connectionId = QUuid::createUuid();
  RemoteLiveEditManager manager;
  QStringList said;
};

}  // namespace

TEST_F(RemoteLiveEditTest, ABurstOfWritesAndASaveByReplacementEachUploadOnce) {
  writeFile(folder + QStringLiteral("/notes.txt"), "v0");
  giveToTestUser(folder);
  start(QStringLiteral("notes.txt"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened notes.txt \u2014 auto-upload on save")));
  EXPECT_EQ(said.first(), QString::fromUtf8("Downloading notes.txt for editing\u2026"));
  const QString copy = copyOf(QStringLiteral("notes.txt"));
  EXPECT_TRUE(copy.contains(QStringLiteral("/Korvale/tmp/KorvaleLiveEdit_"))) << copy.toStdString();
  EXPECT_EQ(readBytes(copy), QByteArray("v0"));
  // The copy is opened as a document, in the application for its type.
  EXPECT_EQ(Workspace::recordedUrlsForTesting(), QList<QUrl>{QUrl::fromLocalFile(copy)});

  // Three writes in a fraction of a second: one upload, of the last.
  for (const char* v : {"v1", "v22", "v333"}) writeInPlace(copy, v);
  ASSERT_TRUE(waitFor(QStringLiteral("Saved: notes.txt")));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), QByteArray("v333"));
  EXPECT_EQ(count(QString::fromUtf8("Auto-uploading notes.txt\u2026")), 1);
  EXPECT_FALSE(waitUntil([&] { return logged("UPLOAD", QStringLiteral("notes.txt")) > 1; }, 1500));
  EXPECT_EQ(logged("UPLOAD", QStringLiteral("notes.txt")), 1);

  // Saved by replacement, twice: the copy's folder is watched, so each is seen.
  said.clear();
  writeByReplacement(copy, "replaced once");
  ASSERT_TRUE(waitFor(QStringLiteral("Saved: notes.txt")));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), QByteArray("replaced once"));
  said.clear();
  writeByReplacement(copy, "replaced twice");
  ASSERT_TRUE(waitFor(QStringLiteral("Saved: notes.txt")));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/notes.txt")), QByteArray("replaced twice"));
  EXPECT_FALSE(waitUntil([&] { return logged("UPLOAD", QStringLiteral("notes.txt")) > 3; }, 1500));
  EXPECT_EQ(logged("UPLOAD", QStringLiteral("notes.txt")), 3);
}

TEST_F(RemoteLiveEditTest, ASaveDuringASlowUploadEndsWithTheLastSaveOnTheServer) {
  // pyftpdlib, which lets two uploads of one file write at once (vsftpd locks the file while one
  // writes), with uploads slowed to about 2 MB a second by the client.
  useServer(QStringLiteral("pyftp"), 2000);
  writeFile(folder + QStringLiteral("/data.csv"), "a,b\n");
  giveToTestUser(folder);
  start(QStringLiteral("data.csv"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened data.csv \u2014 auto-upload on save")));
  const QString copy = copyOf(QStringLiteral("data.csv"));
  writeInPlace(copy, patternBytes(4 * 1024 * 1024));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Auto-uploading data.csv\u2026")));
  // The big save is arriving on the server.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder + QStringLiteral("/data.csv")).size() > 256 * 1024; }, 20000));
  // The user saves again while the big save is still on its way, by replacement (the first upload
  // goes on reading the older file): a small file, which alone would arrive long before the big one.
  writeByReplacement(copy, "final\n");
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Saved: data.csv")) == 2; }, 30000));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/data.csv")), QByteArray("final\n"));
  EXPECT_EQ(logged("UPLOAD", QStringLiteral("data.csv")), 2);
}

TEST_F(RemoteLiveEditTest, ASecondOpenWhileTheFirstDownloads) {
  useServer(QStringLiteral("ftp-slow"));
  writeFile(folder + QStringLiteral("/big.log"), patternBytes(3 * 1024 * 1024));
  giveToTestUser(folder);
  start(QStringLiteral("big.log"));
  // The session counts from the start of its download: a second open starts nothing.
  EXPECT_TRUE(manager.isEditing(remoteFolder + QStringLiteral("/big.log"), connectionId));
  EXPECT_FALSE(manager.isEditing(remoteFolder + QStringLiteral("/big.log"), QUuid::createUuid()));
  start(QStringLiteral("big.log"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened big.log \u2014 auto-upload on save")));
  EXPECT_EQ(count(QString::fromUtf8("Downloading big.log for editing\u2026")), 1);
  EXPECT_EQ(logged("DOWNLOAD", QStringLiteral("big.log")), 1);
  EXPECT_EQ(QDir(*TempFolder::path()).entryList({QStringLiteral("KorvaleLiveEdit_*")}, QDir::Files).size(), 1);
}

TEST_F(RemoteLiveEditTest, SavesThatWillNotBeUploadedAreSaid) {
  writeFile(folder + QStringLiteral("/a.txt"), "a");
  writeFile(folder + QStringLiteral("/b.txt"), "b");
  giveToTestUser(folder);
  // The copy is moved away by the user: later saves cannot reach the server, and the status says so.
  start(QStringLiteral("a.txt"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened a.txt \u2014 auto-upload on save")));
  const QString copy = copyOf(QStringLiteral("a.txt"));
  ASSERT_TRUE(QFile::rename(copy, privateHome() + QStringLiteral("/moved.txt")));
  ASSERT_TRUE(waitFor(
      QStringLiteral("Saves of a.txt are not uploaded: its copy was moved or deleted. Open it again to edit it.")));
  // As the status says: opening it again starts a new session, whose saves are uploaded.
  EXPECT_FALSE(manager.isEditing(remoteFolder + QStringLiteral("/a.txt"), connectionId));
  start(QStringLiteral("a.txt"));
  ASSERT_TRUE(
      waitUntil([&] { return count(QString::fromUtf8("Opened a.txt \u2014 auto-upload on save")) == 2; }, 30000));
  writeFile(copyOf(QStringLiteral("a.txt")), "edited again");
  ASSERT_TRUE(waitFor(QStringLiteral("Saved: a.txt")));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/a.txt")), QByteArray("edited again"));

  // A copy whose folder cannot be watched never claims that saves are uploaded.
  RemoteLiveEditManager unwatched;
  unwatched.setMonitorFactoryForTesting([] { return std::make_unique<UnwatchableFolder>(); });
  unwatched.startEditing(remoteFolder + QStringLiteral("/b.txt"), connectionId, provider,
                         [this](const QString& text) { said << text; });
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened b.txt \u2014 saves cannot be watched and are not uploaded")));
  EXPECT_FALSE(said.contains(QString::fromUtf8("Opened b.txt \u2014 auto-upload on save")));
  unwatched.stopAll(5000);
}

TEST_F(RemoteLiveEditTest, QuittingSendsThePendingSaveAndKeepsACopyThatDidNotArrive) {
  writeFile(folder + QStringLiteral("/sent.txt"), "old");
  writeFile(folder + QStringLiteral("/theirs.txt"), "old");
  writeFile(folder + QStringLiteral("/locked/locked.txt"), "old");
  giveToTestUser(folder);
  // The server's account may not write in this folder: every upload of its file fails.
  ASSERT_EQ(::chown(QFile::encodeName(folder + QStringLiteral("/locked")).constData(), 0, 0), 0);
  start(QStringLiteral("sent.txt"));
  start(QStringLiteral("theirs.txt"));
  start(QStringLiteral("locked/locked.txt"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened sent.txt \u2014 auto-upload on save")));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened theirs.txt \u2014 auto-upload on save")));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened locked.txt \u2014 auto-upload on save")));
  const QString sentCopy = copyOf(QStringLiteral("sent.txt"));
  const QString theirsCopy = copyOf(QStringLiteral("theirs.txt"));
  const QString lockedCopy = copyOf(QStringLiteral("locked/locked.txt"));
  writeInPlace(lockedCopy, "my edit");
  ASSERT_TRUE(waitUntil([&] { return !said.filter(QStringLiteral("Upload failed: ")).isEmpty(); }, 20000));
  // Another user changed this one on the server: nobody can be asked at quit, so it is not replaced.
  writeFile(folder + QStringLiteral("/theirs.txt"), "another user's words");
  giveToTestUser(folder + QStringLiteral("/theirs.txt"));
  // Saved just now: the uploads are still waiting for the quiet time when Korvale quits.
  writeInPlace(sentCopy, "last words");
  writeInPlace(theirsCopy, "my words");

  QStringList logged;
  Log::setSinkForTesting([&](const QString& line) { logged << line; });
  manager.stopAll(15000);
  Log::setSinkForTesting({});
  EXPECT_EQ(readBytes(folder + QStringLiteral("/sent.txt")), QByteArray("last words"));
  EXPECT_FALSE(QFileInfo::exists(sentCopy));
  EXPECT_EQ(readBytes(folder + QStringLiteral("/theirs.txt")), QByteArray("another user's words"));
  // The edits that never arrived are still there, and the log says where.
  EXPECT_EQ(readBytes(lockedCopy), QByteArray("my edit"));
  EXPECT_EQ(readBytes(theirsCopy), QByteArray("my words"));
  ASSERT_EQ(logged.size(), 2);
  for (const QString& copy : {lockedCopy, theirsCopy}) EXPECT_EQ(logged.filter(copy).size(), 1) << copy.toStdString();
  for (const QString& line : logged)
    EXPECT_TRUE(line.startsWith(QStringLiteral("[Korvale] Live editing: "))) << line.toStdString();
}

TEST_F(RemoteLiveEditTest, AFetchedProgramIsNeverRun) {
  writeFile(folder + QStringLiteral("/deploy.sh"), "#!/bin/sh\nrm -rf /tmp/nothing\n");
  QFile::copy(QStringLiteral("/bin/true"), folder + QStringLiteral("/tool"));
  giveToTestUser(folder);
  ::chmod(QFile::encodeName(folder + QStringLiteral("/deploy.sh")).constData(), 0755);
  ::chmod(QFile::encodeName(folder + QStringLiteral("/tool")).constData(), 0755);
  Alert::clearShownForTesting();

  // A script is text: it opens in the text editor, never through the desktop's opener.
  start(QStringLiteral("deploy.sh"));
  ASSERT_TRUE(waitFor(QString::fromUtf8("Opened deploy.sh \u2014 auto-upload on save")));
  const QString script = copyOf(QStringLiteral("deploy.sh"));
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
  ASSERT_EQ(Workspace::recordedLaunchesForTesting().size(), 1);
  EXPECT_EQ(Workspace::recordedLaunchesForTesting()[0].command, (QStringList{"editor", script}));
  EXPECT_FALSE(QFileInfo(script).isExecutable());

  // A program is not opened at all; the user is told, and no session stays behind.
  start(QStringLiteral("tool"));
  ASSERT_TRUE(waitFor(QStringLiteral("Not opened: tool")));
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, QString::fromUtf8("\u201Ctool\u201D Was Not Opened"));
  EXPECT_FALSE(manager.isEditing(remoteFolder + QStringLiteral("/tool"), connectionId));
  EXPECT_EQ(Workspace::recordedLaunchesForTesting().size(), 1);
  EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());
}
