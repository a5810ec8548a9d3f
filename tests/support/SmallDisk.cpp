#include "support/SmallDisk.h"

#include <QDir>
#include <QProcess>

namespace korvale::test {

SmallDisk::SmallDisk(qint64 bytes, bool readOnly)
    : dir_(QStringLiteral("/tmp/korvale-small-disk-XXXXXX")), path_(dir_.path()) {
  mount(bytes, readOnly);
}

SmallDisk::SmallDisk(qint64 bytes, const QString& at) : path_(at) {
  dir_.remove();
  QDir().mkpath(at);
  mount(bytes, false);
}

void SmallDisk::mount(qint64 bytes, bool readOnly) {
  QProcess mount;
  mount.setProcessChannelMode(QProcess::MergedChannels);
  mount.start(QStringLiteral("mount"),
              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
               QStringLiteral("size=%1,mode=0755%2").arg(bytes).arg(readOnly ? QStringLiteral(",ro") : QString()),
               QStringLiteral("tmpfs"), path_});
  mount.waitForFinished(30000);
  mounted_ = mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
  if (!mounted_)
    error_ = QStringLiteral("a small tmpfs could not be mounted (needs root): ") + QString::fromUtf8(mount.readAll());
}

SmallDisk::~SmallDisk() {
  if (mounted_) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), path_});
}

}  // namespace korvale::test
