// The one network manager of the cloud clients. It lives on a thread of its own; every request gets
// exactly one completion, called on that thread (callers that touch widgets move to the main thread
// themselves). Redirects are followed by hand so that a bearer token never goes to another host.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

#include "platform/Error.h"

class QNetworkAccessManager;
class QObject;

namespace korvale {

struct CloudRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;  // in the order they are set
  std::optional<QByteArray> body;
  int timeoutMs = 60000;
  // When set, the answer's body is written to this file (created 0600) instead of memory.
  QString downloadPath;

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

  bool hasAnswer() const { return !transportError && status > 0; }
  bool isSuccess() const { return hasAnswer() && status >= 200 && status < 300; }
  QByteArray header(const QByteArray& name) const;
};

class CloudHttp {
 public:
  static constexpr auto kErrorDomain = "Network";
  // A page of a listing or a token answer is never this large; a bigger body is refused.
  static constexpr qint64 kMaxBodyBytes = 64LL * 1024 * 1024;

  static CloudHttp& shared();

  using Completion = std::function<void(CloudResponse)>;
  using Progress = std::function<void(double)>;
  // Sends the request; the completion is called once, on the network thread.
  void send(CloudRequest request, Completion completion, Progress progress = {});

 private:
  CloudHttp();
  void start(CloudRequest request, Completion completion, Progress progress, int redirectsLeft);
  std::atomic<QObject*> context_{nullptr};
  QNetworkAccessManager* manager_ = nullptr;
};

}  // namespace korvale
