/*
 * Builds names for temporary items without creating them; only the folder itself is made on disk.
 * Both name builders go through path(), so the folder is checked again on each call, and a failure
 * there comes back as nullopt with its message. Whoever receives a name creates the item.
 */
#include "platform/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <cstring>

namespace korvale::TempFolder {

std::optional<QString> path(QString* error) {
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
  const QString base = cache + QStringLiteral("/Korvale");
  const QString dir = base + QStringLiteral("/tmp");
  // The result needs no check: if this fails, mkdir below fails too and reports why.
  QDir().mkpath(base);
  const QByteArray native = QFile::encodeName(dir);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = QStringLiteral("Cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
    return std::nullopt;
  }
  struct stat st {};
  // EEXIST also covers a file or a link, so the type is checked here; lstat does not follow a
  // link, which therefore fails S_ISDIR.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    if (error) *error = QStringLiteral("The temporary folder %1 is not a folder owned by you.").arg(dir);
    return std::nullopt;
  }
  // An existing folder keeps its old mode: 0755 & 0077 leaves 0055, so it is tightened to 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    if (error) *error = QStringLiteral("Cannot make %1 private.").arg(dir);
    return std::nullopt;
  }
  return dir;
}

std::optional<QString> uniquePath(const QString& prefix, const QString& suffix, QString* error) {
  auto dir = path(error);
  if (!dir) return std::nullopt;
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  return *dir + QLatin1Char('/') + prefix + uuid + suffix;
}

std::optional<QString> uniquePathNamed(const QString& prefix, const QString& name, QString* error) {
  QString safe;
  for (const QChar c : name) safe += (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'_') : c;
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) safe = QStringLiteral("_");
  // NAME_MAX is 255 bytes; the prefix, the UUID and "_" take their room first, the name gives way
  // whole characters at a time.
  const qsizetype room = 255 - prefix.toUtf8().size() - 36 - 1;
  while (safe.toUtf8().size() > room && !safe.isEmpty()) safe.chop(safe.back().isLowSurrogate() ? 2 : 1);
  // With the 15-byte prefix "korvale_upload_", room is 255 - 15 - 36 - 1 = 203 bytes for the name.
  return uniquePath(prefix, u'_' + safe, error);
}

}  // namespace korvale::TempFolder
