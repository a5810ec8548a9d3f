#include "support/SmallDisk.h"

#include <QProcess>

namespace korvale::test {

SmallDisk::SmallDisk(qint64 bytes, bool readOnly) : dir_(QStringLiteral("/tmp/korvale-small-disk-XXXXXX")) {
  QProcess mount;
  mount.setProcessChannelMode(QProcess::MergedChannels);
  mount.start(QStringLiteral("mount"),
              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
               QStringLiteral("size=%1,mode=0755%2").arg(bytes).arg(readOnly ? QStringLiteral(",ro") : QString()),
               QStringLiteral("tmpfs"), dir_.path()});
  mount.waitForFinished(30000);
  mounted_ = mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
  if (!mounted_)
    error_ = QStringLiteral("a small tmpfs could not be mounted (needs root): ") + QString::fromUtf8(mount.readAll());
}

SmallDisk::~SmallDisk() {
  if (mounted_) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), dir_.path()});
}

}  // namespace korvale::test
