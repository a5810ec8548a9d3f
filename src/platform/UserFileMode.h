// The mode a file the user makes gets: 0666 less the process's umask. Downloads take it, so that a
// file brought from a server or a cloud drive reads like any other of the user's files (not the
// private 0600 of a temporary copy, nor whatever bits the server had).
#pragma once

#include <sys/types.h>

namespace korvale {

// The process's umask.
mode_t userUmask();
// 0666 less the umask.
mode_t userFileMode();

}  // namespace korvale
