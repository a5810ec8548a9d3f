#include "cloud/CloudPagedListing.h"

#include <QSet>
#include <memory>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"

namespace korvale {

namespace {

struct ListingState {
  CloudProvider provider;
  QString accountID;
  QString token;
  CloudPagedListing::PageReader reader;
  bool onceEach = false;
  FileItemList items;
  StorageProvider::ListCompletion completion;
};

void finish(ListingState& state) {
  FileItemList items;
  items.reserve(state.items.size());
  QSet<QString> seen;
  for (auto& item : state.items) {
    if (state.onceEach) {
      const QString key = item->url.toString();
      if (seen.contains(key)) continue;
      seen.insert(key);
    }
    items.push_back(std::move(item));
  }
  state.items.clear();
  CloudItemSupport::sortCloudItems(items);
  state.completion(std::move(items));
}

void fetch(std::shared_ptr<ListingState> state, CloudRequest request) {
  CloudRestCall call;
  call.provider = state->provider;
  call.accountID = state->accountID;
  call.token = state->token;
  call.request = std::move(request);
  call.fail = [state](Error error) { state->completion(std::move(error)); };
  call.tokenRenewed = [state](const QString& token) { state->token = token; };
  call.answer = [state](const CloudResponse& response) {
    if (!response.isSuccess())
      return state->completion(CloudItemSupport::listingRefused(CloudItemSupport::errorDomain(state->provider),
                                                                response.status, response.body));
    auto read = state->reader(response);
    if (auto* error = std::get_if<Error>(&read)) return state->completion(std::move(*error));
    auto& page = std::get<CloudPagedListing::Page>(read);
    for (auto& item : page.items)
      if (item) state->items.push_back(std::move(item));
    if (page.next) return fetch(state, std::move(*page.next));
    finish(*state);
  };
  CloudRestCall::send(std::move(call));
}

}  // namespace

void CloudPagedListing::list(CloudProvider provider, const QString& token, CloudRequest first, PageReader reader,
                             bool onceEach, StorageProvider::ListCompletion completion) {
  auto state = std::make_shared<ListingState>();
  state->provider = provider;
  state->accountID = CloudItemSupport::accountID(provider);
  state->token = token;
  state->reader = std::move(reader);
  state->onceEach = onceEach;
  state->completion = std::move(completion);
  fetch(std::move(state), std::move(first));
}

}  // namespace korvale
