#include "cloud/CloudPagedListing.h"

#include <QMutex>
#include <QSet>
#include <memory>
#include <vector>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {

struct ListingState {
  CloudProvider provider;
  QString accountID;
  QString token;
  CloudPagedListing::PageReader reader;
  bool onceEach = false;
  StorageProvider::ListCompletion completion;
  // The pages' items by page, filled as each is read (some on worker threads), under `lock`.
  QMutex lock;
  std::vector<FileItemList> pages;
  size_t pagesBeingRead = 0;
  bool lastPageArrived = false;
  std::optional<Error> failure;
  bool answered = false;
};

void finish(ListingState& state) {
  FileItemList items;
  size_t count = 0;
  for (const FileItemList& page : state.pages) count += page.size();
  items.reserve(count);
  QSet<QString> seen;
  if (state.onceEach) seen.reserve(qsizetype(count));
  for (FileItemList& page : state.pages)
    for (auto& item : page) {
      if (!item) continue;
      if (state.onceEach) {
        // One listing's items share their scheme and account: the path tells them apart, with no
        // encoded text made per item.
        const QString key = item->url.path();
        if (seen.contains(key)) continue;
        seen.insert(key);
      }
      items.push_back(std::move(item));
    }
  state.pages.clear();
  CloudItemSupport::sortCloudItems(items);
  state.completion(std::move(items));
}

// Answers once: the listing, when its last page has come and every page is read, or the first failure.
void answerIfDone(const std::shared_ptr<ListingState>& state) {
  QMutexLocker locker(&state->lock);
  if (state->answered) return;
  if (!state->failure && (!state->lastPageArrived || state->pagesBeingRead > 0)) return;
  state->answered = true;
  locker.unlock();
  if (state->failure) return state->completion(std::move(*state->failure));
  finish(*state);
}

void fail(const std::shared_ptr<ListingState>& state, Error error) {
  {
    QMutexLocker locker(&state->lock);
    if (!state->failure) state->failure = std::move(error);
  }
  answerIfDone(state);
}

void fetch(std::shared_ptr<ListingState> state, CloudRequest request) {
  CloudRestCall call;
  call.provider = state->provider;
  call.accountID = state->accountID;
  call.token = state->token;
  call.request = std::move(request);
  call.fail = [state](Error error) { fail(state, std::move(error)); };
  call.tokenRenewed = [state](const QString& token) { state->token = token; };
  call.answer = [state](const CloudResponse& response) {
    {
      QMutexLocker locker(&state->lock);
      if (state->answered) return;  // a page read meanwhile failed the listing
    }
    if (!response.isSuccess())
      return fail(state, CloudItemSupport::listingRefused(CloudItemSupport::errorDomain(state->provider),
                                                          response.status, response.body));
    auto read = state->reader(response);
    if (auto* error = std::get_if<Error>(&read)) return fail(state, std::move(*error));
    auto& page = std::get<CloudPagedListing::Page>(read);
    size_t index = 0;
    {
      QMutexLocker locker(&state->lock);
      index = state->pages.size();
      state->pages.push_back(std::move(page.items));
      if (page.readItems) ++state->pagesBeingRead;
      if (!page.next) state->lastPageArrived = true;
    }
    // The next page is asked for first: the service prepares it while this one's records are read.
    if (page.next) fetch(state, std::move(*page.next));
    if (page.readItems) {
      runInBackground([state, index, readItems = std::move(page.readItems)] {
        auto items = readItems();
        {
          QMutexLocker locker(&state->lock);
          --state->pagesBeingRead;
          if (auto* error = std::get_if<Error>(&items)) {
            if (!state->failure) state->failure = std::move(*error);
          } else {
            FileItemList& pageItems = state->pages[index];
            auto& listed = std::get<FileItemList>(items);
            pageItems.insert(pageItems.end(), std::make_move_iterator(listed.begin()),
                             std::make_move_iterator(listed.end()));
          }
        }
        answerIfDone(state);
      });
    }
    if (!page.next) answerIfDone(state);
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
