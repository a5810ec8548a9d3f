#include "files/archive/ArchiveManager.h"

#include <sys/stat.h>

#include <QFile>

#include "files/archive/ArchiveCompressor.h"
#include "files/archive/ArchiveExtractor.h"
#include "files/archive/ArchiveRun.h"
#include "files/archive/EncryptedZip.h"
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

JobPtr ArchiveManager::compress(const std::vector<Url>& items, const Url& archiveURL, const Format& format) {
  JobPtr job = ArchiveRun::startJob(QStringLiteral("Compressing"), format.kind() != Format::Case::zipPassword);
  std::weak_ptr<ArchiveManager> weak = weak_from_this();
  // The run holds the manager to its end: the pane that owns it may go meanwhile.
  runInBackground([weak, job, items, archiveURL, format] {
    if (auto self = weak.lock()) ArchiveCompressor::run(job, items, archiveURL, format);
  });
  return job;
}

JobPtr ArchiveManager::extract(const Url& archive, const Url& destination) {
  const Url named = ArchiveExtractor::tarFolder(archive, destination);
  const Url folder = uniqueDestinationURL(named);
  JobPtr job = ArchiveRun::startJob(QStringLiteral("Extracting"), /*cancellable=*/true);
  std::weak_ptr<ArchiveManager> weak = weak_from_this();
  runInBackground([weak, job, archive, named, folder] {
    if (auto self = weak.lock()) ArchiveExtractor::runTar(job, archive, named, folder);
  });
  return job;
}

JobPtr ArchiveManager::extractZip(const Url& archive, const Url& destination, const std::optional<QString>& password) {
  JobPtr job = ArchiveRun::startJob(QStringLiteral("Extracting"), /*cancellable=*/!password.has_value());
  std::weak_ptr<ArchiveManager> weak = weak_from_this();
  runInBackground([weak, job, archive, destination, password] {
    if (auto self = weak.lock()) ArchiveExtractor::runUnzip(job, archive, destination, password);
  });
  return job;
}

void ArchiveManager::isPasswordProtected(const Url& archive, std::function<void(bool)> completion) {
  runInBackground(
      [archive, completion = std::move(completion)] { completion(EncryptedZip::hasEncryptedEntries(archive.path())); });
}

}  // namespace korvale
