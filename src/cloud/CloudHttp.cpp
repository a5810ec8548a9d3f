#include "cloud/CloudHttp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "cloud/CloudBodySender.h"
#include "platform/Dispatch.h"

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
      // An answer that came after the program's last wait for the background pool handed its work
      // there (a listing's page still being read and sorted): that work uses statics that the end of
      // the program tears down next, so it ends first.
      waitForBackgroundWork(3000);
    });
  }
}

void CloudHttp::runOnNetworkThread(std::function<void()> work) {
  QObject* context = context_.load();
  if (context) QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void CloudHttp::after(int milliseconds, std::function<void()> work) {
  QObject* context = context_.load();
  if (!context) return;
  QMetaObject::invokeMethod(
      context,
      [context, milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(std::max(0, milliseconds), context, std::move(work));
      },
      Qt::QueuedConnection);
}

void CloudAbortHandle::abort() {
  if (aborted_.exchange(true)) return;
  // The reply lives on the network thread: it is aborted there, never touched from here.
  CloudHttp::shared().runOnNetworkThread([self = shared_from_this()] {
    if (self->reply_) self->reply_->abort();
    if (self->sender_) self->sender_->abort();
  });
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

// Whether a download's answer ended before its body was whole, with what arrived and what was due.
// An answer sent as it is is counted against its Content-Length (the bytes of this answer). A body
// the network stack decoded (Content-Encoding) has another length than the one announced, and an
// answer without a length ends when its connection closes, so either is counted against the size
// the caller knows the file to have (the whole file, resumed bytes included).
struct Shortfall {
  qint64 arrived = 0;
  qint64 due = 0;
};
std::optional<Shortfall> endedEarly(const QNetworkReply& reply, qint64 fileBytes, qint64 base, qint64 knownSize) {
  const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
  const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
  if (announced.isValid() && (encoding.isEmpty() || encoding == "identity")) {
    if (fileBytes - base < announced.toLongLong()) return Shortfall{fileBytes - base, announced.toLongLong()};
    return std::nullopt;
  }
  if (knownSize >= 0 && fileBytes < knownSize) return Shortfall{fileBytes, knownSize};
  return std::nullopt;
}

// Where a download's answer goes: opened when the first bytes of a 2xx answer arrive, so that an
// error answer never becomes (or truncates) the file.
struct DownloadSink {
  QString path;
  qint64 resumeFrom = 0;
  QFile file;
  bool opened = false;
  bool writeFailed = false;
  // Why, as the system said it when it happened: closing the file forgets its error.
  QString failure;
  qint64 base = 0;  // bytes kept from before this answer

  void fail(const QString& why) {
    writeFailed = true;
    if (failure.isEmpty()) failure = why;
  }
  // After a failed call on the file: the system's own words (errno, read before anything else
  // runs), where QFile has only "Unknown error" for a full disk.
  void failWithErrno() {
    const int code = errno;
    fail(code != 0 ? QString::fromLocal8Bit(strerror(code)) : file.errorString());
  }

  bool open(int status) {
    if (opened) return true;
    opened = true;
    const bool append = status == 206 && resumeFrom > 0;
    // Made 0600 from the start: a download may be private, and the folder is not the only guard.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
      fail(QString::fromLocal8Bit(strerror(errno)));
      if (fd >= 0) ::close(fd);
      return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      fail(file.errorString());
      ::close(fd);
      return false;
    }
    base = append ? resumeFrom : 0;
    errno = 0;
    // Cut only a file whose length is not already the bytes kept: on ext4, cutting a file to length
    // 0, even one just made empty, makes its close(2) start writing the whole download out (30 to
    // 40 ms of a 200 MB download over loopback), and its removal wait for that writing.
    if ((file.size() != base && !file.resize(base)) || !file.seek(base)) {
      failWithErrno();
      return false;
    }
    return true;
  }
  void write(const QByteArray& chunk) {
    if (writeFailed || chunk.isEmpty()) return;
    errno = 0;
    if (file.write(chunk) != chunk.size()) failWithErrno();
  }
};

bool isSuccessStatus(const QVariant& status) {
  return status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
}

}  // namespace

void CloudHttp::start(CloudRequest request, Completion completion, Progress progress, int redirectsLeft) {
  const auto fail = [&completion](const QString& message, bool aborted = false) {
    CloudResponse response;
    response.transportError = networkError(message);
    response.aborted = aborted;
    completion(std::move(response));
  };
  if (request.abortHandle && request.abortHandle->isAborted())
    return fail(QStringLiteral("The transfer was stopped."), true);

  QNetworkRequest qrequest(request.url);
  qrequest.setTransferTimeout(request.timeoutMs);
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) qrequest.setRawHeader(name, value);
  if (!request.downloadPath.isEmpty() && request.resumeFrom > 0)
    qrequest.setRawHeader("Range", "bytes=" + QByteArray::number(request.resumeFrom) + '-');

  CloudUploadBody* upload = nullptr;
  if (request.bodyFile) {
    upload = new CloudUploadBody(*request.bodyFile);
    if (!upload->openBody()) {
      const QString text = upload->failureText();
      delete upload;
      return fail(text);
    }
    if (CloudBodySender::suits(request, upload->size())) {
      // A large body from a file goes out through a connection of its own (see CloudBodySender).
      auto* sender = new CloudBodySender(
          request, std::unique_ptr<CloudUploadBody>(upload),
          [this, request, completion = std::move(completion), progress = std::move(progress),
           redirectsLeft](CloudResponse response) mutable {
            const QUrl target = response.status >= 300 && response.status < 400
                                    ? QUrl::fromEncoded(response.header("Location"))
                                    : QUrl();
            if (!followRedirect(request, response, target, completion, progress, redirectsLeft))
              completion(std::move(response));
          },
          context_.load());
      if (request.abortHandle) request.abortHandle->sender_ = sender;
      sender->start();
      return;
    }
    qrequest.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
  }

  QNetworkReply* reply = upload         ? manager_->sendCustomRequest(qrequest, request.method, upload)
                         : request.body ? manager_->sendCustomRequest(qrequest, request.method, *request.body)
                                        : manager_->sendCustomRequest(qrequest, request.method);
  if (upload) upload->setParent(reply);
  if (request.abortHandle) request.abortHandle->reply_ = reply;

  std::shared_ptr<DownloadSink> sink;
  if (!request.downloadPath.isEmpty()) {
    sink = std::make_shared<DownloadSink>();
    sink->path = request.downloadPath;
    sink->resumeFrom = request.resumeFrom;
  }
  auto tooLarge = std::make_shared<bool>(false);
  auto errorBody = std::make_shared<QByteArray>();
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink, tooLarge, errorBody] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!sink || !isSuccessStatus(status)) {
      if (sink) *errorBody += reply->readAll();
      if (reply->bytesAvailable() > kMaxBodyBytes || errorBody->size() > kMaxBodyBytes) {
        *tooLarge = true;
        reply->abort();
      }
      return;
    }
    if (!sink->open(status.toInt())) {
      reply->abort();
      return;
    }
    sink->write(reply->readAll());
    if (sink->writeFailed) reply->abort();
  });
  // A body read at its end needs room for all of it. A download is written out as it arrives, so
  // its buffer is bounded: with no bound, Qt's HTTP thread took 11 to 17 s for a 200 MB download
  // over loopback that takes about 1 s with it (curl: 1.2 to 1.7 s).
  reply->setReadBufferSize(sink ? kDownloadBufferBytes : 0);
  if (progress || request.downloadProgress) {
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply,
        [reply, progress, sink, report = request.downloadProgress](qint64 received, qint64 total) {
          if (progress && total > 0) progress(static_cast<double>(received) / static_cast<double>(total));
          if (!report || !sink || !isSuccessStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute))) return;
          const qint64 base = sink->opened ? sink->base : 0;
          report(base + received, total > 0 ? base + total : -1);
        });
  }
  if (request.uploadProgress)
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [report = request.uploadProgress](qint64 sent, qint64 total) {
                       if (total > 0) report(sent, total);
                     });
  QObject::connect(
      reply, &QNetworkReply::finished, reply,
      [this, reply, upload, request = std::move(request), completion = std::move(completion),
       progress = std::move(progress), sink, tooLarge, errorBody, redirectsLeft]() mutable {
        reply->deleteLater();
        const bool aborted = request.abortHandle && request.abortHandle->isAborted();
        if (request.abortHandle && request.abortHandle->reply_ == reply) request.abortHandle->reply_ = nullptr;
        CloudResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (sink && isSuccessStatus(status) && !aborted) {
          if (sink->open(status.toInt())) sink->write(reply->readAll());
        }
        if (sink && sink->file.isOpen()) {
          errno = 0;
          if (!sink->file.flush()) sink->failWithErrno();
          response.fileBytes = sink->file.size();
          sink->file.close();
        }
        if (aborted) {
          response.aborted = true;
          response.transportError = networkError(QStringLiteral("The transfer was stopped."));
        } else if (upload && upload->failed()) {
          response.transportError = networkError(upload->failureText());
        } else if (*tooLarge) {
          response.transportError = networkError(QStringLiteral("The server's answer is too large."));
        } else if (sink && sink->writeFailed) {
          response.transportError =
              networkError(QStringLiteral("Could not write the downloaded file: ") + sink->failure + u'.');
        } else if (const auto shortfall = sink && sink->opened && isSuccessStatus(status)
                                              ? endedEarly(*reply, response.fileBytes, sink->base, request.knownSize)
                                              : std::nullopt) {
          // Qt does not always report a connection closed before the announced length (it depends
          // on which of the socket's last read and its close it handles first), and an answer
          // without a length has only its close to end it: a short body is never taken for the
          // whole file.
          response.transportError = networkError(
              QStringLiteral("The connection to the server failed: the download ended after %1 of %2 bytes.")
                  .arg(shortfall->arrived)
                  .arg(shortfall->due));
        } else if (!status.isValid() || isTransportFailure(reply->error())) {
          response.transportError = networkError(
              reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
                  ? QStringLiteral("The server did not answer in time.")
                  : QStringLiteral("The connection to the server failed: ") + reply->errorString());
        } else {
          response.status = status.toInt();
          if (!sink)
            response.body = reply->readAll();
          else if (!isSuccessStatus(status))
            response.body = *errorBody + reply->readAll();
          for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
        }
        // A broken download leaves no half file behind unless the caller means to resume it.
        if (response.transportError && sink && sink->opened && !request.keepPartialDownload) QFile::remove(sink->path);

        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (followRedirect(request, response, target, completion, progress, redirectsLeft)) return;
        completion(std::move(response));
      });
}

bool CloudHttp::followRedirect(const CloudRequest& request, const CloudResponse& response, const QUrl& target,
                               Completion& completion, Progress& progress, int redirectsLeft) {
  // Follow a redirect ourselves: the token goes only to the origin it was meant for.
  if (!request.followsRedirects || response.transportError || response.status < 300 || response.status >= 400 ||
      !target.isValid() || target.isEmpty() || redirectsLeft <= 0)
    return false;
  CloudRequest next = request;
  next.url = request.url.resolved(target);
  if (next.url.scheme() != request.url.scheme() || next.url.host() != request.url.host() ||
      next.url.port() != request.url.port()) {
    next.headers.removeIf([](const auto& h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
  }
  if (response.status != 307 && response.status != 308) {
    next.method = "GET";
    next.body.reset();
    next.bodyFile.reset();
  }
  start(std::move(next), std::move(completion), std::move(progress), redirectsLeft - 1);
  return true;
}

}  // namespace korvale
