#include "cloud/CloudHttp.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <memory>

namespace korvale {

QByteArray CloudResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

CloudHttp& CloudHttp::shared() {
  // Made once and kept for the process: replies in flight refer to it.
  static CloudHttp* http = new CloudHttp;
  return *http;
}

CloudHttp::CloudHttp() {
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("korvale.cloud-network"));
  auto* context = new QObject;
  context_ = context;
  context->moveToThread(thread);
  thread->start();
  QMetaObject::invokeMethod(
      context,
      [this, context] {
        manager_ = new QNetworkAccessManager(context);
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
      },
      Qt::BlockingQueuedConnection);
  if (QCoreApplication::instance()) {
    // Stop the thread with the application so that no reply outlives the event loop.
    qAddPostRoutine([] {
      auto* self = &CloudHttp::shared();
      QObject* owner = self->context_.exchange(nullptr);
      if (!owner) return;
      QThread* t = owner->thread();
      QMetaObject::invokeMethod(
          owner, [owner] { delete owner; }, Qt::BlockingQueuedConnection);
      t->quit();
      t->wait(2000);
    });
  }
}

void CloudHttp::send(CloudRequest request, Completion completion, Progress progress) {
  QObject* context = context_.load();
  if (!context) {
    CloudResponse response;
    response.transportError =
        Error::make(QString::fromLatin1(kErrorDomain), -1, QStringLiteral("Korvale is quitting."));
    completion(std::move(response));
    return;
  }
  QMetaObject::invokeMethod(
      context,
      [this, request = std::move(request), completion = std::move(completion),
       progress = std::move(progress)]() mutable {
        start(std::move(request), std::move(completion), std::move(progress), 5);
      },
      Qt::QueuedConnection);
}

namespace {

Error networkError(const QString& message) {
  return Error::make(QString::fromLatin1(CloudHttp::kErrorDomain), -1, message);
}

bool isTransportFailure(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  // 1-199: connection and proxy (a connection closed mid-body included); ProtocolFailure: a broken
  // answer. The other codes only restate the HTTP status, which is an answer.
  return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

}  // namespace

void CloudHttp::start(CloudRequest request, Completion completion, Progress progress, int redirectsLeft) {
  QNetworkRequest qrequest(request.url);
  qrequest.setTransferTimeout(request.timeoutMs);
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) qrequest.setRawHeader(name, value);

  std::shared_ptr<QFile> file;
  if (!request.downloadPath.isEmpty()) {
    file = std::make_shared<QFile>(request.downloadPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file->setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
      CloudResponse response;
      response.transportError =
          networkError(QStringLiteral("Could not write the downloaded file: ") + file->errorString());
      completion(std::move(response));
      return;
    }
  }

  QNetworkReply* reply = request.body ? manager_->sendCustomRequest(qrequest, request.method, *request.body)
                                      : manager_->sendCustomRequest(qrequest, request.method);
  auto tooLarge = std::make_shared<bool>(false);
  auto writeFailed = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, tooLarge, writeFailed] {
    if (!file) {
      if (reply->bytesAvailable() > kMaxBodyBytes) {
        *tooLarge = true;
        reply->abort();
      }
      return;
    }
    const QByteArray chunk = reply->readAll();
    if (file->write(chunk) != chunk.size()) {
      *writeFailed = true;
      reply->abort();
    }
  });
  if (!file) reply->setReadBufferSize(0);
  if (progress) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 received, qint64 total) {
      if (total > 0) progress(static_cast<double>(received) / static_cast<double>(total));
    });
  }
  QObject::connect(
      reply, &QNetworkReply::finished, reply,
      [this, reply, request = std::move(request), completion = std::move(completion), progress = std::move(progress),
       file, tooLarge, writeFailed, redirectsLeft]() mutable {
        reply->deleteLater();
        CloudResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (file) {
          const QByteArray rest = reply->readAll();
          if (file->write(rest) != rest.size()) *writeFailed = true;
          file->close();
        }
        if (*tooLarge) {
          response.transportError = networkError(QStringLiteral("The server's answer is too large."));
        } else if (*writeFailed) {
          response.transportError =
              networkError(QStringLiteral("Could not write the downloaded file: ") + file->errorString());
        } else if (!status.isValid() || isTransportFailure(reply->error())) {
          response.transportError = networkError(
              reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
                  ? QStringLiteral("The server did not answer in time.")
                  : QStringLiteral("The connection to the server failed: ") + reply->errorString());
        } else {
          response.status = status.toInt();
          if (!file) response.body = reply->readAll();
          for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
        }
        if (response.transportError && file) QFile::remove(file->fileName());

        // Follow a redirect ourselves: the token goes only to the origin it was meant for.
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!response.transportError && response.status >= 300 && response.status < 400 && target.isValid() &&
            redirectsLeft > 0) {
          CloudRequest next = request;
          next.url = request.url.resolved(target);
          if (next.url.scheme() != request.url.scheme() || next.url.host() != request.url.host() ||
              next.url.port() != request.url.port()) {
            next.headers.removeIf(
                [](const auto& h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
          }
          if (response.status != 307 && response.status != 308) {
            next.method = "GET";
            next.body.reset();
          }
          start(std::move(next), std::move(completion), std::move(progress), redirectsLeft - 1);
          return;
        }
        completion(std::move(response));
      });
}

}  // namespace korvale
