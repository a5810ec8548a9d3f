#include <gtest/gtest.h>

#include <QSet>
#include <thread>

#include "platform/RandomUuid.h"

using namespace korvale;

namespace {

// Ids made in bulk must be well-formed version 4 UUIDs and must not repeat, also across threads
// (each thread seeds its own generator, so two threads must not start from the same seed).
TEST(RandomUuid, IsVersionFourAndNeverRepeatsAcrossThreads) {
  constexpr int kPerThread = 20000;
  std::vector<QUuid> made[2];
  auto makeMany = [](std::vector<QUuid>* out) {
    out->reserve(kPerThread);
    for (int i = 0; i < kPerThread; ++i) out->push_back(makeRandomUuid());
  };
  std::thread other(makeMany, &made[1]);
  makeMany(&made[0]);
  other.join();

  QSet<QUuid> seen;
  for (const std::vector<QUuid>& ids : made) {
    for (const QUuid& id : ids) {
      ASSERT_EQ(id.version(), QUuid::Random) << id.toString().toStdString();
      ASSERT_EQ(id.variant(), QUuid::DCE) << id.toString().toStdString();
      seen.insert(id);
    }
  }
  EXPECT_EQ(seen.size(), 2 * kPerThread);
}

}  // namespace
