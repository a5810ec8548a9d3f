// Extraction: tar-family archives straight into a new folder beside them; ZIP archives into a
// private temporary folder first, from which each entry is moved into the new folder behind the
// path-escape check of ArchiveEntryRelocator.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/archive/ArchiveEntryRelocator.h"
#include "files/archive/ArchiveManager.h"
#include "files/archive/ArchiveToolRunner.h"
#include "files/archive/EncryptedZip.h"
#include "platform/Dispatch.h"
#include "platform/TempFolder.h"

namespace korvale {
namespace fs = std::filesystem;

namespace {

QString folderError(const QString& path, const QString& reason) {
  return QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created: %2.")
      .arg(QFileInfo(path).fileName(), reason);
}

// Makes a new folder at `candidate` (with its parents). When another run took that name since it
// was chosen, the next free name beside `named` is taken instead: two runs never share a folder.
std::optional<Url> makeNewFolder(const Url& named, Url candidate, QString* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray path = QFile::encodeName(candidate.path());
    if (::mkdir(path.constData(), 0777) == 0) return candidate;
    const int failure = errno;
    if (failure == EEXIST) {
      candidate = ArchiveManager::uniqueDestinationURL(named);
      continue;
    }
    if (failure == ENOENT) {
      std::error_code ec;
      fs::create_directories(QFile::encodeName(candidate.deletingLastPathComponent().path()).toStdString(), ec);
      if (!ec) continue;
      *error = folderError(candidate.path(), QString::fromStdString(ec.message()));
      return std::nullopt;
    }
    *error = folderError(candidate.path(), QString::fromLocal8Bit(strerror(failure)));
    return std::nullopt;
  }
  *error = folderError(candidate.path(), QString::fromLocal8Bit(strerror(EEXIST)));
  return std::nullopt;
}

QString tarFolderName(const QString& archiveName) {
  const QString lower = archiveName.toLower();
  for (const char* suffix : {".tar.gz", ".tgz", ".tar"}) {
    const QLatin1String s(suffix);
    // A name that is nothing but the suffix keeps its whole name, so the folder is never the
    // destination itself.
    if (lower.endsWith(s) && lower.size() > s.size()) return archiveName.left(archiveName.size() - s.size());
  }
  return archiveName;
}

// The warning lines of unzip's standard output ("warning:  skipped "../" path component(s) in ...").
QString warningLines(const QByteArray& output) {
  QStringList lines;
  for (const QString& line : ArchiveToolRunner::decodeOutput(output).split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(QLatin1String("warning"), Qt::CaseInsensitive)) lines << line.trimmed();
  }
  return lines.join(QLatin1Char('\n'));
}

bool isEmptyFolder(const QString& path) {
  std::error_code ec;
  return fs::is_empty(QFile::encodeName(path).toStdString(), ec) && !ec;
}

// tar's complaints, one a line: "tar: member: reason" for a member that did not arrive, other lines
// for the archive as a whole. The closing "Exiting with failure status" line says nothing new.
QString tarProblemsMessage(const QString& folderName, const QString& standardError) {
  // GNU tar starts each line with the name it was started by.
  const QString prefixes[] = {ArchiveToolRunner::path(ArchiveTool::tar) + QStringLiteral(": "),
                              QStringLiteral("tar: ")};
  std::vector<ArchiveProblem> problems;
  QStringList general;
  for (const QString& rawLine : standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QString line = rawLine;
    for (const QString& prefix : prefixes) {
      if (line.startsWith(prefix)) {
        line = line.mid(prefix.size());
        break;
      }
    }
    if (line.startsWith(QLatin1String("Exiting with failure status"))) continue;
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon > 0)
      problems.push_back({line.left(colon), line.mid(colon + 2) + QLatin1Char('.')});
    else
      general << line;
  }
  if (problems.empty() && general.isEmpty()) general << QStringLiteral("tar reported a failure but named no item.");
  QStringList parts;
  if (!problems.empty()) parts << ArchivePaths::problemsMessage(folderName, problems);
  if (!general.isEmpty())
    parts << QStringLiteral("tar reported while extracting into \u201C%1\u201D:\n").arg(folderName) +
                 general.join(QLatin1Char('\n'));
  return parts.join(QStringLiteral("\n\n"));
}

// Watchers other than the pane read this; the pane opens the archive in its default application.
QString toolMissingMessage(const Url& archive) {
  return QStringLiteral("\u201C%1\u201D cannot be extracted here: the archive tool could not be started.")
      .arg(archive.lastPathComponent());
}

void showExtractedCount(Job& job, qint64 count) {
  job.setMessage(QStringLiteral("Extracted ") + QString::number(count) + QStringLiteral(" items..."));
}

}  // namespace

JobPtr ArchiveManager::extract(const Url& archive, const Url& destination) {
  const Url named = destination.appendingPathComponent(tarFolderName(archive.lastPathComponent()));
  const Url folder = uniqueDestinationURL(named);
  JobPtr job = startJob(QStringLiteral("Extracting"));
  std::weak_ptr<ArchiveManager> weak = weak_from_this();
  runInBackground([weak, job, archive, named, folder] {
    if (auto self = weak.lock()) runTarExtraction(job, archive, named, folder);
  });
  return job;
}

void ArchiveManager::runTarExtraction(const JobPtr& job, const Url& archive, const Url& named, const Url& chosen) {
  QString error;
  const std::optional<Url> made = makeNewFolder(named, chosen, &error);
  if (!made) {
    fail(job, QStringLiteral("Extraction failed: ") + error);
    return;
  }
  const Url folder = *made;
  const QString folderPath = folder.path();
  // As root GNU tar would otherwise restore the archive's owners and set-id bits.
  const ArchiveToolResult result =
      ArchiveToolRunner::run(ArchiveTool::tar,
                             {QStringLiteral("-xf"), archive.path(), QStringLiteral("-C"), folderPath,
                              QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                             {});
  if (!result.started) {
    ::rmdir(QFile::encodeName(folderPath).constData());
    fail(job, toolMissingMessage(archive), toolNotStartedCode);
    return;
  }
  // GNU tar refuses ".." members and writing through links that lead out of the folder, and keeps
  // the links themselves wherever they lead: they are the archive's data.
  if (result.exitCode == 0) {
    finishSuccessfully(job, folder, {});
    return;
  }
  const QString standardError = ArchiveToolRunner::decodeOutput(result.standardError);
  // tar goes on after a bad member: what arrived stays, and the user hears what did not.
  if (!isEmptyFolder(folderPath)) {
    finishSuccessfully(job, folder, tarProblemsMessage(folder.lastPathComponent(), standardError));
    return;
  }
  ::rmdir(QFile::encodeName(folderPath).constData());
  fail(job, QStringLiteral("Extraction failed (code %1): ").arg(result.exitCode) + standardError);
}

JobPtr ArchiveManager::extractZip(const Url& archive, const Url& destination, const std::optional<QString>& password) {
  JobPtr job = startJob(QStringLiteral("Extracting"));
  std::weak_ptr<ArchiveManager> weak = weak_from_this();
  runInBackground([weak, job, archive, destination, password] {
    if (auto self = weak.lock()) runUnzip(job, archive, destination, password);
  });
  return job;
}

void ArchiveManager::runUnzip(const JobPtr& job, const Url& archive, const Url& destination,
                              const std::optional<QString>& password) {
  QString error;
  std::optional<QString> temporary = TempFolder::uniquePath(QStringLiteral("Korvale-Unzip-"), {}, &error);
  if (temporary && ::mkdir(QFile::encodeName(*temporary).constData(), 0700) != 0) {
    error = folderError(*temporary, QString::fromLocal8Bit(strerror(errno)));
    temporary.reset();
  }
  if (!temporary) {
    fail(job, QStringLiteral("Unzip failed: ") + error);
    return;
  }
  temporary = QFileInfo(*temporary).canonicalFilePath();

  std::vector<ArchiveProblem> problems;
  QString warnings;
  if (password) {
    auto progress = coalescedProgress(job, showExtractedCount);
    const auto result = EncryptedZip::extract(archive.path(), *temporary, *password, progress, &problems, &error);
    if (result != EncryptedZip::ExtractResult::extracted) {
      ArchivePaths::removeTree(*temporary);
      fail(job, result == EncryptedZip::ExtractResult::incorrectPassword
                    ? QStringLiteral("Extraction failed: Incorrect password.")
                    : QStringLiteral("Unzip failed: ") + error);
      return;
    }
  } else {
    // Used only on this thread.
    ArchiveToolRunner::LineCounter lines({QByteArrayLiteral("inflating:"), QByteArrayLiteral("extracting:")});
    QByteArray output;
    const ArchiveToolResult result = ArchiveToolRunner::run(
        ArchiveTool::unzip, {QStringLiteral("-o"), archive.path(), QStringLiteral("-d"), *temporary}, {},
        [&](const QByteArray& chunk) {
          output += chunk;
          const qint64 count = lines.add(chunk);
          showExtractedCount(*job, count);
        });
    if (!result.started) {
      ArchivePaths::removeTree(*temporary);
      fail(job, toolMissingMessage(archive), toolNotStartedCode);
      return;
    }
    const QString standardError = ArchiveToolRunner::decodeOutput(result.standardError).trimmed();
    // Status 1 is unzip's "warnings, but the extraction succeeded": the result is kept.
    if (result.exitCode != 0 && result.exitCode != 1) {
      ArchivePaths::removeTree(*temporary);
      if (standardError.contains(QLatin1String("incorrect password")) ||
          standardError.contains(QLatin1String("password incorrect"))) {
        fail(job, QStringLiteral("Extraction failed: Incorrect password."));
      } else {
        fail(job, QStringLiteral("Unzip failed (Code: %1).").arg(result.exitCode));
      }
      return;
    }
    if (result.exitCode == 1) {
      QStringList parts;
      if (!standardError.isEmpty()) parts << standardError;
      if (const QString text = warningLines(output); !text.isEmpty()) parts << text;
      warnings = QStringLiteral("The archive was extracted with warnings:\n") + parts.join(QLatin1Char('\n'));
    }
  }

  job->setMessage(QStringLiteral("Moving files to destination..."));
  job->setFraction(-1);

  const Url named = destination.appendingPathComponent(PathString::deletingExtension(archive.lastPathComponent()));
  const std::optional<Url> made = makeNewFolder(named, uniqueDestinationURL(named), &error);
  if (!made) {
    ArchivePaths::removeTree(*temporary);
    fail(job, QStringLiteral("Unzip failed: ") + error);
    return;
  }
  const Url finalFolder = *made;
  ArchiveEntryRelocator relocator(*temporary, finalFolder.path());
  relocator.relocateAll();
  problems.insert(problems.end(), relocator.problems().begin(), relocator.problems().end());
  ArchivePaths::removeTree(*temporary);

  QStringList notices;
  if (!warnings.isEmpty()) notices << warnings;
  if (const QString text = ArchivePaths::problemsMessage(finalFolder.lastPathComponent(), problems); !text.isEmpty())
    notices << text;
  finishSuccessfully(job, finalFolder, notices.join(QStringLiteral("\n\n")));
}

void ArchiveManager::isPasswordProtected(const Url& archive, std::function<void(bool)> completion) {
  runInBackground(
      [archive, completion = std::move(completion)] { completion(EncryptedZip::hasEncryptedEntries(archive.path())); });
}

}  // namespace korvale
