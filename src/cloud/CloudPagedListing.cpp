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
  // The pages' items by page, each put in order on a worker thread as it is read, under `lock`.
  QMutex lock;
  std::vector<CloudItemSupport::SortedCloudItems> pages;
  size_t pagesBeingRead = 0;
  bool lastPageArrived = false;
  std::optional<Error> failure;
  bool answered = false;
};

// Keeps the first of the items that share a path, in the order given; `seen` holds the paths kept.
template <class Drop>
void keepFirstOfEachPath(const FileItemList& items, QSet<QString>& seen, Drop drop) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    // One listing's items share their scheme and account: the path tells them apart, with no
    // encoded text made per item.
    const QString key = items[i]->url.path();
    if (seen.contains(key))
      drop(i);
    else
      seen.insert(key);
  }
}

// A page's items in order: on a worker thread, while the next page is on its way. Repeats within
// the page go first, so that the page's own first listing is the one kept.
CloudItemSupport::SortedCloudItems orderPage(FileItemList items, bool onceEach) {
  if (onceEach) {
    QSet<QString> seen;
    seen.reserve(qsizetype(items.size()));
    keepFirstOfEachPath(items, seen, [&items](size_t i) { items[i].reset(); });
  }
  std::erase(items, nullptr);
  return CloudItemSupport::sortedCloudItems(std::move(items));
}

void finish(ListingState& state) {
  if (state.onceEach) {
    // Across pages the earlier page's item is kept.
    size_t count = 0;
    for (const auto& page : state.pages) count += page.items.size();
    QSet<QString> seen;
    seen.reserve(qsizetype(count));
    for (auto& page : state.pages) {
      std::vector<bool> dropped(page.items.size(), false);
      bool any = false;
      keepFirstOfEachPath(page.items, seen, [&](size_t i) { dropped[i] = any = true; });
      if (!any) continue;
      CloudItemSupport::SortedCloudItems kept;
      for (size_t i = 0; i < page.items.size(); ++i) {
        if (dropped[i]) continue;
        kept.items.push_back(std::move(page.items[i]));
        kept.keys.push_back(std::move(page.keys[i]));
      }
      page = std::move(kept);
    }
  }
  FileItemList items = CloudItemSupport::mergeSortedCloudItems(std::move(state.pages));
  state.pages.clear();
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
      state->pages.emplace_back();
      ++state->pagesBeingRead;
      if (!page.next) state->lastPageArrived = true;
    }
    // The next page is asked for first: the service prepares it while this one's records are read
    // and put in order, so that only the last page's share of the sort is left when it arrives.
    if (page.next) fetch(state, std::move(*page.next));
    runInBackground([state, index, items = std::move(page.items), readItems = std::move(page.readItems)]() mutable {
      std::optional<Error> failure;
      if (readItems) {
        auto records = readItems();
        if (auto* error = std::get_if<Error>(&records)) {
          failure = std::move(*error);
        } else {
          auto& listed = std::get<FileItemList>(records);
          items.insert(items.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
        }
      }
      auto ordered = failure ? CloudItemSupport::SortedCloudItems{} : orderPage(std::move(items), state->onceEach);
      {
        QMutexLocker locker(&state->lock);
        --state->pagesBeingRead;
        if (failure && !state->failure) state->failure = std::move(*failure);
        state->pages[index] = std::move(ordered);
      }
      answerIfDone(state);
    });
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
