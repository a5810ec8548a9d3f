// The document of a scrolling settings panel: its content is laid out from the top down and is as
// tall as it needs, and the scroll area around it scrolls vertically when the panel is lower.
#pragma once

#include <QWidget>

class QScrollArea;

namespace korvale {

class FlippedView : public QWidget {
  Q_OBJECT
 public:
  // Fills `panel` with a scroll area (no frame, no background, vertical scroller as needed) whose
  // document is a new FlippedView as wide as the area; answers the document.
  static FlippedView* install(QWidget* panel);

  QScrollArea* scrollArea() const { return scrollArea_; }

 private:
  explicit FlippedView(QScrollArea* area);
  QScrollArea* scrollArea_;
};

}  // namespace korvale
