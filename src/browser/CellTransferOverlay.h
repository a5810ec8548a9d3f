// The transfer mark over an entry's icon, in the list's name cells and in the icon view's cells:
// what the transfer queue says of the entry (waiting, running with its progress, paused, done,
// failed), drawn by the queue's own overlay. The cells ask for it each time they paint, so a
// repaint of the views on the queue's progress news moves the mark in place.
#pragma once

#include <QRect>
#include <QRectF>
#include <optional>

#include "files/model/FileItem.h"
#include "files/seams/TransferQueueService.h"

class QPainter;

namespace korvale {

class CellTransferOverlay {
 public:
  // The queue's state of the transfer that concerns the entry, or none (no queue, no transfer).
  static std::optional<TransferQueueService::TaskState> stateOf(const FileItem& item);
  // Draws the mark over the icon's rectangle; nothing when no transfer concerns the entry.
  static void draw(QPainter* painter, const QRect& iconRect, const FileItem& item);
  // Draws the mark of a state already asked for over `area`.
  static void draw(QPainter* painter, const QRectF& area, const TransferQueueService::TaskState& state);
};

}  // namespace korvale
