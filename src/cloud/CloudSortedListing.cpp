#include "cloud/CloudSortedListing.h"

#include <algorithm>
#include <string_view>

namespace korvale {

namespace {

template <typename Entry>
std::string_view asciiKeyOf(const Entry& entry) {
  return std::string_view(static_cast<const char*>(entry.key), entry.keyLength);
}

}  // namespace

void CloudSortedListing::useCollationKeys() {
  for (auto& part : parts_) CloudItemSupport::useCollationKeys(part);
  for (Entry& entry : order_) entry.key = &parts_[entry.part].keys[entry.index];
  ascii_ = false;
}

void CloudSortedListing::merge(CloudItemSupport::SortedCloudItems part) {
  if (part.items.empty()) return;
  if (parts_.empty())
    ascii_ = part.ascii;
  else if (ascii_ && !part.ascii)
    useCollationKeys();
  if (!ascii_) CloudItemSupport::useCollationKeys(part);
  const auto partIndex = uint32_t(parts_.size());
  parts_.push_back(std::move(part));
  // The keys' addresses stay valid: the part's vectors move as a whole, their elements stay put.
  const CloudItemSupport::SortedCloudItems& added = parts_.back();
  std::vector<Entry> entries;
  entries.reserve(added.items.size());
  for (size_t i = 0; i < added.items.size(); ++i) {
    const bool isDirectory = added.items[i]->isDirectory;
    if (ascii_) {
      const std::string_view key = added.asciiKey(i);
      entries.push_back({key.data(), uint32_t(key.size()), partIndex, uint32_t(i), isDirectory});
    } else {
      entries.push_back({&added.keys[i], 0, partIndex, uint32_t(i), isDirectory});
    }
  }
  if (order_.empty()) {
    order_ = std::move(entries);
    return;
  }
  // std::merge takes the first range's entry on a tie: the items merged before come first.
  spare_.resize(order_.size() + entries.size());
  if (ascii_)
    std::merge(order_.begin(), order_.end(), entries.begin(), entries.end(), spare_.begin(),
               [](const Entry& a, const Entry& b) {
                 if (a.isDirectory != b.isDirectory) return a.isDirectory;
                 return asciiKeyOf(a) < asciiKeyOf(b);
               });
  else
    std::merge(
        order_.begin(), order_.end(), entries.begin(), entries.end(), spare_.begin(),
        [](const Entry& a, const Entry& b) {
          if (a.isDirectory != b.isDirectory) return a.isDirectory;
          return static_cast<const QCollatorSortKey*>(a.key)->compare(*static_cast<const QCollatorSortKey*>(b.key)) < 0;
        });
  order_.swap(spare_);
}

FileItemList CloudSortedListing::take() {
  FileItemList items;
  items.reserve(order_.size());
  for (const Entry& entry : order_) items.push_back(std::move(parts_[entry.part].items[entry.index]));
  parts_.clear();
  order_.clear();
  spare_.clear();
  ascii_ = true;
  return items;
}

}  // namespace korvale
