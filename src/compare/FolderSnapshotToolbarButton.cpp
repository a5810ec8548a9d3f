#include "compare/FolderSnapshotToolbarButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvale {

FolderSnapshotToolbarButton::FolderSnapshotToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("camera.fill"), QStringLiteral("Folder Snapshot"), parent) {}

void FolderSnapshotToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  auto* title = new QLabel(QStringLiteral("Folder Snapshot"), popover);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* note = new QLabel(
      QStringLiteral("No snapshot configurations yet. Folder snapshots are not available in this version yet."),
      popover);
  note->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(note);
  popover->setMinimumWidth(260);
}

}  // namespace korvale
