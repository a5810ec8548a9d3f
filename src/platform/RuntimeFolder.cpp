#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/launcher/InstanceProtocol.h"

namespace korvale::RuntimeFolder {

namespace {

bool isPrivateFolder(const QByteArray& native) {
  struct stat st {};
  return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

}  // namespace

QString path() {
  const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateFolder(QFile::encodeName(xdg))) return xdg;
  const QString own = QDir::tempPath() + QLatin1String(instance::kOwnRuntimeFolderPrefix) + QString::number(::getuid());
  const QByteArray native = QFile::encodeName(own);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolder(native) ? own : QString();
}

}  // namespace korvale::RuntimeFolder
