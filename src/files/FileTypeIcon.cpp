#include "files/FileTypeIcon.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace korvale {

QStringList FileTypeIcon::themeNames(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return {QStringLiteral("folder")};
  QStringList names;
  if (info.exists()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.isValid()) names << type.iconName() << type.genericIconName();
    if (info.isExecutable() && !names.contains(QLatin1String("application-x-executable")))
      names << QStringLiteral("application-x-executable");
  }
  names << QStringLiteral("text-x-generic");
  return names;
}

QIcon FileTypeIcon::make(const QStringList& themeNames) {
  for (const QString& name : themeNames)
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

}  // namespace korvale
