#include "platform/HeapPolicy.h"

#include <malloc.h>

namespace korvale {

void HeapPolicy::apply() {
  // Setting the first stops glibc from moving it after each big block freed, and also from moving
  // the second (how much free memory at a heap's top is kept rather than given back), which would
  // stay at 128 KiB: each heap would then give its top back after every folder left and fault it
  // in again for the next. Kept much higher (64 MiB), each thread's heap held that much free:
  // five navigations of 100,000 entries peaked at 150 MB instead of 100.
  mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
  mallopt(M_TRIM_THRESHOLD, int(kKeptAtTheTop));
}

}  // namespace korvale
