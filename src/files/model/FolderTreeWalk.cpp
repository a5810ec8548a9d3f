#include "files/model/FolderTreeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <cerrno>

namespace korvale {

int FolderTreeWalk::defaultReaders() {
  // Reading several folders at once pays on any disk: with the tree in the cache it is CPU work
  // (one stat per item, which the kernel answers in parallel), and on a cold disk more requests in
  // flight let the I/O scheduler order the seeks. (The kernel's "rotational" flag cannot decide it:
  // virtual disks report 1.)
  return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

DIR* FolderTreeWalk::openFolder(int root, const QByteArray& relative) {
  // O_NOFOLLOW: a folder replaced by a link since it was listed is not entered.
  const int fd = relative.isEmpty()
                     ? ::dup(root)
                     : ::openat(root, relative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int code = errno;
    ::close(fd);
    errno = code;
  }
  return dir;
}

bool FolderTreeWalk::replaced(int root, const QByteArray& path) {
  struct stat opened {
  }, now{};
  return ::fstat(root, &opened) != 0 || opened.st_nlink == 0 || ::stat(path.constData(), &now) != 0 ||
         now.st_dev != opened.st_dev || now.st_ino != opened.st_ino;
}

}  // namespace korvale
