// The pane's icons: a grid of the shown folder's entries whose icons are dragged out and take drops
// as the pane's drop handler decides.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

#include "browser/DropRouter.h"
#include "browser/TypeAhead.h"

namespace korvale {

class PaneDropHandler;

class DetailIconView : public QListView {
  Q_OBJECT
 public:
  explicit DetailIconView(QWidget* parent = nullptr);

  void setDropHandler(PaneDropHandler* handler) { dropHandler_ = handler; }
  // Whether a name editor is open in the view.
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }
  // Whether the user is typing a name to select (a blank then belongs to it).
  bool isTypingAhead() const { return typeAhead_.isUnderWay(); }
  void keyboardSearch(const QString& search) override;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // The view lets go of the editor of a row removed (its file went away on disk) but would stay in
  // its editing state, which refuses every later edit: it leaves that state with the editor.
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

 private:
  DropRequest dropRequest(const QDropEvent* event) const;

  PaneDropHandler* dropHandler_ = nullptr;
  TypeAhead typeAhead_;
  // The folder icon that would take the drop, framed while the drag hovers over it.
  QPersistentModelIndex dropTarget_;
  // The entry whose name editor is open.
  QPersistentModelIndex edited_;
};

}  // namespace korvale
