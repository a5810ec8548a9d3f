#include "files/archive/ArchiveExtractor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/archive/ArchiveEntryRelocator.h"
#include "files/archive/ArchiveManager.h"
#include "files/archive/ArchiveRun.h"
#include "files/archive/ArchiveStaging.h"
#include "files/archive/ArchiveToolRunner.h"
#include "files/archive/EncryptedZip.h"
#include "files/archive/UnzipProblems.h"
#include "platform/NativeFileSystem.h"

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

// What GNU tar said on standard error. It starts each complaint with the name it was started by;
// a member's name is printed as it is, newlines included, so a complaint may run over several lines.
struct TarComplaints {
  std::vector<ArchiveProblem> problems;  // "tar: member: reason" for a member that did not arrive whole
  QStringList general;                   // the archive as a whole
  QStringList cutMembers;                // members tar left cut short under their own names
  bool archiveCutShort = false;          // or damaged: tar stopped, or what it wrote is not whole
};

TarComplaints readTarComplaints(const QString& standardError) {
  const QString prefixes[] = {ArchiveToolRunner::path(ArchiveTool::tar) + QStringLiteral(": "),
                              QStringLiteral("tar: ")};
  QStringList messages;
  for (const QString& line : standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    bool starts = false;
    for (const QString& prefix : prefixes) {
      if (line.startsWith(prefix)) {
        messages << line.mid(prefix.size());
        starts = true;
        break;
      }
    }
    // gzip's own complaints stand alone; any other line goes on the name of the complaint before it.
    if (!starts && !messages.isEmpty() && !line.startsWith(QLatin1String("gzip: ")))
      messages.back() += QLatin1Char('\n') + line;
    else if (!starts)
      messages << line;
  }
  // A member whose data could not all be written: on a full disk tar goes on to the next member
  // and leaves this one cut short.
  static const QRegularExpression cutByWrite(
      QStringLiteral("^(.+): (?:Wrote only \\d+ of \\d+ bytes|Cannot write: .*)$"),
      QRegularExpression::DotMatchesEverythingOption);
  TarComplaints said;
  for (const QString& message : messages) {
    if (message.startsWith(QLatin1String("Exiting with failure status"))) continue;
    // tar's and gzip's words for an archive that ends early or whose data is damaged; tar then
    // stops where it is ("Error is not recoverable").
    if (message.contains(QLatin1String("Unexpected EOF in archive")) ||
        message.contains(QLatin1String("unexpected end of file")) ||
        message.contains(QLatin1String("invalid compressed data")) ||
        message.contains(QLatin1String("Error is not recoverable"))) {
      said.archiveCutShort = true;
      continue;
    }
    if (const auto cut = cutByWrite.match(message); cut.hasMatch()) {
      said.cutMembers << cut.captured(1);
      const bool full =
          message.contains(QLatin1String("Wrote only")) || message.contains(QString::fromLocal8Bit(strerror(ENOSPC)));
      said.problems.push_back({cut.captured(1), full ? QStringLiteral("There isn't enough space for it.")
                                                     : QStringLiteral("It could not be written whole.")});
      continue;
    }
    const qsizetype colon = message.indexOf(QLatin1String(": "));
    if (colon > 0)
      said.problems.push_back({message.left(colon), message.mid(colon + 2) + QLatin1Char('.')});
    else
      said.general << message;
  }
  return said;
}

QString tarProblemsMessage(const QString& folderName, TarComplaints said) {
  if (said.problems.empty() && said.general.isEmpty())
    said.general << QStringLiteral("tar reported a failure but named no item.");
  QStringList parts;
  if (!said.problems.empty()) parts << ArchivePaths::problemsMessage(folderName, said.problems);
  if (!said.general.isEmpty())
    parts << QStringLiteral("tar reported while extracting into \u201C%1\u201D:\n").arg(folderName) +
                 said.general.join(QLatin1Char('\n'));
  return parts.join(QStringLiteral("\n\n"));
}

// Removes a member tar left cut short, only when it is a plain file that lies inside the folder:
// the name comes from tar's words, and nothing outside the folder is this run's.
void removeCutMember(const QString& folderPath, const QString& member) {
  const std::string path = QFile::encodeName(folderPath + QLatin1Char('/') + member).toStdString();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!ArchivePaths::isInside(ArchivePaths::resolve(path),
                              ArchivePaths::resolve(QFile::encodeName(folderPath).toStdString())))
    return;
  ::unlink(path.c_str());
}

// Device nodes, pipes and sockets are not extracted, as the other archive paths refuse them: run by
// root, tar makes device nodes as the archive names them, and a node for a disk inside an
// extracted folder is a door to that disk. Removes what tar made of them; answers their names.
std::vector<ArchiveProblem> removeSpecialFiles(const QString& folderPath) {
  std::vector<ArchiveProblem> removed;
  const std::string folder = QFile::encodeName(folderPath).toStdString();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    const std::string path = it->path().native();
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0)
      removed.push_back({NativeFileSystem::decode(QByteArray::fromStdString(path.substr(folder.size() + 1))),
                         QStringLiteral("Items of this kind are not extracted.")});
  }
  return removed;
}

// Watchers other than the pane read this; the pane opens the archive in its default application.
QString toolMissingMessage(const Url& archive) {
  return QStringLiteral("\u201C%1\u201D cannot be extracted here: the archive tool could not be started.")
      .arg(archive.lastPathComponent());
}

// The hidden staging folder of an extraction, in the destination folder, where the tool writes. A
// ZIP's entries are moved out of it one by one behind the path-escape check; a tar's staging
// folder, which tar keeps its members inside, becomes the new folder whole.
class ExtractionStaging {
 public:
  ExtractionStaging(const Url& destination, const char* tag) : staging_(destination, tag) {}

  // Makes the folder (and a destination gone meanwhile); answers its path with links resolved, or
  // nullopt with *error set (naming the folder the user asked for: the staging folder is ours,
  // not theirs). `mode`: as ArchiveStaging::make.
  std::optional<QString> make(const QString& shownName, mode_t mode, QString* error) {
    int failure = 0;
    std::optional<QString> made = staging_.make(mode, /*makeDestination=*/true, &failure);
    if (!made) *error = folderError(shownName, QString::fromLocal8Bit(strerror(failure)));
    return made;
  }
  // Puts the whole staging folder in place as the new folder, at `candidate` or, when another run
  // took that name since it was chosen, at the next free name beside `named`.
  std::optional<Url> placeAs(const Url& named, Url candidate, QString* error) {
    int failure = 0;
    const std::optional<Url> placed = staging_.place(
        staging_.path(), candidate, [&named] { return ArchiveManager::uniqueDestinationURL(named); }, &failure);
    if (!placed) *error = folderError(candidate.path(), QString::fromLocal8Bit(strerror(failure)));
    return placed;
  }
  void remove() { staging_.remove(); }

 private:
  ArchiveStaging staging_;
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
  ExtractionStaging staging(named.deletingLastPathComponent(), "untar");
  const std::optional<QString> staged = staging.make(chosen.path(), 0777, &error);
  if (!staged) {
    ArchiveRun::fail(job, QStringLiteral("Extraction failed: ") + error);
    return;
  }
  const QString& stagingPath = *staged;
  // As root GNU tar would otherwise restore the archive's owners and set-id bits.
  const ArchiveToolResult result =
      ArchiveToolRunner::run(ArchiveTool::tar,
                             {QStringLiteral("-xf"), archive.path(), QStringLiteral("-C"), stagingPath,
                              QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                             {}, {}, job->progress().get());
  if (result.cancelled) {
    // A cancelled extraction leaves nothing half done.
    staging.remove();
    ArchiveRun::finishCancelled(job);
    return;
  }
  if (!result.started) {
    staging.remove();
    ArchiveRun::fail(job, toolMissingMessage(archive), ArchiveManager::toolNotStartedCode);
    return;
  }
  // Killed (by the user, the system running out of memory): the member it was writing is cut short,
  // and nothing says which one.
  if (result.exitCode < 0) {
    staging.remove();
    ArchiveRun::fail(job, QStringLiteral("Extraction failed: tar was stopped before it finished."));
    return;
  }
  // GNU tar refuses ".." members and writing through links that lead out of the folder, and keeps
  // the links themselves wherever they lead: they are the archive's data.
  const std::vector<ArchiveProblem> special = removeSpecialFiles(stagingPath);
  const auto placed = [&]() -> std::optional<Url> {
    const std::optional<Url> folder = staging.placeAs(named, chosen, &error);
    if (!folder) {
      staging.remove();
      ArchiveRun::fail(job, QStringLiteral("Extraction failed: ") + error);
    }
    return folder;
  };
  if (result.exitCode == 0) {
    if (const std::optional<Url> folder = placed())
      ArchiveRun::finishSuccessfully(job, *folder, ArchivePaths::problemsMessage(folder->lastPathComponent(), special));
    return;
  }
  const QString standardError = ArchiveToolRunner::decodeOutput(result.standardError);
  TarComplaints said = readTarComplaints(standardError);
  said.problems.insert(said.problems.end(), special.begin(), special.end());
  // tar stops inside the member it was writing when the archive ends early and leaves it cut under
  // its own name, without naming it; gzip finds damaged data only after passing it on: nothing of
  // such a run can be trusted whole. (A run that wrote nothing fails below with tar's own words.)
  if (said.archiveCutShort && !isEmptyFolder(stagingPath)) {
    staging.remove();
    ArchiveRun::fail(job, QStringLiteral("Extraction failed: The archive is damaged or incomplete."));
    return;
  }
  for (const QString& member : said.cutMembers) removeCutMember(stagingPath, member);
  // tar goes on after a bad member: what arrived whole stays, and the user hears what did not.
  if (!isEmptyFolder(stagingPath)) {
    if (const std::optional<Url> folder = placed())
      ArchiveRun::finishSuccessfully(job, *folder, tarProblemsMessage(folder->lastPathComponent(), said));
    return;
  }
  staging.remove();
  ArchiveRun::fail(job, QStringLiteral("Extraction failed (code %1): ").arg(result.exitCode) + standardError);
}

void ArchiveExtractor::runUnzip(const JobPtr& job, const Url& archive, const Url& destination,
                                const std::optional<QString>& password) {
  QString error;
  const Url named = destination.appendingPathComponent(PathString::deletingExtension(archive.lastPathComponent()));
  ExtractionStaging staging(destination, "unzip");
  const std::optional<QString> temporary = staging.make(named.path(), 0700, &error);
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
      if (result == EncryptedZip::ExtractResult::incorrectPassword)
        ArchiveRun::fail(job, QStringLiteral("Extraction failed: Incorrect password."),
                         ArchiveManager::incorrectPasswordCode);
      else
        ArchiveRun::fail(job, QStringLiteral("Unzip failed: ") + error);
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
        ArchiveRun::fail(job, QStringLiteral("Extraction failed: Incorrect password."),
                         ArchiveManager::incorrectPasswordCode);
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
