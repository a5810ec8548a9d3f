#include "compare/FolderComparisonToolbarButton.h"

#include <QVBoxLayout>

#include "compare/FolderComparisonEngine.h"
#include "compare/FolderComparisonView.h"

namespace korvale {

FolderComparisonToolbarButton::FolderComparisonToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Folder Comparison"), parent) {
  setPopoverBehavior(Behavior::applicationDefined);
  setRebuildsPopover(true);
}

FolderComparisonToolbarButton::~FolderComparisonToolbarButton() = default;

void FolderComparisonToolbarButton::showComparison(std::unique_ptr<FolderComparisonEngine> engine) {
  closePopover();
  pendingEngine_ = std::move(engine);
  togglePopover();
}

void FolderComparisonToolbarButton::buildPopover(QWidget* popover) {
  std::unique_ptr<FolderComparisonEngine> engine = std::move(pendingEngine_);
  if (!engine) {
    engine = std::make_unique<FolderComparisonEngine>();
    const FolderPair folders = getFolders ? getFolders() : FolderPair{};
    engine->setLeftURL(folders.first);
    engine->setRightURL(folders.second);
  }
  engine->setUndoManager(undoManager_);
  FolderComparisonEngine* shown = engine.get();
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new FolderComparisonView(engine.release(), popover);
  layout->addWidget(view_);
  popover->setFixedSize(kPopoverWidth, kPopoverHeight);
  connect(view_, &FolderComparisonView::dismissRequested, this, &FolderComparisonToolbarButton::closePopover);
  // The comparison starts as the panel opens.
  if (shown->leftURL() && shown->rightURL()) shown->compare();
}

}  // namespace korvale

#include "moc_FolderComparisonToolbarButton.cpp"
