#include "compare/FolderSnapshotToolbarButton.h"

#include <QVBoxLayout>

#include "compare/FolderSnapshotView.h"

namespace korvale {

FolderSnapshotToolbarButton::FolderSnapshotToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("camera.fill"), QStringLiteral("Folder Snapshot"), parent) {
  setPopoverBehavior(Behavior::transient);
  setRebuildsPopover(true);
}

void FolderSnapshotToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new FolderSnapshotView(popover);
  layout->addWidget(view_);
  popover->setFixedSize(kPopoverWidth, kPopoverHeight);
}

}  // namespace korvale

#include "moc_FolderSnapshotToolbarButton.cpp"
