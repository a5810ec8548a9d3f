#include <gtest/gtest.h>

#include "platform/Url.h"

using korvale::Url;

TEST(Url, KeepsTheCaseOfCloudAccountIds) {
  const Url u = Url::parse(QStringLiteral("gdrive://AbC123/root/Item%7CMy%20File"));
  EXPECT_EQ(u.scheme(), "gdrive");
  EXPECT_EQ(u.host(), "AbC123");
  EXPECT_EQ(u.lastPathComponent(), "Item|My File");
  EXPECT_EQ(Url::parse(u.toString()), u);
}
