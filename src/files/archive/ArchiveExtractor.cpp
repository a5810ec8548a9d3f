#include "files/archive/ArchiveExtractor.h"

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
#include "files/archive/ArchiveRun.h"
#include "files/archive/ArchiveToolRunner.h"
#include "files/archive/EncryptedZip.h"
#include "files/archive/UnzipProblems.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"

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

// The hidden staging folder of a ZIP extraction, in the destination folder: removed on every way
// out of the run, before the run is reported ended (whoever lists the destination then must not
// see it; the destructor only backs that up), and recorded in the ledger meanwhile so that the next
// start removes it after a crash.
class UnzipStaging {
 public:
  explicit UnzipStaging(const Url& destination)
      : folder_(QFile::encodeName(destination.path())),
        registration_(PartialsLedger::shared().record(folder_)),
        path_(NativeFileSystem::temporarySibling(folder_, "unzip")) {}
  ~UnzipStaging() { remove(); }
  UnzipStaging(const UnzipStaging&) = delete;
  UnzipStaging& operator=(const UnzipStaging&) = delete;

  // Makes the folder; answers its path with links resolved, or nullopt with *error set (naming the
  // folder the user asked for: the staging folder is ours, not theirs).
  std::optional<QString> make(const QString& shownName, QString* error) {
    if (::mkdir(path_.constData(), 0700) != 0) {
      *error = folderError(shownName, QString::fromLocal8Bit(strerror(errno)));
      return std::nullopt;
    }
    made_ = true;
    return QFileInfo(QFile::decodeName(path_)).canonicalFilePath();
  }
  void remove() {
    if (made_) ArchivePaths::removeTree(QFile::decodeName(path_));
    made_ = false;
  }

 private:
  QByteArray folder_;
  PartialsLedger::Registration registration_;
  QByteArray path_;
  bool made_ = false;
};

void showExtractedCount(Job& job, qint64 count) {
  job.setMessage(QStringLiteral("Extracted ") + QString::number(count) + QStringLiteral(" items..."));
}

}  // namespace

Url ArchiveExtractor::tarFolder(const Url& archive, const Url& destination) {
  return destination.appendingPathComponent(tarFolderName(archive.lastPathComponent()));
}

void ArchiveExtractor::runTar(const JobPtr& job, const Url& archive, const Url& named, const Url& chosen) {
  QString error;
  const std::optional<Url> made = makeNewFolder(named, chosen, &error);
  if (!made) {
    ArchiveRun::fail(job, QStringLiteral("Extraction failed: ") + error);
    return;
  }
  const Url folder = *made;
  const QString folderPath = folder.path();
  // As root GNU tar would otherwise restore the archive's owners and set-id bits.
  const ArchiveToolResult result =
      ArchiveToolRunner::run(ArchiveTool::tar,
                             {QStringLiteral("-xf"), archive.path(), QStringLiteral("-C"), folderPath,
                              QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                             {}, {}, job->progress().get());
  if (result.cancelled) {
    // The folder is this run's own, and a cancelled extraction leaves nothing half done.
    ArchivePaths::removeTree(folderPath);
    ArchiveRun::finishCancelled(job);
    return;
  }
  if (!result.started) {
    ::rmdir(QFile::encodeName(folderPath).constData());
    ArchiveRun::fail(job, toolMissingMessage(archive), ArchiveManager::toolNotStartedCode);
    return;
  }
  // GNU tar refuses ".." members and writing through links that lead out of the folder, and keeps
  // the links themselves wherever they lead: they are the archive's data.
  if (result.exitCode == 0) {
    ArchiveRun::finishSuccessfully(job, folder, {});
    return;
  }
  const QString standardError = ArchiveToolRunner::decodeOutput(result.standardError);
  // tar goes on after a bad member: what arrived stays, and the user hears what did not.
  if (!isEmptyFolder(folderPath)) {
    ArchiveRun::finishSuccessfully(job, folder, tarProblemsMessage(folder.lastPathComponent(), standardError));
    return;
  }
  ::rmdir(QFile::encodeName(folderPath).constData());
  ArchiveRun::fail(job, QStringLiteral("Extraction failed (code %1): ").arg(result.exitCode) + standardError);
}

void ArchiveExtractor::runUnzip(const JobPtr& job, const Url& archive, const Url& destination,
                                const std::optional<QString>& password) {
  QString error;
  const Url named = destination.appendingPathComponent(PathString::deletingExtension(archive.lastPathComponent()));
  UnzipStaging staging(destination);
  const std::optional<QString> temporary = staging.make(named.path(), &error);
  if (!temporary) {
    ArchiveRun::fail(job, QStringLiteral("Unzip failed: ") + error);
    return;
  }

  std::vector<ArchiveProblem> problems;
  QString warnings;
  if (password) {
    auto progress = ArchiveRun::coalescedProgress(job, showExtractedCount);
    const auto result = EncryptedZip::extract(archive.path(), *temporary, *password, progress, &problems, &error);
    if (result != EncryptedZip::ExtractResult::extracted) {
      staging.remove();
      ArchiveRun::fail(job, result == EncryptedZip::ExtractResult::incorrectPassword
                                ? QStringLiteral("Extraction failed: Incorrect password.")
                                : QStringLiteral("Unzip failed: ") + error);
      return;
    }
  } else {
    // Used only on this thread.
    ArchiveToolRunner::LineCounter lines({QByteArrayLiteral("inflating:"), QByteArrayLiteral("extracting:")});
    QByteArray output;
    // Standard error in the same stream: unzip writes an entry's trouble right after its name.
    const ArchiveToolResult result = ArchiveToolRunner::run(
        ArchiveTool::unzip, {QStringLiteral("-o"), archive.path(), QStringLiteral("-d"), *temporary}, {},
        [&](const QByteArray& chunk) {
          output += chunk;
          const qint64 count = lines.add(chunk);
          showExtractedCount(*job, count);
        },
        job->progress().get(), /*mergeStandardError=*/true);
    if (result.cancelled) {
      staging.remove();
      ArchiveRun::finishCancelled(job);
      return;
    }
    if (!result.started) {
      staging.remove();
      ArchiveRun::fail(job, toolMissingMessage(archive), ArchiveManager::toolNotStartedCode);
      return;
    }
    // Status 1 is unzip's "warnings, but the extraction succeeded": the result is kept.
    if (result.exitCode == 1) {
      if (const QString text = warningLines(output); !text.isEmpty())
        warnings = QStringLiteral("The archive was extracted with warnings:\n") + text;
    } else if (result.exitCode != 0) {
      // What was extracted safely stays, as unzip itself leaves it; what it wrote damaged or cut
      // short goes; the user hears in words which entries are missing and why.
      const UnzipProblems said(output, result.exitCode, *temporary);
      if (said.wrongPassword()) {
        staging.remove();
        ArchiveRun::fail(job, QStringLiteral("Extraction failed: Incorrect password."));
        return;
      }
      for (const QString& entry : said.damagedEntries()) {
        // Only inside the staging folder, never through a link that an entry made there.
        const QString path = *temporary + QLatin1Char('/') + entry;
        if (ArchivePaths::isInside(ArchivePaths::resolve(QFile::encodeName(path).toStdString()),
                                   QFile::encodeName(*temporary).toStdString()))
          ArchivePaths::removeTree(path);
      }
      problems = said.problems();
      const QString general = said.generalReason();
      if (isEmptyFolder(*temporary)) {
        QString message = QStringLiteral("Unzip failed: ");
        message +=
            general.isEmpty()
                ? QStringLiteral("Nothing in \u201C%1\u201D could be extracted.").arg(archive.lastPathComponent())
                : general.left(1).toUpper() + general.mid(1) + QLatin1Char('.');
        for (const ArchiveProblem& problem : problems)
          message += QLatin1Char('\n') + problem.name + QStringLiteral(": ") + problem.reason;
        staging.remove();
        ArchiveRun::fail(job, message);
        return;
      }
      if (!general.isEmpty())
        warnings = QStringLiteral(
                       "\u201C%1\u201D could not be extracted whole because %2; what could be "
                       "extracted is kept.")
                       .arg(archive.lastPathComponent(), general);
    }
  }

  job->setMessage(QStringLiteral("Moving files to destination..."));
  job->setFraction(-1);

  const std::optional<Url> made = makeNewFolder(named, ArchiveManager::uniqueDestinationURL(named), &error);
  if (!made) {
    staging.remove();
    ArchiveRun::fail(job, QStringLiteral("Unzip failed: ") + error);
    return;
  }
  const Url finalFolder = *made;
  ArchiveEntryRelocator relocator(*temporary, finalFolder.path());
  relocator.relocateAll();
  problems.insert(problems.end(), relocator.problems().begin(), relocator.problems().end());
  // Gone before the pane lists the destination again.
  staging.remove();

  QStringList notices;
  if (!warnings.isEmpty()) notices << warnings;
  if (const QString text = ArchivePaths::problemsMessage(finalFolder.lastPathComponent(), problems); !text.isEmpty())
    notices << text;
  ArchiveRun::finishSuccessfully(job, finalFolder, notices.join(QStringLiteral("\n\n")));
}

}  // namespace korvale
