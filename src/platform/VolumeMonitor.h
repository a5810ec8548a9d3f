// The mounted volumes a user browses (USB sticks, discs, network and FUSE mounts under /media,
// /run/media, /mnt or the home folder), read from the mount table and watched through
// /proc/self/mountinfo, and their ejection through UDisks2 on the system bus. Main thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace korvale {

struct MountedVolume {
  QString mountPoint;
  QString device;
  QString fileSystemType;
  bool readOnly = false;
};

// The file system that holds a path, as QStorageInfo finds it (any mount, the system's too).
struct PathStorage {
  bool valid = false;  // the path exists and its file system answered
  QString rootPath;    // its mount point
  bool readOnly = false;
};

// Ejection and what may be ejected. The real one asks UDisks2; tests install their own.
class VolumeEjector {
 public:
  virtual ~VolumeEjector() = default;
  // Whether the volume mounted there sits on removable media or a drive that can be ejected.
  virtual bool isEjectable(const QString& mountPoint) = 0;
  // Unmounts and ejects; the completion runs on the main thread with an empty text on success,
  // otherwise the reason.
  virtual void eject(const QString& mountPoint, std::function<void(const QString& failure)> completion) = 0;
};

class VolumeMonitor : public QObject {
  Q_OBJECT
 public:
  static VolumeMonitor& shared();

  // The volumes to show, sorted by their folder names in natural order ("Disk 9" before "Disk 10").
  QList<MountedVolume> volumes() const { return volumes_; }
  // Whether a mount belongs to the system rather than the user (the root, /boot, /proc, /sys, /run,
  // snaps, loop images, virtual file systems, anything outside the places above).
  static bool isUserVisible(const MountedVolume& volume, const QString& homePath);
  // Whether the path is the mount point of a shown volume.
  bool isVolume(const QString& path) const;
  // The file system holding the path. Kept by the path it resolves to until the mount table
  // changes: menus ask for their rows at every check of their commands, and each fresh lookup
  // reads the whole mount table.
  PathStorage storageOf(const QString& path) const;

  // Reads the mount table again and reports what came and went (the watch does this by itself).
  void refresh();

  VolumeEjector& ejector();
  // Tests: replaces the ejector (nullptr: the UDisks2 one again).
  void setEjector(std::unique_ptr<VolumeEjector> ejector);

 Q_SIGNALS:
  void volumeMounted(const QString& mountPoint);
  void volumeUnmounted(const QString& mountPoint);
  // Any change of the mount table, a remount read-only or back included (after the two above).
  void mountsChanged();

 private:
  VolumeMonitor();
  static QList<MountedVolume> readVolumes();

  QList<MountedVolume> volumes_;
  mutable QHash<QString, PathStorage> storages_;  // by canonical path; only while the watch runs
  int mountInfoFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<VolumeEjector> ejector_;
};

}  // namespace korvale
