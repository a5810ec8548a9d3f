#include "navigation/SidebarViewController.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvale {

SidebarViewController::SidebarViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outlineView_ = new QTreeView(this);
  model_ = new QStandardItemModel(this);
  outlineView_->setModel(model_);
  layout->addWidget(outlineView_);
}
SidebarViewController::~SidebarViewController() = default;
void SidebarViewController::selectItem(const Url&) {}
void SidebarViewController::selectRowOfItem(const FileItemPtr&) {}
FileItemPtr SidebarViewController::selectedItem() const { return nullptr; }
void SidebarViewController::reloadItems() {}
bool SidebarViewController::respondsTo(const QString&) const { return false; }
bool SidebarViewController::perform(const QString&, QObject*) { return false; }
void SidebarViewController::selectionChanged() {}
void SidebarViewController::rowClicked(const QModelIndex&) {}

}  // namespace korvale
