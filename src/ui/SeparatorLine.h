// A thin line between bars and areas of the window, drawn in the faint separator colour of its
// palette at every paint, so it neither shows as a hard black rule on a light window nor vanishes on
// a dark one, and follows a palette change without its owner doing anything.
#pragma once

#include <QFrame>

namespace korvale {

class SeparatorLine : public QFrame {
  Q_OBJECT
 public:
  explicit SeparatorLine(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  Qt::Orientation orientation() const { return orientation_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
};

}  // namespace korvale
