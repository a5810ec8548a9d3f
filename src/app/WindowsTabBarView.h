// The row of tabs at the top of a main window. It keeps no tab state: the window hands it titles,
// icons and the active index after every change, and it reports presses, closes, "+" and
// drag-down detaches through four callbacks.
#pragma once

#include <QIcon>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

namespace korvale {

class WindowsTabItemView;
class TabStripGlyphButton;

class WindowsTabBarView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal newTabHoverOpacity READ newTabHoverOpacity WRITE setNewTabHoverOpacity)
 public:
  explicit WindowsTabBarView(QWidget* parent = nullptr);
  ~WindowsTabBarView() override;

  // Replaces every item. Fewer icons than titles leave the later tabs without an icon.
  void setTabs(const QStringList& titles, const QList<QIcon>& icons, int activeIndex);
  const std::vector<WindowsTabItemView*>& tabItemViews() const { return tabItemViews_; }
  TabStripGlyphButton* newTabButton() const { return newTabButton_; }

  // Frames in this widget's (top-left origin) coordinates for a strip of the given size and count.
  struct Geometry {
    std::vector<QRectF> tabs;
    QRectF newTabButton;
    QRectF newTabHover;
  };
  static Geometry geometryFor(QSizeF size, int tabCount);
  Geometry layoutGeometry() const { return geometryFor(size(), int(tabItemViews_.size())); }

  qreal newTabHoverOpacity() const { return newTabHoverOpacity_; }
  void setNewTabHoverOpacity(qreal opacity);
  // Whether a press is being watched for a drag-down detach.
  bool isWatchingPress() const { return watchedIndex_ >= 0; }

  // Repaints every item for the current theme and appearance.
  void updateAppearance();

 Q_SIGNALS:
  void selectTabRequested(int index);
  void closeTabRequested(int index);
  void newTabRequested();
  // Tab index and the pointer's position in global (screen) coordinates.
  void detachTabRequested(int index, QPoint globalPoint);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void stopWatchingPress();
  void newTabHoverChanged(bool entered);

  std::vector<WindowsTabItemView*> tabItemViews_;
  TabStripGlyphButton* newTabButton_;
  qreal newTabHoverOpacity_ = 0;
  QRectF newTabHoverFrame_;
  // The press being watched: the tab it selected and where it went down.
  int watchedIndex_ = -1;
  qreal pressY_ = 0;
};

}  // namespace korvale
