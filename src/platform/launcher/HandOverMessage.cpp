#include "platform/launcher/HandOverMessage.h"

#include <cstring>

namespace korvale::instance {
namespace {

bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
    if (c != *prefix) return false;
  }
  return true;
}

// The length in UTF-16 code units (what the receiver bounds), or 0 when `text` is not UTF-8 as the
// application would decode it unchanged: malformed, overlong, a surrogate or beyond U+10FFFF.
std::size_t utf16LengthOfUtf8(const unsigned char* text, std::size_t size) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = text[i];
    int extra = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      extra = 1;
      point = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      extra = 2;
      point = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      extra = 3;
      point = lead & 0x07;
    } else {
      return 0;
    }
    if (size - i <= std::size_t(extra)) return 0;
    for (int k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xc0) != 0x80) return 0;
      point = point << 6 | (text[i + k] & 0x3f);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
    units += point >= 0x10000 ? 2 : 1;
    i += std::size_t(extra) + 1;
  }
  return units;
}

}  // namespace

bool HandOverMessage::build(int count, const char* const* arguments, const char* workingDirectory) {
  frameSize_ = 4;
  foldersSize_ = 0;
  if (!appendRaw(R"({"version":1,"folders":[)", 24)) return false;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    const char* argument = arguments[i];
    if (!*argument) continue;
    // URLs ("file:" ones and a sign-in's redirects), Qt's resource paths (":name") and an argument
    // that starts with a byte order mark (which the application's decoding drops) are the
    // application's to read.
    if (startsWithNoCase(argument, "file:") || argument[0] == ':' || startsWithNoCase(argument, "\xef\xbb\xbf") ||
        (startsWithNoCase(argument, kRedirectScheme) && argument[std::strlen(kRedirectScheme)] == ':'))
      return false;
    const std::size_t start = foldersSize_;
    if (!appendFolder(argument, workingDirectory)) return false;
    const char* path = folders_ + start;
    const std::size_t length = foldersSize_ - start - 1;
    const std::size_t units = utf16LengthOfUtf8(reinterpret_cast<const unsigned char*>(path), length);
    if (units == 0 || units > kMaxPathLength) return false;
    if ((!first && !appendRaw(",", 1)) || !appendJson(path, length)) return false;
    first = false;
  }
  if (!appendRaw(R"(],"urls":[]})", 12)) return false;
  writeFrameLength(std::uint32_t(frameSize_ - 4), frame_);
  return true;
}

// The absolute clean path of `argument`: no empty, "." or ".." segment, no trailing slash.
bool HandOverMessage::appendFolder(const char* argument, const char* workingDirectory) {
  const char* parts[] = {argument[0] == '/' ? "" : workingDirectory, argument};
  if (!parts[0]) return false;
  const std::size_t start = foldersSize_;
  for (const char* part : parts) {
    for (const char* segment = part; *segment;) {
      const char* end = std::strchr(segment, '/');
      if (!end) end = segment + std::strlen(segment);
      const std::size_t length = std::size_t(end - segment);
      if (length == 2 && segment[0] == '.' && segment[1] == '.') {
        // Above the root the application keeps the "..": leave such a path to it.
        if (foldersSize_ == start) return false;
        while (folders_[--foldersSize_] != '/') {
        }
      } else if (length > 0 && !(length == 1 && segment[0] == '.')) {
        if (foldersSize_ + 1 + length >= sizeof folders_) return false;
        folders_[foldersSize_++] = '/';
        std::memcpy(folders_ + foldersSize_, segment, length);
        foldersSize_ += length;
      }
      segment = *end ? end + 1 : end;
    }
  }
  if (foldersSize_ + 2 >= sizeof folders_) return false;
  if (foldersSize_ == start) folders_[foldersSize_++] = '/';
  folders_[foldersSize_++] = '\0';
  return true;
}

// `text` as a JSON string: quotes, backslashes and control characters escaped, the rest as it is
// (valid UTF-8 already).
bool HandOverMessage::appendJson(const char* text, std::size_t length) {
  if (!appendRaw("\"", 1)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      const char escaped[] = {'\\', char(c)};
      if (!appendRaw(escaped, 2)) return false;
    } else if (c < 0x20) {
      const char* hex = "0123456789abcdef";
      const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      if (!appendRaw(escaped, sizeof escaped)) return false;
    } else if (!appendRaw(text + i, 1)) {
      return false;
    }
  }
  return appendRaw("\"", 1);
}

bool HandOverMessage::appendRaw(const char* text, std::size_t length) {
  if (frameSize_ + length > sizeof frame_) return false;
  std::memcpy(frame_ + frameSize_, text, length);
  frameSize_ += length;
  return true;
}

}  // namespace korvale::instance
