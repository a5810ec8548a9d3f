// The navigation bar's Folder Comparison button ("arrow.triangle.branch"): its popover names the two
// folders that would be compared.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/Url.h"
#include "ui/ToolbarPopoverButton.h"

class QLabel;

namespace korvale {

class FolderComparisonToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  using FolderPair = std::pair<std::optional<Url>, std::optional<Url>>;

  explicit FolderComparisonToolbarButton(QWidget* parent = nullptr);

  // Asked for the left and right folders each time the popover opens.
  std::function<FolderPair()> getFolders;

  QLabel* leftLabel() const { return leftLabel_; }
  QLabel* rightLabel() const { return rightLabel_; }

 protected:
  void buildPopover(QWidget* popover) override;
  void popoverWillShow() override;

 private:
  QLabel* leftLabel_ = nullptr;
  QLabel* rightLabel_ = nullptr;
};

}  // namespace korvale
