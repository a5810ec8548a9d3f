/*
 * Works in two steps joined only by a list of names: one ranks candidates from the file's type,
 * the other takes the first that the icon theme can supply.
 */
#include "files/model/FileTypeIcon.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "platform/Symbols.h"

namespace korvale {

QStringList FileTypeIcon::themeNames(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return {QStringLiteral("folder")};
  QStringList names;
  // A path that does not exist yields only the plain text name added last.
  if (info.exists()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.isValid()) names << type.iconName() << type.genericIconName();
    // Ranked after the type's own icons, so an executable script keeps its script icon where the
    // theme has one.
    if (info.isExecutable() && !names.contains(QLatin1String("application-x-executable")))
      names << QStringLiteral("application-x-executable");
  }
  names << QStringLiteral("text-x-generic");
  return names;
}

QIcon FileTypeIcon::make(const QStringList& themeNames) {
  // The generic document symbol also makes sure Korvale's fallback icon theme is searched.
  static const QIcon generic = Symbols::icon(QStringLiteral("doc"));
  for (const QString& name : themeNames)
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return generic;
}

}  // namespace korvale
