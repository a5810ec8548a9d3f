#include "remote/servers/providers/PartialDownload.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvale {

namespace {

// NAME_MAX of the file systems Korvale writes to, in bytes.
constexpr qsizetype kPartialNameMaxBytes = 255;

// The longest start of name that fits in maxBytes of UTF-8 without splitting a character.
QString utf8Prefix(const QString& name, qsizetype maxBytes) {
  QString out;
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
    const QString piece = pair ? name.mid(i, 2) : name.mid(i, 1);
    const qsizetype size = piece.toUtf8().size();
    if (bytes + size > maxBytes) break;
    out += piece;
    bytes += size;
    if (pair) ++i;
  }
  return out;
}

}  // namespace

QString PartialDownload::partialName(const QString& fileName) {
  const QString suffix =
      QStringLiteral(".korvale-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
  // A name near the limit would make the temporary name too long to create; the leading dot and
  // the suffix get their room first and the name gives way.
  const qsizetype room = kPartialNameMaxBytes - 1 - suffix.toUtf8().size();
  return u'.' + utf8Prefix(fileName, room) + suffix;
}

RemoteOutcome PartialDownload::checkFolder(const QString& localPath) {
  const QFileInfo folder(QFileInfo(localPath).absolutePath());
  if (!folder.isDir())
    return RemoteFileProviderError::transferFailed(
        QStringLiteral("The folder \u201c%1\u201d does not exist on this computer, so the file could not be saved "
                       "there.")
            .arg(folder.absoluteFilePath()));
  // Told before anything is fetched: the tools would say only that they could not write, which
  // reads like a full disk.
  if (::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) == 0) return std::nullopt;
  const int reason = errno;
  if (reason == EROFS)
    return RemoteFileProviderError::transferFailed(
        QStringLiteral("The folder \u201c%1\u201d on this computer is on a read-only disk, so the file could not be "
                       "saved there.")
            .arg(folder.absoluteFilePath()));
  if (reason == EACCES || reason == EPERM)
    return RemoteFileProviderError::transferFailed(
        QStringLiteral("You do not have permission to save files in the folder \u201c%1\u201d on this computer.")
            .arg(folder.absoluteFilePath()));
  return std::nullopt;
}

PartialDownload::PartialDownload(const QString& localPath) : target_(localPath) {
  const QFileInfo target(localPath);
  partial_ = target.absolutePath() + u'/' + partialName(target.fileName());
  registration_ = PartialsLedger::shared().record(QFile::encodeName(target.absolutePath()));
}

PartialDownload::~PartialDownload() {
  if (!finished_) QFile::remove(partial_);
}

RemoteOutcome PartialDownload::finish() {
  finished_ = true;
  if (!QFileInfo::exists(partial_)) {
    QFile empty(partial_);
    if (!empty.open(QIODevice::WriteOnly))
      return RemoteFileProviderError::transferFailed(QStringLiteral("The file could not be saved: ") +
                                                     empty.errorString());
  }
  // rename(2) replaces the final file in one step, so nobody ever sees a half-written one.
  if (std::rename(QFile::encodeName(partial_).constData(), QFile::encodeName(target_).constData()) != 0) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(partial_);
    return RemoteFileProviderError::transferFailed(QStringLiteral("The file could not be saved: ") + reason);
  }
  return std::nullopt;
}

}  // namespace korvale
