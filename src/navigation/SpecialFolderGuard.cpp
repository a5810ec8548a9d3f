#include "navigation/SpecialFolderGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <mutex>
#include <optional>

#include "platform/Settings.h"
#include "platform/widgets/Alert.h"

using namespace Qt::StringLiterals;

namespace korvale {
namespace {

std::mutex folderListMutex;
std::optional<QList<Url>> folderList;

// Symbolic links resolved first, then "." and ".." removed, as the list itself is built, so a
// Desktop reached through a link or written as "~/x/../Desktop" is still recognised. A path that
// does not exist cannot be resolved and is only cleaned.
QString normalisedPath(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return QDir::cleanPath(canonical.isEmpty() ? QDir(path).absolutePath() : canonical);
}

QList<Url> lookUpFolders() {
  const QString home = normalisedPath(QDir::homePath());
  QList<Url> folders;
  for (const auto location :
       {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
        QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation}) {
    const QStringList paths = QStandardPaths::standardLocations(location);
    if (paths.isEmpty() || paths.first().isEmpty()) continue;
    const QString path = normalisedPath(paths.first());
    // user-dirs.dirs may point a directory at the home folder to switch it off; the home itself is
    // never asked about.
    if (path == home || path == u"/"_s) continue;
    folders.append(Url::fromLocalFile(path));
  }
  return folders;
}

}  // namespace

QList<Url> specialFolderURLs() {
  std::lock_guard lock(folderListMutex);
  if (!folderList) folderList = lookUpFolders();
  return *folderList;
}

void resetSpecialFolderURLsForTesting() {
  std::lock_guard lock(folderListMutex);
  folderList.reset();
}

bool confirmSpecialFolderAction(const QList<Url>& urls, const QString& action, QWidget* parent) {
  // Read on every call, so the setting takes effect at once; only a stored false turns it off.
  if (!Settings::value(Settings::specialFolderWarningsEnabled)) return true;

  const QList<Url> special = specialFolderURLs();
  QStringList names;
  for (const Url& url : urls) {
    if (!url.isLocalFile()) continue;
    if (special.contains(Url::fromLocalFile(normalisedPath(url.toLocalFile())))) names << url.lastPathComponent();
  }
  if (names.isEmpty()) return true;

  const bool one = names.size() == 1;
  Alert alert(one ? u"Modify special folder?"_s : u"Modify special folders?"_s,
              u"\""_s + names.join(u", "_s) + u"\" is a special folder. Are you sure you want to "_s + action + u' ' +
                  (one ? u"it"_s : u"them"_s) + u'?',
              {u"Continue"_s, u"Cancel"_s}, Alert::Style::Warning);
  return alert.runModal(parent) == 0;
}

}  // namespace korvale
