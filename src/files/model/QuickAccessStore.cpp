#include "files/model/QuickAccessStore.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/Settings.h"

namespace korvale {

QuickAccessStore& QuickAccessStore::shared() {
  // Lives as long as the application; it holds no state of its own beyond its listeners, so the
  // private home of each test is seen through the user defaults it reads every time.
  static QuickAccessStore* store = new QuickAccessStore();
  return *store;
}

QStringList QuickAccessStore::defaultPaths() {
  static const QStandardPaths::StandardLocation locations[] = {
      QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
      QStandardPaths::MoviesLocation,  QStandardPaths::MusicLocation,     QStandardPaths::PicturesLocation,
  };
  const QString home = QDir::homePath();
  QStringList paths;
  for (const auto location : locations) {
    const QString path = QStandardPaths::writableLocation(location);
    // XDG names the home folder itself for a folder the user has not set up; pinning home under
    // the name "Desktop" would only mislead.
    if (path.isEmpty() || QDir::cleanPath(path) == QDir::cleanPath(home) || paths.contains(path)) continue;
    paths.append(path);
  }
  return paths;
}

QStringList QuickAccessStore::paths() {
  if (Settings::value(Settings::quickAccessInitialized)) {
    // Deleted or unreadable: the defaults are shown, and nothing is written until the user
    // changes the list, so a value set aside by hand is not replaced behind their back.
    return Settings::storedValue(Settings::quickAccessPaths).value_or(defaultPaths());
  }
  QStringList list = defaultPaths();
  for (const QString& path : Settings::storedValue(Settings::pinnedFolders).value_or(QStringList()))
    if (!list.contains(path)) list.append(path);
  Settings::setValue(Settings::quickAccessPaths, list);
  Settings::setValue(Settings::quickAccessInitialized, true);
  return list;
}

bool QuickAccessStore::pin(const QString& path) {
  QStringList list = paths();
  if (list.contains(path)) return false;
  list.append(path);
  store(list);
  return true;
}

bool QuickAccessStore::unpin(const QString& path) {
  QStringList list = paths();
  if (list.removeAll(path) == 0) return false;
  store(list);
  return true;
}

bool QuickAccessStore::move(const QString& path, const QString& beforePath) {
  const QStringList before = paths();
  const qsizetype from = before.indexOf(path);
  if (from < 0 || path == beforePath) return false;
  QStringList list = before;
  list.removeAt(from);
  const qsizetype to = beforePath.isEmpty() ? -1 : list.indexOf(beforePath);
  list.insert(to < 0 ? list.size() : to, path);
  if (list == before) return false;
  store(list);
  return true;
}

void QuickAccessStore::setPaths(const QStringList& paths) {
  store(paths);
}

void QuickAccessStore::store(const QStringList& paths) {
  Settings::setValue(Settings::quickAccessPaths, paths);
  Q_EMIT pathsChanged(paths);
}

}  // namespace korvale

#include "moc_QuickAccessStore.cpp"
