// A window of its own for one directory sync session. Each show opens a new window; closing it
// stops the session's work after the step in progress, and the session lives on until that work
// has ended.
#pragma once

#include <QWidget>

#include "remote/servers/dirsync/RemoteSyncSession.h"

namespace korvale {

class RemoteSyncView;

class RemoteSyncWindowController : public QWidget {
  Q_OBJECT
 public:
  // Opens the window ("Sync — " and the server's name), centred, and starts its first scan.
  static RemoteSyncWindowController* show(const RemoteSyncSessionPtr& session);

  RemoteSyncView* syncView() const { return view_; }
  const RemoteSyncSessionPtr& session() const { return session_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit RemoteSyncWindowController(const RemoteSyncSessionPtr& session);

  RemoteSyncSessionPtr session_;
  RemoteSyncView* view_ = nullptr;
};

}  // namespace korvale
