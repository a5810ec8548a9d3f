#include "platform/HeapPolicy.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace korvale {

#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer replaces glibc's allocator, whose heap these read.
namespace {

// glibc's own default for M_TOP_PAD: each growth of the heap by what was asked and this much.
constexpr int kGlibcTopPad = 128 << 10;
// glibc's chunk header: the block a malloc hands out starts this far into its chunk, and a chunk
// asked for with n bytes is n plus half of it long, rounded up to it.
constexpr uintptr_t kChunkHeader = 16;
// The highest threshold glibc takes for mapping a block on its own (on 64-bit systems).
constexpr size_t kGlibcMostFromTheHeap = size_t(32) << 20;

uintptr_t heapEnd() {
  return reinterpret_cast<uintptr_t>(::sbrk(0));
}

// Where the main heap's free top begins (mallinfo's keepcost is the top's size).
uintptr_t heapTopStart() {
  return heapEnd() - mallinfo2().keepcost;
}

}  // namespace
#endif

void HeapPolicy::apply() {
  // Setting the first stops glibc from moving it after each big block freed, and also from moving
  // the second (how much free memory at a heap's top is kept rather than given back), which would
  // stay at 128 KiB: each heap would then give its top back after every folder left and fault it
  // in again for the next. Kept much higher (64 MiB), each thread's heap held that much free:
  // five navigations of 100,000 entries peaked at 150 MB instead of 100.
  mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
  mallopt(M_TRIM_THRESHOLD, int(kKeptAtTheTop));
}

void HeapPolicy::reserveForStart() {
#ifndef __SANITIZE_ADDRESS__  // apply() alone
  // A huge page is only given for a whole aligned 2 MiB inside the advised range that nothing has
  // touched yet, and glibc writes a header at the start of its free top each time it hands out a
  // block from it. So the reserve is the huge page after the top's next boundary, and the top
  // keeps it and what lies below the boundary until startDone().
  const uintptr_t top = heapTopStart();
  const uintptr_t boundary = (top + 3 * kChunkHeader + kHugePage - 1) & ~(kHugePage - 1);
  const size_t reserveEnd = boundary + kStartReserve - top;
  // One block bigger than all free memory can only come from the top, growing the heap to past the
  // reserve in one step: its end, where glibc writes the next header, lies past the reserve. Freed,
  // it goes back to the top, whose header is below the boundary again. Where the heap already holds
  // more free memory than such a block may be, there is nothing to gain.
  const size_t growth = std::max(reserveEnd, mallinfo2().fordblks) + kChunkHeader;
  if (growth >= kGlibcMostFromTheHeap) return apply();
  mallopt(M_TOP_PAD, int(reserveEnd));
  mallopt(M_MMAP_THRESHOLD, int(kGlibcMostFromTheHeap));
  // volatile: neither block may be dropped by the compiler, which may drop a malloc that is only freed.
  void* volatile grown = std::malloc(growth);
  std::free(grown);
  // A block that is never freed fills the top up to just below the boundary, so that the start's
  // blocks begin at it: up to 2 MiB of addresses, one page of memory. A free chunk of its size lower
  // in the heap may serve it instead, and is given back: the pages below the boundary then come one
  // by one as before.
  // (The top is looked at again: growing the heap may have moved its start.)
  if (const uintptr_t topNow = heapTopStart(); topNow + 3 * kChunkHeader <= boundary) {
    void* volatile filler = std::malloc(boundary - kChunkHeader - topNow - kChunkHeader / 2);
    if (heapTopStart() != boundary - kChunkHeader) std::free(filler);
  }
  if (heapEnd() >= boundary + kStartReserve) ::madvise(reinterpret_cast<void*>(boundary), kStartReserve, MADV_HUGEPAGE);
#endif
  apply();
}

void HeapPolicy::startDone() {
#ifndef __SANITIZE_ADDRESS__
  mallopt(M_TOP_PAD, kGlibcTopPad);
#endif
}

}  // namespace korvale
