// The services' uploads of large files: a Google Drive resumable upload (one session address, the
// file in one PUT), a OneDrive upload session (10 MiB chunks to the session's address) and a
// Dropbox upload session (start, append_v2 and finish with 100 MiB chunks). The file is measured at
// the first run; every chunk is read from it as it is sent and fails the upload when the file is no
// longer that version. The requests that carry the account's token go through the one REST call;
// the addresses the services hand out get no token and must be https (the loopback test server
// excepted). A paused upload resumes from the bytes the service holds: Google Drive and OneDrive
// are asked, Dropbox names its offset when a part is sent from another one; so does a Retry after
// a failure, while the session is there and the file unchanged. A session the service no longer
// knows (expired, or cancelled) is never asked for again: the upload opens a new one, unless a
// Dropbox commit went out whole unanswered (the file may be stored, which ends the session too):
// that upload fails, saying so, rather than store the file twice. A part of a Google Drive or
// OneDrive session that the service answers with a server error (or with a request to slow down)
// is not failed at once: after the pause any refused call takes, the session is asked where it
// stands and the upload goes on from there, up to CloudRetry's tries. A Replace goes into
// the existing file the way each service keeps the old content until the new is whole: Google
// Drive's session updates the file by its id, OneDrive's session replaces the file of the name,
// Dropbox commits in overwrite mode.
#pragma once

#include <QUrl>
#include <atomic>
#include <optional>

#include "cloud/TransferJob.h"

namespace korvale {

class TransferSessionUploadJob : public TransferJob {
 public:
  static constexpr qint64 kOneDriveChunk = 10LL * 1024 * 1024;
  static constexpr qint64 kDropboxChunk = 100LL * 1024 * 1024;
  // How long Dropbox keeps an upload session: one older is gone, and is never asked for again.
  static constexpr qint64 kDropboxSessionLifetimeMs = 7LL * 24 * 3600 * 1000;

  TransferSessionUploadJob(CloudTransferTarget target, Route route, CloudUploadOptions options)
      : target_(std::move(target)), route_(route), options_(std::move(options)) {}

  // An upload address a service handed out: https, or http on the loopback test server.
  static bool isAcceptableUploadAddress(const QUrl& url);

  bool canGoOnAfterFailure() const override;

 protected:
  void run(bool resuming) override;

 private:
  // After the checks of a run: on with the session the service holds (`resuming`), else a new one.
  void goOn(quint64 run, bool resuming);
  void openSession(quint64 run);
  void googlePut(quint64 run);
  void googleQuery(quint64 run);
  void oneDriveQuery(quint64 run);
  void oneDriveChunk(quint64 run);
  void dropboxStart(quint64 run);
  void dropboxNext(quint64 run);
  void succeed(quint64 run, const CloudResponse& response);
  // Ends the run with the service's refusal (a Replace of a version that is gone says so).
  void refuse(quint64 run, const CloudResponse& response);
  // After a session PUT's server error: the pause, then `query` (where the session stands); false
  // once the tries are used up, the answer then standing.
  bool askAgainLater(quint64 run, const CloudResponse& response, void (TransferSessionUploadJob::*query)(quint64));
  // Where a OneDrive session takes the rest of the file ("nextExpectedRanges").
  static std::optional<qint64> nextExpected(const CloudResponse& response);
  // The offset a Dropbox session holds, from its refusal of a part sent from another one.
  static std::optional<qint64> correctOffset(const CloudResponse& response);
  // Whether Dropbox refused a part because it no longer knows the session (expired, or closed).
  static bool isLostDropboxSession(const CloudResponse& response);
  // Whether the Dropbox session is past the days the service keeps one.
  bool isDropboxSessionOutlived() const;
  CloudBodyFile bodyRange(qint64 offset, qint64 length) const;
  QString mimeType() const;

  const CloudTransferTarget target_;
  const Route route_;
  const CloudUploadOptions options_;
  // Touched by one request's callback at a time, and by run() while no request is in flight.
  std::optional<std::pair<qint64, qint64>> measured_;  // size and modification time at the first run
  qint64 offset_ = 0;                                  // bytes the service has confirmed
  QUrl sessionAddress_;                                // Google and OneDrive
  QString sessionID_;                                  // Dropbox
  qint64 sessionOpenedMs_ = 0;                         // Dropbox: when its session was opened
  bool firstPartOfResumedRun_ = false;                 // Dropbox: the next answer is a resumed session's first
  std::atomic<bool> commitUnanswered_{false};          // Dropbox: the commit went out whole, no answer yet
  QString dropboxPath_;                                // the commit path
  int putRefusals_ = 0;                                // server errors of session PUTs since the last progress
};

}  // namespace korvale
