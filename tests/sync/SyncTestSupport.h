// Helpers of the folder-sync tests: files, profiles, and driving an engine to the end of its scan
// or run.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

#include "files/operations/FileCopier.h"
#include "files/seams/RemoteServices.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "sync/FolderSyncEngine.h"
#include "sync/FolderSyncProfile.h"

namespace korvale::test {

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  return file.readAll();
}

// Every item below a folder as "path" (folders end in "/"), sorted.
inline QStringList treeOf(const QString& folder) {
  QStringList items;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    items << QDir(folder).relativeFilePath(path) + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? "/" : "");
  }
  items.sort();
  return items;
}

// Saved servers as the sync code sees them: listed ones for the menus, connected providers by id.
class TestRemoteServices : public RemoteServices {
 public:
  QList<RemoteServerInfo> servers;
  QHash<QUuid, RemoteFileProviderPtr> providers;
  QList<RemoteServerInfo> connections() override { return servers; }
  RemoteFileProviderPtr provider(const QUuid& id) override { return providers.value(id); }
  void connect(const QUuid&, ConnectCompletion completion) override {
    completion(RemoteFileProviderError::notConnected());
  }
  void disconnect(const QUuid&) override {}
  ConnectionState state(const QUuid&) override { return {}; }
  void mount(const QUuid&) override {}
  void unmount(const QUuid&, UnmountCompletion) override {}
  QString mountedFolder(const QUuid&) override { return {}; }
  QList<RemoteBookmarkInfo> bookmarks(const QUuid&) override { return {}; }
  void addBookmark(const QUuid&, const QString&, const QString&) override {}
  QString openTerminal(const QUuid&, const QString&) override { return {}; }
  void enqueueTransfer(RemoteTransferEntry) override {}
  void startLiveEditing(const QUuid&, const QString&, const RemoteFileProviderPtr&, StatusCallback, QWidget*) override {
  }
  bool isLiveEditing(const QUuid&, const QString&) override { return false; }
  void showPermissionsSheet(QWidget*, const QString&, const std::optional<QString>&,
                            std::function<void(const QString&)>) override {}
  void showDirectorySync(const QUuid&, const QString&, const QString&) override {}
};

// Holds every local copy on its worker until released: a run that is still going. The hook stays
// installed (on state it shares) until the test ends, since a worker may still be inside it.
class HeldCopies {
 public:
  HeldCopies() : state_(std::make_shared<State>()) {
    FileCopier::setStepHookForTesting([state = state_] {
      ++state->steps;
      while (state->held.load()) QThread::msleep(5);
    });
  }
  ~HeldCopies() { release(); }
  void release() { state_->held = false; }
  bool waitForCopy() {
    return waitUntil([this] { return state_->steps.load() > 0; });
  }
  // Call when no copy runs any more.
  static void uninstall() { FileCopier::setStepHookForTesting({}); }

 private:
  struct State {
    std::atomic<bool> held{true};
    std::atomic<int> steps{0};
  };
  std::shared_ptr<State> state_;
};

inline bool setModified(const QString& path, const QDateTime& time) {
  QFile file(path);
  return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

inline FolderSyncProfile syncProfile(const SyncEndpoint& left, const SyncEndpoint& right,
                                     SyncMode mode = SyncMode::synchronize) {
  FolderSyncProfile profile = FolderSyncProfile::makeDefault(QDir::homePath());
  profile.name = QStringLiteral("Test Sync");
  profile.leftEndpoint = left;
  profile.rightEndpoint = right;
  profile.mode = mode;
  profile.rules.excludeHiddenFiles = false;
  return profile;
}

inline bool waitForPhase(FolderSyncEngine& engine, SyncPhase::Kind kind, int timeoutMs = 30000) {
  return waitUntil([&] { return engine.phase().is(kind) && !engine.isBusy(); }, timeoutMs);
}

// Scans; the preview, or a failure of the test with the phase's text.
inline bool scanToPreview(FolderSyncEngine& engine) {
  engine.scan();
  if (!waitUntil([&] { return !engine.phase().is(SyncPhase::Kind::scanning) && !engine.isBusy(); }, 60000)) {
    ADD_FAILURE() << "the scan did not end";
    return false;
  }
  if (!engine.phase().is(SyncPhase::Kind::preview)) {
    ADD_FAILURE() << "the scan ended in: " << engine.phase().statusText().toStdString();
    return false;
  }
  return true;
}

// Runs the preview to its end.
inline bool runToEnd(FolderSyncEngine& engine) {
  engine.startSync();
  if (!waitUntil([&] { return !engine.phase().is(SyncPhase::Kind::syncing) && !engine.isBusy(); }, 60000)) {
    ADD_FAILURE() << "the run did not end";
    return false;
  }
  return engine.phase().is(SyncPhase::Kind::completed);
}

// "path action" for each entry.
inline QStringList actionsOf(const FolderSyncEngine& engine) {
  QStringList list;
  for (const SyncEntry& entry : engine.entries())
    list << entry.relativePath + QLatin1Char(' ') + rawValue(entry.action);
  return list;
}

// "path status" for each entry, with a failure's text.
inline QStringList statusesOf(const FolderSyncEngine& engine) {
  static const char* const names[] = {"pending", "inProgress", "completed", "skipped", "failed"};
  QStringList list;
  for (const SyncEntry& entry : engine.entries()) {
    QString text = entry.relativePath + QLatin1Char(' ') + QLatin1String(names[static_cast<int>(entry.statusKind())]);
    if (!entry.status().message.isEmpty()) text += QStringLiteral(": ") + entry.status().message;
    list << text;
  }
  return list;
}

}  // namespace korvale::test
