// Properties, Eject and Unpin from Quick Access on the row the menu was opened on (else the selected row).
#include <QDir>
#include <QPointer>
#include <QUrl>

#include "files/model/QuickAccessStore.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "platform/VolumeMonitor.h"
#include "platform/widgets/Alert.h"
#include "ui/ItemInfoWindow.h"

namespace korvale {

void SidebarViewController::showProperties() {
  const FileItemPtr item = menuItem();
  if (!item || !item->url.isLocalFile()) return;
  const auto kind = SidebarModel::kindOf(*item);
  if (kind == SidebarModel::RowKind::recents || kind == SidebarModel::RowKind::header) return;
  ItemInfoWindow::showFor(item->url.path(), this);
}

void SidebarViewController::ejectSelectedDrive() {
  const FileItemPtr item = menuItem();
  if (!item || !item->url.isLocalFile()) return;
  const QString path = item->url.path();
  const QString displayName = item->sidebarName.value_or(item->name);
  VolumeMonitor& volumes = VolumeMonitor::shared();
  if (!volumes.isVolume(path) || !volumes.ejector().isEjectable(path)) return;
  QPointer<SidebarViewController> self(this);
  volumes.ejector().eject(path, [self, path, displayName](const QString& failure) {
    if (!self) return;
    if (!failure.isEmpty()) {
      // The volume is still there and so is the pane on it: nothing moves.
      self->showErrorAlert(QStringLiteral("Could not eject \u201C") + displayName +
                           QStringLiteral("\u201D.\nIt might be in use by another application."));
      return;
    }
    // Gone: a pane showing it goes to Recents (or home), and its row leaves the sidebar now rather
    // than when the mount table is next read.
    FileItemPtr fallback;
    for (const FileItemPtr& row : self->items())
      if (SidebarModel::kindOf(*row) == SidebarModel::RowKind::recents) {
        fallback = row;
        break;
      }
    if (!fallback)
      for (const FileItemPtr& row : self->items())
        if (row->url.isLocalFile() && row->url.path() == QDir::homePath()) {
          fallback = row;
          break;
        }
    const FileItemPtr selected = self->selectedItem();
    const bool wasOnVolume = selected && selected->url.isLocalFile() &&
                             (selected->url.path() == path || selected->url.path().startsWith(path + QLatin1Char('/')));
    // Taking the selected row out is not a choice of the user's: the fallback below is.
    const bool wasSuspended = self->reportingSuspended_;
    self->reportingSuspended_ = true;
    self->removeVolumeRow(path);
    self->reportingSuspended_ = wasSuspended;
    if (!wasOnVolume) return;
    if (fallback) {
      self->selectItem(fallback->url);
      Q_EMIT self->sidebarDidSelectItem(fallback);
    } else {
      self->outlineView_->selectionModel()->clearSelection();
      Q_EMIT self->sidebarDidSelectItem(nullptr);
    }
  });
}

void SidebarViewController::unpinFromQuickAccess() {
  const FileItemPtr item = menuItem();
  if (!item || !item->isDirectory) {
    showErrorAlert(QStringLiteral("Only pinned folders can be unpinned."));
    return;
  }
  // Every copy goes; the store tells every sidebar.
  QuickAccessStore::shared().unpin(item->url.path());
}

}  // namespace korvale
