#include "app/RootViewController.h"

#include <QVBoxLayout>

namespace korvale {

RootViewController::RootViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  globalHeader_ = new NavigationHeaderView(this);
  mainSplitVC_ = new MainSplitViewController(this);
  mainSplitVC_->delegate = this;
  layout->addWidget(globalHeader_);
  layout->addWidget(mainSplitVC_, 1);
}

RootViewController::~RootViewController() = default;

void RootViewController::applyTheme() {}

void RootViewController::folderDidChange(const QString& path) {
  if (onFolderDidChange) onFolderDidChange(path);
}

}  // namespace korvale
