// The sidebar of a tab: the user's standard folders that exist, the file system root and the Trash.
#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>

#include "files/model/FileItem.h"
#include "platform/widgets/Responder.h"

class QTreeView;
class QStandardItemModel;

namespace korvale {

// The sidebar's owner (the tab's split controller).
class SidebarViewControllerDelegate {
 public:
  virtual ~SidebarViewControllerDelegate() = default;
  // The selected folder, Trash or Recents entry, or null when no row is selected; also sent when
  // the already selected row is clicked again.
  virtual void sidebarDidSelectItem(const FileItemPtr& item) = 0;
  // The pane that Select All is forwarded to (the split's active pane), or null.
  virtual QWidget* sidebarActivePane() = 0;
};

class SidebarViewController : public QWidget, public ActionResponder {
  Q_OBJECT
 public:
  explicit SidebarViewController(QWidget* parent = nullptr);
  ~SidebarViewController() override;

  SidebarViewControllerDelegate* delegate = nullptr;  // weak
  // Called with a saved connection's id when its row is selected.
  std::function<void(const QUuid&)> onRemoteConnectionSelected;

  // The top-level entries in display order.
  const FileItemList& items() const { return items_; }
  QTreeView* outlineView() const { return outlineView_; }

  // Selects the row of that location (clearing the selection when there is none) and scrolls to it.
  void selectItem(const Url& url);
  // Selects the row of the item (by location); clears the selection when none shows it.
  void selectRowOfItem(const FileItemPtr& item);
  // The selected entry, or null.
  FileItemPtr selectedItem() const;

  // Rebuilds the list (the standard folders may have come or gone).
  void reloadItems();

  // ActionResponder
  bool respondsTo(const QString& action) const override;
  bool perform(const QString& action, QObject* sender) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void selectionChanged();
  void rowClicked(const QModelIndex& index);
  FileItemList items_;
  QTreeView* outlineView_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  bool reportingSuspended_ = false;
  bool changedSincePress_ = false;
};

}  // namespace korvale
