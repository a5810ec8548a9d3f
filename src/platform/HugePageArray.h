// Room for Qt's arrays (a QList's elements, a QString's characters) on 2 MiB huge pages. A fresh
// 4 KiB page costs a fault the first time it is written, and on a virtual machine that fault costs
// microseconds even when the kernel was asked to fill the page beforehand (MADV_POPULATE_WRITE
// only maps it; the host backs it on the first write): 2 MiB written for the first time took 2.9
// ms here as 4 KiB pages and 0.1 ms as one huge page. A big folder's listing writes a few MiB of
// entries and names at once, and waited for most of them page by page.
//
// The array is laid out as Qt lays out its own (the counted header, then the elements) in memory
// that free() releases, which is how Qt frees and grows an array: a list or string made from one
// lives, grows and dies as any other. Where the kernel has no huge page to give (a full or
// fragmented memory, transparent huge pages "never"), the same memory comes in 4 KiB pages.
#pragma once

#include <QArrayDataPointer>
#include <cstddef>
#include <new>

#include "platform/HeapPolicy.h"

namespace korvale {

class HugePageArray {
 public:
  static constexpr size_t kHugePage = HeapPolicy::kHugePage;

  // At least bytes of memory, from a huge page's boundary on and a whole number of huge pages
  // long, advised for huge pages; released with free(). nullptr when there is none.
  static void* allocate(size_t bytes);

  // An empty array with room for at least capacity elements (and a string's terminator after
  // them) on huge pages: as many as the whole pages hold. Qt's own allocation where there is none.
  template <typename T>
  static QArrayDataPointer<T> make(qsizetype capacity);

  // Gives back the pages of [usedEnd, end), the unused end of such an array [start, end) once
  // nothing more is written to it, when they are most of it. Giving back part of a huge page
  // breaks it into small pages, and the part in use then costs a miss a page where it cost one
  // for all: tearing down ten thousand entries took 3 ms instead of 0.2. The memory stays the
  // array's; a later write there gets zeroed pages.
  static void releaseUnused(const void* start, const void* usedEnd, const void* end);
};

template <typename T>
QArrayDataPointer<T> HugePageArray::make(qsizetype capacity) {
  using Data = QTypedArrayData<T>;
  constexpr size_t alignment = alignof(typename Data::AlignmentDummy);
  // Where Qt places the first element after the header, from a header on a page's boundary.
  constexpr size_t headerBytes = (sizeof(QArrayData) + alignment - 1) & ~(alignment - 1);
  const size_t wanted = headerBytes + (size_t(capacity) + 1) * sizeof(T);
  const size_t bytes = (wanted + kHugePage - 1) & ~(kHugePage - 1);
  void* memory = allocate(bytes);
  if (!memory) {
    QArrayDataPointer<T> own(Data::allocate(capacity));
    Q_CHECK_PTR(own.data());
    return own;
  }
  auto* header = ::new (memory) Data;
  header->ref_.storeRelaxed(1);
  header->flags = QArrayData::ArrayOptionDefault;
  header->alloc = qsizetype((bytes - headerBytes) / sizeof(T)) - 1;
  return QArrayDataPointer<T>(header, Data::dataStart(header, alignment), 0);
}

}  // namespace korvale
