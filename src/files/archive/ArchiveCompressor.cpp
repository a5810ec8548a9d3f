#include "files/archive/ArchiveCompressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/archive/ArchiveEntryRelocator.h"
#include "files/archive/ArchiveRun.h"
#include "files/archive/ArchiveStaging.h"
#include "files/archive/ArchiveToolRunner.h"
#include "files/archive/EncryptedZip.h"
#include "platform/NativeFileSystem.h"
#include "platform/TempFolder.h"

namespace korvale {
namespace fs = std::filesystem;

namespace {

QString copyError(const std::string& path, int error) {
  const QString name = QFileInfo(NativeFileSystem::decode(QByteArray::fromStdString(path))).fileName();
  if (error == EEXIST)
    return QStringLiteral("\u201C%1\u201D couldn\u2019t be copied because an item with the same name already exists.")
        .arg(name);
  return QStringLiteral("\u201C%1\u201D couldn\u2019t be copied: %2.")
      .arg(name, QString::fromLocal8Bit(strerror(error)));
}

bool copyFileData(const std::string& source, const std::string& target, const struct stat& st, QString* error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    *error = copyError(source, errno);
    return false;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    *error = copyError(source, errno);
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) failure = errno;
      break;
    }
    for (ssize_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno != EINTR) failure = errno;
      if (w > 0) done += w;
    }
    if (failure) break;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  if (failure) *error = copyError(source, failure);
  return failure == 0;
}

// Copies links as links and keeps permissions and modification times; stops at the first failure.
bool copyEntry(const std::string& source, const std::string& target, const struct stat& st, QString* error) {
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(source, ec);
    if (ec || ::symlink(link.c_str(), target.c_str()) != 0) {
      *error = copyError(source, ec ? ec.value() : errno);
      return false;
    }
    return true;
  }
  if (S_ISREG(st.st_mode)) return copyFileData(source, target, st, error);
  if (!S_ISDIR(st.st_mode)) return true;  // pipes, sockets and devices are not archived

  if (::mkdir(target.c_str(), 0700) != 0) {
    *error = copyError(source, errno);
    return false;
  }
  std::error_code ec;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat child {};
    const std::string childPath = it->path().native();
    if (::lstat(childPath.c_str(), &child) != 0) continue;  // gone meanwhile
    if (!copyEntry(childPath, target + "/" + it->path().filename().native(), child, error)) return false;
  }
  if (ec) {
    *error = copyError(source, ec.value());
    return false;
  }
  ::chmod(target.c_str(), st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return true;
}

// A folder (a link to one included) is copied; anything else is hard-linked, or copied when the
// link fails. The data of files is therefore not copied.
bool stageItem(const QString& sourcePath, const QString& targetPath, QString* error) {
  const std::string source = QFile::encodeName(sourcePath).toStdString();
  const std::string target = QFile::encodeName(targetPath).toStdString();
  struct stat followed {};
  if (::stat(source.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode))
    return copyEntry(source, target, followed, error);
  if (::link(source.c_str(), target.c_str()) == 0) return true;
  struct stat own {};
  if (::lstat(source.c_str(), &own) != 0) {
    *error = copyError(source, errno);
    return false;
  }
  return copyEntry(source, target, own, error);
}

// Entries below a folder (the folder itself not counted); 1 for anything else.
double countEntries(const QString& path) {
  if (!QFileInfo(path).isDir()) return 1.0;
  std::error_code ec;
  fs::recursive_directory_iterator it(QFile::encodeName(path).toStdString(), ec);
  if (ec) return 1.0;
  double count = 0;
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) count += 1.0;
  return count;
}

// zip names what it could not read or find on standard output, goes on without it and may still
// answer 0: "\tzip warning: could not open for reading: sub/file".
QStringList skippedByZip(const QByteArray& output) {
  QStringList names;
  const QByteArrayView warnings[] = {"zip warning: could not open for reading: ", "zip warning: name not matched: "};
  for (const QByteArray& line : output.split('\n')) {
    for (const QByteArrayView warning : warnings) {
      const qsizetype at = line.indexOf(warning);
      if (at >= 0) names << NativeFileSystem::decode(line.mid(at + warning.size()));
    }
  }
  return names;
}

// zip tells why it failed on standard output ("zip I/O error: Read-only file system", "zip error:
// Could not create output file (...)"), not on standard error: without these lines a failure would
// read "Archive failed (code 15): " and nothing more.
QString zipErrorLines(const QByteArray& output) {
  QStringList lines;
  for (const QByteArray& line : output.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith("zip error:") || trimmed.startsWith("zip I/O error:"))
      lines << QString::fromLocal8Bit(trimmed);
  }
  return lines.join(QLatin1Char('\n'));
}

// zip's and tar's words for a disk that filled up under the archive they wrote.
bool saysTheDiskIsFull(const QString& said) {
  return said.contains(QLatin1String("No space left on device")) || said.contains(QLatin1String("Wrote only")) ||
         said.contains(QLatin1String("Disk quota exceeded"));
}

QString notCreatedMessage(const QString& archivePath, int error) {
  return QStringLiteral("\u201C%1\u201D couldn\u2019t be created: %2")
      .arg(archivePath, QString::fromLocal8Bit(strerror(error)));
}

// The archive's name when an item took the chosen one while the archive was written: the first
// free "name N.ext" beside it.
Url nextFreeArchiveURL(const Url& taken, const QString& extension) {
  QString base = taken.lastPathComponent();
  const QString suffix = base.endsWith(extension) && base.size() > extension.size() ? extension : QString();
  base.chop(suffix.size());
  const Url folder = taken.deletingLastPathComponent();
  for (qint64 n = 2;; ++n) {
    const Url candidate = folder.appendingPathComponent(base + QLatin1Char(' ') + QString::number(n) + suffix);
    struct stat st {};
    if (::lstat(QFile::encodeName(candidate.path()).constData(), &st) != 0) return candidate;
  }
}

QString notAvailableMessage() {
  return QStringLiteral(
      "Compression is not available in this version.\n\nTo compress files, select them in your file manager and "
      "choose \"Compress\" from the right-click menu.");
}

void showCompressionProgress(Job& job, double fraction) {
  job.setFraction(fraction);
  job.setMessage(QStringLiteral("Compressing: ") + QString::asprintf("%.0f", fraction * 100) +
                 QStringLiteral("%\u2026"));
}

}  // namespace

void ArchiveCompressor::run(const JobPtr& job, const std::vector<Url>& items, const Url& archiveURL,
                            const ArchiveManager::Format& format) {
  using Format = ArchiveManager::Format;
  double total = 0;
  for (const Url& item : items) total += countEntries(item.path());
  const double denominator = total > 0 ? total : 1.0;

  job->setMessage(QStringLiteral("Phase 1/2: Staging files\u2026"));
  job->setFraction(0);

  QString error;
  std::optional<QString> staging = TempFolder::uniquePath(QStringLiteral("Korvale-Archive-"), {}, &error);
  if (staging && ::mkdir(QFile::encodeName(*staging).constData(), 0700) != 0) {
    error = QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created: %2.")
                .arg(QFileInfo(*staging).fileName(), QString::fromLocal8Bit(strerror(errno)));
    staging.reset();
  }
  if (!staging) {
    ArchiveRun::fail(job, QStringLiteral("Archive failed: ") + error);
    return;
  }

  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    const QString source = items[i].path();
    if (QFileInfo::exists(source) &&
        !stageItem(source, *staging + QLatin1Char('/') + items[i].lastPathComponent(), &error)) {
      ArchivePaths::removeTree(*staging);
      ArchiveRun::fail(job, QStringLiteral("Archive failed: ") + error);
      return;
    }
    const double fraction = double(i + 1) / double(n) * 0.1;
    job->setFraction(fraction);
  }

  job->setMessage(QStringLiteral("Phase 2/2: Archiving\u2026"));

  // The archive is written in a hidden folder beside the place it goes to (zip's own temporary file
  // with it) and takes its name only when whole: a run stopped in any way leaves nothing that looks
  // like an archive, and a killed run's folder goes at the next start.
  const QString archivePath = archiveURL.path();
  ArchiveStaging output(archiveURL.deletingLastPathComponent(), "compress");
  int failure = 0;
  if (!output.make(0700, /*makeDestination=*/false, &failure)) {
    ArchivePaths::removeTree(*staging);
    ArchiveRun::fail(job, QStringLiteral("Archive failed: ") + notCreatedMessage(archivePath, failure));
    return;
  }
  const QString writtenPath =
      NativeFileSystem::decode(output.path()) + QLatin1Char('/') + archiveURL.lastPathComponent();
  // What the tools and the writer say names the archive as the user knows it.
  const auto told = [&](QString said) { return said.replace(writtenPath, archivePath); };
  // Never over an item that took the name meanwhile (zip would add to it, tar write over it).
  const auto placed = [&]() -> std::optional<Url> {
    const std::optional<Url> url = output.place(
        QFile::encodeName(writtenPath), archiveURL,
        [&] { return nextFreeArchiveURL(archiveURL, format.pathExtension()); }, &failure);
    if (!url) {
      output.remove();
      ArchiveRun::fail(job, QStringLiteral("Archive failed: ") + notCreatedMessage(archivePath, failure));
    }
    return url;
  };
  auto fractionFor = [denominator](qint64 counted) { return std::min(1.0, double(counted) / denominator * 0.9 + 0.1); };

  if (format.kind() == Format::Case::zipPassword) {
    auto progress = ArchiveRun::coalescedProgress(
        job, [fractionFor](Job& watched, qint64 written) { showCompressionProgress(watched, fractionFor(written)); });
    const bool written = EncryptedZip::write(*staging, writtenPath, format.password(), progress, &error);
    ArchivePaths::removeTree(*staging);
    if (!written) {
      output.remove();
      ArchiveRun::fail(job, QStringLiteral("Archive failed: ") + told(error));
    } else if (const std::optional<Url> url = placed()) {
      ArchiveRun::finishSuccessfully(job, *url, {});
    }
    return;
  }

  ArchiveToolResult result;
  QByteArray zipOutput;
  if (format.kind() == Format::Case::zip) {
    ArchiveToolRunner::LineCounter lines({QByteArrayLiteral("adding:")});  // used only on this thread
    // -y stores links as links: followed, a link would put what it leads to (anything on the disk)
    // into an archive the user may pass on.
    result = ArchiveToolRunner::run(
        ArchiveTool::zip, {QStringLiteral("-r"), QStringLiteral("-y"), writtenPath, QStringLiteral(".")}, *staging,
        [&](const QByteArray& chunk) {
          zipOutput += chunk;
          const double fraction = fractionFor(lines.add(chunk));
          showCompressionProgress(*job, fraction);
        },
        job->progress().get());
  } else {
    job->setFraction(-1);
    const QString mode = format.kind() == Format::Case::tar ? QStringLiteral("-cf") : QStringLiteral("-czf");
    result = ArchiveToolRunner::run(ArchiveTool::tar,
                                    {mode, writtenPath, QStringLiteral("-C"), *staging, QStringLiteral(".")}, {}, {},
                                    job->progress().get());
  }

  // The staging folder goes before the last report. The archive takes its name when the tool says
  // it is written, even when some items could not be read (the message names them); a cancel, a
  // failure or a stop leave no archive: what the tool wrote then may be cut anywhere.
  ArchivePaths::removeTree(*staging);
  if (result.cancelled) {
    output.remove();
    ArchiveRun::finishCancelled(job);
    return;
  }
  if (!result.started) {
    output.remove();
    ArchiveRun::fail(job, notAvailableMessage(), ArchiveManager::toolNotStartedCode);
    return;
  }
  const QStringList skipped = skippedByZip(zipOutput);
  if (result.exitCode == 0 || (!skipped.isEmpty() && NativeFileSystem::entryExists(QFile::encodeName(writtenPath)))) {
    const std::optional<Url> url = placed();
    if (!url) return;
    if (skipped.isEmpty())
      ArchiveRun::finishSuccessfully(job, *url, {});
    else
      ArchiveRun::fail(job,
                       QStringLiteral("Archive failed: these items could not be read and are not in \u201C%1\u201D:\n")
                               .arg(url->lastPathComponent()) +
                           skipped.join(QLatin1Char('\n')));
    return;
  }
  output.remove();
  if (result.exitCode < 0) {
    ArchiveRun::fail(job, QStringLiteral("Archive failed: %1 was stopped before it finished.")
                              .arg(format.kind() == Format::Case::zip ? QStringLiteral("zip") : QStringLiteral("tar")));
    return;
  }
  QString reason = ArchiveToolRunner::decodeOutput(result.standardError);
  if (reason.trimmed().isEmpty()) reason = zipErrorLines(zipOutput);
  if (saysTheDiskIsFull(reason) || saysTheDiskIsFull(QString::fromLocal8Bit(zipOutput))) {
    ArchiveRun::fail(job, QStringLiteral("Archive failed: There isn't enough space on the disk for \u201C%1\u201D.")
                              .arg(archiveURL.lastPathComponent()));
    return;
  }
  ArchiveRun::fail(job, QStringLiteral("Archive failed (code %1): ").arg(result.exitCode) + told(reason));
}

}  // namespace korvale
