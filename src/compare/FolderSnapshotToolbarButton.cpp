#include "compare/FolderSnapshotToolbarButton.h"

namespace korvale {

FolderSnapshotToolbarButton::FolderSnapshotToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("camera.fill"), QStringLiteral("Folder Snapshot"), parent) {}

void FolderSnapshotToolbarButton::buildPopover(QWidget* popover) {
  fillWithNote(
      popover, QStringLiteral("Folder Snapshot"),
      QStringLiteral("No snapshot configurations yet. Folder snapshots are not available in this version yet."));
}

}  // namespace korvale
