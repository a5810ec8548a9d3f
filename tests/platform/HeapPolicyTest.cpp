#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/HeapPolicy.h"
#include "support/TestSupport.h"

using korvale::HeapPolicy;
using korvale::test::residentPages;

namespace {

// Takes up the heap's free memory that could serve a block of `size`, and answers the blocks that
// hold it. glibc serves a block from free memory in the heap before it maps one, whatever the
// threshold: Korvale sets the policy first thing in main, while its heap holds nothing free, but a
// test runs after whatever ran before it in the process and freed memory there. The first block
// mapped on its own tells that none is left; at most as much as was free is taken.
std::vector<void*> takeUpTheHeapsFreeMemory(size_t size) {
  std::vector<void*> held;
  for (size_t taken = 0, wasFree = mallinfo2().fordblks; taken <= wasFree; taken += size) {
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(size);
    if (!block) break;
    if (mallinfo2().hblkhd > mappedBefore) {
      std::free(block);
      break;
    }
    held.push_back(block);
  }
  return held;
}

}  // namespace

// A big block freed leaves the process at once, also after bigger ones were freed before it: by
// default glibc then takes it from the heap, where it stays resident once freed.
TEST(HeapPolicy, ABigBlockIsMappedOnItsOwnAfterOthersWereFreed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose mappings this test reads";
#endif
  HeapPolicy::apply();
  const std::vector<void*> held = takeUpTheHeapsFreeMemory(HeapPolicy::kOwnMappingFrom);
  for (const size_t size : {size_t(24) << 20, size_t(16) << 20, HeapPolicy::kOwnMappingFrom}) {
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + size) << size;
    std::free(block);
    EXPECT_LE(mallinfo2().hblkhd, mappedBefore) << size;
  }
  for (void* block : held) std::free(block);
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

namespace {

// The flags of the mapping that holds `address` ("hg": advised for huge pages), from /proc/self/smaps.
std::string mappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) inside = start <= at && at < end;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return {};
}

}  // namespace

// A big block asked for after a reserve for it comes from the reserve, whose pages a worker
// faulted in: not from a mapping of its own that the asking thread faults in as it writes. Once
// that block is freed, its memory goes back.
TEST(HeapPolicy, ABigBlockAfterAReserveComesFromPagesFaultedInBeforehand) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose heap this test reads";
#endif
  HeapPolicy::apply();
  constexpr size_t size = size_t(24) << 20;
  HeapPolicy::reserveForBlock(2 * size, size + (size_t(1) << 20));
  EXPECT_TRUE(HeapPolicy::hasReserve());
  std::thread(HeapPolicy::faultInReserve).join();
  const size_t mappedBefore = mallinfo2().hblkhd;
  HeapPolicy::useReserve();
  EXPECT_FALSE(HeapPolicy::hasReserve());
  void* block = std::malloc(size);
  HeapPolicy::reserveUsed();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << "the block was mapped on its own";
  const size_t pages = size / size_t(::sysconf(_SC_PAGESIZE));
  EXPECT_GE(residentPages(block, size), pages - 1) << "of " << pages;
  std::memset(block, 1, size);
  std::free(block);
  HeapPolicy::reservedBlockFreed();
  EXPECT_LE(mallinfo2().keepcost, HeapPolicy::kKeptAtTheTop);
  // The page that holds the heap's top after the trim stays, and it may be the block's first.
  EXPECT_LE(residentPages(block, size), 1u) << "the freed block stays in memory";
}

// The start's few MiB of small blocks (the first window's objects) come from one growth of the
// heap advised for huge pages, not from some 700 faults of a 4 KiB page each; once the start is
// done, a heap's top goes back as before.
TEST(HeapPolicy, TheStartsBlocksComeFromOneGrowthOnHugePages) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose heap this test reads";
#endif
  HeapPolicy::reserveForStart();
  const auto* end = static_cast<const char*>(::sbrk(0));
  EXPECT_NE(mappingFlags(end - HeapPolicy::kHugePage).find(" hg "), std::string::npos)
      << mappingFlags(end - HeapPolicy::kHugePage);
  std::vector<void*> blocks;
  for (size_t used = 0; used < HeapPolicy::kStartReserve * 3 / 4; used += 256) {
    blocks.push_back(std::malloc(256));
    ASSERT_NE(blocks.back(), nullptr);
  }
  EXPECT_EQ(::sbrk(0), end);

  HeapPolicy::startDone();
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  EXPECT_LE(mallinfo2().keepcost, HeapPolicy::kKeptAtTheTop);
}

namespace {

// The end of the mapping that holds `address`, from /proc/self/maps.
uintptr_t mappingEnd(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && start <= at && at < end) return end;
  }
  return 0;
}

}  // namespace

// A thread about to keep many small blocks (a cloud listing's items) gets them from a heap made
// writable far ahead in one step and advised for huge pages, and in a young heap from past its
// first 2 MiB, where glibc's own header sits on a small page: glibc grows a thread's heap a page
// at a time and never advises it, so each page of the blocks was faulted in on its own. Without
// the process on huge pages (a user's glibc.malloc.hugetlb=0), the heap stays as glibc makes it.
TEST(HeapPolicy, AThreadsHeapIsMadeReadyForHugePagesBeforeItKeepsManyBlocks) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose heap this test reads";
#endif
  HeapPolicy::apply();
  constexpr uintptr_t kThreadHeap = uintptr_t(64) << 20;  // glibc's heaps for threads, aligned to it
  for (const bool hugePages : {false, true}) {
    HeapPolicy::setHugePages(hugePages);
    bool young = false;
    uintptr_t heap = 0, block = 0, writableEnd = 0;
    std::string flags;
    std::thread([&] {
      void* first = std::malloc(64);
      heap = reinterpret_cast<uintptr_t>(first) & ~(kThreadHeap - 1);
      young = mappingEnd(first) < heap + HeapPolicy::kHugePage;
      std::free(first);
      HeapPolicy::prepareThreadHeap();
      // A listing's worth of records: the heap's small free blocks serve the first ones.
      std::vector<void*> kept(4096);
      for (void*& record : kept) record = std::malloc(240);
      block = reinterpret_cast<uintptr_t>(kept.back());
      writableEnd = mappingEnd(kept.back());
      flags = mappingFlags(kept.back());
      for (void* record : kept) std::free(record);
    }).join();
    SCOPED_TRACE(hugePages ? "on huge pages" : "on small pages");
    ASSERT_EQ(block & ~(kThreadHeap - 1), heap) << "not a thread's heap";
    if (!hugePages) {
      EXPECT_EQ(flags.find(" hg "), std::string::npos) << flags;
      EXPECT_LT(writableEnd, heap + HeapPolicy::kThreadHeapReady);
      continue;
    }
    EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
    EXPECT_GE(writableEnd, heap + HeapPolicy::kThreadHeapReady);
    if (young) {
      EXPECT_GE(block, heap + HeapPolicy::kHugePage - 4096) << "a young heap's first 2 MiB is not skipped";
    }
  }
  HeapPolicy::setHugePages(false);
}

// A big block about to be filled is taken from the system in one call: its whole pages are in
// memory before the first write, and what it already held stays. The pages partly outside the
// block are another block's, and are left alone.
TEST(HeapPolicy, ABlockAboutToBeFilledIsFaultedInWithItsContentsKept) {
  const auto page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t size = 64 * page;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(mapped);
  std::memset(bytes + 5 * page, 0x5A, page);  // one page written already
  struct Case {
    size_t from, length, residentAfter;
  };
  // Unaligned at both ends: only the whole pages inside count.
  const Case cases[] = {{page / 2, 10 * page, 9}, {16 * page, 8 * page + 100, 9 + 8}, {40 * page, 0, 17}};
  for (const Case& c : cases) {
    HeapPolicy::faultIn(bytes + c.from, c.length);
    EXPECT_EQ(residentPages(mapped, size), c.residentAfter) << "from " << c.from << " for " << c.length;
  }
  for (size_t i = 0; i < page; ++i) ASSERT_EQ(bytes[5 * page + i], 0x5A) << "byte " << i;
  EXPECT_EQ(bytes[page], 0);
  ::munmap(mapped, size);
}
