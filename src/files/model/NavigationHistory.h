// The places one pane has shown, like a web browser's history: a new step drops the steps ahead of
// the shown one, Back and Forward move through the list without changing it. A place is its URL,
// whatever lists it (a folder of the disk, of a cloud drive, of a server), so one history walks
// through all of them. A step keeps the name the place was shown by where its URL does not tell it
// (a drive's folder is addressed by its id). The tab-wide header and a pane's own header both walk
// a pane's history through this one type.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "platform/Url.h"

namespace korvale {

class NavigationHistory {
 public:
  // The visited places, oldest first.
  const std::vector<Url>& history() const { return history_; }
  // The index of the shown entry; -1 only while the history is empty.
  int historyIndex() const { return historyIndex_; }
  bool isEmpty() const { return history_.empty(); }
  // The shown entry, or nothing while the history is empty.
  std::optional<Url> currentUrl() const;

  // Aside from the list (see withdrawCurrent), Back leads to the entry the list stands at.
  bool canGoBack() const { return aside_ ? historyIndex_ >= 0 : historyIndex_ > 0; }
  bool canGoForward() const { return historyIndex_ + 1 < static_cast<int>(history_.size()); }

  // The name an entry (the shown one) was recorded with; empty when none was given.
  QString nameAt(int index) const;
  QString currentName() const { return nameAt(historyIndex_); }

  // Records a step: the entries after the shown one are dropped, then the URL is appended, with
  // the name it is shown by when its URL does not tell it.
  void push(const Url& url, const QString& name = {});
  // The shown entry is no place to come back to (a folder the disk or the server refused): it
  // leaves the list, which then stands at the entry before it, and the place shown stands aside
  // from the list until the next step. Back leads to that entry, Forward to the one after the
  // withdrawn one; a step from the place aside records the new place only.
  void withdrawCurrent();
  // Whether the place shown was withdrawn from the list.
  bool isAside() const { return aside_; }
  // Moves one step and answers the entry to show, or nothing when there is none that way.
  std::optional<Url> goBack();
  std::optional<Url> goForward();
  // Moves to the entry at `index` (nothing happens and nothing comes back outside the list).
  std::optional<Url> goTo(int index);

  // The folder above `url` on the same disk, drive or server, or nothing at the root (whose
  // parent is itself).
  static std::optional<Url> parentOf(const Url& url);

 private:
  std::vector<Url> history_;
  std::vector<QString> names_;  // one per entry of history_
  int historyIndex_ = -1;
  bool aside_ = false;
};

}  // namespace korvale
