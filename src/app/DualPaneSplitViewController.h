// The split of a tab's two browser panes, side by side with a thin divider.
#pragma once

#include "platform/widgets/SplitView.h"

namespace korvale {

class DualPaneSplitViewController : public SplitView {
  Q_OBJECT
 public:
  explicit DualPaneSplitViewController(QWidget* parent = nullptr);
};

}  // namespace korvale
