#include "cloud/CloudSortedListing.h"

#include <algorithm>

namespace korvale {

bool CloudSortedListing::comesFirst(const Entry& a, const Entry& b) {
  if (a.isDirectory != b.isDirectory) return a.isDirectory;
  return a.key->compare(*b.key) < 0;
}

void CloudSortedListing::merge(CloudItemSupport::SortedCloudItems part) {
  if (part.items.empty()) return;
  const auto partIndex = uint32_t(parts_.size());
  parts_.push_back(std::move(part));
  // The keys' addresses stay valid: the part's vectors move as a whole, their elements stay put.
  const CloudItemSupport::SortedCloudItems& added = parts_.back();
  std::vector<Entry> entries;
  entries.reserve(added.items.size());
  for (size_t i = 0; i < added.items.size(); ++i)
    entries.push_back({&added.keys[i], partIndex, uint32_t(i), added.items[i]->isDirectory});
  if (order_.empty()) {
    order_ = std::move(entries);
    return;
  }
  // std::merge takes the first range's entry on a tie: the items merged before come first.
  spare_.resize(order_.size() + entries.size());
  std::merge(order_.begin(), order_.end(), entries.begin(), entries.end(), spare_.begin(), comesFirst);
  order_.swap(spare_);
}

FileItemList CloudSortedListing::take() {
  FileItemList items;
  items.reserve(order_.size());
  for (const Entry& entry : order_) items.push_back(std::move(parts_[entry.part].items[entry.index]));
  parts_.clear();
  order_.clear();
  spare_.clear();
  return items;
}

}  // namespace korvale
