#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/HeapPolicy.h"

using korvale::HeapPolicy;

// A big block freed leaves the process at once, also after bigger ones were freed before it: by
// default glibc then takes it from the heap, where it stays resident once freed.
TEST(HeapPolicy, ABigBlockIsMappedOnItsOwnAfterOthersWereFreed) {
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
