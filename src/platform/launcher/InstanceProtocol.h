// What a later start and the running Korvale (platform/SingleInstance) agree on, and what the
// launcher (HandOverMessage, Launcher.cpp) must say exactly as the application would. Plain C++
// without Qt: the launcher links nothing but the C library, so that handing folders to the running
// Korvale costs no start of Qt.
//
// Wire format: a 4-byte big-endian length, then that many bytes of UTF-8 JSON
// {"version":1,"folders":[absolute paths],"urls":[texts]}; the receiver answers one kAck byte once
// it has taken the message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvale::instance {

// The socket in the runtime folder: kSocketPrefix, the user id, kSocketSuffix. Without a private
// XDG_RUNTIME_DIR the runtime folder is kOwnRuntimeFolderPrefix plus the user id in the temporary folder.
inline constexpr const char* kSocketPrefix = "/korvale-";
inline constexpr const char* kSocketSuffix = ".socket";
inline constexpr const char* kOwnRuntimeFolderPrefix = "/korvale-runtime-";

inline constexpr char kAck = 0x06;
// How long a start waits to connect (a running instance whose backlog is full) and for the answer
// (one that accepts and never answers).
inline constexpr int kConnectMs = 2000;
inline constexpr int kAnswerMs = 10000;
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
// The longest path or URL taken, in UTF-16 code units.
inline constexpr std::size_t kMaxPathLength = 4096;
// Arguments with this scheme are a sign-in's redirects, handed over as URLs.
inline constexpr const char* kRedirectScheme = "korvaledesk";

// The launcher's own name is what the user starts; the application sits beside it.
inline constexpr const char* kApplicationName = "korvale-app";

// What a start prints (after "korvale: ") when the running Korvale did not take its request, and
// for each handed-over path that is not a folder (the path, then the text).
inline constexpr const char* kNoAnswer = "The running Korvale did not answer.";
inline constexpr const char* kRefused = "The running Korvale refused the request.";
inline constexpr const char* kNotAFolder = " is not a folder; Korvale opens folders only.";
inline constexpr const char* kDoesNotExist = " does not exist.";

inline void writeFrameLength(std::uint32_t length, char* out) {
  out[0] = char(length >> 24);
  out[1] = char(length >> 16);
  out[2] = char(length >> 8);
  out[3] = char(length);
}

inline std::uint32_t readFrameLength(const char* in) {
  const auto byte = [in](int i) { return std::uint32_t(static_cast<unsigned char>(in[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace korvale::instance
