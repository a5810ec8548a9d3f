// What Korvale keeps on disk of one live-edit session, so that a save not yet on the server is not
// lost with the run: a killed Korvale leaves the user's text only in a copy in its private folder,
// which nobody would think to look in. One small file a session, beside the private temporary
// folder (nothing there is kept from one run to the next), written when the session begins and
// whenever the server's file changes under it, and removed when the session ends with nothing left
// to send. The next start reads the records of runs that have ended and tells the user of the saves
// they did not send (RemoteLiveEditRecovery). Main thread.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace korvale {

struct RemoteLiveEditRecord {
  QUuid sessionId;
  QUuid connectionId;
  QString serverName;  // the connection's name (its host when it has none), as the session began
  QString remotePath;  // the server file the saves go to
  QString copyPath;    // the edited copy
  // The server's file as the session last knew it (fetched or uploaded), in the manager's terms.
  QJsonObject serverFile;

  // Writes the record, replacing an earlier one of the same session; false when it could not.
  bool write() const;
  static void remove(const QUuid& sessionId);
  // The records that runs which have ended left behind (killed, or quit with a save unsent), in no
  // particular order; a record this run or another running Korvale writes is not among them.
  static QList<RemoteLiveEditRecord> ofEndedRuns();
};

}  // namespace korvale
