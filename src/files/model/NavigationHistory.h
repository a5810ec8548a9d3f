// The folders one pane has shown, like a web browser's history: a new step drops the steps ahead of
// the shown one, Back and Forward move through the list without changing it. The tab-wide header and
// a pane's own header both walk a pane's history through this one type.
#pragma once

#include <optional>

#include "files/model/FileItem.h"
#include "platform/Url.h"

namespace korvale {

class NavigationHistory {
 public:
  // The visited folders, oldest first.
  const FileItemList& history() const { return history_; }
  // The index of the shown entry; -1 only while the history is empty.
  int historyIndex() const { return historyIndex_; }
  bool isEmpty() const { return history_.empty(); }
  FileItemPtr currentItem() const;

  bool canGoBack() const { return historyIndex_ > 0; }
  bool canGoForward() const { return historyIndex_ + 1 < static_cast<int>(history_.size()); }

  // Records a step: the entries after the shown one are dropped, then the item is appended.
  void push(const FileItemPtr& item);
  // Moves one step and answers the entry to show, or null when there is none that way.
  FileItemPtr goBack();
  FileItemPtr goForward();
  // Moves to the entry at `index` (nothing happens and null comes back outside the list).
  FileItemPtr goTo(int index);

  // The folder above `url`, or nothing at the root (whose parent is itself).
  static std::optional<Url> parentOf(const Url& url);

 private:
  FileItemList history_;
  int historyIndex_ = -1;
};

}  // namespace korvale
