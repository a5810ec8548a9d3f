// A cloud listing put together part by part (a page at a time, as the pages are read), each part
// already in the order of CloudItemSupport::sortedCloudItems: folders first, then names in natural
// order. Items the order cannot tell apart keep the order of the parts, then their order within a
// part, as one sort of them all would.
//
// Each merge moves small entries (the item's key and whether it is a folder, by address) rather than
// the items and their keys, which stay where their part put them until the listing is taken: a Qt
// collation key has no cheap move, and the last page of a big listing is merged while the user
// waits.
//
// The parts' names have ASCII keys until a part comes with a name beyond them; from then on the
// listing compares ICU's keys, made for the parts before it then (the order they are in stays).
#pragma once

#include <QCollatorSortKey>
#include <cstdint>
#include <vector>

#include "cloud/CloudItemSupport.h"

namespace korvale {

class CloudSortedListing {
 public:
  // Merges the part after the parts merged before it.
  void merge(CloudItemSupport::SortedCloudItems part);
  // The items in order; the listing is empty afterwards.
  FileItemList take();
  size_t size() const { return order_.size(); }

 private:
  struct Entry {
    const void* key;     // the ASCII key's first byte, or the QCollatorSortKey
    uint32_t keyLength;  // of an ASCII key
    uint32_t part;
    uint32_t index;
    bool isDirectory;
  };
  // The entries point at the parts' ICU keys, made for the parts that had ASCII keys.
  void useCollationKeys();

  std::vector<CloudItemSupport::SortedCloudItems> parts_;
  bool ascii_ = true;
  std::vector<Entry> order_;
  std::vector<Entry> spare_;  // the merge's output, kept for the next one
};

}  // namespace korvale
