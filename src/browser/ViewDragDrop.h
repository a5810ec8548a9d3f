// The drag and drop steps the list and the icon view share: reading the dropped URLs, telling where
// a drag came from, answering a hovering drag and running a drag out. Each view says only which row
// or icon the pointer is on.
#pragma once

#include <QModelIndex>
#include <QRect>
#include <QString>
#include <vector>

#include "browser/DropRouter.h"

class QAbstractItemView;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QPainter;

namespace korvale {

class DetailItemModel;
class PaneDropHandler;

class ViewDragDrop {
 public:
  // What a drag out of a pane carries for Korvale's own drops, one URL text a line: its entries as
  // they are (cloud items too, whose downloaded copies text/uri-list offers other programs).
  static inline const QString kDraggedEntriesType = QStringLiteral("application/x-korvale-dragged-entries");
  // The URLs of a drop, in order (Korvale's own list when the drag has one, else text/uri-list);
  // file URLs become local paths.
  static std::vector<Url> droppedURLs(const QMimeData* data);
  // The request of a drop at the event's position, with the target the view found there.
  static DropRequest request(const QDropEvent* event, const QAbstractItemView* view, DropRequest::View kind,
                             DropRequest::Placement placement, const FileItemPtr& item);
  // Answers a hovering drag: the operation the drop would do, or refused.
  static void answerHover(QDragMoveEvent* event, PaneDropHandler* handler, const DropRequest& request);
  // Does the drop; the event is accepted with the operation done, or ignored.
  static void drop(QDropEvent* event, PaneDropHandler* handler, const DropRequest& request);
  // Drags the view's selected items out: file URLs that other programs take, copy or move offered.
  static void startDrag(QAbstractItemView* view, DetailItemModel* model, PaneDropHandler* handler);
  // The frame around the row or icon that would take the drop.
  static void paintTarget(QPainter* painter, const QAbstractItemView* view, const QRect& rect);
};

}  // namespace korvale
