#include "platform/RandomUuid.h"

#include <QRandomGenerator>

namespace korvale {

QUuid makeRandomUuid() {
  thread_local QRandomGenerator generator = [] {
    quint32 seed[8];
    QRandomGenerator::system()->fillRange(seed);
    return QRandomGenerator(seed, 8);
  }();
  quint32 words[4];
  generator.fillRange(words);
  // Version 4 in the top bits of the third field, the RFC 4122 variant in the first data byte.
  const auto w1 = static_cast<ushort>(words[1] >> 16);
  const auto w2 = static_cast<ushort>((words[1] & 0x0FFF) | 0x4000);
  const auto byte = [&words](int i) { return static_cast<uchar>(words[2 + i / 4] >> (8 * (i % 4))); };
  return QUuid(words[0], w1, w2, static_cast<uchar>((byte(0) & 0x3F) | 0x80), byte(1), byte(2), byte(3), byte(4),
               byte(5), byte(6), byte(7));
}

}  // namespace korvale
