// How the program's heap gives memory back. glibc maps a big block on its own and unmaps it when it
// is freed, but the first big block freed raises the size from which it does so to that block's
// (up to 32 MiB): from then on the big buffers of a big folder's listing and sort (the rows' lists,
// the sort keys, a few to a few dozen MB each) come from the heap and stay resident once freed,
// under the records of the next step. A folder of a million entries peaked 50 MB higher so.
#pragma once

#include <cstddef>

namespace korvale {

class HeapPolicy {
 public:
  // A block of at least this many bytes is mapped on its own, and unmapped when freed.
  static constexpr size_t kOwnMappingFrom = size_t(1) << 20;
  // Free memory at the top of a heap up to this size stays for the next allocations: twice the
  // size above, as glibc keeps it when it moves that size itself.
  static constexpr size_t kKeptAtTheTop = 2 * kOwnMappingFrom;
  // Fixes both for the whole process. Call once, before any thread starts.
  static void apply();
};

}  // namespace korvale
