// How the program's heap gives memory back. glibc maps a big block on its own and unmaps it when it
// is freed, but the first big block freed raises the size from which it does so to that block's
// (up to 32 MiB): from then on the big buffers of a big folder's listing and sort (the rows' lists,
// the sort keys, a few to a few dozen MB each) come from the heap and stay resident once freed,
// under the records of the next step. A folder of a million entries peaked 50 MB higher so.
//
// And how the start's heap is laid out: after main, the first window's objects (widgets, styles,
// fonts, a folder's model) fill about 3 MiB of heap, which the kernel gives a 4 KiB page at a time,
// each on first touch, and a fresh page costs tens of microseconds on a virtual machine: some 700
// page faults, a fifth of the start's. The start puts the first 2 MiB of them on one huge page
// where the kernel has one to give (transparent huge pages in "madvise" or "always" mode): one
// fault instead of about 500, and no more memory than the 4 KiB pages it replaces would take.
#pragma once

#include <cstddef>

namespace korvale {

class HeapPolicy {
 public:
  // A block of at least this many bytes is mapped on its own, and unmapped when freed.
  static constexpr size_t kOwnMappingFrom = size_t(1) << 20;
  // Free memory at the top of a heap up to this size stays for the next allocations: twice the
  // size above, as glibc keeps it when it moves that size itself.
  static constexpr size_t kKeptAtTheTop = 2 * kOwnMappingFrom;
  // The heap reserved for the start on huge pages, and the size of one (on x86-64, and 64-bit Arm
  // with 4 KiB pages; where it differs, the kernel gives small pages and nothing else changes).
  static constexpr size_t kStartReserve = size_t(2) << 20;
  static constexpr size_t kHugePage = size_t(2) << 20;
  // Fixes both for the whole process. Call once, before any thread starts.
  static void apply();
  // apply(), and the next kStartReserve of the heap, from a huge page's boundary on, advised for
  // huge pages and kept until startDone(). Call once, first thing in main.
  static void reserveForStart();
  // The start is over: free memory at the heap's top goes back as apply() says again.
  static void startDone();

  // For a big block the main thread will ask for later (its heap is the sbrk one): `bytes` of the
  // heap are held for it, of which faultInReserve() faults the first `touched` bytes in. A block
  // that big is otherwise mapped afresh and faulted in by the thread that writes it, a page at a
  // time: a tree view laying out a million rows wrote 40 MB so, 70 to 90 ms of the GUI thread on a
  // virtual machine whose host gives memory on first touch. Up to 240 MB; a reserve standing is
  // dropped first.
  static void reserveForBlock(size_t bytes, size_t touched);
  // On any thread: faults the pages of the reserve in, where one stands. Faulting a page in never
  // changes what it holds: the reserve may be used, or dropped, meanwhile.
  static void faultInReserve();
  // Right before the block is asked for: the reserve becomes free memory that it is served from,
  // kept until reserveUsed() (a free top is otherwise given back at once).
  static void useReserve();
  // After the block was asked for: what it did not take goes back as apply() says.
  static void reserveUsed();
  // Gives a reserve up unused.
  static void dropReserve();
  static bool hasReserve();
  // A block served from a reserve was freed: the heap's free memory goes back to the system (the
  // block may lie below blocks still in use, where glibc keeps it).
  static void reservedBlockFreed();
  // After a big piece of work freed much among blocks that stay (a sync's two scans, their paths
  // in the heap beside the plan's): the whole pages of free memory go back to the system, not only
  // those at a heap's top. Any thread; it walks every heap, a few milliseconds for hundreds of MB.
  static void releaseFreePages();

  // The process runs with glibc's huge pages (glibc.malloc.hugetlb=1), which glibc gives its main
  // heap only: prepareThreadHeap() then gives them to a thread's heap too. Call before threads start.
  static void setHugePages(bool on);
  // The heap a start of Korvale runs with, first thing in main: on glibc's huge pages (hugePages,
  // as the launcher's tunable gives them) apply() and setHugePages(true); without them the start's
  // own reserve instead (glibc grows a heap on huge pages itself, and both at once took 6 to 8 MB
  // more).
  static void setUpForStart(bool hugePages);
  // On a thread other than the main one, about to make many small blocks that are kept (a cloud
  // listing's items): its heap gives the next ones from huge pages. glibc grows a thread's heap a
  // 4 KiB page at a time, an mprotect each, never on huge pages, and the kernel faults each page in
  // at its first write: a fresh process's first listing of 20,000 items took some 3,400 faults,
  // most of them its items' memory, the most of its time beyond the network's. Here the heap's
  // reserved addresses are made writable kThreadHeapReady ahead and advised for huge pages; in a
  // young heap, whose first 2 MiB hold glibc's header on a small page, blocks that are never used
  // fill that first 2 MiB (the addresses only: untouched, they take no memory). Once per thread,
  // and only with setHugePages.
  static constexpr size_t kThreadHeapReady = size_t(32) << 20;
  static void prepareThreadHeap();

  // The whole pages of `bytes` from `start`, a block about to be written from end to end, taken
  // from the system in one call: a big block is mapped afresh, and its writer would otherwise fault
  // it in a page at a time (some 500 faults for 2 MB). What the block holds is left as it is. Any
  // thread.
  static void faultIn(const void* start, size_t bytes);
};

}  // namespace korvale
