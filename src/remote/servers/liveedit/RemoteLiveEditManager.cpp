#include "remote/servers/liveedit/RemoteLiveEditManager.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <mutex>

#include "files/model/DirectoryMonitor.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "remote/servers/RemoteFreeName.h"
#include "remote/servers/liveedit/RemoteLiveEditRecord.h"

namespace korvale {

namespace {

// The quiet time after the last write of a save before the copy is uploaded: one save is many
// writes, and they are sent once.
constexpr int kUploadDelayMs = 500;
// How long a copy may be missing before it counts as gone: an editor that saves by removing the
// file and writing it anew brings it back within this time.
constexpr int kGoneDelayMs = 200;

QString lastComponent(const QString& path) {
  return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
}

// The folder to list for a file's entry.
QString folderOf(const QString& path) {
  const QString parent = remoteParentPath(path);
  return parent.isEmpty() ? QStringLiteral(".") : parent;
}

// The SHA-256 of a file's bytes, or nullopt when it cannot be read.
std::optional<QByteArray> digestOf(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return std::nullopt;
  return hash.result();
}

// The nine permission bits of a listing's mode text ("-rw-r--r--" is 0644), or nullopt for text
// that is no mode. Set-id and sticky bits are left out: an upload never sets one.
std::optional<int> modeBits(const QString& permissions) {
  if (permissions.size() != 10) return std::nullopt;
  int mode = 0;
  for (int i = 0; i < 9; ++i) {
    const QChar c = permissions.at(i + 1);
    if (c != u'-' && c != u'S' && c != u'T') mode |= 1 << (8 - i);
  }
  return mode;
}

// The mode text of an entry of that type with those bits.
QString modeText(QChar type, int bits) {
  QString text(type);
  for (int i = 0; i < 9; ++i) text += (bits & (1 << (8 - i))) ? QStringLiteral("rwx").at(i % 3) : u'-';
  return text;
}

// The answers to the question about a file changed on the server.
const QString kKeepBoth = QStringLiteral("Keep Both");
const QString kOverwrite = QStringLiteral("Overwrite");
const QString kUpload = QStringLiteral("Upload");
const QString kStopEditing = QStringLiteral("Stop Editing");

}  // namespace

// What the server holds under a path, as its folder's listing tells it: whether the file is
// there, and its size and date as far as the listing gives them; and, where Korvale read or wrote
// the file, the digest of its bytes.
struct RemoteLiveEditManager::ServerFile {
  bool exists = false;
  std::optional<qint64> size;
  std::optional<QDateTime> modified;
  // How coarse `modified` is, in seconds (0: an exact time).
  qint64 resolution = 0;
  std::optional<QByteArray> digest;    // SHA-256 of the bytes fetched or last uploaded
  std::optional<QString> permissions;  // its mode text, where the listing gives it

  static ServerFile of(const QList<RemoteEntry>& entries, const QString& name) {
    for (const RemoteEntry& entry : entries)
      if (entry.name == name)
        return {true, entry.size, entry.dateModified, entry.dateModifiedResolution, {}, entry.permissions};
    return {};
  }

  // As a session's record keeps it.
  QJsonObject toJson() const {
    QJsonObject o{{QStringLiteral("exists"), exists}, {QStringLiteral("resolution"), double(resolution)}};
    if (size) o.insert(QStringLiteral("size"), double(*size));
    if (modified) o.insert(QStringLiteral("modified"), double(modified->toMSecsSinceEpoch()));
    if (digest) o.insert(QStringLiteral("digest"), QString::fromLatin1(digest->toHex()));
    if (permissions) o.insert(QStringLiteral("permissions"), *permissions);
    return o;
  }
  static ServerFile fromJson(const QJsonObject& o) {
    ServerFile file;
    file.exists = o.value(QStringLiteral("exists")).toBool();
    file.resolution = qint64(o.value(QStringLiteral("resolution")).toDouble());
    if (o.contains(QStringLiteral("size"))) file.size = qint64(o.value(QStringLiteral("size")).toDouble());
    if (o.contains(QStringLiteral("modified")))
      file.modified = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("modified")).toDouble()), Qt::UTC);
    if (o.contains(QStringLiteral("digest")))
      file.digest = QByteArray::fromHex(o.value(QStringLiteral("digest")).toString().toLatin1());
    if (o.contains(QStringLiteral("permissions"))) file.permissions = o.value(QStringLiteral("permissions")).toString();
    return file;
  }
  // Whether `now` may be the file this record describes: everything both tell agrees.
  bool matches(const ServerFile& now) const {
    if (exists != now.exists) return false;
    if (size && now.size && *size != *now.size) return false;
    return !modified || !now.modified || *modified == *now.modified;
  }
  // Whether a file that matches may still have been changed, unseen by the listing: many listings
  // tell times to the minute only (or not at all), and another user's save of the same size within
  // that minute lists exactly as the file did. Only its bytes tell then.
  bool mayHideChange(const ServerFile& now) const {
    return exists && now.exists && digest && (!now.size || !now.modified || !modified || now.resolution > 0);
  }
};

// What one upload of a session found on the server and did, on a worker.
struct RemoteLiveEditManager::Sent {
  RemoteOutcome failure;             // the listing before it or the upload failed; nothing more happened
  bool changed = false;              // the server did not hold the file expected: nothing was sent
  QString freeName;                  // then: the first name beside it that its folder does not hold
  ServerFile stored;                 // once sent: what the server holds now
  std::optional<RemoteEntry> entry;  // once sent: the file as the server lists it now
  QString modeRefused;               // once sent: why it could not be given the mode it should have

  // Runs on a worker. With `expected`, the target's folder is listed first and nothing is sent
  // unless the server still holds that file there (an absent file for a name that must be free).
  // The file sent keeps the mode of the file it replaces, and a file made anew takes `originMode`,
  // the mode of the file it was edited from.
  static Sent send(const RemoteFileProviderPtr& provider, const QString& copy, const QString& target,
                   const std::optional<ServerFile>& expected, const std::optional<QString>& originMode) {
    Sent sent;
    const QString folder = folderOf(target);
    const QString name = lastComponent(target);
    std::optional<QString> mode = originMode;
    if (!expected) {
      // Only for the mode of a file it replaces: a listing that fails leaves the origin's.
      const RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder);
      if (const auto* entries = std::get_if<QList<RemoteEntry>>(&listed))
        if (const ServerFile there = ServerFile::of(*entries, name); there.exists) mode = there.permissions;
    }
    if (expected) {
      const RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder);
      if (const auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
        sent.failure = *error;
        return sent;
      }
      const QList<RemoteEntry>& entries = std::get<QList<RemoteEntry>>(listed);
      const ServerFile now = ServerFile::of(entries, name);
      if (now.exists) mode = now.permissions;
      bool changed = !expected->matches(now);
      if (!changed && expected->mayHideChange(now)) {
        const RemoteResult<QByteArray> held = serverDigest(provider, target);
        if (const auto* error = std::get_if<RemoteFileProviderError>(&held)) {
          sent.failure = *error;
          return sent;
        }
        changed = std::get<QByteArray>(held) != *expected->digest;
      }
      if (changed) {
        QSet<QString> taken;
        for (const RemoteEntry& entry : entries) taken.insert(entry.name);
        sent.changed = true;
        sent.freeName = RemoteFreeName::among(taken, name);
        return sent;
      }
    }
    const qint64 size = QFileInfo(copy).size();
    // Read before the upload: a save that lands while it runs makes the next save ask once too
    // often, never once too few.
    const std::optional<QByteArray> digest = digestOf(copy);
    if ((sent.failure = provider->upload(copy, target))) return sent;
    // What the next save compares with. Should the server list another size than was sent
    // (written again in between) or not list it at all, the size sent stands, so that the next
    // save sees the difference.
    sent.stored = {true, size, std::nullopt, 0, {}, {}};
    const RemoteResult<QList<RemoteEntry>> after = provider->listDirectory(folder);
    if (const auto* entries = std::get_if<QList<RemoteEntry>>(&after)) {
      for (const RemoteEntry& entry : *entries) {
        if (entry.name != name) continue;
        sent.entry = entry;
        if (!entry.size || *entry.size == size) sent.stored = ServerFile::of(*entries, name);
      }
    }
    sent.stored.digest = digest;
    keepMode(provider, target, mode, sent);
    return sent;
  }

  // Gives the file sent the mode it should have, where the server listed another: a server gives a
  // file it makes (a new name, or a replacement written beside the old file and renamed) the mode
  // of the copy sent, which is private, or a mode of its own.
  static void keepMode(const RemoteFileProviderPtr& provider, const QString& target, const std::optional<QString>& mode,
                       Sent& sent) {
    const std::optional<int> wanted = mode ? modeBits(*mode) : std::nullopt;
    if (!wanted || !sent.entry || !sent.entry->permissions) return;
    const std::optional<int> listed = modeBits(*sent.entry->permissions);
    if (!listed || *listed == *wanted) return;
    const QString octal = QString::number(*wanted, 8).rightJustified(3, u'0');
    if (const RemoteOutcome refused = provider->setPermissions(target, octal)) {
      sent.modeRefused = refused->description();
      return;
    }
    sent.entry->permissions = modeText(sent.entry->permissions->at(0), *wanted);
    if (sent.stored.exists) sent.stored.permissions = sent.entry->permissions;
  }

  // The digest of the bytes the server holds under `target`, fetched into Korvale's private
  // folder and removed again.
  static RemoteResult<QByteArray> serverDigest(const RemoteFileProviderPtr& provider, const QString& target) {
    QString error;
    const std::optional<QString> fetched =
        TempFolder::uniquePath(QStringLiteral("Korvale_Remote_LiveEditCheck_"), {}, &error);
    if (!fetched) return RemoteFileProviderError::transferFailed(error);
    const RemoteOutcome failed = provider->download(target, *fetched);
    const std::optional<QByteArray> digest = failed ? std::nullopt : digestOf(*fetched);
    QFile::remove(*fetched);
    if (failed) return *failed;
    if (!digest)
      return RemoteFileProviderError::transferFailed(
          QStringLiteral("The server's copy of %1 could not be read to compare it.").arg(lastComponent(target)));
    return *digest;
  }
};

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
  Sent result;

  void finish(const Sent& sent) {
    {
      std::lock_guard lock(mutex);
      done = true;
      result = sent;
    }
    ended.notify_all();
  }
  // Whether it ended with the file on the server; only once waitUntil answered true.
  bool arrived() const { return !result.failure && !result.changed; }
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
  QString serverName;  // the connection's name (its host when it has none), for the record
  QString remotePath;  // after "Keep Both", the file beside the changed one
  QString name;        // the server file's name, for the status texts
  QString copyPath;    // the local copy, in Korvale's private temporary folder
  RemoteFileProviderPtr provider;
  StatusCallback onStatus;
  QPointer<QWidget> window;  // what the questions are shown over
  ServerFile server;         // the file as the server held it when fetched or last uploaded
  bool asking = false;       // the question about a change on the server is open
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

std::shared_ptr<RemoteLiveEditManager::Session> RemoteLiveEditManager::makeSession(
    const QUuid& id, const QUuid& connectionId, const QString& remotePath, StatusCallback onStatus, QWidget* window) {
  auto session = std::make_shared<Session>();
  session->id = id;
  session->connectionId = connectionId;
  session->remotePath = remotePath;
  session->name = lastComponent(remotePath);
  session->onStatus = std::move(onStatus);
  session->window = window;
  session->uploadTimer = std::make_unique<QTimer>();
  session->uploadTimer->setSingleShot(true);
  session->uploadTimer->setTimerType(Qt::PreciseTimer);
  session->uploadTimer->setInterval(kUploadDelayMs);
  connect(session->uploadTimer.get(), &QTimer::timeout, this, [this, id] {
    if (Session* s = find(id)) performUpload(*s);
  });
  return session;
}

void RemoteLiveEditManager::startEditing(const QString& remotePath, const QUuid& connectionId,
                                         const RemoteFileProviderPtr& provider, StatusCallback onStatus,
                                         QWidget* window) {
  // A session counts from the start of its download: a second copy would upload over the first.
  if (!provider || isEditing(remotePath, connectionId)) return;
  auto session = makeSession(QUuid::createUuid(), connectionId, remotePath, std::move(onStatus), window);
  session->provider = provider;
  session->serverName = provider->host();
  if (RemoteServices* services = RemoteServices::installed())
    if (const std::optional<RemoteServerInfo> server = services->connection(connectionId))
      session->serverName = server->displayName.isEmpty() ? server->host : server->displayName;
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
  const QUuid id = session->id;
  sessions_.insert(id, session);
  status(*session, QStringLiteral("Downloading ") + session->name + QStringLiteral(" for editing\u2026"));

  QPointer<RemoteLiveEditManager> self(this);
  runInBackground([self, provider, remotePath, copyPath = *copy, id] {
    // The server's file as it is before the download: a change made while it runs is taken for
    // one made since (the question is asked once too often, never once too few).
    ServerFile server;
    RemoteOutcome outcome;
    const RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folderOf(remotePath));
    if (const auto* failed = std::get_if<RemoteFileProviderError>(&listed)) {
      outcome = *failed;
    } else {
      server = ServerFile::of(std::get<QList<RemoteEntry>>(listed), lastComponent(remotePath));
      outcome = provider->download(remotePath, copyPath);
      if (!outcome) server.digest = digestOf(copyPath);
    }
    runOnMain([self, outcome, server, copyPath, id] {
      if (self && self->find(id))
        self->downloadFinished(id, outcome, server);
      else
        QFile::remove(copyPath);  // the session ended meanwhile (Korvale is quitting)
    });
  });
}

void RemoteLiveEditManager::downloadFinished(const QUuid& id, const RemoteOutcome& outcome, const ServerFile& server) {
  Session* s = find(id);
  if (outcome) {
    status(*s, QStringLiteral("Failed to download: ") + outcome->description());
    return removeSession(id, true);
  }
  s->downloading = false;
  s->server = server;
  // The copy is the user's alone, and carries no execute bit from the server.
  QFile::setPermissions(s->copyPath, QFile::ReadOwner | QFile::WriteOwner);
  s->seen = s->uploaded = CopySignature::of(s->copyPath);
  // Recorded before the editor has it: its first save may come at once.
  record(*s);
  // Opened as a document only: a script or program from a server is never run.
  if (!Workspace::openFetchedFile(s->copyPath, s->window, s->name)) {
    status(*s, QStringLiteral("Not opened: ") + s->name);
    return removeSession(id, true);
  }
  beginWatching(*s, true);
}

void RemoteLiveEditManager::record(const Session& session) const {
  RemoteLiveEditRecord{session.id,         session.connectionId, session.serverName,
                       session.remotePath, session.copyPath,     session.server.toJson()}
      .write();
}

void RemoteLiveEditManager::beginWatching(Session& session, bool opened) {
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
    status(session, (opened ? QStringLiteral("Opened ") : QStringLiteral("Taken up again: ")) + session.name +
                        QStringLiteral(" \u2014 saves cannot be watched and are not uploaded"));
    return;
  }
  if (opened) status(session, QStringLiteral("Opened ") + session.name + QStringLiteral(" \u2014 auto-upload on save"));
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
  if (session.upload || session.asking) {
    // One upload at a time: the newest content follows when this one ends.
    session.uploadAgain = true;
    return;
  }
  session.uploadAgain = false;
  const CopySignature sending = CopySignature::of(session.copyPath);
  if (!sending.exists || sending == session.uploaded) return;
  startUpload(session, session.remotePath, session.server);
}

void RemoteLiveEditManager::startUpload(Session& session, const QString& target,
                                        const std::optional<ServerFile>& expected) {
  session.sending = CopySignature::of(session.copyPath);
  status(session, QStringLiteral("Auto-uploading ") + session.name + QStringLiteral("\u2026"));
  auto upload = std::make_shared<Upload>();
  session.upload = upload;
  QPointer<RemoteLiveEditManager> self(this);
  runInBackground([self, upload, provider = session.provider, copy = session.copyPath, target, expected,
                   id = session.id, origin = session.server.permissions] {
    const Sent sent = Sent::send(provider, copy, target, expected, origin);
    upload->finish(sent);
    runOnMain([self, id, target, sent] {
      if (self) self->uploadFinished(id, target, sent);
    });
  });
}

void RemoteLiveEditManager::uploadFinished(const QUuid& id, const QString& target, const Sent& sent) {
  Session* s = find(id);
  if (!s) return;
  s->upload.reset();
  if (sent.failure) {
    status(*s, QStringLiteral("Upload failed: ") + sent.failure->description());
  } else if (sent.changed) {
    if (s->gone) return removeSession(id, false);
    // The name beside it was taken meanwhile: the next free one.
    if (target != s->remotePath)
      return startUpload(*s, remoteChildPath(remoteParentPath(target), sent.freeName), ServerFile{});
    return askAboutChange(*s, sent.freeName);
  } else {
    s->uploaded = s->sending;
    s->server = sent.stored;
    if (target != s->remotePath) {
      // Kept beside the changed file: later saves go to the new one.
      s->remotePath = target;
      s->name = lastComponent(target);
    }
    record(*s);
    // The panes first: the row's new size and date, then the word that it is saved.
    RemoteServices* services = RemoteServices::installed();
    if (sent.entry && services)
      if (const std::optional<RemoteServerInfo> server = services->connection(s->connectionId))
        Notifications::postRemoteEntryDidChange(sent.entry->toFileItem(server->scheme.toLower(), server->authority()));
    if (sent.modeRefused.isEmpty())
      status(*s, QStringLiteral("Saved: ") + s->name);
    else
      status(*s, QStringLiteral("Saved: ") + s->name +
                     QStringLiteral(", but without the permissions of the file it was edited from: ") +
                     sent.modeRefused);
  }
  if (s->gone) return removeSession(id, false);
  if (s->uploadAgain) performUpload(*s);
}

void RemoteLiveEditManager::askAboutChange(Session& session, const QString& freeName) {
  session.asking = true;
  const bool gone = freeName == session.name;
  const QString name = session.name;
  status(session,
         QStringLiteral("Not uploaded yet: ") + name +
             (gone ? QStringLiteral(" is no longer on the server.") : QStringLiteral(" was changed on the server.")));
  auto* alert = new Alert(
      gone ? QStringLiteral("\u201C%1\u201D Is No Longer on the Server").arg(name)
           : QStringLiteral("\u201C%1\u201D Was Changed on the Server").arg(name),
      gone ? QStringLiteral("Since it was opened or last saved here, \u201C%1\u201D was deleted or renamed on the "
                            "server. Upload puts your save there under its name again; Stop Editing keeps your save "
                            "only in the copy you have open.")
                 .arg(name)
           : QStringLiteral("Since it was opened or last saved here, \u201C%1\u201D was changed on the server, by "
                            "another program or another user. Overwrite replaces that version with your save; Keep "
                            "Both uploads your save beside it as \u201C%2\u201D, which you then go on editing; Stop "
                            "Editing leaves the server as it is and keeps your save in the copy you have open.")
                 .arg(name, freeName),
      gone ? QStringList{kUpload, kStopEditing} : QStringList{kKeepBoth, kOverwrite, kStopEditing},
      Alert::Style::Warning);
  QPointer<RemoteLiveEditManager> self(this);
  const QUuid id = session.id;
  alert->beginSheet(session.window, [self, alert, id, freeName](int answer) {
    const QString chosen = answer >= 0 ? alert->buttons().value(answer) : QString();
    QTimer::singleShot(0, [alert] { delete alert; });
    if (self) self->changeAnswered(id, freeName, chosen);
  });
}

void RemoteLiveEditManager::changeAnswered(const QUuid& id, const QString& freeName, const QString& answer) {
  Session* s = find(id);
  if (!s) return;  // Korvale is quitting
  s->asking = false;
  if (s->gone) return removeSession(id, false);
  if (answer == kOverwrite || answer == kUpload) return startUpload(*s, s->remotePath, std::nullopt);
  if (answer == kKeepBoth)
    return startUpload(*s, remoteChildPath(remoteParentPath(s->remotePath), freeName), ServerFile{});
  if (answer == kStopEditing) {
    status(*s, QStringLiteral("Stopped editing ") + s->name +
                   QStringLiteral(": your save was not uploaded and stays in the copy you have open."));
    return removeSession(id, false);
  }
  // Closed without an answer: nothing is sent; the next save asks again.
  s->uploadAgain = false;
  status(*s, QStringLiteral("Not uploaded: ") + s->name +
                 QStringLiteral(" was changed on the server. Save again to choose what to do."));
}

void RemoteLiveEditManager::removeSession(const QUuid& id, bool deleteCopy) {
  const std::shared_ptr<Session> s = sessions_.take(id);
  if (!s) return;
  if (deleteCopy) QFile::remove(s->copyPath);
  RemoteLiveEditRecord::remove(id);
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
    if (settled && s->upload && s->upload->arrived()) {
      s->uploaded = s->sending;
      s->server = s->upload->result.stored;
    }
    // A save the server has not got yet: sent now, within what is left of the wait, unless the
    // server's file was changed meanwhile (then it stays in the copy).
    const CopySignature now = CopySignature::of(s->copyPath);
    if (settled && now.exists && now != s->uploaded) {
      auto last = std::make_shared<Upload>();
      runInBackground([last, provider = s->provider, copy = s->copyPath, remote = s->remotePath, expected = s->server] {
        last->finish(Sent::send(provider, copy, remote, expected, expected.permissions));
      });
      settled = last->waitUntil(deadline);
      if (settled && last->arrived()) {
        s->uploaded = now;
        s->server = last->result.stored;
      }
    }
    if (!now.exists || (settled && CopySignature::of(s->copyPath) == s->uploaded)) {
      QFile::remove(s->copyPath);
      RemoteLiveEditRecord::remove(s->id);
      continue;
    }
    // Told at the next start, which may send it then.
    record(*s);
    Log::write(QStringLiteral("[Korvale] Live editing: the last save of %1 did not reach the server; the edited copy "
                              "is kept at %2")
                   .arg(s->remotePath, s->copyPath));
  }
}

QList<RemoteLiveEditRecord> RemoteLiveEditManager::unsentSaves() {
  QList<RemoteLiveEditRecord> unsent;
  for (const RemoteLiveEditRecord& record : RemoteLiveEditRecord::ofEndedRuns()) {
    const std::optional<QByteArray> held = ServerFile::fromJson(record.serverFile).digest;
    if (!QFileInfo(record.copyPath).isFile()) {
      // The copy was moved away or deleted since: nothing is left here to send.
      RemoteLiveEditRecord::remove(record.sessionId);
    } else if (held && digestOf(record.copyPath) == held) {
      // The server holds what the copy holds (the session ended between two saves).
      QFile::remove(record.copyPath);
      RemoteLiveEditRecord::remove(record.sessionId);
    } else {
      unsent << record;
    }
  }
  return unsent;
}

void RemoteLiveEditManager::resume(const RemoteLiveEditRecord& record, StatusCallback onStatus, QWidget* window) {
  const QString name = lastComponent(record.remotePath);
  if (isEditing(record.remotePath, record.connectionId)) {
    if (onStatus) onStatus(name + QStringLiteral(" is already open for live editing"));
    return;
  }
  // The same session, under its own id: its record goes on, or goes, with it.
  auto session = makeSession(record.sessionId, record.connectionId, record.remotePath, std::move(onStatus), window);
  session->serverName = record.serverName;
  session->copyPath = record.copyPath;
  session->server = ServerFile::fromJson(record.serverFile);
  sessions_.insert(session->id, session);
  status(*session, QStringLiteral("Connecting to ") + record.serverName + QStringLiteral(" to upload ") + name +
                       QStringLiteral("\u2026"));
  RemoteServices* services = RemoteServices::installed();
  if (!services) return resumeConnected(session->id, RemoteFileProviderError::notConnected());
  QPointer<RemoteLiveEditManager> self(this);
  services->connect(record.connectionId, [self, id = session->id](RemoteResult<RemoteFileProviderPtr> connected) {
    if (self) self->resumeConnected(id, connected);
  });
}

void RemoteLiveEditManager::resumeConnected(const QUuid& id, const RemoteResult<RemoteFileProviderPtr>& connected) {
  Session* s = find(id);
  if (!s) return;
  if (const auto* error = std::get_if<RemoteFileProviderError>(&connected)) {
    status(*s, QStringLiteral("Upload failed: ") + error->description());
    // The save stays unsent: its record stays for the next start.
    sessions_.remove(id);
    return;
  }
  s->provider = std::get<RemoteFileProviderPtr>(connected);
  s->downloading = false;
  // The copy as the server does not have it yet: its upload starts at once.
  s->seen = CopySignature::of(s->copyPath);
  s->uploaded = {};
  beginWatching(*s, false);
  performUpload(*s);
}

}  // namespace korvale

#include "moc_RemoteLiveEditManager.cpp"
