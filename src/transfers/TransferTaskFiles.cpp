#include "transfers/TransferTaskFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/TempFolder.h"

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
