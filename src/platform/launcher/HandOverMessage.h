// The message a later start sends to the running Korvale, built without Qt for the launcher: the
// arguments resolved against the start's working folder into absolute clean paths, framed as
// platform/SingleInstance frames them. It takes only arguments it resolves exactly as the
// application does (SingleInstance::requestFromArguments); for any other (a URL, a path that is
// not valid UTF-8 or climbs above the root, a message too long to hand over) build() answers false
// and the launcher leaves the whole start to the application.
#pragma once

#include <cstddef>

#include "platform/launcher/InstanceProtocol.h"

namespace korvale::instance {

class HandOverMessage {
 public:
  // Large: make it static or on the heap.
  HandOverMessage() = default;
  HandOverMessage(const HandOverMessage&) = delete;
  HandOverMessage& operator=(const HandOverMessage&) = delete;

  // `workingDirectory` may be null when it cannot be told; then only absolute paths are taken.
  bool build(int count, const char* const* arguments, const char* workingDirectory);

  // The framed message: length, then JSON.
  const char* data() const { return frame_; }
  std::size_t size() const { return frameSize_; }

  // The absolute paths handed over, one after another, each ended by a NUL.
  const char* folders() const { return folders_; }
  const char* foldersEnd() const { return folders_ + foldersSize_; }

 private:
  bool appendFolder(const char* argument, const char* workingDirectory);
  bool appendJson(const char* text, std::size_t length);
  bool appendRaw(const char* text, std::size_t length);

  char frame_[4 + kMaxMessageBytes];
  std::size_t frameSize_ = 0;
  // Every path is in the JSON too, so what fits the message fits here.
  char folders_[kMaxMessageBytes];
  std::size_t foldersSize_ = 0;
};

}  // namespace korvale::instance
