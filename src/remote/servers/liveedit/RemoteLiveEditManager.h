// Live editing of server files: the file is downloaded into a private copy, opened as a document,
// and uploaded back half a second after each save. A session belongs to one server path of one
// connection and lasts until Korvale quits; a second open of the same file starts nothing. Saves
// are seen by watching the copy's folder, so an editor that saves by writing a new file and
// renaming it over the copy is followed as well as one that writes in place. One upload runs at a
// time per session; a save during an upload sends the newest content once that upload ends.
//
// A save never replaces in silence a server file that someone else changed: before each upload
// the file's folder is listed, and unless the server still holds the file as it was fetched or
// last uploaded (its size and date, as far as the listing tells them; where its date is too coarse
// to tell a change of the same size, its bytes too), nothing is sent and the
// user chooses: overwrite it, keep both (the save goes beside it under a free name, and the
// session follows that file), or stop editing (the save stays in the copy). After each upload a
// pane that shows the file's folder shows its new size and date (postRemoteEntryDidChange). A file
// an upload makes anew (kept beside the changed one, or put back after it was deleted) or replaces
// takes the mode of the file it was edited from, never the private copy's (0600) nor whatever the
// server gives a new file.
//
// Each session is recorded on disk (RemoteLiveEditRecord) until it ends with nothing left to send:
// a save that a killed run had not sent is told at the next start, which may take up the session
// again (unsentSaves, resume). Main thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "files/seams/RemoteFileProvider.h"
#include "remote/servers/liveedit/RemoteLiveEditRecord.h"

class QTimer;
class QWidget;

namespace korvale {

class DirectoryMonitor;

class RemoteLiveEditManager : public QObject {
  Q_OBJECT
 public:
  using StatusCallback = std::function<void(const QString& text)>;

  // The one manager of the process; it stops every session when the application quits.
  static RemoteLiveEditManager& shared();
  // Tests make managers of their own.
  explicit RemoteLiveEditManager(QObject* parent = nullptr);
  ~RemoteLiveEditManager() override;

  // Starts a session for the server file, unless one exists for the same path and connection
  // (also while its first download still runs). Status texts go to onStatus; an alert about a file
  // that cannot be opened, and the question about a file changed on the server, are shown over
  // `window`.
  void startEditing(const QString& remotePath, const QUuid& connectionId, const RemoteFileProviderPtr& provider,
                    StatusCallback onStatus = {}, QWidget* window = nullptr);
  // Whether a session exists for the path and connection, from the start of its download on.
  bool isEditing(const QString& remotePath, const QUuid& connectionId) const;

  // Ends every session. A save not yet on the server is uploaded first, waiting at most waitMs in
  // all, unless the server's file was changed meanwhile (nobody is asked at quit); a copy whose
  // last save did not reach the server is kept, and the log says where.
  void stopAll(int waitMs = 10000);

  // Start-up: the saves that sessions of runs which have ended never sent to the server. A copy
  // that holds nothing the server lacks is removed with its record.
  static QList<RemoteLiveEditRecord> unsentSaves();
  // Takes up the session of an unsent save again: connects, then sends the copy as a save of the
  // session would, asking first when the server's file was changed since the session last knew
  // it, and watches the copy for further saves. A connection that fails keeps the record, for the
  // next start to tell again.
  void resume(const RemoteLiveEditRecord& record, StatusCallback onStatus = {}, QWidget* window = nullptr);

  // Tests: the copy of a session, and a different watch of the copies' folder.
  std::optional<QString> copyPathForTesting(const QString& remotePath, const QUuid& connectionId) const;
  void setMonitorFactoryForTesting(std::function<std::unique_ptr<DirectoryMonitor>()> factory);

 private:
  struct CopySignature;
  struct ServerFile;
  struct Sent;
  struct Session;
  struct Upload;

  Session* find(const QString& remotePath, const QUuid& connectionId) const;
  Session* find(const QUuid& id) const;
  std::shared_ptr<Session> makeSession(const QUuid& id, const QUuid& connectionId, const QString& remotePath,
                                       StatusCallback onStatus, QWidget* window);
  void downloadFinished(const QUuid& id, const RemoteOutcome& outcome, const ServerFile& server);
  void resumeConnected(const QUuid& id, const RemoteResult<RemoteFileProviderPtr>& connected);
  // `opened`: the copy was just opened in its editor (not so for a session taken up again).
  void beginWatching(Session& session, bool opened);
  // Writes the session's record: what the next start needs should this run end before its saves
  // reach the server.
  void record(const Session& session) const;
  void handleFolderChange();
  void checkCopy(Session& session);
  void confirmCopyGone(const QUuid& id);
  void scheduleUpload(Session& session);
  void performUpload(Session& session);
  // Sends the copy to `target`; with `expected`, only while the server holds that file there.
  void startUpload(Session& session, const QString& target, const std::optional<ServerFile>& expected);
  void uploadFinished(const QUuid& id, const QString& target, const Sent& sent);
  void askAboutChange(Session& session, const QString& freeName);
  void changeAnswered(const QUuid& id, const QString& freeName, const QString& answer);
  void status(const Session& session, const QString& text) const;
  // Ends the session, its record with it.
  void removeSession(const QUuid& id, bool deleteCopy);

  QHash<QUuid, std::shared_ptr<Session>> sessions_;
  std::unique_ptr<DirectoryMonitor> monitor_;
  std::function<std::unique_ptr<DirectoryMonitor>()> monitorFactory_;
};

}  // namespace korvale
