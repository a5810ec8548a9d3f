// At start, the live-edit saves that a run which has ended (killed, crashed, or quit with a save
// the server had not got) never sent: each is told over the first window, naming the file and its
// server, with what the user may do. Upload takes the session up again (RemoteLiveEditManager::
// resume), which asks first when the server's file was changed meanwhile; Show Copy shows the copy
// it is kept in; Later, or closing the question, asks again at the next start. Main thread.
#pragma once

#include <QString>
#include <functional>

#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote/servers/liveedit/RemoteLiveEditRecord.h"

class QWidget;

namespace korvale {

class RemoteLiveEditRecovery {
 public:
  using ShowCopy = std::function<void(const QString& copyPath)>;

  // Asks about each unsent save in turn, over `window`. `showCopy` shows the copy to the user (a
  // pane that selects it); `onStatus` hears the status texts of the sessions taken up again.
  static void askAboutUnsentSaves(QWidget* window, ShowCopy showCopy, RemoteLiveEditManager::StatusCallback onStatus);

  // The question's texts for one unsent save; `canUpload`: its connection is there to upload with.
  static QString title(const RemoteLiveEditRecord& save);
  static QString text(const RemoteLiveEditRecord& save, const QString& serverName, bool canUpload);
};

}  // namespace korvale
