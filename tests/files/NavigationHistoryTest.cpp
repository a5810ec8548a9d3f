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

// A step keeps the name it was recorded with (a drive's folder is addressed by its id), through
// Back and Forward; the names of the steps a new one drops go with them.
TEST(NavigationHistory, StepsKeepTheirNames) {
  NavigationHistory history;
  EXPECT_EQ(history.currentName(), QString());
  history.push(folder("/a"));
  history.push(folder("/g1"), "Docs");
  history.push(folder("/g2"), "Sub");
  EXPECT_EQ(history.currentName(), "Sub");
  history.goBack();
  EXPECT_EQ(history.currentName(), "Docs");
  history.goBack();
  EXPECT_EQ(history.currentName(), QString());
  history.goForward();
  EXPECT_EQ(history.currentName(), "Docs");
  history.push(folder("/g3"), "Other");
  EXPECT_EQ(history.nameAt(0), QString());
  EXPECT_EQ(history.nameAt(1), "Docs");
  EXPECT_EQ(history.nameAt(2), "Other");
  EXPECT_EQ(history.nameAt(3), QString());
  EXPECT_EQ(history.goForward(), std::nullopt);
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

TEST(NavigationHistory, AWithdrawnPlaceLeavesTheListAndBackLeadsToTheEntryBeforeIt) {
  NavigationHistory history;
  history.push(folder("/a"));
  history.push(folder("/refused"));
  history.withdrawCurrent();
  EXPECT_EQ(paths(history), QStringList{"/a"});
  EXPECT_TRUE(history.isAside());
  EXPECT_TRUE(history.canGoBack());
  EXPECT_EQ(history.goBack()->path(), "/a");
  EXPECT_FALSE(history.isAside());
  EXPECT_FALSE(history.canGoBack());

  // Withdrawn while going back: Forward still leads past it, and a new step records only itself.
  history.push(folder("/b"));
  history.push(folder("/c"));
  EXPECT_EQ(history.goBack()->path(), "/b");
  history.withdrawCurrent();
  history.withdrawCurrent();  // once only: the place aside is not in the list
  EXPECT_EQ(paths(history), (QStringList{"/a", "/c"}));
  EXPECT_TRUE(history.canGoForward());
  EXPECT_EQ(history.goForward()->path(), "/c");
  EXPECT_EQ(history.goBack()->path(), "/a");
  history.withdrawCurrent();
  EXPECT_EQ(paths(history), QStringList{"/c"});
  EXPECT_FALSE(history.canGoBack());  // nothing was before it
  history.push(folder("/d"));
  EXPECT_EQ(paths(history), (QStringList{"/d"}));
  EXPECT_FALSE(history.isAside());
}
