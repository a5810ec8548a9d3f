// A Secret Service whose keyring is locked, as on a desktop where the user has not unlocked it: a
// private session bus of its own with a gnome-keyring on it. No unlock prompt can show here, so
// storing and deleting fail at once, as they do when the user dismisses the prompt. A child
// scenario given busAddress() as its DBUS_SESSION_BUS_ADDRESS talks to it; lockAll() locks it
// (from any process on that bus), after which reads of what was stored fail too.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace korvale::test {

class LockedKeyring {
 public:
  LockedKeyring();  // started unlocked, so that a scenario can store something first
  ~LockedKeyring();
  LockedKeyring(const LockedKeyring&) = delete;
  LockedKeyring& operator=(const LockedKeyring&) = delete;

  QString busAddress() const { return address_; }
  // Why it could not be started; empty when it runs.
  QString error() const { return error_; }

  // Locks every keyring of the Secret Service on the session bus of the calling process.
  static bool lockAll();

 private:
  QTemporaryDir dir_;
  QProcess bus_;
  QString address_;
  QString error_;
  qint64 keyringPid_ = 0;
};

}  // namespace korvale::test
