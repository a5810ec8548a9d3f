#include "sync/FolderSyncToolbarButton.h"

#include <QDir>
#include <QVBoxLayout>

#include "sync/FolderSyncEngine.h"
#include "sync/FolderSyncProfileStore.h"

namespace korvale {

FolderSyncToolbarButton::FolderSyncToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Folder Sync"), parent) {
  setPopoverBehavior(Behavior::transientHoldingSheets);
  setRebuildsPopover(true);
}

void FolderSyncToolbarButton::buildPopover(QWidget* popover) {
  const std::vector<FolderSyncProfile>& stored = FolderSyncProfileStore::shared().profiles;
  FolderSyncProfile profile = stored.empty() ? FolderSyncProfile::makeDefault(QDir::homePath()) : stored.front();
  if (stored.empty() && paneEndpoints) {
    // What the user looks at is what they most likely mean to sync: home against home cannot even
    // be scanned. A pane on a server or a drive gives that folder, never the home in its place: a
    // two-way run would otherwise sync the user's whole home with it.
    const auto [left, right] = paneEndpoints();
    if (left) profile.leftEndpoint = *left;
    if (right) profile.rightEndpoint = *right;
  }
  // The engine lives with this opening's panel; a run it started goes on if the panel goes.
  auto* engine = new FolderSyncEngine(profile, popover);
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new FolderSyncView(engine, popover);
  layout->addWidget(view_);
  popover->setFixedSize(kPopoverWidth, kPopoverHeight);
  popover->setAccessibleName(QStringLiteral("Folder Sync"));
}

}  // namespace korvale

#include "moc_FolderSyncToolbarButton.cpp"
