#include "browser/CellTransferOverlay.h"

#include <QPainter>

#include "ui/TransferOverlayView.h"

namespace korvale {

std::optional<TransferQueueService::TaskState> CellTransferOverlay::stateOf(const FileItem& item) {
  const TransferQueueService* queue = TransferQueueService::installed();
  return queue ? queue->transferState(item) : std::nullopt;
}

void CellTransferOverlay::draw(QPainter* painter, const QRect& iconRect, const FileItem& item) {
  if (const std::optional<TransferQueueService::TaskState> state = stateOf(item))
    draw(painter, QRectF(iconRect), *state);
}

void CellTransferOverlay::draw(QPainter* painter, const QRectF& area, const TransferQueueService::TaskState& state) {
  if (area.isEmpty()) return;
  // One drawing overlay for every cell: it keeps only the two values set just before each use, and
  // cells are painted one at a time on the GUI thread.
  static TransferOverlayView* const overlay = new TransferOverlayView;
  overlay->setStatus(state.status);
  overlay->setProgress(state.progress);
  painter->save();
  painter->translate(area.topLeft());
  overlay->draw(*painter, area.size());
  painter->restore();
}

}  // namespace korvale
