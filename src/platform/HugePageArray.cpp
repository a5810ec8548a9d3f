#include "platform/HugePageArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace korvale {

void* HugePageArray::allocate(size_t bytes) {
  bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* memory = nullptr;
  // glibc maps a block this big on its own, with room to start it on the boundary; the pages
  // before it are never touched and take no memory.
  if (::posix_memalign(&memory, kHugePage, bytes) != 0) return nullptr;
  // Before anything is written: the kernel gives a huge page only for a whole 2 MiB that no write
  // has yet given small pages. A kernel without them refuses, and small pages come as before.
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  return memory;
}

void HugePageArray::releaseUnused(const void* start, const void* usedEnd, const void* end) {
  if (uintptr_t(usedEnd) - uintptr_t(start) > (uintptr_t(end) - uintptr_t(start)) / 2) return;
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(usedEnd) + page - 1) & ~(page - 1);
  const uintptr_t to = uintptr_t(end) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace korvale
