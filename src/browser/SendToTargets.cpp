#include "browser/SendToTargets.h"

#include <QByteArray>
#include <QFile>
#include <QStorageInfo>
#include <algorithm>

namespace korvale {

namespace {

// Where desktops and people mount removable and external drives.
bool isUnderExternalMountFolder(const QString& path) {
  for (const char* folder : {"/media/", "/run/media/", "/mnt/"})
    if (path.startsWith(QLatin1String(folder)) && path.size() > static_cast<qsizetype>(qstrlen(folder))) return true;
  return false;
}

}  // namespace

QString MountedVolume::name() const {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<std::vector<MountedVolume>> SendToTargets::mountedVolumes() {
  if (!QFile::exists(QStringLiteral("/proc/self/mounts"))) return std::nullopt;
  std::vector<MountedVolume> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
    volumes.push_back({storage.rootPath(), storage.isReadOnly(), storage.isValid() && storage.isReady()});
  return volumes;
}

std::vector<MountedVolume> SendToTargets::targets(const std::vector<MountedVolume>& volumes) {
  std::vector<MountedVolume> offered;
  for (const MountedVolume& volume : volumes) {
    if (!volume.ready || volume.readOnly) continue;
    if (!isUnderExternalMountFolder(volume.path)) continue;
    offered.push_back(volume);
  }
  std::stable_sort(offered.begin(), offered.end(), [](const MountedVolume& a, const MountedVolume& b) {
    return QString::compare(a.name(), b.name(), Qt::CaseSensitive) < 0;
  });
  return offered;
}

}  // namespace korvale
