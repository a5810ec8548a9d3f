#include "app/MainSplitViewController.h"

#include <QHBoxLayout>

namespace korvale {

MainSplitViewController::MainSplitViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  leftDetailVC_ = new DetailViewController(this);
  rightDetailVC_ = new DetailViewController(this);
  leftDetailVC_->delegate = this;
  rightDetailVC_->delegate = this;
  layout->addWidget(leftDetailVC_);
  layout->addWidget(rightDetailVC_);
  rightDetailVC_->hide();
  activeDetailVC_ = leftDetailVC_;
}

MainSplitViewController::~MainSplitViewController() = default;

void MainSplitViewController::navigateActivePane(const FileItemPtr& item, bool) {
  if (activeDetailVC_) activeDetailVC_->navigateToFolder(item);
}

void MainSplitViewController::setActivePane(DetailViewController* pane) { activeDetailVC_ = pane; }
void MainSplitViewController::paneDidChangeFolder(DetailViewController*, const QString& path) {
  if (delegate) delegate->folderDidChange(path);
}
void MainSplitViewController::paneSelectionDidChange(DetailViewController*, const FileItemPtr&) {}

}  // namespace korvale
