#include "platform/DesktopApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <algorithm>

namespace korvale {

namespace {

QString homeFolder() {
  return QDir::homePath();
}

// An XDG base folder variable, or its default when unset or not absolute.
QString baseFolder(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return QDir::isAbsolutePath(value) ? value : fallback;
}

// A colon-separated XDG folder list; relative entries are ignored, as the base folder rules say.
QStringList baseFolderList(const char* variable, const QStringList& fallback) {
  QStringList folders;
  for (const QString& folder : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(folder)) folders << folder;
  return folders.isEmpty() ? fallback : folders;
}

QString dataHome() {
  return baseFolder("XDG_DATA_HOME", homeFolder() + QStringLiteral("/.local/share"));
}

QStringList dataDirs() {
  return baseFolderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

// The groups of a mimeapps.list file: group name -> MIME type -> entry ids in order.
using MimeAppsGroups = QHash<QString, QHash<QString, QStringList>>;

MimeAppsGroups readMimeAppsList(const QString& path) {
  MimeAppsGroups groups;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return groups;
  QString group;
  for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      group = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0 || group.isEmpty()) continue;
    const QString type = line.left(equals).trimmed();
    QStringList& ids = groups[group][type];
    for (const QString& id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!ids.contains(id.trimmed())) ids << id.trimmed();
  }
  return groups;
}

// The type's own name, its aliases, then its ancestors (text/x-csrc is a text/plain too).
QStringList typeNamesOf(const QMimeType& type) {
  QStringList names{type.name()};
  names << type.aliases();
  for (const QString& ancestor : type.allAncestors())
    if (!names.contains(ancestor)) names << ancestor;
  return names;
}

}  // namespace

QStringList DesktopApplications::applicationFolders() {
  QStringList folders{dataHome() + QStringLiteral("/applications")};
  for (const QString& dir : dataDirs()) folders << dir + QStringLiteral("/applications");
  folders.removeDuplicates();
  return folders;
}

QStringList DesktopApplications::mimeappsListFiles() {
  QStringList desktops;
  for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    desktops << desktop.toLower();
  QStringList folders{baseFolder("XDG_CONFIG_HOME", homeFolder() + QStringLiteral("/.config"))};
  folders << baseFolderList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
  folders << applicationFolders();
  QStringList files;
  for (const QString& folder : folders) {
    for (const QString& desktop : desktops)
      files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    files << folder + QStringLiteral("/mimeapps.list");
  }
  files.removeDuplicates();
  QStringList existing;
  for (const QString& file : files)
    if (QFileInfo(file).isFile()) existing << file;
  return existing;
}

std::vector<DesktopEntry> DesktopApplications::installed() {
  std::vector<DesktopEntry> entries;
  QSet<QString> seen;
  for (const QString& folder : applicationFolders()) {
    const QDir root(folder);
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    QStringList paths;
    while (it.hasNext()) paths << it.next();
    paths.sort();
    for (const QString& path : paths) {
      // The id of applications/vendor/app.desktop is "vendor-app.desktop".
      const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
      if (seen.contains(id)) continue;
      // A hidden or broken entry still hides the same id in less important folders.
      seen.insert(id);
      if (std::optional<DesktopEntry> entry = DesktopEntry::load(path, id)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

DesktopApplications::ForType DesktopApplications::forFile(const QString& path) {
  return forMimeType(QMimeDatabase().mimeTypeForFile(path));
}

DesktopApplications::ForType DesktopApplications::forMimeType(const QMimeType& type) {
  ForType result;
  if (!type.isValid()) return result;
  const QStringList typeNames = typeNamesOf(type);
  const std::vector<DesktopEntry> all = installed();
  QHash<QString, const DesktopEntry*> byId;
  for (const DesktopEntry& entry : all) byId.insert(entry.id(), &entry);

  // Defaults: the most important file that names an installed application for the type wins; the
  // type's own name before its ancestors'.
  std::vector<MimeAppsGroups> lists;
  for (const QString& file : mimeappsListFiles()) lists.push_back(readMimeAppsList(file));
  const DesktopEntry* chosen = nullptr;
  for (const QString& typeName : typeNames) {
    for (const MimeAppsGroups& groups : lists) {
      for (const QString& id : groups.value(QStringLiteral("Default Applications")).value(typeName)) {
        if (byId.contains(id)) {
          chosen = byId.value(id);
          break;
        }
      }
      if (chosen) break;
    }
    if (chosen) break;
  }

  QStringList added;
  QSet<QString> removed;
  for (const MimeAppsGroups& groups : lists) {
    for (const QString& typeName : typeNames) {
      added << groups.value(QStringLiteral("Added Associations")).value(typeName);
      for (const QString& id : groups.value(QStringLiteral("Removed Associations")).value(typeName)) removed.insert(id);
    }
  }

  std::vector<const DesktopEntry*> candidates;
  auto take = [&](const DesktopEntry* entry) {
    if (!entry || removed.contains(entry->id())) return;
    if (std::find(candidates.begin(), candidates.end(), entry) == candidates.end()) candidates.push_back(entry);
  };
  for (const QString& id : added) take(byId.value(id));
  for (const QString& typeName : typeNames)
    for (const DesktopEntry& entry : all)
      if (entry.mimeTypes().contains(typeName)) take(&entry);

  // Without a stated default the desktop takes the first association, as xdg-open does.
  if (!chosen && !candidates.empty()) chosen = candidates.front();
  if (chosen) result.defaultApplication = *chosen;

  for (const DesktopEntry* entry : candidates)
    if (entry != chosen && !entry->noDisplay()) result.others.push_back(*entry);
  std::stable_sort(result.others.begin(), result.others.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
    return QString::compare(a.id(), b.id(), Qt::CaseSensitive) < 0;
  });
  return result;
}

}  // namespace korvale
