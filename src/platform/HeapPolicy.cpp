#include "platform/HeapPolicy.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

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

// The blocks held for a big block (main thread only), and their sizes.
constexpr int kMostReservePieces = 8;
void* reservePieces[kMostReservePieces] = {};
size_t reserveBytes = 0;
bool reserveInUse = false;
// The parts of the reserve to fault in, for any thread.
struct Range {
  uintptr_t from = 0;
  size_t length = 0;
};
std::mutex reserveRangesLock;
std::array<Range, kMostReservePieces> reserveRanges;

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

void HeapPolicy::reserveForBlock(size_t bytes, size_t touched) {
#ifndef __SANITIZE_ADDRESS__
  dropReserve();
  // Held in pieces that glibc takes from its heap, one after the other: it maps anything from
  // 32 MiB on apart. Freed together, they make one free chunk.
  constexpr size_t piece = kGlibcMostFromTheHeap - (size_t(2) << 20);
  const size_t pieces = std::min<size_t>((bytes + piece - 1) / piece, kMostReservePieces);
  if (!pieces) return;
  const size_t pieceSize = (bytes + pieces - 1) / pieces;
  mallopt(M_MMAP_THRESHOLD, int(kGlibcMostFromTheHeap));
  for (size_t i = 0; i < pieces; ++i) reservePieces[i] = std::malloc(std::min(pieceSize, piece));
  mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
  reserveBytes = pieces * pieceSize;
  std::array<Range, kMostReservePieces> ranges{};
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  for (size_t i = 0; i < pieces && touched > 0; ++i) {
    if (!reservePieces[i]) continue;
    const size_t length = std::min(touched, pieceSize);
    ranges[i] = {reinterpret_cast<uintptr_t>(reservePieces[i]) & ~(page - 1), length};
    touched -= length;
  }
  const std::lock_guard lock(reserveRangesLock);
  reserveRanges = ranges;
#else
  (void)bytes;
  (void)touched;
#endif
}

void HeapPolicy::faultInReserve() {
#ifndef __SANITIZE_ADDRESS__
  std::array<Range, kMostReservePieces> ranges;
  {
    const std::lock_guard lock(reserveRangesLock);
    ranges = reserveRanges;
  }
  for (const Range& range : ranges)
    if (range.length) ::madvise(reinterpret_cast<void*>(range.from), range.length, MADV_POPULATE_WRITE);
#endif
}

void HeapPolicy::useReserve() {
#ifndef __SANITIZE_ADDRESS__
  if (!hasReserve()) return;
  mallopt(M_TRIM_THRESHOLD, int(reserveBytes + kGlibcMostFromTheHeap));
  reserveInUse = true;
  dropReserve();
#endif
}

void HeapPolicy::reserveUsed() {
#ifndef __SANITIZE_ADDRESS__
  if (!std::exchange(reserveInUse, false)) return;
  mallopt(M_TRIM_THRESHOLD, int(kKeptAtTheTop));
#endif
}

void HeapPolicy::dropReserve() {
#ifndef __SANITIZE_ADDRESS__
  {
    const std::lock_guard lock(reserveRangesLock);
    reserveRanges = {};
  }
  for (int i = kMostReservePieces - 1; i >= 0; --i) std::free(std::exchange(reservePieces[i], nullptr));
  reserveBytes = 0;
#endif
}

bool HeapPolicy::hasReserve() {
#ifndef __SANITIZE_ADDRESS__
  return reserveBytes > 0;
#else
  return false;
#endif
}

void HeapPolicy::reservedBlockFreed() {
  releaseFreePages();
}

void HeapPolicy::releaseFreePages() {
#ifndef __SANITIZE_ADDRESS__
  malloc_trim(0);
#endif
}

}  // namespace korvale
