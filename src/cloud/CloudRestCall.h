// The one way an API request of a drive is sent: the drive clients' listings and item operations and
// the transfer queue's upload sessions all go through it. A transport failure ends the call with its
// error; a request the service refused for now is sent again after a pause (CloudRetry); an answer
// of HTTP 401 asks the refresh gate for a new token of the account (one refresh per account, however
// many requests wait) and sends the request once more, signed with it; every other answer, a second
// 401 included, goes to the caller as it came.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale {

struct CloudRestCall {
  CloudProvider provider = CloudProvider::googleDrive;
  QString accountID;
  // Signs the request ("Authorization: Bearer <token>"); after a refresh the new one does.
  QString token;
  // Sent as it is apart from the signature; a request body streamed from a file is read again.
  CloudRequest request;
  std::function<void(Error)> fail;
  std::function<void(const CloudResponse&)> answer;
  // Told the new token after a refresh, so that a chain of requests signs its later ones with it.
  std::function<void(const QString&)> tokenRenewed;
  // Told the seconds of each pause before the request is sent again.
  std::function<void(int)> waiting;
  // A download's progress (0 to 1), of each send.
  CloudHttp::Progress progress;

  // The completion (fail or answer, exactly one of them, once) runs on the network thread, or on the
  // caller's thread when the refresh ends before anything is sent.
  static void send(CloudRestCall call);

  // An item operation of the signed-in account of `provider`: `completion` gets the failures of the
  // call itself, `answer` the service's answer together with `completion`, to end it either way.
  template <class Completion, class Answer>
  static void operation(CloudProvider provider, const QString& token, CloudRequest request, Completion completion,
                        Answer answer) {
    auto shared = std::make_shared<Completion>(std::move(completion));
    CloudRestCall call;
    call.provider = provider;
    call.accountID = signedInAccount(provider);
    call.token = token;
    call.request = std::move(request);
    call.fail = [shared](Error error) { (*shared)(std::move(error)); };
    call.answer = [shared, answer = std::move(answer)](const CloudResponse& response) { answer(response, *shared); };
    send(std::move(call));
  }

 private:
  static QString signedInAccount(CloudProvider provider);
};

}  // namespace korvale
