#include "remote/servers/dirsync/RemoteSyncSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>

#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// Folders deeper than this are not walked: a tree so deep is a loop the server made, not a tree.
constexpr int kMaxSyncDepth = 256;
// Two seconds of slack between two exact dates: some file systems keep only even seconds.
constexpr qint64 kSyncDateSlackMs = 2000;
// Folders made on the server in one go at most; a cancel takes effect between two such groups.
constexpr qsizetype kSyncFoldersAtOnce = 100;

bool isHiddenName(const QString& name) {
  return name.startsWith(u'.');
}

// folder + "/" + name, made in one allocation (a scan makes two an entry).
QString joinedPath(const QString& folder, const QString& name) {
  QString path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append(u'/').append(name);
  return path;
}

QString joinRelative(const QString& prefix, const QString& name) {
  return prefix.isEmpty() ? name : joinedPath(prefix, name);
}

// The key under which both sides meet: a name decomposed on one side meets the composed one.
QString syncKey(const QString& relativePath) {
  return relativePath.normalized(QString::NormalizationForm_C);
}

// Whether `path` (which need not exist yet) stays inside `root` once links on its way are followed.
bool staysInside(const QString& root, const QString& path) {
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  QString existing = path;
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) existing = QFileInfo(existing).path();
  const QString canonical = QFileInfo(existing).canonicalFilePath();
  return !canonicalRoot.isEmpty() && (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + u'/'));
}

// Server entries a scan could not take: their names cannot be sent back to the server, so they can
// be neither compared nor carried over.
QString leftOutOfSyncNotice(qsizetype count) {
  if (count == 1)
    return QStringLiteral(
        "1 item on the server was left out and will not be synced: its name holds a line break or other characters "
        "that cannot be sent to this server.");
  return QStringLiteral(
             "%1 items on the server were left out and will not be synced: their names hold line breaks or other "
             "characters that cannot be sent to this server.")
      .arg(count);
}

std::optional<QString> unsafeComponent(const QString& relativePath) {
  for (const QString& component : relativePath.split(u'/'))
    if (!safeLocalName(component)) return component;
  return std::nullopt;
}

}  // namespace

struct RemoteSyncSession::ScanResult {
  QList<RemoteSyncEntry> entries;
  qsizetype leftOut = 0;  // server entries the listings could not give
  std::optional<QString> failure;
  bool cancelled = false;
};

RemoteSyncSessionPtr RemoteSyncSession::create(const RemoteConnection& connection,
                                               const RemoteFileProviderPtr& provider, const QString& localRoot,
                                               const QString& remoteRoot) {
  // The worker may hold the last reference; the object goes on the main thread.
  return RemoteSyncSessionPtr(new RemoteSyncSession(connection, provider, localRoot, remoteRoot),
                              [](RemoteSyncSession* session) {
                                if (isMainThread())
                                  delete session;
                                else
                                  runOnMain([session] { delete session; });
                              });
}

RemoteSyncSession::RemoteSyncSession(const RemoteConnection& connection, const RemoteFileProviderPtr& provider,
                                     const QString& localRoot, const QString& remoteRoot)
    : connection_(connection),
      provider_(provider),
      localRoot_(QDir::cleanPath(localRoot)),
      remoteRoot_(remoteRoot.isEmpty() ? QStringLiteral("/") : remoteRoot) {}

RemoteSyncSession::~RemoteSyncSession() = default;

QString RemoteSyncSession::remoteJoin(const QString& remoteRoot, const QString& relativePath) {
  return remoteRoot.endsWith(u'/') ? remoteRoot + relativePath : joinedPath(remoteRoot, relativePath);
}

RemoteSyncEntry RemoteSyncSession::makeEntry(const QString& localRoot, const QString& remoteRoot,
                                             const std::optional<RemoteSyncFacts>& local,
                                             const std::optional<RemoteSyncFacts>& remote) {
  RemoteSyncEntry entry;
  entry.relativePath = local ? local->relativePath : remote->relativePath;
  entry.isDirectory = local ? local->isDirectory : remote->isDirectory;
  if (local) {
    entry.localPath = joinedPath(localRoot, local->relativePath);
    entry.localSize = local->size;
    if (local->modified.isValid()) entry.localModDate = local->modified;
  }
  if (remote) {
    entry.remotePath = remoteJoin(remoteRoot, remote->relativePath);
    entry.remoteSize = remote->size;
    if (remote->modified.isValid()) entry.remoteModDate = remote->modified;
  }
  if (!local || !remote) {
    entry.action = local ? RemoteSyncAction::uploadToRemote : RemoteSyncAction::downloadToLocal;
    return entry;
  }
  // A folder on both sides has nothing to carry over; its files have entries of their own.
  if (local->isDirectory && remote->isDirectory) {
    entry.action = RemoteSyncAction::skip;
    return entry;
  }
  const bool sameSize = local->size == remote->size;
  const auto undecided = [&] { return sameSize ? RemoteSyncAction::skip : RemoteSyncAction::conflict; };
  if (local->isDirectory != remote->isDirectory) {
    entry.action = RemoteSyncAction::conflict;
    return entry;
  }
  if (!local->modified.isValid() || !remote->modified.isValid()) {
    entry.action = undecided();
    return entry;
  }
  const qint64 l = local->modified.toMSecsSinceEpoch();
  const qint64 r = remote->modified.toMSecsSinceEpoch();
  if (local->resolution == 0 && remote->resolution == 0) {
    if (sameSize && std::abs(l - r) < kSyncDateSlackMs)
      entry.action = RemoteSyncAction::skip;
    else if (l > r)
      entry.action = RemoteSyncAction::uploadToRemote;
    else if (r > l)
      entry.action = RemoteSyncAction::downloadToLocal;
    else
      entry.action = RemoteSyncAction::conflict;
    return entry;
  }
  // A listing's date is cut to the minute or the day: the true time lies anywhere in that span.
  // Spans that meet (with the slack) cannot say which side is newer.
  const qint64 lEnd = l + local->resolution * 1000;
  const qint64 rEnd = r + remote->resolution * 1000;
  if (l - kSyncDateSlackMs < rEnd && r - kSyncDateSlackMs < lEnd)
    entry.action = undecided();
  else
    entry.action = l > r ? RemoteSyncAction::uploadToRemote : RemoteSyncAction::downloadToLocal;
  return entry;
}

RemoteSyncSession::ScanResult RemoteSyncSession::walk() const {
  ScanResult result;
  QHash<QString, RemoteSyncFacts> local;
  QHash<QString, RemoteSyncFacts> remote;

  // Hidden names (a leading dot) are left out on both sides alike, and links are not followed on
  // either: a link could lead out of the folder, or round in a loop. Each local entry is read with
  // one stat beside its folder's descriptor, where a listing by whole paths looked each one up
  // from the root again.
  std::function<bool(int, const QString&, int)> walkLocal = [&](int folderFd, const QString& prefix, int depth) {
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
      ::close(folderFd);
      return true;
    }
    bool going = true;
    while (const dirent* found = ::readdir(dir)) {
      if (cancelled_.load()) {
        going = false;
        break;
      }
      const char* name = found->d_name;
      if (name[0] == '.') continue;  // hidden, or the folder itself or its parent
      struct stat st {};
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
      RemoteSyncFacts facts;
      facts.relativePath = joinRelative(prefix, NativeFileSystem::decode(name));
      facts.isDirectory = S_ISDIR(st.st_mode);
      facts.size = facts.isDirectory ? 0 : st.st_size;
      facts.modified =
          QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
      const QString key = syncKey(facts.relativePath);
      if (!facts.isDirectory || depth >= kMaxSyncDepth) {
        local.insert(key, std::move(facts));
        continue;
      }
      const QString relative = facts.relativePath;
      local.insert(key, std::move(facts));
      const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0 && !walkLocal(child, relative, depth + 1)) {
        going = false;
        break;
      }
    }
    ::closedir(dir);
    return going;
  };

  bool remoteDone = false;
  ScanResult remoteResult;
  const auto walkServer = [&] {
    const std::unique_ptr<RemoteFolderLister> lister = provider_->folderLister();
    std::function<bool(const QString&, const QString&, int)> walkRemote = [&](const QString& folder,
                                                                              const QString& prefix, int depth) {
      if (cancelled_.load()) {
        remoteResult.cancelled = true;
        return false;
      }
      if (depth > kMaxSyncDepth) return true;
      RemoteResult<RemoteListing> listed = lister->list(folder);
      if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
        remoteResult.failure = error->description();
        return false;
      }
      const RemoteListing& listing = std::get<RemoteListing>(listed);
      remoteResult.leftOut += listing.leftOut;
      for (const RemoteEntry& e : listing.entries) {
        if (isHiddenName(e.name) || e.isSymlink) continue;
        // A name that could not name a local file ("..", one holding "/") is no entry at all.
        if (!safeLocalName(e.name)) {
          ++remoteResult.leftOut;
          continue;
        }
        RemoteSyncFacts facts;
        facts.relativePath = joinRelative(prefix, e.name);
        facts.isDirectory = e.isDirectory;
        facts.size = facts.isDirectory ? 0 : e.size.value_or(0);
        if (e.dateModified) facts.modified = e.dateModified->toUTC();
        facts.resolution = e.dateModifiedResolution;
        const QString relative = facts.relativePath;
        remote.insert(syncKey(relative), std::move(facts));
        // Depth first: a folder's contents follow it before its next sibling.
        if (e.isDirectory && !walkRemote(e.remotePath, relative, depth + 1)) return false;
      }
      return true;
    };
    remoteDone = walkRemote(remoteRoot_, QString(), 0);
  };

  // Both sides at once: the server's walk mostly waits for the server, the local one for the disk.
  bool localDone = false;
  QStringList keys;
  runInParts(2, 2, [&](int part, size_t, size_t) {
    if (part == 1) {
      walkServer();
      return;
    }
    const int root = ::open(QFile::encodeName(localRoot_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    localDone = root < 0 || walkLocal(root, QString(), 0);
    // In order while the server's walk goes on: only what the server adds is sorted after it.
    keys = local.keys();
    std::sort(keys.begin(), keys.end());
  });
  if (!localDone || remoteResult.cancelled) {
    result.cancelled = true;
    return result;
  }
  if (!remoteDone) {
    result.failure = remoteResult.failure;
    return result;
  }
  result.leftOut = remoteResult.leftOut;

  QStringList serverOnly;
  for (auto it = remote.cbegin(); it != remote.cend(); ++it)
    if (!local.contains(it.key())) serverOnly.append(it.key());
  // A folder's path sorts before the paths inside it: it is made before its files arrive.
  if (!serverOnly.isEmpty()) {
    std::sort(serverOnly.begin(), serverOnly.end());
    QStringList both;
    both.reserve(keys.size() + serverOnly.size());
    std::merge(keys.cbegin(), keys.cend(), serverOnly.cbegin(), serverOnly.cend(), std::back_inserter(both));
    keys = std::move(both);
  }
  result.entries.reserve(keys.size());
  for (const QString& key : std::as_const(keys)) {
    const auto l = local.constFind(key);
    const auto r = remote.constFind(key);
    result.entries.append(makeEntry(localRoot_, remoteRoot_,
                                    l == local.cend() ? std::nullopt : std::optional<RemoteSyncFacts>(*l),
                                    r == remote.cend() ? std::nullopt : std::optional<RemoteSyncFacts>(*r)));
  }
  return result;
}

bool RemoteSyncSession::scan() {
  if (busy_) return false;
  cancelled_ = false;
  notice_.clear();
  leftOutNotice_.clear();
  entries_.clear();
  Q_EMIT entriesChanged();
  setProgress(0);
  setPhase({RemoteSyncPhase::Kind::scanning, {}});
  setBusy(true);
  RemoteSyncSessionPtr self = shared_from_this();
  runInBackground([self] {
    ScanResult result = self->walk();
    runOnMain([self, result = std::move(result)]() mutable { self->scanFinished(std::move(result)); });
  });
  return true;
}

void RemoteSyncSession::scanFinished(ScanResult result) {
  if (result.cancelled) {
    // A scan cut short would show the files of unlisted server folders as local-only, to be
    // uploaded over what is there: no plan at all instead.
    setPhase({RemoteSyncPhase::Kind::idle, {}});
  } else if (result.failure) {
    setPhase(RemoteSyncPhase::failed(*result.failure));
  } else {
    entries_ = std::move(result.entries);
    if (result.leftOut > 0) notice_ = leftOutNotice_ = leftOutOfSyncNotice(result.leftOut);
    Q_EMIT entriesChanged();
    setPhase({RemoteSyncPhase::Kind::preview, {}});
  }
  setBusy(false);
}

bool RemoteSyncSession::sync() {
  if (busy_) return false;
  QList<std::pair<int, RemoteSyncEntry>> work;
  for (int i = 0; i < entries_.size(); ++i) {
    const RemoteSyncAction action = entries_[i].action;
    if (action == RemoteSyncAction::uploadToRemote || action == RemoteSyncAction::downloadToLocal)
      work.append({i, entries_[i]});
  }
  notice_ = leftOutNotice_;
  setProgress(0);
  setPhase({RemoteSyncPhase::Kind::syncing, {}});
  if (work.isEmpty()) {
    setPhase({RemoteSyncPhase::Kind::completed, {}});
    return true;
  }
  setBusy(true);
  RemoteSyncSessionPtr self = shared_from_this();
  runInBackground([self, work = std::move(work)] {
    const double total = double(work.size());
    for (qsizetype k = 0; k < work.size();) {
      if (self->cancelled_.load()) break;
      // Folders to make on the server one after another go to it together (a run of their own
      // each costs a process and a channel a folder); a cancel waits for at most one such group.
      QList<int> indexes = {work[k].first};
      QStringList folders;
      for (qsizetype next = k; next < work.size() && folders.size() < kSyncFoldersAtOnce; ++next) {
        const std::optional<QString> folder = self->folderToMake(work[next].second);
        if (!folder) break;
        if (next > k) indexes << work[next].first;
        folders << *folder;
      }
      runOnMain([self, indexes] {
        for (const int index : indexes) self->setStatus(index, {RemoteSyncEntryStatus::Kind::inProgress, {}});
      });
      const QList<RemoteOutcome> outcomes = folders.size() > 1
                                                ? self->provider_->createDirectories(folders)
                                                : QList<RemoteOutcome>{self->performEntry(work[k].second)};
      for (qsizetype i = 0; i < indexes.size(); ++i) {
        const RemoteOutcome& outcome = outcomes.at(i);
        const RemoteSyncEntryStatus status =
            outcome ? RemoteSyncEntryStatus{RemoteSyncEntryStatus::Kind::failed, outcome->description()}
                    : RemoteSyncEntryStatus{RemoteSyncEntryStatus::Kind::completed, {}};
        const double progress = double(k + i + 1) / total;
        runOnMain([self, index = indexes[i], status, progress] {
          self->setStatus(index, status);
          self->setProgress(progress);
        });
      }
      k += indexes.size();
    }
    const QString notice = self->provider_->modificationTimeNotice();
    runOnMain([self, notice] {
      QStringList notices = {self->leftOutNotice_, notice};
      notices.removeAll(QString());
      self->notice_ = notices.join(u' ');
      self->setPhase({RemoteSyncPhase::Kind::completed, {}});
      self->setBusy(false);
    });
  });
  return true;
}

std::optional<QString> RemoteSyncSession::folderToMake(const RemoteSyncEntry& entry) const {
  if (entry.action != RemoteSyncAction::uploadToRemote || !entry.isDirectory || !entry.localPath ||
      unsafeComponent(entry.relativePath))
    return std::nullopt;
  return entry.remotePath.value_or(remoteJoin(remoteRoot_, entry.relativePath));
}

RemoteOutcome RemoteSyncSession::performEntry(const RemoteSyncEntry& entry) const {
  if (const std::optional<QString> bad = unsafeComponent(entry.relativePath))
    return RemoteFileProviderError::transferFailed(QStringLiteral("\u201C%1\u201D cannot be a file name.").arg(*bad));
  if (entry.action == RemoteSyncAction::uploadToRemote) {
    if (!entry.localPath) return std::nullopt;
    const QString server = entry.remotePath.value_or(remoteJoin(remoteRoot_, entry.relativePath));
    if (entry.isDirectory) return provider_->createDirectory(server);
    return provider_->upload(*entry.localPath, server);
  }
  if (entry.action != RemoteSyncAction::downloadToLocal || !entry.remotePath) return std::nullopt;
  const QString local = entry.localPath.value_or(localRoot_ + u'/' + entry.relativePath);
  const QString folder = entry.isDirectory ? local : QFileInfo(local).path();
  // A local link on the way (made after the scan) must not carry the file out of the folder.
  if (!staysInside(localRoot_, folder))
    return RemoteFileProviderError::transferFailed(
        QStringLiteral("\u201C%1\u201D leads out of the local folder.").arg(entry.relativePath));
  if (!QDir().mkpath(folder))
    return RemoteFileProviderError::transferFailed(QStringLiteral("The folder \u201C%1\u201D could not be created.")
                                                       .arg(QDir(localRoot_).relativeFilePath(folder)));
  if (entry.isDirectory) return std::nullopt;
  return provider_->download(*entry.remotePath, local);
}

void RemoteSyncSession::cancel() {
  cancelled_ = true;
}

void RemoteSyncSession::cycleAction(int index) {
  if (phase_.kind != RemoteSyncPhase::Kind::preview || busy_ || index < 0 || index >= entries_.size()) return;
  entries_[index].action = nextRemoteSyncAction(entries_[index].action);
  Q_EMIT entryChanged(index);
}

void RemoteSyncSession::setPhase(const RemoteSyncPhase& phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  Q_EMIT phaseChanged();
}

void RemoteSyncSession::setProgress(double progress) {
  if (progress_ == progress) return;
  progress_ = progress;
  Q_EMIT progressChanged();
}

void RemoteSyncSession::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

void RemoteSyncSession::setStatus(int index, const RemoteSyncEntryStatus& status) {
  if (index < 0 || index >= entries_.size()) return;
  entries_[index].status = status;
  Q_EMIT entryChanged(index);
}

}  // namespace korvale

#include "moc_RemoteSyncSession.cpp"
