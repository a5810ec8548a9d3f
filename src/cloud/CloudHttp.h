// The one network manager of the cloud clients. It lives on a thread of its own; every request gets
// exactly one completion, called on that thread (callers that touch widgets move to the main thread
// themselves), whether it is answered, fails or is aborted. Redirects are followed by hand so that a
// bearer token never goes to another host. Bodies of any size stream: an upload's body is read from
// its file as it is sent, and a download is written to its file as it arrives, so neither is ever
// held in memory whole. A large body from a file is sent by a `CloudBodySender` rather than the
// network manager, whose hand-off of a body between its threads is several times slower than the
// link; it answers through the same completion, progress and abort handle.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/CloudUploadBody.h"
#include "platform/Error.h"

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace korvale {

class CloudBodySender;

// Stops a request from any thread: the request (or the one it is being re-sent as) ends at once
// with `aborted` set, and a request aborted before it starts is never sent. One handle may serve
// the requests of a whole transfer, one after the other.
class CloudAbortHandle : public std::enable_shared_from_this<CloudAbortHandle> {
 public:
  // Made with std::make_shared: an abort may reach the network thread after its owner let go.
  static std::shared_ptr<CloudAbortHandle> make() { return std::make_shared<CloudAbortHandle>(); }
  void abort();
  bool isAborted() const { return aborted_; }

 private:
  friend class CloudHttp;
  friend class CloudBodySender;
  std::atomic<bool> aborted_{false};
  // The request in flight, sent by the network manager or by a body sender; touched on the network
  // thread only.
  QNetworkReply* reply_ = nullptr;
  CloudBodySender* sender_ = nullptr;
};

struct CloudRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;  // in the order they are set
  std::optional<QByteArray> body;
  int timeoutMs = 60000;
  // A body streamed from (a range of) a file, in place of `body`; sent with its Content-Length.
  std::optional<CloudBodyFile> bodyFile;
  // When set, the body of a 2xx answer is written to this file (created 0600) instead of memory; an
  // error answer's body stays in memory for its message and never touches the file.
  QString downloadPath;
  // With downloadPath: the bytes the file holds already; the rest is asked for with a Range. An
  // answer of 206 is appended to them, any other 2xx answer replaces the file.
  qint64 resumeFrom = 0;
  // With downloadPath: a transfer that breaks off leaves what arrived in the file, to be resumed.
  bool keepPartialDownload = false;
  // With downloadPath: the size the whole file is known to have (from the item's listing), or -1.
  // An answer that does not tell its own length (no Content-Length, or a body the network stack
  // decoded) ends when the connection closes, so a connection that breaks off looks like the end
  // of the file: a file that ends short of this size is a broken connection instead.
  qint64 knownSize = -1;
  // The bytes of the body sent so far, and the body's size.
  std::function<void(qint64 sent, qint64 total)> uploadProgress;
  // The bytes of the downloaded file so far (resumed bytes included), and its size (-1 unknown).
  std::function<void(qint64 received, qint64 total)> downloadProgress;
  std::shared_ptr<CloudAbortHandle> abortHandle;
  // Set for a request other than GET that does no harm when the service receives it twice (a read
  // sent as POST, such as Dropbox's listings): a server error may then be answered by sending it again.
  bool repeatable = false;
  // Whether a redirect is followed; without, the redirect itself is the answer (a copy monitor's
  // redirect is its word that the copy is done, not a place to go).
  bool followsRedirects = true;

  bool isRepeatable() const { return repeatable || method == "GET" || method == "HEAD"; }

  void setHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }
  void setBearer(const QString& token) { setHeader("Authorization", "Bearer " + token.toUtf8()); }
  void setJsonBody(const QByteArray& json) {
    setHeader("Content-Type", "application/json");
    body = json;
  }
};

struct CloudResponse {
  std::optional<Error> transportError;  // no complete answer arrived
  int status = 0;                       // the HTTP status; 0 without an answer
  QByteArray body;                      // empty when written to a file or when there was no answer
  QList<QPair<QByteArray, QByteArray>> headers;
  bool aborted = false;  // ended by its abort handle
  qint64 fileBytes = 0;  // with downloadPath: the size of the written file

  bool hasAnswer() const { return !transportError && status > 0; }
  bool isSuccess() const { return hasAnswer() && status >= 200 && status < 300; }
  QByteArray header(const QByteArray& name) const;
};

class CloudHttp {
 public:
  static constexpr auto kErrorDomain = "Network";
  // A page of a listing or a token answer is never this large; a bigger body is refused.
  static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;
  // What a download holds between Qt's HTTP thread and its file.
  static constexpr qint64 kDownloadBufferBytes = 256 * 1024;

  static CloudHttp& shared();

  using Completion = std::function<void(CloudResponse)>;
  using Progress = std::function<void(double)>;
  // Sends the request; the completion is called once, on the network thread.
  void send(CloudRequest request, Completion completion, Progress progress = {});
  // Runs the work on the network thread after the pause (a request that waits before it is sent
  // again). Work still waiting when Korvale quits is dropped.
  void after(int milliseconds, std::function<void()> work);

 private:
  friend class CloudAbortHandle;
  CloudHttp();
  void runOnNetworkThread(std::function<void()> work);
  void start(CloudRequest request, Completion completion, Progress progress, int redirectsLeft);
  // Sends the request again to a redirect's target, when the answer is one that is followed;
  // false when the answer is the request's result.
  bool followRedirect(const CloudRequest& request, const CloudResponse& response, const QUrl& target,
                      Completion& completion, Progress& progress, int redirectsLeft);
  std::atomic<QObject*> context_{nullptr};
  QNetworkAccessManager* manager_ = nullptr;
};

}  // namespace korvale
