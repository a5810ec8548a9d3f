#include "cloud/CloudPagedListing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <cstring>
#include <memory>
#include <vector>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "cloud/CloudSortedListing.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {

// The paths of a listing's items, to tell an item listed twice: open addressing over the items
// themselves (each kept by the listing while it is here), with no node or text made per path. Qt's
// QSet<QString> of the paths made a fifth of the work of a big listing. A slot is 8 bytes (a part of
// the path's hash and the item's number), so that a big listing's table stays below the size the
// heap maps on its own: with 16-byte slots, 20,000 items took a fresh 1 MiB mapping, faulted in a
// small page at a time while the listing's last pages waited to be merged.
class ListedPaths {
 public:
  // Adds the item's path; false when an item of that path was added already.
  bool insert(const FileItem& item) {
    if ((items_.size() + 1) * 2 > slots_.size()) grow(items_.size() + 1);
    const QString path = item.url.path();
    const uint32_t hash = hashOf(path);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.number == 0) {
        items_.push_back(&item);
        slot = {hash, uint32_t(items_.size())};
        return true;
      }
      if (slot.hash == hash && items_[slot.number - 1]->url.path() == path) return false;
    }
  }
  void reserve(size_t count) {
    items_.reserve(count);
    if (count * 2 > slots_.size()) grow(count);
  }

 private:
  struct Slot {
    uint32_t hash = 0;    // where its probe sequence starts, and told apart before the paths are
    uint32_t number = 0;  // the item's, counted from 1; 0 for a free slot
  };
  // One listing's items share their scheme and account: the path tells them apart, with no encoded
  // text made per item.
  static uint32_t hashOf(const QString& path) {
    const size_t hash = std::hash<std::u16string_view>{}(
        std::u16string_view(reinterpret_cast<const char16_t*>(path.constData()), size_t(path.size())));
    return uint32_t(hash ^ (hash >> 32));
  }
  void grow(size_t count) {
    size_t size = std::max<size_t>(64, slots_.size());
    while (size < count * 2) size *= 2;
    std::vector<Slot> larger(size);
    const size_t mask = size - 1;
    for (const Slot& slot : slots_) {
      if (slot.number == 0) continue;
      size_t i = slot.hash & mask;
      while (larger[i].number != 0) i = (i + 1) & mask;
      larger[i] = slot;
    }
    slots_.swap(larger);
  }
  std::vector<Slot> slots_;  // a power of two of them, at most half taken
  std::vector<const FileItem*> items_;
};

struct ListingState {
  CloudProvider provider;
  QString accountID;
  QString token;
  CloudPagedListing::PageReader reader;
  bool onceEach = false;
  StorageProvider::ListCompletion completion;
  // Each page's items, put in order on a worker thread as it is read, wait here until the pages
  // before them are merged; then one worker at a time (`merging`) merges them, in the order of the
  // pages, into `listing`, so that only the last page is left to merge when it arrives. Under `lock`,
  // but for `listing` and `paths`, which only the merging worker touches.
  QMutex lock;
  std::vector<std::optional<CloudItemSupport::SortedCloudItems>> pages;
  size_t pagesMerged = 0;
  bool merging = false;
  bool lastPageArrived = false;
  std::optional<Error> failure;
  bool answered = false;
  CloudSortedListing listing;
  ListedPaths paths;  // with onceEach: the items merged
};

// A page's items in order: on a worker thread, while the next page is on its way. Repeats within
// the page go first, so that the page's own first listing is the one kept.
CloudItemSupport::SortedCloudItems orderPage(FileItemList items, bool onceEach) {
  if (onceEach) {
    ListedPaths seen;
    seen.reserve(items.size());
    for (FileItemPtr& item : items)
      if (item && !seen.insert(*item)) item.reset();
  }
  std::erase(items, nullptr);
  return CloudItemSupport::sortedCloudItems(std::move(items));
}

// Merges one page into the listing: across pages the earlier page's item is kept.
void mergePage(ListingState& state, CloudItemSupport::SortedCloudItems page) {
  if (state.onceEach) {
    // The items kept, and their keys, move up over the ones dropped; an ASCII key's bytes move up
    // in the part's one buffer.
    size_t kept = 0;
    uint32_t begin = 0;    // of the i-th ASCII key, as the part came
    uint32_t written = 0;  // the bytes of the ASCII keys kept
    for (size_t i = 0; i < page.items.size(); ++i) {
      const uint32_t end = page.ascii ? page.asciiEnds[i] : 0;
      if (state.paths.insert(*page.items[i])) {
        if (kept != i) {
          page.items[kept] = std::move(page.items[i]);
          if (page.ascii)
            std::memmove(page.asciiKeys.data() + written, page.asciiKeys.data() + begin, end - begin);
          else
            page.keys[kept] = std::move(page.keys[i]);
        }
        if (page.ascii) {
          written += end - begin;
          page.asciiEnds[kept] = written;
        }
        ++kept;
      }
      begin = end;
    }
    page.items.resize(kept);
    if (page.ascii) {
      page.asciiEnds.resize(kept);
      page.asciiKeys.resize(written);
    } else {
      page.keys.erase(page.keys.begin() + long(kept), page.keys.end());
    }
  }
  state.listing.merge(std::move(page));
}

// Answers once: the listing, when its last page has come and every page is merged, or the first
// failure. Under the state's lock, which it lets go of.
void answerIfDone(const std::shared_ptr<ListingState>& state, QMutexLocker<QMutex>& locker) {
  if (state->answered) return;
  if (!state->failure && (!state->lastPageArrived || state->merging || state->pagesMerged < state->pages.size()))
    return;
  state->answered = true;
  locker.unlock();
  if (state->failure) return state->completion(std::move(*state->failure));
  state->completion(state->listing.take());
}

// Takes the page read into its place; the first worker to find the next page to merge ready merges
// it and every ready page after it.
void pageOrdered(const std::shared_ptr<ListingState>& state, size_t index,
                 std::optional<CloudItemSupport::SortedCloudItems> ordered) {
  QMutexLocker locker(&state->lock);
  state->pages[index] = std::move(ordered);
  if (!state->merging) {
    state->merging = true;
    while (!state->failure && state->pagesMerged < state->pages.size() && state->pages[state->pagesMerged]) {
      auto page = std::move(*state->pages[state->pagesMerged]);
      state->pages[state->pagesMerged].reset();
      ++state->pagesMerged;
      locker.unlock();
      mergePage(*state, std::move(page));
      locker.relock();
    }
    state->merging = false;
  }
  answerIfDone(state, locker);
}

void fail(const std::shared_ptr<ListingState>& state, Error error) {
  QMutexLocker locker(&state->lock);
  if (!state->failure) state->failure = std::move(error);
  answerIfDone(state, locker);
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
      if (!page.next) state->lastPageArrived = true;
    }
    // The next page is asked for first: the service prepares it while this one's records are read
    // and put in order, so that only the last page's share of the work is left when it arrives.
    if (page.next) fetch(state, std::move(*page.next));
    runInBackground([state, index, items = std::move(page.items), readItems = std::move(page.readItems)]() mutable {
      if (readItems) {
        auto records = readItems();
        if (auto* error = std::get_if<Error>(&records)) return fail(state, std::move(*error));
        auto& listed = std::get<FileItemList>(records);
        if (items.empty())
          items = std::move(listed);
        else
          items.insert(items.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
      }
      pageOrdered(state, index, orderPage(std::move(items), state->onceEach));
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

std::variant<CloudPagedListing::JsonPage, Error> CloudPagedListing::readJsonPage(
    CloudProvider provider, const QByteArray& body, QLatin1StringView itemsKey,
    bool (*itemsValid)(const QJsonValue& items), QLatin1StringView nextKey, const QString& notAnObject,
    const QString& badFields) {
  const QString domain = CloudItemSupport::errorDomain(provider);
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (!doc.isObject())
    return CloudItemSupport::unreadableAnswer(
        domain, parseError.error != QJsonParseError::NoError ? parseError.errorString() : notAnObject);
  const QJsonObject page = doc.object();
  JsonPage result{page.value(itemsKey), page.value(nextKey)};
  if (!itemsValid(result.items) || !(result.next.isUndefined() || result.next.isNull() || result.next.isString()))
    return CloudItemSupport::unreadableAnswer(domain, badFields);
  return result;
}

}  // namespace korvale
