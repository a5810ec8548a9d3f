// A right click on the empty space of a view (around the icons, below the last row) clears the
// selection before the context menu opens, as a left click there does. Qt's views keep the
// selection on a right click, and the menu would then act on entries the user did not point at:
// the menu on empty space is the shown folder's own (New, Paste, Open in Terminal, Properties).
#pragma once

#include <QObject>

class QAbstractItemView;
class QWidget;

namespace korvale {

class EmptySpaceClick : public QObject {
  Q_OBJECT
 public:
  // Watches the view's viewport for as long as the view lives.
  explicit EmptySpaceClick(QAbstractItemView* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
  // The viewport as it was when watching began: events are told by it, never by asking the view,
  // which may be half destroyed while its viewport still sends events here.
  QWidget* viewport_;
};

}  // namespace korvale
