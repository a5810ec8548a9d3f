#include "transfers/TransferTaskFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "files/operations/LocalEntries.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "platform/TempFolder.h"
#include "platform/UserFileMode.h"

namespace korvale::TransferTaskFiles {

namespace {

QString idText(const QUuid& task) {
  return task.toString(QUuid::WithoutBraces).toUpper();
}

// A name from a drive as one plain file name part, short enough for any file system.
QString safeName(const QString& name) {
  QString safe = name;
  safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
  while (safe.toUtf8().size() > 180) safe.chop(1);
  return safe.isEmpty() ? QStringLiteral("file") : safe;
}

}  // namespace

std::optional<QString> land(const QString& download, const QString& destination, bool replace, QString* landed) {
  namespace nfs = NativeFileSystem;
  const QFileInfo target(destination);
  const QString folder = target.absolutePath();
  if (!QFileInfo(folder).isDir())
    return QStringLiteral("The folder \u201c%1\u201d is no longer there, so the file could not be saved.").arg(folder);
  // The private copy may lie on another disk: the bytes are copied beside the destination first,
  // so that the user's folder only ever shows the whole file.
  const QByteArray staging = nfs::temporarySibling(nfs::encode(folder), "download");
  const PartialsLedger::Registration held =
      PartialsLedger::shared().record(nfs::encode(folder), nfs::temporarySiblingPrefix("download"));
  if (!QFile::copy(download, nfs::decode(staging))) {
    QFile::remove(nfs::decode(staging));
    return QStringLiteral("The file could not be written into \u201c%1\u201d.").arg(folder);
  }
  ::chmod(staging.constData(), userFileMode());
  int error = 0;
  if (replace) {
    *landed = target.absoluteFilePath();
    error = nfs::renameReplacing(staging, nfs::encode(*landed));
  } else {
    const QString name = target.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    error = EEXIST;
    // Another program may take the free name between the look and the rename: the next one is tried.
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      *landed = folder + u'/' + LocalEntries::freeName(folder, base, extension);
      error = nfs::renameNoReplace(staging, nfs::encode(*landed));
    }
  }
  if (error == 0) return std::nullopt;
  ::unlink(staging.constData());
  return QStringLiteral("The file could not be saved: ") + QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> preservedDownloadPath(const QUuid& task) {
  const auto folder = TempFolder::path();
  if (!folder) return std::nullopt;
  return *folder + QStringLiteral("/korvale_dl_safe_") + idText(task);
}

std::optional<QString> carrierPath(const QUuid& task, const QString& fileName) {
  const auto folder = TempFolder::path();
  if (!folder) return std::nullopt;
  return *folder + QStringLiteral("/korvale_crosscopy_") + idText(task) + QLatin1Char('_') + safeName(fileName);
}

bool create(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of this very task (a crash, a restart): taken over only as this user's plain file.
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
    fd = ::open(native.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

void removeAll(const QUuid& task, const QString& fileName) {
  if (const auto path = preservedDownloadPath(task)) QFile::remove(*path);
  if (const auto path = carrierPath(task, fileName)) QFile::remove(*path);
}

}  // namespace korvale::TransferTaskFiles
