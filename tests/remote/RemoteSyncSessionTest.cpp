#include <gtest/gtest.h>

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
