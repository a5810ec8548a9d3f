#include "platform/HeapPolicy.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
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

// glibc's heaps for threads: each this big, aligned to its size (64-bit systems), glibc's own header
// at its start; a block's chunk header marks one from such a heap.
constexpr uintptr_t kThreadHeapSize = uintptr_t(64) << 20;
constexpr size_t kNotMainHeapBit = 4;
std::atomic<bool> threadHeapsOnHugePages{false};

// The end of the writable mapping that starts at `heap` and the end of the unwritable one right
// after it (the heap's reserved addresses), from /proc/self/maps: both anonymous and private.
// 0, 0 when the heap is not laid out so.
std::pair<uintptr_t, uintptr_t> threadHeapMappings(uintptr_t heap) {
  std::ifstream maps("/proc/self/maps");
  uintptr_t writableEnd = 0, reservedEnd = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0, inode = 1;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %lu %n", &from, &to, perms, &inode, &pathAt) < 4) continue;
    const bool anonymous = inode == 0 && line.find_first_not_of(' ', size_t(pathAt)) == std::string::npos;
    if (!anonymous) continue;
    if (from == heap && std::string_view(perms) == "rw-p") writableEnd = to;
    if (writableEnd && from == writableEnd && std::string_view(perms) == "---p") reservedEnd = to;
  }
  return {writableEnd, reservedEnd};
}

bool strictOvercommit() {
  std::ifstream mode("/proc/sys/vm/overcommit_memory");
  int value = 0;
  return (mode >> value) && value == 2;
}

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

void HeapPolicy::setHugePages(bool on) {
#ifndef __SANITIZE_ADDRESS__
  threadHeapsOnHugePages = on;
#else
  (void)on;
#endif
}

void HeapPolicy::setUpForStart(bool hugePages) {
  if (hugePages)
    apply();
  else
    reserveForStart();
  setHugePages(hugePages);
}

void HeapPolicy::prepareThreadHeap() {
#ifndef __SANITIZE_ADDRESS__
  thread_local bool prepared = false;
  if (prepared || !threadHeapsOnHugePages.load(std::memory_order_relaxed) || ::gettid() == ::getpid()) return;
  prepared = true;
  // Where strict overcommit counts writable addresses as memory, they stay as glibc makes them.
  static const bool strict = strictOvercommit();
  if (strict) return;
  void* probe = std::malloc(64);
  if (!probe) return;
  const auto at = reinterpret_cast<uintptr_t>(probe);
  const size_t chunkSize = *reinterpret_cast<const volatile size_t*>(at - sizeof(size_t));
  std::free(probe);
  if (!(chunkSize & kNotMainHeapBit)) return;
  const uintptr_t heap = at & ~(kThreadHeapSize - 1);
  const auto [writableEnd, reservedEnd] = threadHeapMappings(heap);
  const uintptr_t ready = heap + kThreadHeapReady;
  if (!writableEnd || writableEnd >= ready || reservedEnd < ready) return;
  // glibc makes these addresses writable itself as the heap grows over them, and never narrows
  // them again: it only tells the kernel that memory it gives back is not needed.
  if (::mprotect(reinterpret_cast<void*>(writableEnd), ready - writableEnd, PROT_READ | PROT_WRITE) != 0) return;
  ::madvise(reinterpret_cast<void*>(heap), kThreadHeapReady, MADV_HUGEPAGE);
  // The first 2 MiB holds glibc's header on a small page, where the kernel gives no huge page; in a
  // young heap, whose free top is still below that boundary, never-used blocks take its addresses,
  // so that the next blocks start at or past it. Kept for the thread heap's life.
  const uintptr_t boundary = heap + kHugePage;
  if (writableEnd < boundary) {
    constexpr size_t piece = kOwnMappingFrom / 2;
    for (size_t left = boundary - heap - 2 * kChunkHeader; left > 0;) {
      const size_t size = std::min(left, piece);
      void* volatile filler = std::malloc(size);
      if (!filler) break;
      left -= size;
    }
  }
#endif
}

void HeapPolicy::faultIn(const void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
  // A kernel before 5.14 refuses the advice, and the writer takes the pages as before.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace korvale
