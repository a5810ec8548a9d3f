// The record's rarely set fields read and write as the optionals they stand for.
#include <gtest/gtest.h>

#include <QString>

#include "files/model/FileItem.h"
#include "files/model/OutOfLineOptional.h"

using namespace korvale;

TEST(OutOfLineOptional, ReadsWritesAndComparesAsAnOptional) {
  OutOfLineOptional<QString> text;
  EXPECT_FALSE(text.has_value());
  EXPECT_EQ(text, std::nullopt);
  EXPECT_EQ(text, std::optional<QString>());
  EXPECT_FALSE(text == QString("a"));
  EXPECT_EQ(text.value_or("none"), "none");
  EXPECT_THROW((void)text.value(), std::bad_optional_access);

  text = QString("a");
  EXPECT_EQ(text, "a");
  EXPECT_EQ(text, std::optional<QString>("a"));
  EXPECT_FALSE(text == std::optional<QString>());
  EXPECT_FALSE(text == std::nullopt);
  EXPECT_EQ(text->size(), 1);
  EXPECT_EQ(text.toOptional(), std::optional<QString>("a"));

  // A copy is a value of its own; a move leaves the source empty.
  OutOfLineOptional<QString> copy = text;
  *copy += "b";
  EXPECT_EQ(text, "a");
  EXPECT_EQ(copy, "ab");
  OutOfLineOptional<QString> moved = std::move(copy);
  EXPECT_EQ(moved, "ab");
  copy = text;
  EXPECT_EQ(copy, text);

  text = std::optional<QString>();
  EXPECT_FALSE(text);
  text = std::optional<QString>("c");
  EXPECT_EQ(text, "c");
  text.reset();
  EXPECT_FALSE(text);
  text.emplace(3, QChar('x'));
  EXPECT_EQ(text, "xxx");

  // A list held out of line is changed in place, as the opened folders' children are.
  OutOfLineOptional<FileItemList> children = FileItemList{};
  ASSERT_TRUE(children);
  children->push_back(nullptr);
  EXPECT_EQ(children->size(), 1u);
}

// The record stays as it reads: the fields are set from optionals and compare with plain values.
TEST(OutOfLineOptional, TheRecordsFieldsKeepTheirMeaning) {
  const FileItemPtr named = FileItem::make(Url::fromLocalFile("/home"), "home", true, std::nullopt, "Folder",
                                           std::nullopt, std::optional<QString>("Home"), std::nullopt);
  EXPECT_EQ(named->sidebarName, "Home");
  EXPECT_EQ(named->sidebarName.value_or(named->name), "Home");
  const FileItemPtr plain =
      FileItem::make(Url::fromLocalFile("/tmp/a"), "a", false, std::nullopt, "Document", 1, std::nullopt, std::nullopt);
  EXPECT_EQ(plain->sidebarName, std::nullopt);
  EXPECT_EQ(plain->sidebarName.value_or(plain->name), "a");
  plain->remotePermissions = QString("-rw-r--r--");
  EXPECT_EQ(plain->remotePermissions, "-rw-r--r--");
  EXPECT_FALSE(plain->remoteThumbnailURL);
  EXPECT_LT(sizeof(FileItem), 300u) << "a record per entry of a folder of a million";
}
