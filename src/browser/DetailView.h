// The pane's items as a list (Name, Date Modified, Size, Kind and, while searching, Location) or as
// icons, the two views sharing one model and one selection. It shows what it is given and tells its
// owner what the user does through signals; it runs no command itself.
#pragma once

#include <QStackedWidget>

#include "files/model/FileItem.h"
#include "platform/Url.h"

class QAbstractItemView;
class QListView;
class QMenu;
class QTreeView;

namespace korvale {

class DetailItemModel;
class DetailListView;

class DetailView : public QStackedWidget {
  Q_OBJECT
 public:
  enum class ViewMode { list, icons, largeIcons };

  explicit DetailView(QWidget* parent = nullptr);

  DetailItemModel* model() const { return model_; }
  QAbstractItemView* outlineView() const;
  QTreeView* listView() const;
  QListView* iconView() const { return iconView_; }
  // The view of the current mode.
  QAbstractItemView* currentView() const;

  // Shows the items; the selection survives by location (a listing makes new item records).
  void setItems(const FileItemList& items);
  const FileItemList& items() const;

  ViewMode viewMode() const { return viewMode_; }
  void setViewMode(ViewMode mode);
  // The Location column, shown while searching.
  void setShowsLocation(bool show);

  // The one selected item; null for none or several.
  FileItemPtr selectedItem() const;
  // Every selected item, in list order.
  FileItemList selectedItems() const;
  // Selects the shown item with that path, scrolls to it and focuses the view; false when none.
  bool selectItemAtPath(const Url& url);
  void selectAll();
  // Opens the item's name for editing (inline rename) in the current view.
  void editName(const FileItemPtr& item);
  // Whether a name is open for editing: keys then belong to the editor, never to the items.
  bool isEditingName() const;
  // The menu both views show on a right click (the click selects the row first, as views do).
  void setContextMenu(QMenu* menu);

 Q_SIGNALS:
  // An item was opened (double click, Return).
  void activated(const FileItemPtr& item);
  void selectionChanged();
  // One of the views took the keyboard focus: the user is working in this pane.
  void focusEntered();
  // A name was edited inline to a new name.
  void renameRequested(const FileItemPtr& item, const QString& newName);
  // One of the pane's command keys (Return, Enter, Backspace, Delete, Escape, F2) in either view;
  // the views do not act on them themselves.
  void commandKeyPressed(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DetailItemModel* model_ = nullptr;
  DetailListView* tree_ = nullptr;
  QListView* iconView_ = nullptr;
  ViewMode viewMode_ = ViewMode::list;
  QMenu* contextMenu_ = nullptr;
};

}  // namespace korvale
