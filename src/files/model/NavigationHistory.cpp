#include "files/model/NavigationHistory.h"

namespace korvale {

std::optional<Url> NavigationHistory::currentUrl() const {
  if (historyIndex_ < 0 || historyIndex_ >= static_cast<int>(history_.size())) return std::nullopt;
  return history_[size_t(historyIndex_)];
}

QString NavigationHistory::nameAt(int index) const {
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  return names_[size_t(index)];
}

void NavigationHistory::push(const Url& url, const QString& name) {
  aside_ = false;
  history_.resize(static_cast<size_t>(historyIndex_ + 1));
  names_.resize(history_.size());
  history_.push_back(url);
  names_.push_back(name);
  historyIndex_ = static_cast<int>(history_.size()) - 1;
}

void NavigationHistory::withdrawCurrent() {
  if (aside_ || historyIndex_ < 0 || historyIndex_ >= static_cast<int>(history_.size())) return;
  history_.erase(history_.begin() + historyIndex_);
  names_.erase(names_.begin() + historyIndex_);
  --historyIndex_;
  aside_ = true;
}

std::optional<Url> NavigationHistory::goBack() {
  if (!canGoBack()) return std::nullopt;
  return aside_ ? goTo(historyIndex_) : goTo(historyIndex_ - 1);
}

std::optional<Url> NavigationHistory::goForward() {
  return canGoForward() ? goTo(historyIndex_ + 1) : std::nullopt;
}

std::optional<Url> NavigationHistory::goTo(int index) {
  if (index < 0 || index >= static_cast<int>(history_.size())) return std::nullopt;
  aside_ = false;
  historyIndex_ = index;
  return history_[size_t(index)];
}

std::optional<Url> NavigationHistory::parentOf(const Url& url) {
  const Url parent = url.deletingLastPathComponent();
  if (parent.path() == url.path()) return std::nullopt;
  return parent;
}

}  // namespace korvale
