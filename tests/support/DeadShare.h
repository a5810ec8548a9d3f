// A mounted share whose server has stopped: a FUSE mount whose server end is closed, so that every
// access below it fails with ENOTCONN ("Transport endpoint is not connected"), as a network
// file system mounted through FUSE does once its server process has gone.
#pragma once

#include <QString>

namespace korvale::test {

// Mounts the dead share over an existing folder (hiding what it held) for the life of the object,
// and lazily unmounts it at the end. Needs root (or CAP_SYS_ADMIN) and /dev/fuse; error() says
// why it could not be made.
class DeadShare {
 public:
  explicit DeadShare(const QString& mountPoint);
  ~DeadShare();
  DeadShare(const DeadShare&) = delete;
  DeadShare& operator=(const DeadShare&) = delete;
  QString error() const { return error_; }

 private:
  QString mountPoint_;
  QString error_;
  bool mounted_ = false;
};

}  // namespace korvale::test
