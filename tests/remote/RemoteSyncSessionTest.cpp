#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <functional>
#include <mutex>

#include "remote/ScriptedServer.h"
#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using korvale::test::ScriptedServer;
namespace test = korvale::test;

namespace {

bool waitForIdle(RemoteSyncSession& session) {
  return test::waitUntil([&] { return !session.isBusy(); }, 10000);
}

}  // namespace

TEST(RemoteSyncSession, AHostileListingWritesNothingOutsideTheFolder) {
  const QString serverFiles = test::privateHome() + "/server";
  test::writeFile(serverFiles + "/srv/ok.txt", "ok!");
  test::writeFile(serverFiles + "/srv/sub/inner.txt", "in!");
  const QString local = test::privateHome() + "/local";
  QDir().mkpath(local);
  auto server = std::make_shared<ScriptedServer>(serverFiles);
  server->listings["/srv"] = {ScriptedServer::entry("/srv", ".."),
                              ScriptedServer::entry("/srv", "."),
                              ScriptedServer::entry("/srv", "../escape.txt"),
                              ScriptedServer::entry("/srv", "a/../../escape.txt"),
                              ScriptedServer::entry("/srv", "ok.txt"),
                              ScriptedServer::entry("/srv", ".hidden"),
                              ScriptedServer::entry("/srv", "sub", true)};
  // "sub" lists its parent's parent under its own name: the walk must not climb back up.
  server->listings["/srv/sub"] = {ScriptedServer::entry("/srv/sub", "inner.txt"),
                                  ScriptedServer::entry("/srv/sub", "..", true)};
  RemoteConnection connection;
  connection.host = "example.invalid";
  const RemoteSyncSessionPtr session = RemoteSyncSession::create(connection, server, local, "/srv");
  ASSERT_TRUE(session->scan());
  ASSERT_TRUE(waitForIdle(*session));
  ASSERT_EQ(session->phase().kind, RemoteSyncPhase::Kind::preview);
  QStringList paths;
  for (const RemoteSyncEntry& e : session->entries()) paths << e.relativePath;
  EXPECT_EQ(paths, (QStringList{"ok.txt", "sub", "sub/inner.txt"}));

  ASSERT_TRUE(session->sync());
  ASSERT_TRUE(waitForIdle(*session));
  EXPECT_EQ(session->phase().kind, RemoteSyncPhase::Kind::completed);
  QByteArray found;
  test::run("find", {test::privateHome(), "-name", "escape.txt"}, &found);
  EXPECT_TRUE(found.isEmpty()) << found.toStdString();
  EXPECT_EQ(QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"ok.txt", "sub"}));
  EXPECT_TRUE(QFileInfo::exists(local + "/sub/inner.txt"));
}

TEST(RemoteSyncSession, ACancelledScanGivesNoPlan) {
  const QString local = test::privateHome() + "/local";
  test::writeFile(local + "/sub/x.txt", "xxx");
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  server->listings["/srv"] = {ScriptedServer::entry("/srv", "sub", true), ScriptedServer::entry("/srv", "top.txt")};
  server->listings["/srv/sub"] = {ScriptedServer::entry("/srv/sub", "x.txt")};
  RemoteSyncSessionPtr session = RemoteSyncSession::create({}, server, local, "/srv");
  // The user cancels while the server's top folder is listed: "sub" is never listed, and its
  // x.txt would look local-only, to be uploaded over the server's.
  server->onList = [&](const QString& path) {
    if (path == "/srv") session->cancel();
  };
  ASSERT_TRUE(session->scan());
  ASSERT_TRUE(waitForIdle(*session));
  EXPECT_EQ(session->phase().kind, RemoteSyncPhase::Kind::idle);
  EXPECT_TRUE(session->entries().isEmpty());

  // A new scan clears the cancel and compares everything.
  server->onList = {};
  ASSERT_TRUE(session->scan());
  ASSERT_TRUE(waitForIdle(*session));
  ASSERT_EQ(session->phase().kind, RemoteSyncPhase::Kind::preview);
  EXPECT_EQ(session->entries().size(), 3);
}

TEST(RemoteSyncSession, ScanAndRunNeverOverlapAndConflictsStayConflicts) {
  const QString local = test::privateHome() + "/local";
  test::writeFile(local + "/both.txt", "local version, longer");
  test::writeFile(local + "/new.txt", "new");
  QFile both(local + "/both.txt");
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  RemoteEntry remote = ScriptedServer::entry("/srv", "both.txt");
  ASSERT_TRUE(both.open(QIODevice::ReadWrite));
  ASSERT_TRUE(both.setFileTime(*remote.dateModified, QFileDevice::FileModificationTime));
  both.close();
  server->listings["/srv"] = {remote};
  std::atomic<bool> release{false};
  RemoteSyncSessionPtr session = RemoteSyncSession::create({}, server, local, "/srv");
  server->onList = [&](const QString&) {
    while (!release.load()) QThread::msleep(5);
  };
  ASSERT_TRUE(session->scan());
  // While the scan runs, neither a second scan nor a run may start.
  EXPECT_FALSE(session->scan());
  EXPECT_FALSE(session->sync());
  release = true;
  ASSERT_TRUE(waitForIdle(*session));
  ASSERT_EQ(session->entries().size(), 2);
  EXPECT_EQ(session->entries()[0].action, RemoteSyncAction::conflict);  // same date, other size
  EXPECT_EQ(session->entries()[1].action, RemoteSyncAction::uploadToRemote);

  ASSERT_TRUE(session->sync());
  EXPECT_FALSE(session->scan());
  ASSERT_TRUE(waitForIdle(*session));
  EXPECT_EQ(session->phase().kind, RemoteSyncPhase::Kind::completed);
  // Nothing moved for the conflict: it is still one, waiting for the user's choice.
  EXPECT_EQ(session->entries()[0].status.kind, RemoteSyncEntryStatus::Kind::pending);
  EXPECT_EQ(session->entries()[0].action, RemoteSyncAction::conflict);
  EXPECT_EQ(session->entries()[1].status.kind, RemoteSyncEntryStatus::Kind::completed);
  EXPECT_EQ(server->uploads, QStringList{local + "/new.txt"});
  EXPECT_DOUBLE_EQ(session->progress(), 1.0);
}

// The local side as the scan reads it: every file and folder below the root with its size and its
// time to the millisecond; hidden names and links left out (a link is never followed, not even to
// a folder outside), however deep.
TEST(RemoteSyncSession, TheLocalSideIsEveryFileAndFolderButHiddenOnesAndLinks) {
  const QString local = test::privateHome() + "/local";
  const QString outside = test::privateHome() + "/outside";
  test::writeFile(local + "/a.txt", "aaaa");
  test::writeFile(local + "/sub/deeper/b.txt", "bb");
  test::writeFile(local + "/sub/.hidden.txt", "h");
  test::writeFile(local + "/.hidden folder/c.txt", "c");
  QDir().mkpath(local + "/empty");
  test::writeFile(outside + "/far.txt", "far");
  ASSERT_TRUE(QFile::link(outside, local + "/to outside"));
  ASSERT_TRUE(QFile::link(local + "/a.txt", local + "/sub/to a"));
  const struct timespec when[2] = {{1615000007, 123456789}, {1615000007, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(local + "/a.txt").constData(), when, 0), 0);
  auto server = std::make_shared<ScriptedServer>(test::privateHome());
  server->listings["/srv"] = {};
  const RemoteSyncSessionPtr session = RemoteSyncSession::create({}, server, local, "/srv");
  ASSERT_TRUE(session->scan());
  ASSERT_TRUE(waitForIdle(*session));
  ASSERT_EQ(session->phase().kind, RemoteSyncPhase::Kind::preview);
  QStringList paths;
  for (const RemoteSyncEntry& e : session->entries()) {
    paths << e.relativePath;
    EXPECT_EQ(e.action, RemoteSyncAction::uploadToRemote) << e.relativePath.toStdString();
    EXPECT_EQ(e.localPath, local + u'/' + e.relativePath);
  }
  EXPECT_EQ(paths, (QStringList{"a.txt", "empty", "sub", "sub/deeper", "sub/deeper/b.txt"}));
  const RemoteSyncEntry& a = session->entries()[0];
  EXPECT_EQ(a.localSize, 4);
  EXPECT_FALSE(a.isDirectory);
  EXPECT_EQ(a.localModDate->toMSecsSinceEpoch(), 1615000007123);
  EXPECT_TRUE(session->entries()[1].isDirectory);
  EXPECT_EQ(session->entries()[4].localSize, 2);
}
