#include "files/archive/ArchiveManager.h"

#include <sys/stat.h>

#include <QFile>
#include <atomic>

#include "platform/Dispatch.h"

namespace korvale {

namespace {

// lstat, not stat: a dangling link takes its name as much as a file does.
bool somethingExistsAt(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

QString ArchiveManager::Format::pathExtension() const {
  switch (case_) {
    case Case::zipPassword:
    case Case::zip:
      return QStringLiteral(".zip");
    case Case::tar:
      return QStringLiteral(".tar");
    case Case::tarGz:
      return QStringLiteral(".tar.gz");
  }
  return {};
}

Url ArchiveManager::uniqueArchiveURL(const std::vector<Url>& items, const Url& folder, const Format& format) {
  const QString base = items.empty() ? QStringLiteral("Archive") : items.front().lastPathComponent();
  const QString extension = format.pathExtension();
  Url candidate = folder.appendingPathComponent(base + extension);
  for (qint64 n = 2; somethingExistsAt(candidate.path()); ++n)
    candidate = folder.appendingPathComponent(base + QLatin1Char(' ') + QString::number(n) + extension);
  return candidate;
}

bool ArchiveManager::archiveFormat(const Url& url) {
  const QString extension = url.pathExtension().toLower();
  return extension == QLatin1String("tar") || extension == QLatin1String("tgz") ||
         url.lastPathComponent().toLower().endsWith(QLatin1String(".tar.gz"));
}

Url ArchiveManager::uniqueDestinationURL(const Url& url) {
  if (!somethingExistsAt(url.path())) return url;
  const QString name = url.lastPathComponent();
  const QString stem = PathString::deletingExtension(name);
  const QString extension = PathString::extension(name);
  const Url folder = url.deletingLastPathComponent();
  Url candidate;
  for (qint64 n = 2;; ++n) {
    QString candidateName = stem + QLatin1Char(' ') + QString::number(n);
    if (!extension.isEmpty()) candidateName += QLatin1Char('.') + extension;
    candidate = folder.appendingPathComponent(candidateName);
    if (!somethingExistsAt(candidate.path())) return candidate;
  }
}

JobPtr ArchiveManager::startJob(const QString& title) {
  JobPtr job = Job::create(title);
  job->setCancellable(false);
  return job;
}

std::function<void(qint64)> ArchiveManager::coalescedProgress(const JobPtr& job,
                                                              std::function<void(Job&, qint64)> show) {
  struct State {
    std::atomic<qint64> latest{0};
    std::atomic<bool> pending{false};
  };
  auto state = std::make_shared<State>();
  return [job, state, show = std::move(show)](qint64 value) {
    state->latest = value;
    if (state->pending.exchange(true)) return;
    runOnMain([job, state, show] {
      // Cleared before reading: a value stored after this read queues a report of its own.
      state->pending = false;
      show(*job, state->latest);
    });
  };
}

void ArchiveManager::finishSuccessfully(const JobPtr& job, const Url& selected, const QString& notice) {
  JobResult result;
  result.processed.push_back(selected);
  result.notice = notice;
  job->finish(std::move(result));
}

void ArchiveManager::fail(const JobPtr& job, const QString& message, int code) {
  JobResult result;
  result.errors.push_back(Error::make(errorDomain(), code, message));
  job->finish(std::move(result));
}

}  // namespace korvale
