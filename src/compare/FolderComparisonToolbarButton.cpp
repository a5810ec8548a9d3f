#include "compare/FolderComparisonToolbarButton.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korvale {

namespace {
QString describe(const std::optional<Url>& url) {
  if (!url || url->isEmpty()) return QStringLiteral("No folder");
  return url->isLocalFile() ? url->toLocalFile() : url->toString();
}
}  // namespace

FolderComparisonToolbarButton::FolderComparisonToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Folder Comparison"), parent) {}

void FolderComparisonToolbarButton::buildPopover(QWidget* popover) {
  QVBoxLayout* layout = addPopoverTitle(popover, QStringLiteral("Folder Comparison"));
  auto* form = new QFormLayout;
  leftLabel_ = new QLabel(popover);
  rightLabel_ = new QLabel(popover);
  leftLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  rightLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Left:"), leftLabel_);
  form->addRow(QStringLiteral("Right:"), rightLabel_);
  layout->addLayout(form);
  auto* note = new QLabel(QStringLiteral("Comparing folders is not available in this version yet."), popover);
  note->setWordWrap(true);
  layout->addWidget(note);
  popover->setMinimumWidth(300);
}

void FolderComparisonToolbarButton::popoverWillShow() {
  FolderPair folders;
  if (getFolders) folders = getFolders();
  leftLabel_->setText(describe(folders.first));
  rightLabel_->setText(describe(folders.second));
}

}  // namespace korvale
