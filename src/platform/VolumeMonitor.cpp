#include "platform/VolumeMonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCollator>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <optional>

#include "platform/Log.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// File systems that only the kernel and the system see; a tmpfs or a FUSE mount the user made in one
// of the user places is shown.
const QSet<QString>& virtualFileSystems() {
  static const QSet<QString> types = {
      QStringLiteral("proc"),        QStringLiteral("sysfs"),
      QStringLiteral("devtmpfs"),    QStringLiteral("devpts"),
      QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
      QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
      QStringLiteral("tracefs"),     QStringLiteral("pstore"),
      QStringLiteral("bpf"),         QStringLiteral("mqueue"),
      QStringLiteral("hugetlbfs"),   QStringLiteral("configfs"),
      QStringLiteral("fusectl"),     QStringLiteral("binfmt_misc"),
      QStringLiteral("autofs"),      QStringLiteral("nsfs"),
      QStringLiteral("efivarfs"),    QStringLiteral("rpc_pipefs"),
      QStringLiteral("squashfs"),    QStringLiteral("ramfs"),
      QStringLiteral("overlay"),     QStringLiteral("rootfs"),
      QStringLiteral("selinuxfs"),   QStringLiteral("fuse.gvfsd-fuse"),
      QStringLiteral("fuse.portal"),
  };
  return types;
}

// mountinfo writes space, tab, newline and backslash in a mount point as \ooo octal escapes.
QByteArray unescapeMountField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool ok = false;
      const int value = digits.toInt(&ok, 8);
      if (ok && digits.size() == 3 && value < 256) {
        out.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return out;
}

bool isUnder(const QString& path, const QString& folder) {
  return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// UDisks2: the block device whose file system is mounted at the mount point, and its drive.
struct UDisksObjects {
  QString block;
  QString drive;
  bool ejectable = false;
  bool canPowerOff = false;
};

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

std::optional<UDisksObjects> findUDisksObjects(const QString& mountPoint) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  qDBusRegisterMetaType<InterfaceMap>();
  qDBusRegisterMetaType<ManagedObjects>();
  QDBusInterface manager(QStringLiteral("org.freedesktop.UDisks2"), QStringLiteral("/org/freedesktop/UDisks2"),
                         QStringLiteral("org.freedesktop.DBus.ObjectManager"), bus);
  if (!manager.isValid()) return std::nullopt;
  manager.setTimeout(3000);
  const QDBusReply<ManagedObjects> reply = manager.call(QStringLiteral("GetManagedObjects"));
  if (!reply.isValid()) return std::nullopt;
  const ManagedObjects objects = reply.value();
  const QByteArray wanted = QFile::encodeName(mountPoint);
  for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
    const auto fs = it.value().find(QStringLiteral("org.freedesktop.UDisks2.Filesystem"));
    if (fs == it.value().end()) continue;
    // MountPoints is aay: NUL-terminated byte strings.
    QList<QByteArray> points;
    const QVariant raw = fs.value().value(QStringLiteral("MountPoints"));
    if (raw.canConvert<QDBusArgument>()) {
      const QDBusArgument arg = raw.value<QDBusArgument>();
      arg >> points;
    } else {
      points = raw.value<QList<QByteArray>>();
    }
    bool matches = false;
    for (QByteArray point : points) {
      if (point.endsWith('\0')) point.chop(1);
      if (point == wanted) matches = true;
    }
    if (!matches) continue;
    UDisksObjects found;
    found.block = it.key().path();
    const QVariantMap block = it.value().value(QStringLiteral("org.freedesktop.UDisks2.Block"));
    found.drive = block.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path();
    const auto drive = objects.find(QDBusObjectPath(found.drive));
    if (drive != objects.end()) {
      const QVariantMap props = drive.value().value(QStringLiteral("org.freedesktop.UDisks2.Drive"));
      found.ejectable = props.value(QStringLiteral("Ejectable")).toBool() ||
                        props.value(QStringLiteral("Removable")).toBool() ||
                        props.value(QStringLiteral("MediaRemovable")).toBool();
      found.canPowerOff = props.value(QStringLiteral("CanPowerOff")).toBool();
    }
    return found;
  }
  return std::nullopt;
}

class UDisksEjector : public VolumeEjector {
 public:
  bool isEjectable(const QString& mountPoint) override {
    const auto objects = findUDisksObjects(mountPoint);
    return objects && objects->ejectable;
  }

  void eject(const QString& mountPoint, std::function<void(const QString&)> completion) override {
    const auto objects = findUDisksObjects(mountPoint);
    if (!objects || !objects->ejectable) {
      completion(QStringLiteral("The volume cannot be ejected."));
      return;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusMessage unmount =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.UDisks2"), objects->block,
                                       QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("Unmount"));
    unmount << QVariantMap();
    // Unmounting waits for open files to close and may ask for authorisation: give it time.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(unmount, 60000));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, found = *objects, completion = std::move(completion)] {
          watcher->deleteLater();
          if (watcher->isError()) {
            completion(watcher->error().message());
            return;
          }
          if (found.drive.isEmpty() || found.drive == QLatin1String("/")) {
            completion(QString());
            return;
          }
          QDBusMessage eject = QDBusMessage::createMethodCall(
              QStringLiteral("org.freedesktop.UDisks2"), found.drive, QStringLiteral("org.freedesktop.UDisks2.Drive"),
              found.canPowerOff ? QStringLiteral("PowerOff") : QStringLiteral("Eject"));
          eject << QVariantMap();
          auto* second = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(eject, 60000));
          QObject::connect(second, &QDBusPendingCallWatcher::finished, second, [second, completion] {
            second->deleteLater();
            // The file system is already off the drive: a drive that refuses to
            // power off is still safe to pull, so only the unmount decides.
            if (second->isError())
              Log::write(QStringLiteral("[Korvale] Eject after unmount failed: ") + second->error().message());
            completion(QString());
          });
        });
  }
};

}  // namespace

VolumeMonitor& VolumeMonitor::shared() {
  static VolumeMonitor* monitor = new VolumeMonitor();
  return *monitor;
}

VolumeMonitor::VolumeMonitor() {
  volumes_ = readVolumes();
  // The kernel flags mountinfo as exceptional (POLLPRI) whenever the mount table changes.
  mountInfoFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mountInfoFd_ >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(mountInfoFd_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      // Reading the file to its end acknowledges the change; otherwise the flag stays up.
      char buffer[4096];
      ::lseek(mountInfoFd_, 0, SEEK_SET);
      while (::read(mountInfoFd_, buffer, sizeof buffer) > 0) {
      }
      refresh();
    });
  }
}

QList<MountedVolume> VolumeMonitor::readVolumes() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString home = QDir::homePath();
  QList<MountedVolume> volumes;
  QSet<QString> seen;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf("-");
    if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size()) continue;
    const QByteArray rawPoint = unescapeMountField(fields[4]);
    MountedVolume volume;
    volume.mountPoint = NativeFileSystem::decode(rawPoint);
    // A name that is not valid in the file-name encoding cannot be opened by the name we would show.
    if (QFile::encodeName(volume.mountPoint) != rawPoint) continue;
    volume.fileSystemType = QString::fromUtf8(fields[dash + 1]);
    volume.device = NativeFileSystem::decode(unescapeMountField(fields[dash + 2]));
    volume.readOnly = fields[5].split(',').contains("ro");
    if (!isUserVisible(volume, home) || seen.contains(volume.mountPoint)) continue;
    seen.insert(volume.mountPoint);
    volumes.append(volume);
  }
  // The C locale collates by code point and ignores numeric mode; names then sort as in English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  std::stable_sort(volumes.begin(), volumes.end(), [&](const MountedVolume& a, const MountedVolume& b) {
    return collator.compare(QFileInfo(a.mountPoint).fileName(), QFileInfo(b.mountPoint).fileName()) < 0;
  });
  return volumes;
}

bool VolumeMonitor::isUserVisible(const MountedVolume& volume, const QString& homePath) {
  const QString& path = volume.mountPoint;
  if (path == QLatin1String("/") || virtualFileSystems().contains(volume.fileSystemType)) return false;
  if (volume.device.startsWith(QLatin1String("/dev/loop"))) return false;  // snaps and disk images
  // A mount inside a hidden folder was hidden on purpose.
  if (path.contains(QLatin1String("/."))) return false;
  const QString home = QDir::cleanPath(homePath);
  if (isUnder(path, home)) return true;
  for (const char* place : {"/media", "/run/media", "/mnt"})
    if (isUnder(path, QLatin1String(place))) return true;
  return false;
}

bool VolumeMonitor::isVolume(const QString& path) const {
  for (const MountedVolume& volume : volumes_)
    if (volume.mountPoint == path) return true;
  return false;
}

PathStorage VolumeMonitor::storageOf(const QString& path) const {
  auto lookUp = [](const QString& where) {
    const QStorageInfo storage(where);
    return PathStorage{storage.isValid(), storage.rootPath(), storage.isReadOnly()};
  };
  // Without the watch nothing would say when a kept answer goes stale.
  if (!notifier_) return lookUp(path);
  // By the resolved path, so that a symbolic link pointed elsewhere is looked up anew; a path that
  // does not exist has no file system to keep.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) return lookUp(path);
  if (const auto kept = storages_.constFind(canonical); kept != storages_.constEnd()) return *kept;
  if (storages_.size() >= 256) storages_.clear();
  return storages_.insert(canonical, lookUp(canonical)).value();
}

void VolumeMonitor::refresh() {
  // A mount, an unmount or a remount (read-only or back) may change any path's file system.
  storages_.clear();
  const QList<MountedVolume> before = volumes_;
  volumes_ = readVolumes();
  auto contains = [](const QList<MountedVolume>& list, const QString& point) {
    return std::any_of(list.begin(), list.end(), [&](const MountedVolume& v) { return v.mountPoint == point; });
  };
  for (const MountedVolume& volume : before)
    if (!contains(volumes_, volume.mountPoint)) Q_EMIT volumeUnmounted(volume.mountPoint);
  for (const MountedVolume& volume : volumes_)
    if (!contains(before, volume.mountPoint)) Q_EMIT volumeMounted(volume.mountPoint);
  Q_EMIT mountsChanged();
}

VolumeEjector& VolumeMonitor::ejector() {
  if (!ejector_) ejector_ = std::make_unique<UDisksEjector>();
  return *ejector_;
}

void VolumeMonitor::setEjector(std::unique_ptr<VolumeEjector> ejector) {
  ejector_ = std::move(ejector);
}

}  // namespace korvale

#include "moc_VolumeMonitor.cpp"
