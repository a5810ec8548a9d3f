#include "tools/DropStackToolbarButton.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvale {

DropStackToolbarButton::DropStackToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("Drop Stack"), parent) {
  setAcceptDrops(true);
  button()->setAcceptDrops(false);  // drops land on this view
  badge_ = new QLabel(this);
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_->setStyleSheet(QStringLiteral(
      "QLabel { background: #e0443e; color: white; border-radius: 6px; font-size: 8pt; padding: 0 2px; }"));
  badge_->setGeometry(kSize - 14, 0, 14, 12);
  refresh();
}

int DropStackToolbarButton::addItems(const std::vector<Url>& urls) {
  int added = 0;
  for (const Url& url : urls) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) continue;
    if (std::find(items_.begin(), items_.end(), url) != items_.end()) continue;
    items_.push_back(url);
    ++added;
  }
  if (added > 0) {
    refresh();
    Q_EMIT itemsChanged();
  }
  return added;
}

void DropStackToolbarButton::clear() {
  if (items_.empty()) return;
  items_.clear();
  refresh();
  Q_EMIT itemsChanged();
}

QString DropStackToolbarButton::badgeText() const {
  return items_.empty() ? QString() : QString::number(items_.size());
}

void DropStackToolbarButton::refresh() {
  badge_->setText(badgeText());
  badge_->setVisible(!items_.empty());
  badge_->raise();
  if (list_) popoverWillShow();
}

void DropStackToolbarButton::buildPopover(QWidget* popover) {
  QVBoxLayout* layout = addPopoverTitle(popover, QStringLiteral("Drop Stack"));
  list_ = new QListWidget(popover);
  list_->setMinimumSize(280, 160);
  layout->addWidget(list_);
  auto* clearButton = new QPushButton(QStringLiteral("Clear"), popover);
  connect(clearButton, &QPushButton::clicked, this, &DropStackToolbarButton::clear);
  layout->addWidget(clearButton, 0, Qt::AlignRight);
}

void DropStackToolbarButton::popoverWillShow() {
  list_->clear();
  if (items_.empty()) {
    auto* empty = new QListWidgetItem(QStringLiteral("Drop files here to collect them."), list_);
    empty->setFlags(Qt::NoItemFlags);
    return;
  }
  for (const Url& url : items_) {
    auto* row = new QListWidgetItem(url.lastPathComponent(), list_);
    row->setToolTip(url.toLocalFile());
  }
}

void DropStackToolbarButton::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropStackToolbarButton::dropEvent(QDropEvent* event) {
  std::vector<Url> urls;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) urls.push_back(Url::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()));
  }
  addItems(urls);
  event->acceptProposedAction();
}

}  // namespace korvale
