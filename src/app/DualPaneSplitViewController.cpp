#include "app/DualPaneSplitViewController.h"

namespace korvale {

DualPaneSplitViewController::DualPaneSplitViewController(QWidget* parent) : SplitView(Qt::Horizontal, parent) {
  setHandleWidth(1);
}

}  // namespace korvale

#include "moc_DualPaneSplitViewController.cpp"
