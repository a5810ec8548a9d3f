#include "files/model/NavigationHistory.h"

namespace korvale {

FileItemPtr NavigationHistory::currentItem() const {
  return historyIndex_ >= 0 && historyIndex_ < static_cast<int>(history_.size()) ? history_[historyIndex_] : nullptr;
}

void NavigationHistory::push(const FileItemPtr& item) {
  history_.resize(static_cast<size_t>(historyIndex_ + 1));
  history_.push_back(item);
  historyIndex_ = static_cast<int>(history_.size()) - 1;
}

FileItemPtr NavigationHistory::goBack() {
  return canGoBack() ? goTo(historyIndex_ - 1) : nullptr;
}

FileItemPtr NavigationHistory::goForward() {
  return canGoForward() ? goTo(historyIndex_ + 1) : nullptr;
}

FileItemPtr NavigationHistory::goTo(int index) {
  if (index < 0 || index >= static_cast<int>(history_.size())) return nullptr;
  historyIndex_ = index;
  return history_[index];
}

std::optional<Url> NavigationHistory::parentOf(const Url& url) {
  const Url parent = url.deletingLastPathComponent();
  if (parent.path() == url.path()) return std::nullopt;
  return parent;
}

}  // namespace korvale
