#include <gtest/gtest.h>

#include "files/model/NavigationHistory.h"

using namespace korvale;

namespace {

FileItemPtr folder(const QString& path) {
  return FileItem::make(Url::fromLocalFile(path), path, true, std::nullopt, QStringLiteral("Folder"), std::nullopt,
                        std::nullopt, std::nullopt);
}

QStringList paths(const NavigationHistory& history) {
  QStringList list;
  for (const FileItemPtr& item : history.history()) list << item->url.path();
  return list;
}

}  // namespace

TEST(NavigationHistory, NewStepAfterGoingBackReplacesTheForwardEntries) {
  NavigationHistory history;
  EXPECT_EQ(history.historyIndex(), -1);
  EXPECT_EQ(history.goBack(), nullptr);
  EXPECT_EQ(history.goForward(), nullptr);

  history.push(folder("/a"));
  EXPECT_EQ(history.historyIndex(), 0);
  EXPECT_EQ(history.goBack(), nullptr);  // the first step has nothing behind it

  history.push(folder("/b"));
  history.push(folder("/c"));
  EXPECT_EQ(history.goBack()->url.path(), "/b");
  EXPECT_EQ(history.goBack()->url.path(), "/a");
  EXPECT_EQ(history.goBack(), nullptr);
  EXPECT_EQ(paths(history), (QStringList{"/a", "/b", "/c"}));  // moving never changes the list
  EXPECT_EQ(history.goForward()->url.path(), "/b");
  EXPECT_EQ(history.goBack()->url.path(), "/a");

  history.push(folder("/d"));
  EXPECT_EQ(paths(history), (QStringList{"/a", "/d"}));
  EXPECT_EQ(history.historyIndex(), 1);
  EXPECT_EQ(history.currentItem()->url.path(), "/d");
  EXPECT_EQ(history.goForward(), nullptr);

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
