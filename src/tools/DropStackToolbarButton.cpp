#include "tools/DropStackToolbarButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "tools/BatchRenameViewController.h"
#include "tools/DropStackBatchRenameCoordinator.h"
#include "tools/DropStackManager.h"
#include "tools/DropStackView.h"

namespace korvale {

DropStackToolbarButton::DropStackToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("Drop Stack"), parent) {
  setAcceptDrops(true);
  button()->setAcceptDrops(false);  // drops land on this view
  badge_ = new QLabel(this);
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_->setStyleSheet(QStringLiteral(
      "QLabel { background: #e0443e; color: white; border-radius: 7px; font-size: 7pt; font-weight: bold; }"));
  badge_->setGeometry(kSize - 12, -2, 14, 14);
  chooseArchivePath = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Compress"), QStringLiteral("Archive.zip"),
                                        QStringLiteral("Zip archive (*.zip)"));
  };
  connect(&DropStackManager::shared(), &DropStackManager::itemsChanged, this, &DropStackToolbarButton::refresh);
  refresh();
}

QString DropStackToolbarButton::badgeText() const {
  const size_t count = DropStackManager::shared().items().size();
  if (count == 0) return {};
  return count > 9 ? QStringLiteral("9+") : QString::number(count);
}

void DropStackToolbarButton::refresh() {
  badge_->setText(badgeText());
  badge_->setVisible(!badge_->text().isEmpty());
  badge_->raise();
}

void DropStackToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new DropStackView(DropStackManager::shared(), popover);
  connect(view_, &DropStackView::batchRenameItems, this, &DropStackToolbarButton::batchRenameItems);
  connect(view_, &DropStackView::compressItems, this, &DropStackToolbarButton::compressItems);
  layout->addWidget(view_);
}

void DropStackToolbarButton::popoverWillShow() {
  // The size is set when the popover opens and kept while it stays open: 360 wide, or with items as
  // wide as its rows need, so that the summary's "Copy Paths" and "Copy Files" are not cut off in a
  // larger font or beside a long size. An empty shelf's few words fit in 360.
  QWidget* pop = popover();
  const bool empty = DropStackManager::shared().items().empty();
  int width = kPopoverWidth;
  if (!empty) {
    // A text set while the popover is hidden leaves the sizes an inner layout worked out before it
    // (they are worked out again only as a window shows): they are worked out now, innermost first.
    const QList<QWidget*> inside = pop->findChildren<QWidget*>();
    for (auto widget = inside.rbegin(); widget != inside.rend(); ++widget)
      if (QLayout* layout = (*widget)->layout()) layout->activate();
    width = std::max(width, pop->layout()->totalMinimumSize().width());
  }
  pop->setFixedSize(width, empty ? 200 : 420);
}

void DropStackToolbarButton::batchRenameItems() {
  const std::vector<Url>& items = DropStackManager::shared().items();
  if (items.empty()) return;
  closePopover();
  auto* sheet = new BatchRenameViewController(DropStackBatchRenameCoordinator::fileItems(items), window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // The coordinator lives exactly as long as the sheet.
  auto* coordinator = new DropStackBatchRenameCoordinator(sheet);
  connect(sheet, &BatchRenameViewController::performBatchRename, coordinator,
          &DropStackBatchRenameCoordinator::performBatchRename);
  sheet->open();
}

void DropStackToolbarButton::compressItems() {
  const std::vector<Url> entries = DropStackManager::shared().items();  // later changes are not archived
  if (entries.empty()) return;
  closePopover();
  const QString path = chooseArchivePath ? chooseArchivePath(window()) : QString();
  if (path.isEmpty()) return;
  QPointer<QWidget> owner = window();
  DropStackManager::compressTo(entries, path, [owner](const DropStackManager::CompressOutcome& outcome) {
    if (outcome.failureMessage.isEmpty()) {
      Workspace::showItems({QUrl::fromLocalFile(outcome.archivePath)});
      return;
    }
    Alert alert(QStringLiteral("Compression Failed"), outcome.failureMessage, {QStringLiteral("OK")});
    alert.runModal(owner);
  });
}

void DropStackToolbarButton::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  button()->setDown(true);
  event->acceptProposedAction();
}

void DropStackToolbarButton::dragLeaveEvent(QDragLeaveEvent* event) {
  button()->setDown(false);
  ToolbarPopoverButton::dragLeaveEvent(event);
}

void DropStackToolbarButton::dropEvent(QDropEvent* event) {
  button()->setDown(false);
  std::vector<Url> urls;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) urls.push_back(Url::fromLocalFile(url.toLocalFile()));
  DropStackManager::shared().add(urls);
  event->acceptProposedAction();
}

}  // namespace korvale

#include "moc_DropStackToolbarButton.cpp"
