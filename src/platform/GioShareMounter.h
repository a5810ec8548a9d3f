// The desktop's share mounts through gio and gvfs: `gio mount` mounts (its prompts answered on a
// pipe: the user name, the default domain, the password once, and "no" to a certificate that does
// not verify), `gio mount -o` reports changes, `gio mount -l` lists, `gio info` gives a mount's
// local folder in gvfs's FUSE folder, `gio mount -u` unmounts. gvfs names WebDAV "dav" and "davs";
// this mounter speaks "http" and "https" to its callers.
#pragma once

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <memory>

#include "platform/ShareMounter.h"

namespace korvale {

class GioShareMounter : public ShareMounter {
  Q_OBJECT
 public:
  explicit GioShareMounter(QObject* parent = nullptr);
  ~GioShareMounter() override;

  void startWatching() override;
  Attempt mount(const ShareMountRequest& request) override;
  void cancelMount(Attempt attempt) override;
  QList<ShareMount> mounts() const override;
  void unmount(const ShareMount& mount, std::function<void(const QString& failure)> completion) override;

  // The program run for "gio" (tests: a stand-in); "gio" on the PATH by default.
  void setGioProgram(const QString& program) { gio_ = program; }

  // Mount lines of `gio mount -l` ("Mount(0): name -> uri", indented or not): the share URIs, in
  // gio's own form, of the schemes this mounter handles.
  static QStringList rootURIsOfListing(const QString& listing);
  // gio's form of a share URL and back: http <-> dav, https <-> davs, smb and afp unchanged.
  static QUrl toGioURL(const QUrl& url);
  static QUrl fromGioURL(const QUrl& url);

 private:
  struct MountRun;

  QProcess* startGio(const QStringList& arguments);
  void refresh();
  void listed(const QStringList& rootURIs);
  void runFinished(Attempt attempt, int exitCode);
  void answerPrompts(MountRun& run);

  QString gio_ = QStringLiteral("gio");
  bool watching_ = false;
  QProcess* monitor_ = nullptr;
  QProcess* lister_ = nullptr;
  bool listAgain_ = false;
  QTimer refreshSoon_;
  QHash<QString, ShareMount> mounts_;  // by gio's root URI
  QSet<QString> resolving_;            // root URIs whose local folder is being asked for
  QHash<Attempt, std::shared_ptr<MountRun>> runs_;
  QList<QUrl> abandoned_;  // locations of given-up attempts, whose mount may still arrive
  Attempt next_ = 1;
};

}  // namespace korvale
