#include "remote/servers/transfers/RemoteTransferQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/operations/LocalEntries.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/TempFolder.h"
#include "remote/servers/RemoteFreeName.h"
#include "remote/servers/transfers/RemoteTransferJob.h"
#include "remote/servers/transfers/UnfinishedServerTransfers.h"

namespace korvale {

namespace {

using Status = RemoteTransferEntry::Status;
using Direction = RemoteTransferEntry::Direction;

QString notConnectedText() {
  return RemoteFileProviderError::notConnected().description();
}

// The servers a transfer reads from and writes to.
QList<const RemoteFileProvider*> serversOf(const RemoteTransferEntry& entry) {
  QList<const RemoteFileProvider*> servers;
  if (entry.sourceProvider) servers << entry.sourceProvider.get();
  if (entry.destProvider && entry.destProvider != entry.sourceProvider) servers << entry.destProvider.get();
  return servers;
}

}  // namespace

RemoteTransferQueue& RemoteTransferQueue::shared() {
  // Kept for the life of the process, like the other shared services.
  static RemoteTransferQueue* queue = new RemoteTransferQueue();
  return *queue;
}

RemoteTransferQueue::RemoteTransferQueue(QObject* parent) : QObject(parent) {}

RemoteTransferQueue::~RemoteTransferQueue() = default;

void RemoteTransferQueue::enqueue(RemoteTransferEntry entry) {
  if (isMainThread()) {
    appendEntry(std::move(entry));
    return;
  }
  QPointer<RemoteTransferQueue> self(this);
  runOnMain([self, entry = std::move(entry)]() mutable {
    if (self) self->appendEntry(std::move(entry));
  });
}

void RemoteTransferQueue::appendEntry(RemoteTransferEntry entry) {
  UnfinishedServerTransfers::queued(entry);
  entries_.append(std::move(entry));
  Q_EMIT queueChanged();
  processNext();
}

void RemoteTransferQueue::clearFinished() {
  if (isMainThread()) {
    removeFinishedEntries();
    return;
  }
  QPointer<RemoteTransferQueue> self(this);
  runOnMain([self] {
    if (self) self->removeFinishedEntries();
  });
}

void RemoteTransferQueue::removeFinishedEntries() {
  entries_.removeIf([](const RemoteTransferEntry& e) { return e.isFinished(); });
  Q_EMIT queueChanged();
}

RemoteTransferEntry* RemoteTransferQueue::find(const QUuid& id) {
  for (RemoteTransferEntry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

void RemoteTransferQueue::processNext() {
  QSet<const RemoteFileProvider*> busy;
  for (const QList<const RemoteFileProvider*>& servers : std::as_const(running_))
    for (const RemoteFileProvider* server : servers) busy.insert(server);
  // Copies: every change of status lets observers copy the list, and the next change then moves it
  // to new memory, away from any reference into it. Started once the walk is over (one that fails
  // at once starts the next itself).
  std::vector<RemoteTransferEntry> starting;
  for (const RemoteTransferEntry& e : std::as_const(entries_)) {
    if (e.status != Status::pending || running_.contains(e.id)) continue;
    // A server busy, or with an earlier transfer still waiting, keeps this one waiting: each
    // server's transfers go in the order they were queued.
    const RemoteFileProvider* source = e.sourceProvider.get();
    const RemoteFileProvider* destination = e.destProvider.get();
    const bool waits = (source && busy.contains(source)) || (destination && busy.contains(destination));
    if (source) busy.insert(source);
    if (destination) busy.insert(destination);
    if (waits) continue;
    running_.insert(e.id, serversOf(e));
    starting.push_back(e);
  }
  for (const RemoteTransferEntry& next : starting) runTransfer(next);
  if (running_.isEmpty()) UnfinishedServerTransfers::allEnded();
}

void RemoteTransferQueue::setStatus(const QUuid& id, Status status, const QString& message) {
  RemoteTransferEntry* e = find(id);
  if (!e) return;
  e->status = status;
  e->failureMessage = status == Status::failed ? message : QString();
  Q_EMIT queueChanged();
}

void RemoteTransferQueue::showNameAsWritten(const QUuid& id, const QString& name) {
  RemoteTransferEntry* e = find(id);
  if (!e || name.isEmpty() || e->fileName == name) return;
  e->fileName = name;
  Q_EMIT queueChanged();
}

void RemoteTransferQueue::reportProgress(const QUuid& id, double fraction) {
  RemoteTransferEntry* e = find(id);
  if (!e) return;
  e->progress = std::clamp(fraction, 0.0, 1.0);
  Q_EMIT progressUpdated();
}

void RemoteTransferQueue::finishTransfer(const QUuid& id, const std::optional<QString>& failure) {
  UnfinishedServerTransfers::ended(id);
  if (failure)
    setStatus(id, Status::failed, *failure);
  else
    setStatus(id, Status::completed);
  if (RemoteTransferEntry* e = find(id); e && e->onFinished) std::exchange(e->onFinished, {})(failure);
  running_.remove(id);
  processNext();
}

void RemoteTransferQueue::runTransfer(const RemoteTransferEntry& entry) {
  const QUuid id = entry.id;
  auto finish = [this, id](std::optional<QString> failure) { finishTransfer(id, failure); };
  switch (entry.direction) {
    case Direction::remoteToLocal:
      if (!entry.sourceProvider || !entry.sourceRemotePath || !entry.destLocalPath) return finish(notConnectedText());
      setStatus(id, Status::downloading);
      return runDownload(entry, 0.0, 1.0, *entry.destLocalPath,
                         [this, entry, finish](std::optional<QString> failure, const QString& landed) {
                           if (!failure) showNameAsWritten(entry.id, QFileInfo(landed).fileName());
                           if (failure || !entry.removeSourceWhenLanded) return finish(failure);
                           removeMovedSource(entry, landed, finish);
                         });
    case Direction::localToRemote:
      if (!entry.destProvider || !entry.sourceLocalPath) return finish(notConnectedText());
      setStatus(id, Status::uploading);
      return runUpload(entry, *entry.sourceLocalPath, 0.0, finish);
    case Direction::remoteToRemote: {
      if (!entry.sourceProvider || !entry.sourceRemotePath || !entry.destProvider) return finish(notConnectedText());
      QString error;
      // The name comes from a server: made safe, it can only name a file inside the private folder.
      const std::optional<QString> temporary =
          TempFolder::uniquePathNamed(QStringLiteral("KorvaleR2R_"), entry.fileName, &error);
      if (!temporary) return finish(RemoteFileProviderError::transferFailed(error).description());
      setStatus(id, Status::downloading);
      JobPtr job = startRemoteTransferJob(entry.sourceProvider, RemoteTransferDirection::download,
                                          *entry.sourceRemotePath, *temporary);
      return runJob(id, job, 0.0, 0.5, [this, entry, temporary = *temporary, finish](std::optional<QString> fetched) {
        if (fetched) {
          QFile::remove(temporary);
          return finish(fetched);
        }
        setStatus(entry.id, Status::uploading);
        runUpload(entry, temporary, 0.5, [temporary, finish](std::optional<QString> failure) {
          QFile::remove(temporary);
          finish(failure);
        });
      });
    }
  }
}

void RemoteTransferQueue::runDownload(const RemoteTransferEntry& entry, double progressBase, double progressScale,
                                      const QString& to, DownloadDone done) {
  if (entry.replaceExisting) {
    // The provider writes beside the file and renames over it only when the whole file is there.
    JobPtr job =
        startRemoteTransferJob(entry.sourceProvider, RemoteTransferDirection::download, *entry.sourceRemotePath, to);
    return runJob(entry.id, job, progressBase, progressScale,
                  [to, done = std::move(done)](std::optional<QString> failure) { done(failure, to); });
  }
  // Without the caller's "Replace" nothing of the user's is replaced, not even a file that takes the
  // name while the download runs: the file arrives under a hidden name and then takes the first
  // free name, by a rename that never replaces.
  const QString folder = QFileInfo(to).absolutePath();
  const QString staging =
      folder + QStringLiteral("/.korvale-queue-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString name = QFileInfo(to).fileName();
  JobPtr job =
      startRemoteTransferJob(entry.sourceProvider, RemoteTransferDirection::download, *entry.sourceRemotePath, staging);
  runJob(entry.id, job, progressBase, progressScale,
         [folder, staging, name, done = std::move(done)](std::optional<QString> failure) {
           if (failure) {
             QFile::remove(staging);
             return done(failure, QString());
           }
           const auto [base, extension] = RemoteFreeName::splitExtension(name);
           int error = EEXIST;
           QString landed;
           for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
             landed = folder + u'/' + LocalEntries::freeName(folder, base, extension);
             error =
                 NativeFileSystem::renameNoReplace(NativeFileSystem::encode(staging), NativeFileSystem::encode(landed));
           }
           if (error == 0) return done(std::nullopt, landed);
           QFile::remove(staging);
           done(RemoteFileProviderError::transferFailed(QStringLiteral("The file could not be saved: ") +
                                                        QString::fromLocal8Bit(std::strerror(error)))
                    .description(),
                QString());
         });
}

void RemoteTransferQueue::removeMovedSource(const RemoteTransferEntry& entry, const QString& landed, StepDone done) {
  QPointer<RemoteTransferQueue> self(this);
  const RemoteFileProviderPtr provider = entry.sourceProvider;
  const QString source = *entry.sourceRemotePath;
  runInBackground([self, provider, source, landed, done = std::move(done)]() mutable {
    // The copy counts as whole only with the size the server gives for its file now: a file that
    // changed on the server meanwhile, or a copy cut short, keeps the original where it is.
    const QString name = source.section(u'/', -1);
    const QString folder = remoteParentPath(source);
    std::optional<QString> failure;
    std::optional<qint64> serverSize;
    RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder.isEmpty() ? QStringLiteral("/") : folder);
    if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
      failure = error->description();
    } else {
      for (const RemoteEntry& e : std::get<QList<RemoteEntry>>(listed))
        if (e.name == name) serverSize = e.size;
    }
    const qint64 here = QFileInfo(landed).size();
    if (!failure && serverSize != here)
      failure = QStringLiteral("The copy here has %1 bytes, the server's file %2: the file was left on the server.")
                    .arg(here)
                    .arg(serverSize ? QString::number(*serverSize) : QStringLiteral("an unknown number of"));
    else if (!failure)
      if (const RemoteOutcome refused = provider->remove(source))
        failure = QStringLiteral("Downloaded, but not removed from the server: ") + refused->description();
    runOnMain([self, failure, done = std::move(done)] {
      if (self) done(failure);
    });
  });
}

void RemoteTransferQueue::runUpload(const RemoteTransferEntry& entry, const QString& from, double progressBase,
                                    StepDone done) {
  const double scale = 1.0 - progressBase;
  if (entry.replaceExisting) {
    JobPtr job =
        startRemoteTransferJob(entry.destProvider, RemoteTransferDirection::upload, from, entry.destRemotePath);
    return runJob(entry.id, job, progressBase, scale, std::move(done));
  }
  // Without the caller's "Replace" the server's folder is listed first, and a name it holds
  // already gives way to the first free one.
  QPointer<RemoteTransferQueue> self(this);
  const RemoteFileProviderPtr provider = entry.destProvider;
  const QString destination = entry.destRemotePath;
  const QUuid id = entry.id;
  runInBackground([self, provider, destination, from, id, progressBase, scale, done = std::move(done)]() mutable {
    const QString folder = remoteParentPath(destination);
    const QString name = destination.section(u'/', -1);
    RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder.isEmpty() ? QStringLiteral(".") : folder);
    std::optional<QString> failure;
    QString target = destination;
    if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
      failure = error->description();
    } else {
      QSet<QString> taken;
      for (const RemoteEntry& e : std::get<QList<RemoteEntry>>(listed)) taken.insert(e.name);
      target = remoteChildPath(folder, RemoteFreeName::among(taken, name));
    }
    runOnMain([self, provider, from, target, id, progressBase, scale, failure, done = std::move(done)]() mutable {
      if (!self) return;
      if (failure) return done(failure);
      self->showNameAsWritten(id, target.section(u'/', -1));
      JobPtr job = startRemoteTransferJob(provider, RemoteTransferDirection::upload, from, target);
      self->runJob(id, job, progressBase, scale, std::move(done));
    });
  });
}

void RemoteTransferQueue::runJob(const QUuid& id, const JobPtr& job, double progressBase, double progressScale,
                                 StepDone done) {
  jobs_.insert(id, job);
  connect(job.get(), &Job::fractionChanged, this, [this, id, progressBase, progressScale](double fraction) {
    if (fraction >= 0) reportProgress(id, progressBase + fraction * progressScale);
  });
  connect(job.get(), &Job::finished, this, [this, id, done = std::move(done)](const JobResult& result) {
    // The job is still sending this signal: let it go once the signal is over.
    runOnMain([ended = jobs_.take(id)] {});
    if (result.succeeded()) return done(std::nullopt);
    done(result.errors.empty() ? RemoteFileProviderError::transferFailed(QStringLiteral("Cancelled.")).description()
                               : result.errors.front().message);
  });
}

}  // namespace korvale

#include "moc_RemoteTransferQueue.cpp"
