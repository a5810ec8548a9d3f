#include "cloud/TransferJob.h"

#include "cloud/CloudAccountPause.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "cloud/CloudRetry.h"
#include "cloud/KeychainManager.h"
#include "cloud/TransferDownloadJob.h"
#include "cloud/TransferSessionUploadJob.h"
#include "cloud/TransferSimpleUploadJob.h"

namespace korvale {

void TransferJob::start(Progress progress, Finished finished) {
  quint64 generation = 0;
  bool resuming = false;
  {
    std::lock_guard guard(lock_);
    generation = ++generation_;
    stopped_ = false;
    resuming = started_;
    started_ = true;
    abort_ = CloudAbortHandle::make();
    progress_ = std::move(progress);
    finished_ = std::move(finished);
  }
  (void)generation;
  run(resuming);
}

void TransferJob::stop() {
  std::shared_ptr<CloudAbortHandle> abort;
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
    ++generation_;
    abort = abort_;
    progress_ = {};
    finished_ = {};
  }
  if (abort) abort->abort();
}

bool TransferJob::isCurrent(quint64 generation) const {
  std::lock_guard guard(lock_);
  return !stopped_ && generation == generation_;
}

quint64 TransferJob::generation() const {
  std::lock_guard guard(lock_);
  return generation_;
}

std::shared_ptr<CloudAbortHandle> TransferJob::abortHandle() const {
  std::lock_guard guard(lock_);
  return abort_;
}

void TransferJob::progress(quint64 generation, qint64 bytes, std::optional<qint64> total) {
  Progress report;
  {
    std::lock_guard guard(lock_);
    if (stopped_ || generation != generation_) return;
    report = progress_;
  }
  if (report) report(bytes, total);
}

void TransferJob::finish(quint64 generation, TransferJobOutcome outcome) {
  Finished report;
  {
    std::lock_guard guard(lock_);
    if (stopped_ || generation != generation_) return;
    report = std::move(finished_);
    finished_ = {};
    progress_ = {};
    stopped_ = true;  // a run ends once
  }
  if (report) report(std::move(outcome));
}

std::optional<QString> TransferJob::tokenOf(const CloudTransferTarget& target) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!provider) return std::nullopt;
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), *provider,
                                        target.accountID);
}

void TransferJob::sendSigned(quint64 generation, const CloudTransferTarget& target, CloudRequest request,
                             std::function<void(const CloudResponse&)> answer) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  const auto token = tokenOf(target);
  if (!provider || !token)
    return fail(generation, provider ? QStringLiteral("Not authenticated. Please connect %1 in Settings.")
                                           .arg(CloudItemSupport::serviceName(*provider))
                                     : QStringLiteral("There is no such cloud service."));
  request.abortHandle = abortHandle();
  CloudRestCall call;
  call.provider = *provider;
  call.accountID = target.accountID;
  call.token = *token;
  call.request = std::move(request);
  auto self = shared_from_this();
  call.fail = [self, generation](Error error) { self->fail(generation, error.message); };
  call.answer = [self, generation, answer = std::move(answer)](const CloudResponse& response) {
    if (self->isCurrent(generation)) answer(response);
  };
  CloudRestCall::send(std::move(call));
}

void TransferJob::sendPlain(quint64 generation, const CloudTransferTarget& target, CloudRequest request,
                            std::function<void(const CloudResponse&)> answer) {
  request.abortHandle = abortHandle();
  auto self = shared_from_this();
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  const QString account = target.accountID;
  auto send = [self, generation, provider, account, request = std::move(request),
               answer = std::move(answer)]() mutable {
    if (!self->isCurrent(generation)) return;
    CloudHttp::shared().send(std::move(request),
                             [self, generation, provider, account, answer = std::move(answer)](CloudResponse response) {
                               if (provider) CloudAccountPause::note(*provider, account, response);
                               if (!self->isCurrent(generation)) return;
                               if (response.transportError)
                                 return self->fail(generation, response.transportError->message);
                               answer(response);
                             });
  };
  // An upload address the service handed out is the account's too: it keeps the account's pause.
  const qint64 left = provider ? CloudAccountPause::remainingMs(*provider, account) : 0;
  if (left <= 0) return send();
  if (left > qint64(CloudRetry::kLongestWaitSeconds) * 1000)
    return fail(generation, CloudAccountPause::refusal(*provider, left).message);
  CloudRetry::pause(*provider, int(left), std::move(send));
}

QString TransferJob::refusal(const CloudResponse& response) {
  // Dropbox names what went wrong in a code word (a full account, a name it refuses): said so.
  if (const auto sentence = CloudItemSupport::dropboxRefusalSentence(response.body)) return *sentence;
  const QString message = CloudItemSupport::serviceMessage(response.body);
  return message.isEmpty()
             ? QStringLiteral("The server refused the transfer (HTTP %1).").arg(response.status)
             : QStringLiteral("The server refused the transfer (HTTP %1): %2").arg(response.status).arg(message);
}

TransferJob::Route TransferJob::uploadRoute(const QString& providerRawValue, qint64 size) {
  const auto provider = cloudProviderFromRawValue(providerRawValue);
  if (!provider) return Route::simple;
  switch (*provider) {
    case CloudProvider::googleDrive:
      return size > 5242880 ? Route::googleResumable : Route::simple;
    case CloudProvider::oneDrive:
      return size > 4194304 ? Route::oneDriveSession : Route::simple;
    case CloudProvider::dropbox:
      return size > 157286400 ? Route::dropboxSession : Route::simple;
    case CloudProvider::mockCloud:
      return Route::simple;
  }
  return Route::simple;
}

std::shared_ptr<TransferJob> TransferJob::makeUpload(const CloudTransferTarget& target, qint64 size,
                                                     const CloudUploadOptions& options) {
  const Route route = uploadRoute(target.providerRawValue, size);
  if (route == Route::simple) return std::make_shared<TransferSimpleUploadJob>(target, options);
  return std::make_shared<TransferSessionUploadJob>(target, route, options);
}

std::shared_ptr<TransferJob> TransferJob::makeDownload(const CloudTransferTarget& source, const QString& destination,
                                                       qint64 knownSize) {
  return std::make_shared<TransferDownloadJob>(source, destination, knownSize);
}

}  // namespace korvale
