#include "sync/FolderSyncToolbarButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvale {

FolderSyncToolbarButton::FolderSyncToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Folder Sync"), parent) {}

void FolderSyncToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  auto* title = new QLabel(QStringLiteral("Folder Sync"), popover);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* note =
      new QLabel(QStringLiteral("No sync profiles yet. Folder sync is not available in this version yet."), popover);
  note->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(note);
  popover->setMinimumWidth(260);
}

}  // namespace korvale
