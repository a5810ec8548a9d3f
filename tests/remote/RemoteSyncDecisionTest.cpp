#include <gtest/gtest.h>

#include <QTimeZone>

#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "support/TestPrinters.h"

using namespace korvale;

namespace {

const QDateTime kBase = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 30), QTimeZone::utc());

RemoteSyncFacts file(qint64 size, qint64 secondsAfterBase, qint64 resolution = 0) {
  RemoteSyncFacts facts;
  facts.relativePath = QStringLiteral("a.txt");
  facts.size = size;
  facts.modified = kBase.addMSecs(secondsAfterBase * 1000);
  facts.resolution = resolution;
  return facts;
}

RemoteSyncFacts folder() {
  RemoteSyncFacts facts = file(0, 0);
  facts.isDirectory = true;
  return facts;
}

RemoteSyncFacts withMs(RemoteSyncFacts facts, qint64 ms) {
  facts.modified = kBase.addMSecs(ms);
  return facts;
}

}  // namespace

// What a scan proposes for one path, from what each side knows of it.
TEST(RemoteSyncDecision, ProposesOneActionPerPath) {
  using A = RemoteSyncAction;
  const struct {
    const char* what;
    std::optional<RemoteSyncFacts> local;
    std::optional<RemoteSyncFacts> remote;
    A expected;
  } cases[] = {
      {"only here", file(3, 0), std::nullopt, A::uploadToRemote},
      {"only there", std::nullopt, file(3, 0), A::downloadToLocal},
      {"same size, 1.9 s apart", withMs(file(3, 0), 1900), file(3, 0), A::skip},
      {"same size, 2.0 s apart, local newer", withMs(file(3, 0), 2000), file(3, 0), A::uploadToRemote},
      {"same size, 2.0 s apart, server newer", file(3, 0), withMs(file(3, 0), 2000), A::downloadToLocal},
      {"exactly equal dates, sizes differ", file(3, 0), file(4, 0), A::conflict},
      {"sizes differ, 1 s apart: the later side", withMs(file(3, 0), 1000), file(4, 0), A::uploadToRemote},
      // A listing that gives minutes: the server file's true time is anywhere in that minute.
      {"to the minute, same size, 37 s into it", file(3, 37), file(3, 0, 60), A::skip},
      {"to the minute, sizes differ, inside it", file(3, 37), file(4, 0, 60), A::conflict},
      {"to the minute, local a minute later", file(3, 125), file(3, 0, 60), A::uploadToRemote},
      {"to the minute, server minute after the local time", file(3, -70), file(3, 0, 60), A::downloadToLocal},
      {"to the day, hours apart, sizes differ", file(3, 5 * 3600), file(4, 0, 86400), A::conflict},
      {"to the day, a day later here", file(3, 2 * 86400), file(4, 0, 86400), A::uploadToRemote},
      {"a side without a date, same size",
       [] {
         auto f = file(3, 0);
         f.modified = {};
         return f;
       }(),
       file(3, 0), A::skip},
      {"a side without a date, sizes differ", file(3, 0),
       [] {
         auto f = file(4, 9);
         f.modified = {};
         return f;
       }(),
       A::conflict},
      // Folders carry nothing over themselves; their files have entries of their own.
      {"folder on both sides, far apart",
       [] {
         auto f = folder();
         f.modified = kBase.addDays(3);
         return f;
       }(),
       folder(), A::skip},
      {"folder here, file there", folder(), file(3, 0), A::conflict},
      {"folder only here", folder(), std::nullopt, A::uploadToRemote},
      {"folder only there", std::nullopt, folder(), A::downloadToLocal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RemoteSyncEntry entry =
        RemoteSyncSession::makeEntry(QStringLiteral("/home/u/site"), QStringLiteral("/srv/site"), c.local, c.remote);
    EXPECT_EQ(rawValue(entry.action), rawValue(c.expected));
    EXPECT_EQ(entry.relativePath, QStringLiteral("a.txt"));
    EXPECT_EQ(entry.localPath.has_value(), c.local.has_value());
    EXPECT_EQ(entry.remotePath.has_value(), c.remote.has_value());
    EXPECT_EQ(entry.status.kind, RemoteSyncEntryStatus::Kind::pending);
  }
}

TEST(RemoteSyncDecision, PathsJoinBothRootsWithOneSlash) {
  const RemoteSyncFacts facts = [] {
    RemoteSyncFacts f;
    f.relativePath = QStringLiteral("sub/a.txt");
    return f;
  }();
  for (const QString& root : {QStringLiteral("/srv/site"), QStringLiteral("/srv/site/")}) {
    const RemoteSyncEntry entry = RemoteSyncSession::makeEntry(QStringLiteral("/home/u/site"), root, facts, facts);
    EXPECT_EQ(entry.remotePath, QStringLiteral("/srv/site/sub/a.txt"));
    EXPECT_EQ(entry.localPath, QStringLiteral("/home/u/site/sub/a.txt"));
  }
  EXPECT_EQ(RemoteSyncSession::remoteJoin(QStringLiteral("/"), QStringLiteral("a")), QStringLiteral("/a"));
}

TEST(RemoteSyncDecision, TextsOfActionsAndPhases) {
  EXPECT_EQ(rawValue(RemoteSyncAction::uploadToRemote), "Upload");
  EXPECT_EQ(remoteSyncActionFromRawValue("Conflict"), RemoteSyncAction::conflict);
  EXPECT_EQ(remoteSyncActionFromRawValue("upload"), std::nullopt);
  // A click never makes a conflict: three clicks bring Upload back, a conflict becomes Upload.
  RemoteSyncAction a = RemoteSyncAction::uploadToRemote;
  for (int i = 0; i < 3; ++i) a = nextRemoteSyncAction(a);
  EXPECT_EQ(a, RemoteSyncAction::uploadToRemote);
  EXPECT_EQ(nextRemoteSyncAction(RemoteSyncAction::conflict), RemoteSyncAction::uploadToRemote);
  using K = RemoteSyncPhase::Kind;
  const std::pair<RemoteSyncPhase, QString> phases[] = {
      {{K::idle, {}}, "Ready"},
      {{K::scanning, {}}, QString::fromUtf8("Scanning\u2026")},
      {{K::preview, {}}, QString::fromUtf8("Preview \u2014 click rows to change action")},
      {{K::syncing, {}}, QString::fromUtf8("Syncing\u2026")},
      {{K::completed, {}}, "Completed"},
      {RemoteSyncPhase::failed("Path not found: /x"), "Error: Path not found: /x"},
  };
  for (const auto& [phase, text] : phases) EXPECT_EQ(phase.displayText(), text);
}
