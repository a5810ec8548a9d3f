#include "sync/FolderSyncToolbarButton.h"

namespace korvale {

FolderSyncToolbarButton::FolderSyncToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Folder Sync"), parent) {}

void FolderSyncToolbarButton::buildPopover(QWidget* popover) {
  fillWithNote(popover, QStringLiteral("Folder Sync"),
               QStringLiteral("No sync profiles yet. Folder sync is not available in this version yet."));
}

}  // namespace korvale

#include "moc_FolderSyncToolbarButton.cpp"
