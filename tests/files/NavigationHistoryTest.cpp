#include <gtest/gtest.h>

#include "files/model/NavigationHistory.h"

using namespace korvale;

namespace {

Url folder(const QString& path) {
  return Url::fromLocalFile(path);
}

QStringList paths(const NavigationHistory& history) {
  QStringList list;
  for (const Url& url : history.history()) list << url.path();
  return list;
}

}  // namespace

TEST(NavigationHistory, NewStepAfterGoingBackReplacesTheForwardEntries) {
  NavigationHistory history;
  EXPECT_EQ(history.historyIndex(), -1);
  EXPECT_EQ(history.goBack(), std::nullopt);
  EXPECT_EQ(history.goForward(), std::nullopt);

  history.push(folder("/a"));
  EXPECT_EQ(history.historyIndex(), 0);
  EXPECT_EQ(history.goBack(), std::nullopt);  // the first step has nothing behind it

  history.push(folder("/b"));
  history.push(folder("/c"));
  EXPECT_EQ(history.goBack()->path(), "/b");
  EXPECT_EQ(history.goBack()->path(), "/a");
  EXPECT_EQ(history.goBack(), std::nullopt);
  EXPECT_EQ(paths(history), (QStringList{"/a", "/b", "/c"}));  // moving never changes the list
  EXPECT_EQ(history.goForward()->path(), "/b");
  EXPECT_EQ(history.goBack()->path(), "/a");

  history.push(folder("/d"));
  EXPECT_EQ(paths(history), (QStringList{"/a", "/d"}));
  EXPECT_EQ(history.historyIndex(), 1);
  EXPECT_EQ(history.currentUrl()->path(), "/d");
  EXPECT_EQ(history.goForward(), std::nullopt);

  // The same folder twice is two steps.
  history.push(folder("/d"));
  EXPECT_EQ(paths(history), (QStringList{"/a", "/d", "/d"}));
}

TEST(NavigationHistory, ParentStopsAtTheRoot) {
  struct Case {
    const char* path;
    std::optional<QString> parent;
  };
  const Case cases[] = {{"/home/user/docs", "/home/user"}, {"/home", "/"}, {"/", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<Url> parent = NavigationHistory::parentOf(Url::fromLocalFile(c.path));
    EXPECT_EQ(parent ? std::optional<QString>(parent->path()) : std::nullopt, c.parent) << c.path;
  }
}
