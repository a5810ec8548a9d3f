// Helpers of the comparison and snapshot tests: real folders with set modification times, a write
// limit that makes copies fail part-way even for root, and running a call as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <thread>

#include "support/AccessibleNames.h"
#include "support/TestSupport.h"

namespace korvale::test {

// Sets an entry's modification time (seconds since 1970 plus nanoseconds), links themselves too.
inline void setModified(const QString& path, qint64 seconds, long nanoseconds = 0) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

inline QString makeFolder(const QString& path) {
  QDir().mkpath(path);
  return path;
}

// Writes stop at `bytes` per file while this lives: a copy of a larger file fails with EFBIG, as
// it would on a full disk, whoever runs it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t previous_ = SIG_DFL;
};

// A folder outside the private home that nobody may enter (the private home is the owner's only).
class SharedTemporaryDir {
 public:
  SharedTemporaryDir() : dir_(QDir::tempPath() + QStringLiteral("/korvale-compare-XXXXXX")) {
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
  }
  QString path() const { return dir_.path(); }
  bool isValid() const { return dir_.isValid(); }

 private:
  QTemporaryDir dir_;
};

// Saves what the widget shows when KORVALE_SCREENSHOT_DIR is set (for looking at the panels by hand).
inline void saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("KORVALE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace korvale::test
