// Turns one stat result of a local entry into a FileItem. Shared by FileItem::fromLocalURL and the
// folder listing so that both give the same item for the same file; the listing keeps one builder
// for a whole folder, so the kind texts it hands out are shared by all items of one type.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <optional>

#include "files/model/FileItem.h"
#include "files/model/FileKindLookup.h"

namespace korvale {

class LocalItemBuilder {
 public:
  LocalItemBuilder();  // reads "ShowHiddenFiles"
  explicit LocalItemBuilder(bool showHiddenFiles) : showHidden_(showHiddenFiles) {}

  bool showsHiddenFiles() const { return showHidden_; }
  static bool readShowHiddenFiles();

  // The entry `rawName` relative to `dirfd` (or a whole path with AT_FDCWD), already lstat'ed into
  // `st`; `path` is its full path and `lastComponent` its name, as text. Follows a symbolic link
  // once to learn whether it leads to a folder. Answers nullptr for a hidden entry while hidden
  // files are off.
  FileItemPtr build(const QString& path, const QString& lastComponent, int dirfd, const char* rawName,
                    const struct statx& st, const std::optional<QString>& sidebarName);

  // lstat of one entry with the fields the builder reads; false when it cannot be read.
  static bool statEntry(int dirfd, const char* rawName, struct statx* st);

 private:
  bool showHidden_ = false;
  FileKindLookup kinds_;
};

}  // namespace korvale
