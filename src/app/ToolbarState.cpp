#include "app/ToolbarState.h"

namespace korvale {

void ToolbarState::setDualPaneActive(bool value) {
  if (dualPane_ == value) return;
  dualPane_ = value;
  emit isDualPaneActiveChanged(value);
}

void ToolbarState::setQuicklookActive(bool value) {
  if (quicklook_ == value) return;
  quicklook_ = value;
  emit isQuicklookActiveChanged(value);
}

void ToolbarState::setTransferBarEnabled(bool value) {
  if (transferBar_ == value) return;
  transferBar_ = value;
  emit isTransferBarEnabledChanged(value);
}

}  // namespace korvale
