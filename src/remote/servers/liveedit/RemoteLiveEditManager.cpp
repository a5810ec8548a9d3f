#include "remote/servers/liveedit/RemoteLiveEditManager.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <mutex>

#include "files/model/DirectoryMonitor.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Workspace.h"

namespace korvale {

namespace {

// The quiet time after the last write of a save before the copy is uploaded: one save is many
// writes, and they are sent once.
constexpr int kUploadDelayMs = 500;
// How long a copy may be missing before it counts as gone: an editor that saves by removing the
// file and writing it anew brings it back within this time.
constexpr int kGoneDelayMs = 200;

}  // namespace

// What tells one state of the copy from another: a save in place changes the size or the time, a
// save by replacement the inode.
struct RemoteLiveEditManager::CopySignature {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  qint64 seconds = 0;
  qint64 nanoseconds = 0;
  friend bool operator==(const CopySignature&, const CopySignature&) = default;

  static CopySignature of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
};

// One running upload, seen by the worker that runs it and by a quit that waits for it.
struct RemoteLiveEditManager::Upload {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  RemoteOutcome outcome;

  void finish(const RemoteOutcome& result) {
    {
      std::lock_guard lock(mutex);
      done = true;
      outcome = result;
    }
    ended.notify_all();
  }
  // Waits until the upload has ended or the deadline passes; answers whether it ended.
  bool waitUntil(const QDeadlineTimer& deadline) {
    std::unique_lock lock(mutex);
    return ended.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())),
                          [this] { return done; });
  }
};

struct RemoteLiveEditManager::Session {
  QUuid id = QUuid::createUuid();
  QUuid connectionId;
  QString remotePath;
  QString name;      // the server file's name, for the status texts
  QString copyPath;  // the local copy, in Korvale's private temporary folder
  RemoteFileProviderPtr provider;
  StatusCallback onStatus;
  bool downloading = true;
  bool watched = false;
  bool goneCheckPending = false;
  bool gone = false;  // the copy was moved away or deleted: saves are not uploaded
  std::unique_ptr<QTimer> uploadTimer;
  CopySignature seen;      // the copy as it was last looked at
  CopySignature sending;   // the copy as the running upload read it
  CopySignature uploaded;  // the copy as the server has it
  std::shared_ptr<Upload> upload;
  bool uploadAgain = false;  // a save came while an upload ran
};

RemoteLiveEditManager& RemoteLiveEditManager::shared() {
  static RemoteLiveEditManager* manager = [] {
    auto* m = new RemoteLiveEditManager(QCoreApplication::instance());
    // A save that has not reached the server yet is sent before Korvale goes.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m, [m] { m->stopAll(); });
    return m;
  }();
  return *manager;
}

RemoteLiveEditManager::RemoteLiveEditManager(QObject* parent) : QObject(parent) {}

RemoteLiveEditManager::~RemoteLiveEditManager() = default;

void RemoteLiveEditManager::setMonitorFactoryForTesting(std::function<std::unique_ptr<DirectoryMonitor>()> factory) {
  monitorFactory_ = std::move(factory);
}

RemoteLiveEditManager::Session* RemoteLiveEditManager::find(const QString& remotePath,
                                                            const QUuid& connectionId) const {
  for (const std::shared_ptr<Session>& s : sessions_)
    if (s->remotePath == remotePath && s->connectionId == connectionId) return s.get();
  return nullptr;
}

RemoteLiveEditManager::Session* RemoteLiveEditManager::find(const QUuid& id) const {
  const auto it = sessions_.constFind(id);
  return it == sessions_.cend() ? nullptr : it->get();
}

bool RemoteLiveEditManager::isEditing(const QString& remotePath, const QUuid& connectionId) const {
  return find(remotePath, connectionId) != nullptr;
}

std::optional<QString> RemoteLiveEditManager::copyPathForTesting(const QString& remotePath,
                                                                 const QUuid& connectionId) const {
  if (const Session* s = find(remotePath, connectionId)) return s->copyPath;
  return std::nullopt;
}

void RemoteLiveEditManager::status(const Session& session, const QString& text) const {
  if (session.onStatus) session.onStatus(text);
}

void RemoteLiveEditManager::startEditing(const QString& remotePath, const QUuid& connectionId,
                                         const RemoteFileProviderPtr& provider, StatusCallback onStatus,
                                         QWidget* window) {
  // A session counts from the start of its download: a second copy would upload over the first.
  if (!provider || isEditing(remotePath, connectionId)) return;
  auto session = std::make_shared<Session>();
  session->connectionId = connectionId;
  session->remotePath = remotePath;
  session->name = remotePath.section(u'/', -1, -1, QString::SectionSkipEmpty);
  session->provider = provider;
  session->onStatus = std::move(onStatus);
  QString error;
  // The name comes from the server: made safe, it names a file inside the private folder only.
  const std::optional<QString> copy =
      TempFolder::uniquePathNamed(QStringLiteral("KorvaleLiveEdit_"), session->name, &error);
  if (!copy) {
    status(*session,
           QStringLiteral("Failed to download: ") + RemoteFileProviderError::transferFailed(error).description());
    return;
  }
  session->copyPath = *copy;
  session->uploadTimer = std::make_unique<QTimer>();
  session->uploadTimer->setSingleShot(true);
  session->uploadTimer->setTimerType(Qt::PreciseTimer);
  session->uploadTimer->setInterval(kUploadDelayMs);
  const QUuid id = session->id;
  connect(session->uploadTimer.get(), &QTimer::timeout, this, [this, id] {
    if (Session* s = find(id)) performUpload(*s);
  });
  sessions_.insert(id, session);
  status(*session, QStringLiteral("Downloading ") + session->name + QStringLiteral(" for editing\u2026"));

  QPointer<RemoteLiveEditManager> self(this);
  QPointer<QWidget> parent(window);
  runInBackground([self, provider, remotePath, copyPath = *copy, id, parent] {
    const RemoteOutcome outcome = provider->download(remotePath, copyPath);
    runOnMain([self, outcome, copyPath, id, parent] {
      if (self && self->find(id))
        self->downloadFinished(id, outcome, parent);
      else
        QFile::remove(copyPath);  // the session ended meanwhile (Korvale is quitting)
    });
  });
}

void RemoteLiveEditManager::downloadFinished(const QUuid& id, const RemoteOutcome& outcome, QWidget* window) {
  Session* s = find(id);
  if (outcome) {
    status(*s, QStringLiteral("Failed to download: ") + outcome->description());
    return removeSession(id, true);
  }
  s->downloading = false;
  // The copy is the user's alone, and carries no execute bit from the server.
  QFile::setPermissions(s->copyPath, QFile::ReadOwner | QFile::WriteOwner);
  s->seen = s->uploaded = CopySignature::of(s->copyPath);
  // Opened as a document only: a script or program from a server is never run.
  if (!Workspace::openFetchedFile(s->copyPath, window, s->name)) {
    status(*s, QStringLiteral("Not opened: ") + s->name);
    return removeSession(id, true);
  }
  beginWatching(*s);
}

void RemoteLiveEditManager::beginWatching(Session& session) {
  if (!monitor_) {
    monitor_ = monitorFactory_ ? monitorFactory_() : std::make_unique<DirectoryMonitor>();
    connect(monitor_.get(), &DirectoryMonitor::directoryChanged, this, [this] {
      // Each copy is compared whole below, so which names changed says nothing more.
      monitor_->takeChanges();
      handleFolderChange();
    });
  }
  // Every copy lives in the one private folder: one watch serves all sessions.
  if (!monitor_->isMonitoring())
    monitor_->startMonitoring(Url::fromLocalFile(QFileInfo(session.copyPath).absolutePath()));
  session.watched = monitor_->isMonitoring();
  if (!session.watched) {
    status(session, QStringLiteral("Opened ") + session.name +
                        QStringLiteral(" \u2014 saves cannot be watched and are not uploaded"));
    return;
  }
  status(session, QStringLiteral("Opened ") + session.name + QStringLiteral(" \u2014 auto-upload on save"));
}

void RemoteLiveEditManager::handleFolderChange() {
  // A copy may go while its neighbour is looked at; the ids are taken first.
  const QList<QUuid> ids = sessions_.keys();
  for (const QUuid& id : ids)
    if (Session* s = find(id); s && s->watched && !s->downloading) checkCopy(*s);
}

void RemoteLiveEditManager::checkCopy(Session& session) {
  const CopySignature now = CopySignature::of(session.copyPath);
  if (!now.exists) {
    if (!session.gone && !session.goneCheckPending) {
      session.goneCheckPending = true;
      const QUuid id = session.id;
      QTimer::singleShot(kGoneDelayMs, this, [this, id] { confirmCopyGone(id); });
    }
    return;
  }
  session.gone = false;
  if (now == session.seen) return;
  session.seen = now;
  scheduleUpload(session);
}

void RemoteLiveEditManager::confirmCopyGone(const QUuid& id) {
  Session* s = find(id);
  if (!s) return;
  s->goneCheckPending = false;
  if (CopySignature::of(s->copyPath).exists) return checkCopy(*s);
  s->gone = true;
  s->uploadTimer->stop();
  status(*s, QStringLiteral("Saves of ") + s->name +
                 QStringLiteral(" are not uploaded: its copy was moved or deleted. Open it again to edit it."));
  // The session ends with its copy, so that opening the file again starts a new one; an upload
  // under way ends it when it is done.
  if (!s->upload) removeSession(id, false);
}

void RemoteLiveEditManager::scheduleUpload(Session& session) {
  // Every further write starts the quiet time again.
  session.uploadTimer->start();
}

void RemoteLiveEditManager::performUpload(Session& session) {
  if (session.upload) {
    // One upload at a time: the newest content follows when this one ends.
    session.uploadAgain = true;
    return;
  }
  session.uploadAgain = false;
  const CopySignature sending = CopySignature::of(session.copyPath);
  if (!sending.exists || sending == session.uploaded) return;
  session.sending = sending;
  status(session, QStringLiteral("Auto-uploading ") + session.name + QStringLiteral("\u2026"));
  auto upload = std::make_shared<Upload>();
  session.upload = upload;
  QPointer<RemoteLiveEditManager> self(this);
  runInBackground([self, upload, provider = session.provider, copy = session.copyPath, remote = session.remotePath,
                   id = session.id] {
    const RemoteOutcome outcome = provider->upload(copy, remote);
    upload->finish(outcome);
    runOnMain([self, id, outcome] {
      if (self) self->uploadFinished(id, outcome);
    });
  });
}

void RemoteLiveEditManager::uploadFinished(const QUuid& id, const RemoteOutcome& outcome) {
  Session* s = find(id);
  if (!s) return;
  s->upload.reset();
  if (outcome) {
    status(*s, QStringLiteral("Upload failed: ") + outcome->description());
  } else {
    s->uploaded = s->sending;
    status(*s, QStringLiteral("Saved: ") + s->name);
  }
  if (s->gone) return removeSession(id, false);
  if (s->uploadAgain) performUpload(*s);
}

void RemoteLiveEditManager::removeSession(const QUuid& id, bool deleteCopy) {
  const std::shared_ptr<Session> s = sessions_.take(id);
  if (s && deleteCopy) QFile::remove(s->copyPath);
}

void RemoteLiveEditManager::stopAll(int waitMs) {
  const QDeadlineTimer deadline(waitMs);
  monitor_.reset();
  const QList<std::shared_ptr<Session>> sessions = sessions_.values();
  sessions_.clear();
  for (const std::shared_ptr<Session>& s : sessions) {
    s->uploadTimer->stop();
    if (s->downloading) continue;  // its download removes the copy when it ends
    bool settled = !s->upload || s->upload->waitUntil(deadline);
    if (settled && s->upload && !s->upload->outcome) s->uploaded = s->sending;
    // A save the server has not got yet: sent now, within what is left of the wait.
    const CopySignature now = CopySignature::of(s->copyPath);
    if (settled && now.exists && now != s->uploaded) {
      auto last = std::make_shared<Upload>();
      runInBackground([last, provider = s->provider, copy = s->copyPath, remote = s->remotePath] {
        last->finish(provider->upload(copy, remote));
      });
      settled = last->waitUntil(deadline);
      if (settled && !last->outcome) s->uploaded = now;
    }
    if (!now.exists || (settled && CopySignature::of(s->copyPath) == s->uploaded)) {
      QFile::remove(s->copyPath);
      continue;
    }
    Log::write(QStringLiteral("[Korvale] Live editing: the last save of %1 did not reach the server; the edited copy "
                              "is kept at %2")
                   .arg(s->remotePath, s->copyPath));
  }
}

}  // namespace korvale

#include "moc_RemoteLiveEditManager.cpp"
