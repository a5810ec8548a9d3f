// The network work of one transfer: an upload by one of the services' routes, or a download. The
// transfer queue (transfers/TransferManager) starts it, stops it (pause or cancel: no byte moves
// after the stop) and, after a pause, resumes it: from the bytes the service's upload session or
// the partial download already holds where there is one, else from the start. Folder sync runs its
// uploads on it too (CloudFileTransfer), so that a file too large for one request takes the same
// session. Progress and the one outcome of each run arrive on any thread; the queue takes them to
// the main thread. A stopped run reports nothing more.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "cloud/CloudHttp.h"
#include "cloud/CloudTransferRequests.h"
#include "files/seams/CloudTypes.h"

namespace korvale {

struct TransferJobOutcome {
  bool succeeded = false;
  QString errorText;  // why it failed
  QString newItemID;  // an upload: the id the service gave the new file, when it said
  // A Replace refused because the file is no longer the version it named (options' replacingVersion).
  bool changedSinceSeen = false;
};

class TransferJob : public std::enable_shared_from_this<TransferJob> {
 public:
  using Progress = std::function<void(qint64 bytes, std::optional<qint64> total)>;
  using Finished = std::function<void(TransferJobOutcome)>;

  virtual ~TransferJob() = default;

  // Starts (or, after stop, resumes) the work; `progress` and `finished` serve this run only.
  void start(Progress progress, Finished finished);
  // Aborts the request in flight; nothing of this run is reported any more.
  void stop();
  // Whether a run that failed can be started again to go on from what the service keeps (an upload
  // session), rather than from the start. Asked once a run has ended.
  virtual bool canGoOnAfterFailure() const { return false; }

  // The upload route a service takes for a file of this size: "simple", "resumable" (Google Drive
  // above 5 MiB), "session" (OneDrive above 4 MiB, Dropbox above 150 MiB).
  enum class Route { simple, googleResumable, oneDriveSession, dropboxSession };
  static Route uploadRoute(const QString& providerRawValue, qint64 size);
  // `options`: a Replace names the file whose content the upload replaces (see CloudUploadOptions).
  static std::shared_ptr<TransferJob> makeUpload(const CloudTransferTarget& target, qint64 size,
                                                 const CloudUploadOptions& options = {});
  // A download into `destination` (a private file the manager made; resumed with a Range).
  // `knownSize`: the item's size from its listing, 0 when not known; a download that ends short of
  // it fails as a broken connection.
  static std::shared_ptr<TransferJob> makeDownload(const CloudTransferTarget& source, const QString& destination,
                                                   qint64 knownSize);

 protected:
  // One run; `resuming` is false for the first. Report through progress() and finish().
  virtual void run(bool resuming) = 0;

  // Whether the run that `generation` names is still the current, unstopped one.
  bool isCurrent(quint64 generation) const;
  quint64 generation() const;
  std::shared_ptr<CloudAbortHandle> abortHandle() const;
  void progress(quint64 generation, qint64 bytes, std::optional<qint64> total);
  // Ends the run once: later calls, and calls after a stop, are dropped.
  void finish(quint64 generation, TransferJobOutcome outcome);
  void fail(quint64 generation, const QString& text) { finish(generation, {false, text, {}}); }

  // The stored access token of the account, or nullopt.
  static std::optional<QString> tokenOf(const CloudTransferTarget& target);
  // Sends an API request signed with the account's token through the one REST call (a 401 asks for
  // a new token once); `answer` gets every answer, transport failures end the run.
  void sendSigned(quint64 generation, const CloudTransferTarget& target, CloudRequest request,
                  std::function<void(const CloudResponse&)> answer);
  // Sends a request that carries no token (an upload address the service handed out for the
  // target's account, whose pause it keeps: see CloudAccountPause).
  void sendPlain(quint64 generation, const CloudTransferTarget& target, CloudRequest request,
                 std::function<void(const CloudResponse&)> answer);
  // The text of a refused answer: the service's own words where it gives them.
  static QString refusal(const CloudResponse& response);

 private:
  mutable std::mutex lock_;
  quint64 generation_ = 0;
  bool stopped_ = true;
  bool started_ = false;
  std::shared_ptr<CloudAbortHandle> abort_;
  Progress progress_;
  Finished finished_;
};

}  // namespace korvale
