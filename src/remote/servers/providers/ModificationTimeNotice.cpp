#include "remote/servers/providers/ModificationTimeNotice.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

namespace korvale {

void ModificationTimeNotice::record(const std::optional<QString>& refusal) {
  std::lock_guard lock(mutex_);
  if (!refusal) {
    text_.clear();
    return;
  }
  const QString said = refusal->trimmed();
  text_ = QStringLiteral(
              "The server %1 does not let Korvale set the modification times of uploaded files%2; they "
              "carry the time of their upload, so a later comparison takes them for changed.")
              .arg(host_, said.isEmpty() ? QString() : QStringLiteral(" (") + said + u')');
}

QString ModificationTimeNotice::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::optional<QString> ModificationTimeNotice::stampOf(const QString& localPath, const QString& format) {
  struct stat st {};
  if (::stat(QFile::encodeName(localPath).constData(), &st) != 0) return std::nullopt;
  // Whole seconds: neither touch -t nor the FTP commands take less, and comparisons allow two.
  return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, QTimeZone::utc()).toString(format);
}

}  // namespace korvale
