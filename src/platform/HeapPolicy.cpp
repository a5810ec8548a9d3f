#include "platform/HeapPolicy.h"

#include <malloc.h>

namespace korvale {

void HeapPolicy::apply() {
  // Setting the first stops glibc from moving it after each big block freed, and also from moving
  // the second (how much free memory at the heap's top is kept rather than given back), which
  // would stay at 128 KiB: the heap would then give its top back after every folder left and fault
  // it in again for the next. The second is set where glibc brings it itself after big blocks.
  mallopt(M_MMAP_THRESHOLD, int(kOwnMappingFrom));
  mallopt(M_TRIM_THRESHOLD, int(kKeptAtTheTop));
}

}  // namespace korvale
