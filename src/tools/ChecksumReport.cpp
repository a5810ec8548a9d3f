#include "tools/ChecksumReport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/NativeFileSystem.h"
#include "platform/UserFileMode.h"

namespace korvale::ChecksumReport {

QString copyAllText(const Rows& rows) {
  QStringList lines;
  for (const auto& [name, hex] : rows) lines << name + QStringLiteral("  ") + hex;
  return lines.join(QLatin1Char('\n'));
}

QString csvText(const Rows& rows, ChecksumAlgorithm algorithm) {
  QString text = QStringLiteral("Filename,Algorithm,Checksum\n");
  const QString algorithmName = Checksum::rawValue(algorithm);
  for (const auto& [name, hex] : rows) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    text +=
        QLatin1Char('"') + quoted + QStringLiteral("\",") + algorithmName + QLatin1Char(',') + hex + QLatin1Char('\n');
  }
  return text;
}

QString writeCsv(const QString& path, const QString& text) {
  const int error =
      NativeFileSystem::replaceWhole(QFile::encodeName(path), text.toUtf8(), {.newFileMode = userFileMode()});
  if (error == 0) return {};
  return QStringLiteral("The file \u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D couldn't be saved: ") +
         qt_error_string(error);
}

QString normalizedPastedChecksum(const QString& text) {
  return text.trimmed().toLower();
}

}  // namespace korvale::ChecksumReport
