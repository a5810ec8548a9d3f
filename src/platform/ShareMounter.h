// Network shares (SMB, WebDAV over http and https, AFP) mounted by the desktop's mount service and
// reached as local folders. The mounter starts a mount, reports every mount that arrives or goes
// with the share's root URL and its local folder, lists the mounts and unmounts one. Share URLs
// carry at most a user name: a password goes to the mount service's own prompt and never into a
// URL, an argument or a log. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace korvale {

// One mounted share: its root URL (scheme "smb", "http", "https" or "afp"; a user name at most)
// and the local folder through which its files are reached.
struct ShareMount {
  QUrl root;
  QString localFolder;

  friend bool operator==(const ShareMount& a, const ShareMount& b) {
    return a.root == b.root && a.localFolder == b.localFolder;
  }
};

struct ShareMountRequest {
  QUrl location;           // the share and the folder on it; a user name at most
  QString password;        // empty: none to give; answered at the mount service's prompt only
  bool anonymous = false;  // log in as guest
  // The SHA-1 fingerprint (hex, any case and separators) of the one certificate the user trusted
  // for this connection although the system does not: the mount service's question about exactly
  // that certificate is answered yes; every other certificate question no.
  QString acceptedCertificateSHA1;
};

class ShareMounter : public QObject {
  Q_OBJECT
 public:
  using Attempt = quint64;

  // Reports `mounted` and `unmounted` from now on (the first call lists the current mounts).
  virtual void startWatching() = 0;
  // Starts a mount and returns at once. Success shows as `mounted` of a share that covers the
  // location; failure as `mountFailed` with this attempt.
  virtual Attempt mount(const ShareMountRequest& request) = 0;
  // Gives an attempt up (the caller's time-out): it reports nothing more, and a mount that still
  // arrives for it afterwards, asked for by nobody, is unmounted again without being reported.
  virtual void cancelMount(Attempt attempt) = 0;
  // The shares mounted now, as far as the watch has seen them.
  virtual QList<ShareMount> mounts() const = 0;
  // Unmounts; the completion (main thread) gets an empty text on success, else the reason.
  virtual void unmount(const ShareMount& mount, std::function<void(const QString& failure)> completion) = 0;

  // Whether a mount's root URL is the share of a location: the same scheme, host and port, and a
  // root path that the location's path lies in (for SMB the share, compared without case as SMB
  // does). Anything less does not match: a root on another port, a look-alike host, a sibling
  // share whose name merely begins the same, a path with "." or ".." steps.
  static bool rootCovers(const QUrl& root, const QUrl& location);
  // The location's path below the root, "" when it is the root itself ("/sub/dir" otherwise).
  static QString pathBelowRoot(const QUrl& root, const QUrl& location);
  // The port of a share URL, the scheme's own when the URL names none.
  static int effectivePort(const QUrl& url);

  // The mounter of this desktop (gio and gvfs).
  static ShareMounter& system();

 Q_SIGNALS:
  void mounted(const korvale::ShareMount& mount);
  void unmounted(const korvale::ShareMount& mount);
  // `authentication`: the server refused the user name or password (or needed one it was not given).
  void mountFailed(quint64 attempt, const QString& reason, bool authentication);
};

}  // namespace korvale

Q_DECLARE_METATYPE(korvale::ShareMount)
