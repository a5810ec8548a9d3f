#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/HeapPolicy.h"

using korvale::HeapPolicy;

// A big block freed leaves the process at once, also after bigger ones were freed before it: by
// default glibc then takes it from the heap, where it stays resident once freed.
TEST(HeapPolicy, ABigBlockIsMappedOnItsOwnAfterOthersWereFreed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose mappings this test reads";
#endif
  HeapPolicy::apply();
  for (const size_t size : {size_t(24) << 20, size_t(16) << 20, HeapPolicy::kOwnMappingFrom}) {
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + size) << size;
    std::free(block);
    EXPECT_LE(mallinfo2().hblkhd, mappedBefore) << size;
  }
}

// Much free memory at a heap's top is given back rather than kept: each thread's heap keeping
// tens of MB made a few navigations of a big folder peak half as high again.
TEST(HeapPolicy, AHeapKeepsLittleFreeMemoryAtItsTop) {
  HeapPolicy::apply();
  std::vector<void*> blocks;
  for (int i = 0; i < 128; ++i) {
    blocks.push_back(std::malloc(size_t(128) << 10));  // under the size mapped on its own
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 1, size_t(128) << 10);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  EXPECT_LE(mallinfo2().keepcost, size_t(4) << 20);  // of the 16 MiB freed
}
