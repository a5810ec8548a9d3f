// What the askpass server (platform/AskpassServer) and its helper program (AskpassHelper.cpp)
// agree on. Plain C++ without Qt: the helper links nothing but the C library.
#pragma once

#include <cstddef>

namespace korvale::askpass {

// The environment variable that carries the server socket's path to the helper (a path, no secret).
inline constexpr const char* kSocketVariable = "KORVALE_ASKPASS_SOCKET";
// The helper's file name; it sits beside the korvale binary.
inline constexpr const char* kHelperName = "korvale-askpass";
// How long the helper waits for the answer, and the server for a helper to take it: ssh waits on
// the helper, so neither may hang for ever.
inline constexpr int kWaitMs = 30000;
// A password longer than this is no password.
inline constexpr std::size_t kMaxBytes = 64 * 1024;

}  // namespace korvale::askpass
