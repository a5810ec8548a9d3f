#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "support/TestPrinters.h"

using korvale::Notification;
using korvale::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndObjectWithUserInfo) {
  NotificationCenter center;
  QObject receiver, a, b;
  QStringList seen;
  center.observe("Changed", &receiver,
                 [&](const Notification& n) { seen << "any:" + n.userInfo.value("url").toString(); });
  center.observe(
      "Changed", &receiver, [&](const Notification&) { seen << "a"; }, &a);
  center.observe("Other", &receiver, [&](const Notification&) { seen << "other"; });

  center.post("Changed", &a, {{"url", "/x"}});
  center.post("Changed", &b, {{"url", "/y"}});
  center.post("Changed", nullptr, {{"url", "/z"}});
  EXPECT_EQ(seen, (QStringList{"any:/x", "a", "any:/y", "any:/z"}));
}

TEST(NotificationCenter, ObservationEndsWithItsReceiverOrOnRemoval) {
  NotificationCenter center;
  int calls = 0;
  auto receiver = std::make_unique<QObject>();
  center.observe("N", receiver.get(), [&](const Notification&) { ++calls; });
  QObject kept;
  const auto token = center.observe("N", &kept, [&](const Notification&) { calls += 10; });
  center.observe("M", &kept, [&](const Notification&) { calls += 100; });

  receiver.reset();
  center.post("N");
  EXPECT_EQ(calls, 10);
  center.removeObserver(token);
  center.post("N");
  EXPECT_EQ(calls, 10);
  center.removeObserver(&kept);
  center.post("M");
  EXPECT_EQ(calls, 10);

  // An observation without a receiver lasts until removed.
  const auto unowned = center.observe("N", nullptr, [&](const Notification&) { ++calls; });
  center.post("N");
  EXPECT_EQ(calls, 11);
  center.removeObserver(unowned);
  center.post("N");
  EXPECT_EQ(calls, 11);
}

TEST(NotificationCenter, ObserversMayChangeObservationsWhileBeingCalled) {
  NotificationCenter center;
  QObject receiver;
  QStringList seen;
  NotificationCenter::Token self = 0, later = 0;
  auto victim = std::make_unique<QObject>();
  self = center.observe("N", &receiver, [&](const Notification&) {
    seen << "self";
    center.removeObserver(self);   // stops observing from inside its own call
    center.removeObserver(later);  // and removes one not yet called
    victim.reset();                // and destroys the receiver of another
    center.observe("N", &receiver, [&](const Notification&) { seen << "added"; });
  });
  center.observe("N", victim.get(), [&](const Notification&) { seen << "victim"; });
  later = center.observe("N", &receiver, [&](const Notification&) { seen << "later"; });
  center.observe("N", &receiver, [&](const Notification&) { seen << "last"; });

  center.post("N");
  EXPECT_EQ(seen, (QStringList{"self", "last"}));
  seen.clear();
  center.post("N");
  EXPECT_EQ(seen, (QStringList{"last", "added"}));
}

TEST(NotificationCenter, AnObserverMayPostAgain) {
  NotificationCenter center;
  QObject receiver;
  QStringList seen;
  center.observe("Outer", &receiver, [&](const Notification&) {
    seen << "outer";
    center.post("Inner");
  });
  center.observe("Inner", &receiver, [&](const Notification&) { seen << "inner"; });
  center.post("Outer");
  EXPECT_EQ(seen, (QStringList{"outer", "inner"}));
}
