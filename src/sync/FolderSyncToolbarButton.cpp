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
  if (stored.empty() && paneFolders) {
    // What the user looks at is what they most likely mean to sync: home against home cannot even
    // be scanned.
    const auto [left, right] = paneFolders();
    if (!left.isEmpty()) profile.leftEndpoint = SyncEndpoint::local(left);
    if (!right.isEmpty()) profile.rightEndpoint = SyncEndpoint::local(right);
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
