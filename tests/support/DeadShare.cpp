#include "support/DeadShare.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace korvale::test {

DeadShare::DeadShare(const QString& mountPoint) : mountPoint_(mountPoint) {
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    error_ = QStringLiteral("/dev/fuse cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  const QByteArray options = "fd=" + QByteArray::number(fuse) + ",rootmode=40000,user_id=0,group_id=0";
  mounted_ = ::mount("korvale-dead-share", QFile::encodeName(mountPoint).constData(), "fuse", MS_NOSUID | MS_NODEV,
                     options.constData()) == 0;
  if (!mounted_)
    error_ =
        QStringLiteral("a FUSE mount could not be made (needs root): ") + QString::fromLocal8Bit(std::strerror(errno));
  // The server end closes before it ever answered: the connection is cut at once.
  ::close(fuse);
}

DeadShare::~DeadShare() {
  if (mounted_) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

}  // namespace korvale::test
