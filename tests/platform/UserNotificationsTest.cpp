#include <gtest/gtest.h>

#include "platform/UserNotifications.h"
#include "support/NotificationServiceMock.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

UserNotification notice(const QString& body) {
  return UserNotification{u"korvale.test.1"_s, u"Snapshot Completed"_s, body, true};
}

TEST(UserNotifications, PostsToTheNotificationService) {
  NotificationServiceMock service;
  ASSERT_TRUE(service.isReady()) << service.failure().toStdString();
  UserNotifications::shared().post(notice(u"\"Docs & <Notes>\" \u2014 done."_s));
  ASSERT_TRUE(service.waitForNotices(1));
  const auto notices = service.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].appName, QCoreApplication::applicationName());
  EXPECT_EQ(notices[0].title, u"Snapshot Completed"_s);
  // The mocked service reads markup (its default capabilities): the text must not become markup.
  EXPECT_EQ(notices[0].body, u"\"Docs &amp; &lt;Notes&gt;\" \u2014 done."_s);
  EXPECT_EQ(notices[0].hints.value(u"x-korvale-identifier"_s).toString(), u"korvale.test.1"_s);
  EXPECT_EQ(notices[0].hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
}

TEST(UserNotifications, PlainTextGoesAsItIsToAServiceWithoutMarkup) {
  NotificationServiceMock service({u"body"_s});
  ASSERT_TRUE(service.isReady()) << service.failure().toStdString();
  UserNotifications::shared().post(notice(u"Docs & <Notes>"_s));
  ASSERT_TRUE(service.waitForNotices(1));
  EXPECT_EQ(service.notices()[0].body, u"Docs & <Notes>"_s);
}

TEST(UserNotifications, WithoutABusNothingIsPostedAndNothingFails) {
  UserNotifications notifications{QDBusConnection(QString())};
  notifications.requestAuthorization();
  notifications.post(notice(u"lost"_s));
  EXPECT_FALSE(notifications.capabilities().has_value());
}

}  // namespace
