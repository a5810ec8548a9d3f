#include "browser/DetailViewController.h"

#include <QTreeView>
#include <QVBoxLayout>

namespace korvale {

DetailViewController::DetailViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outlineView_ = new QTreeView(this);
  layout->addWidget(outlineView_);
}

DetailViewController::~DetailViewController() = default;

void DetailViewController::navigateToFolder(const FileItemPtr& item) {
  currentFolder_ = item && item->isDirectory ? item : nullptr;
}

bool DetailViewController::respondsTo(const QString&) const { return false; }
bool DetailViewController::perform(const QString&, QObject*) { return false; }

}  // namespace korvale
