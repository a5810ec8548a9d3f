#include "cloud/CloudRestCall.h"

#include <memory>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRetry.h"
#include "cloud/CloudTokenRefreshGate.h"
#include "cloud/KeychainManager.h"

namespace korvale {

namespace {

void sign(CloudRequest& request, const QString& token) {
  request.headers.removeIf([](const auto& h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
  request.setBearer(token);
}

void sendOnce(std::shared_ptr<CloudRestCall> call, bool isRetry) {
  CloudRequest request = call->request;
  sign(request, call->token);
  CloudRetry::send(
      call->provider, call->accountID, std::move(request),
      [call, isRetry](CloudResponse response) {
        if (response.transportError) return call->fail(*response.transportError);
        // Still refused as too many after every pause CloudRetry allows: the caller's own reading of
        // the answer would call it whatever the operation fails for; say what it is.
        if (CloudRetry::isThrottling(call->provider, response))
          return call->fail(CloudItemSupport::throttled(call->provider, response));
        if (response.status != 401 || isRetry) return call->answer(response);
        CloudTokenRefreshGate::shared().refresh(call->provider, call->accountID, [call](bool refreshed) {
          const auto token = refreshed
                                 ? KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken),
                                                                  call->provider, call->accountID)
                                 : std::nullopt;
          if (!token) return call->fail(CloudItemSupport::sessionExpired(call->provider));
          call->token = *token;
          if (call->tokenRenewed) call->tokenRenewed(*token);
          sendOnce(call, true);
        });
      },
      call->waiting, call->progress);
}

}  // namespace

QString CloudRestCall::signedInAccount(CloudProvider provider) {
  return KeychainManager::accountID(provider);
}

void CloudRestCall::send(CloudRestCall call) {
  sendOnce(std::make_shared<CloudRestCall>(std::move(call)), false);
}

}  // namespace korvale
