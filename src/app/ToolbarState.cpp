/*
 * Holds three on/off flags and signals each real change. Setting the same value again emits
 * nothing, and the flag is stored first, so slots read the new value.
 */
#include "app/ToolbarState.h"

namespace korvale {

void ToolbarState::setDualPaneActive(bool value) {
  if (dualPane_ == value) return;
  dualPane_ = value;
  Q_EMIT isDualPaneActiveChanged(value);
}

void ToolbarState::setQuicklookActive(bool value) {
  if (quicklook_ == value) return;
  quicklook_ = value;
  Q_EMIT isQuicklookActiveChanged(value);
}

void ToolbarState::setTransferBarEnabled(bool value) {
  if (transferBar_ == value) return;
  transferBar_ = value;
  Q_EMIT isTransferBarEnabledChanged(value);
}

}  // namespace korvale

#include "moc_ToolbarState.cpp"
