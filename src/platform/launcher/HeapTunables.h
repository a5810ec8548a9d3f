// The heap Korvale runs with: glibc's `glibc.malloc.hugetlb=1`, which hands the heap's growth and
// every block mapped on its own (1 MiB and more, HeapPolicy) to the kernel as memory that may take
// huge pages (transparent huge pages in "madvise" mode, the usual default). The first big folder of
// a process lays its rows out into tens of MB of fresh memory, a 4 KiB page fault at a time: about
// 9,800 faults and 130 ms of the GUI thread, in one event, for a million rows; on 2 MiB pages a few
// dozen. glibc reads the setting only as a process starts, from GLIBC_TUNABLES: the launcher sets it
// before it becomes the application, and the application started otherwise starts itself once more
// with it. The user's own tunables are kept (one for the same setting wins), and the programs the
// application starts (curl, sftp, ...) get the variable as the user had it.
// Plain C++ without the C++ library: the launcher links nothing but the C library.
#pragma once

#include <cstddef>

namespace korvale::heap {

// The value GLIBC_TUNABLES needs for Korvale's heap, written into `out` (of `size` bytes) when it
// differs from `current` (the variable's value, or null when unset): the user's list with
// "glibc.malloc.hugetlb=1" added. False when nothing is to be added (the list sets that tunable
// already) or the result does not fit.
bool tunablesToSet(const char* current, char* out, std::size_t size);

// Sets GLIBC_TUNABLES for Korvale's heap, noting what the user had, for the program about to start
// (the launcher, just before it becomes the application). False when it needed no change.
bool setForNextStart();

// First thing in main of the application (and of a bench that measures it as it runs): started with
// Korvale's heap, gives the variable back as the user had it; otherwise sets it and starts this same
// program again in place of this one (/proc/self/exe), with the same arguments. Returns when the
// heap is Korvale's, or when the new start failed (the program then goes on with the heap it has):
// whether glibc gives this heap huge pages (false also when the user turned them off). Call before
// any thread starts.
bool startWithKorvalesHeap(char** argv);

}  // namespace korvale::heap
