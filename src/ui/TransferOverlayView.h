// The mark drawn over a file's icon while a transfer concerns it: a faint ring, and over it a dashed
// ring while the transfer waits, an accent arc growing clockwise from the top with the progress
// while it runs (the ring shaded), two bars while it is paused, and a red dot in the bottom-right
// corner when it failed. It draws from its two values alone and never looks at the queue; its
// placer sets them and asks for a repaint.
#pragma once

#include <QWidget>
#include <optional>

#include "files/seams/TransferTypes.h"

namespace korvale {

class TransferOverlayView : public QWidget {
 public:
  // The name a list cell's overlay goes by, so that a reused cell keeps exactly one.
  static constexpr auto kIdentifier = "TransferOverlayID";

  explicit TransferOverlayView(QWidget* parent = nullptr);

  std::optional<TransferStatus> status() const { return status_; }
  double progress() const { return progress_; }
  void setStatus(std::optional<TransferStatus> status) { status_ = status; }
  void setProgress(double progress) { progress_ = progress; }

  // Draws into any painter, in a rectangle of the given size (the widget paints itself with it).
  void draw(QPainter& painter, const QSizeF& size) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawProgressRing(QPainter& painter, const QPointF& centre, double radius) const;

  std::optional<TransferStatus> status_;
  double progress_ = 0;
};

}  // namespace korvale
