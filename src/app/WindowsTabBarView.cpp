#include "app/WindowsTabBarView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "app/WindowsTabItemView.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"

namespace korvale {
namespace {

constexpr qreal kLeading = 8;
constexpr qreal kTopGap = 3;
constexpr qreal kMinTabWidth = 70;
constexpr qreal kMaxTabWidth = 200;
constexpr qreal kButtonSide = 32;
// A press detaches its tab once the pointer is this far below where it went down.
constexpr qreal kDetachDistance = 20;

// Whole-pixel frame for a fractional one; neighbours share their edges, so tabs tile without gaps.
QRect pixelFrame(const QRectF& r) {
  const int left = int(std::lround(r.left()));
  const int top = int(std::lround(r.top()));
  return QRect(QPoint(left, top), QPoint(int(std::lround(r.right())) - 1, int(std::lround(r.bottom())) - 1));
}

}  // namespace

WindowsTabBarView::WindowsTabBarView(QWidget* parent) : QWidget(parent) {
  newTabButton_ = new TabStripGlyphButton(QStringLiteral("plus"), 11, this);
  newTabButton_->setDrawsHoverSquare(false);  // the strip draws the larger hover square behind it
  newTabButton_->setAccessibleName(QStringLiteral("New Tab"));
  newTabButton_->setToolTip(QStringLiteral("New Tab (Ctrl+T)"));
  newTabButton_->installEventFilter(this);
  connect(newTabButton_, &QAbstractButton::clicked, this, &WindowsTabBarView::newTabRequested);
  relayout();
}

WindowsTabBarView::~WindowsTabBarView() {
  stopWatchingPress();
}

void WindowsTabBarView::setTabs(const QStringList& titles, const QList<QIcon>& icons, int activeIndex) {
  // As many tabs as before (a tab's folder changed, another tab chosen): the items stay and show
  // their tabs' new titles, icons and which one is active. Each item made anew and shown asked the
  // display server where the pointer was, at every folder change.
  if (!tabItemViews_.empty() && titles.size() == qsizetype(tabItemViews_.size())) {
    for (int i = 0; i < titles.size(); ++i) {
      WindowsTabItemView* item = tabItemViews_[size_t(i)];
      item->setTitle(titles[i]);
      item->setIcon(i < icons.size() ? icons[i] : QIcon());
      item->setActive(i == activeIndex);
    }
    relayout();
    return;
  }
  // The old items may be delivering the very event that led here (a click on a close button):
  // they are hidden now and deleted once control is back in the event loop.
  for (WindowsTabItemView* item : tabItemViews_) {
    item->hide();
    disconnect(item, nullptr, this, nullptr);
    item->deleteLater();
  }
  tabItemViews_.clear();
  for (int i = 0; i < titles.size(); ++i) {
    auto* item = new WindowsTabItemView(this);
    item->setTitle(titles[i]);
    item->setIcon(i < icons.size() ? icons[i] : QIcon());
    item->setActive(i == activeIndex);
    connect(item, &WindowsTabItemView::closeRequested, this, [this, i] { Q_EMIT closeTabRequested(i); });
    connect(item, &WindowsTabItemView::selectRequested, this, [this, i] { Q_EMIT selectTabRequested(i); });
    tabItemViews_.push_back(item);
  }
  relayout();
  for (WindowsTabItemView* item : tabItemViews_) item->show();
}

WindowsTabBarView::Geometry WindowsTabBarView::geometryFor(QSizeF size, int tabCount) {
  const qreal w = size.width();
  const qreal h = size.height();
  Geometry g;
  const qreal buttonY = (h - kButtonSide) / 2;
  if (tabCount > 0) {
    const qreal tabWidth = std::max(kMinTabWidth, std::min(kMaxTabWidth, (w - kLeading) / tabCount));
    // The tabs hang from a 3-point gap at the top and reach the bottom edge.
    for (int i = 0; i < tabCount; ++i) g.tabs.emplace_back(kLeading + i * tabWidth, kTopGap, tabWidth, h - kTopGap);
    // Four points after the last tab, but never nearer than four points to the right edge.
    const qreal x = std::min(kLeading + tabCount * tabWidth + 4, w - 36);
    g.newTabButton = QRectF(x, buttonY, kButtonSide, kButtonSide);
  } else {
    g.newTabButton = QRectF(kLeading, buttonY, kButtonSide, kButtonSide);
  }
  const qreal side = std::floor((h - kTopGap) * 0.9);
  g.newTabHover = QRectF(0, 0, side, side);
  g.newTabHover.moveCenter(g.newTabButton.center());
  return g;
}

void WindowsTabBarView::relayout() {
  const Geometry g = layoutGeometry();
  for (size_t i = 0; i < tabItemViews_.size(); ++i) tabItemViews_[i]->setGeometry(pixelFrame(g.tabs[i]));
  newTabButton_->setGeometry(pixelFrame(g.newTabButton));
  newTabButton_->raise();
  newTabHoverFrame_ = g.newTabHover;
  update();
}

void WindowsTabBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void WindowsTabBarView::paintEvent(QPaintEvent*) {
  if (newTabHoverOpacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor color = labelColor(palette());
  color.setAlphaF(float(0.1 * newTabHoverOpacity_));
  painter.setBrush(color);
  painter.drawRoundedRect(newTabHoverFrame_, 7, 7);
}

void WindowsTabBarView::setNewTabHoverOpacity(qreal opacity) {
  newTabHoverOpacity_ = opacity;
  update(newTabHoverFrame_.toAlignedRect());
}

void WindowsTabBarView::newTabHoverChanged(bool entered) {
  if (entered) {
    animateTabStripProperty(this, "newTabHoverOpacity", 1, 120);
    animateTabStripProperty(newTabButton_, "tintProgress", 1, 120);
  } else {
    animateTabStripProperty(this, "newTabHoverOpacity", 0, 150);
    animateTabStripProperty(newTabButton_, "tintProgress", 0, 150);
  }
}

bool WindowsTabBarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == newTabButton_) {
    if (event->type() == QEvent::Enter) newTabHoverChanged(true);
    if (event->type() == QEvent::Leave) newTabHoverChanged(false);
  }
  return QWidget::eventFilter(watched, event);
}

void WindowsTabBarView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  int index = -1;
  for (size_t i = 0; i < tabItemViews_.size(); ++i) {
    if (tabItemViews_[i]->geometry().contains(pos)) {
      index = int(i);
      break;
    }
  }
  if (index < 0) {
    event->ignore();
    return;
  }
  event->accept();
  stopWatchingPress();  // a press replaces the watch of an earlier one
  QPointer<WindowsTabBarView> weak(this);
  Q_EMIT selectTabRequested(index);
  if (!weak) return;
  watchedIndex_ = index;
  pressY_ = event->position().y();
  // Selecting rebuilds the items under the pointer; the strip keeps the rest of the press.
  if (isVisible()) grabMouse();
}

void WindowsTabBarView::mouseMoveEvent(QMouseEvent* event) {
  if (watchedIndex_ < 0 || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
  // Only a downward drag counts; sideways and upward moves do nothing.
  // Measured in the strip, which does not move during the press.
  if (event->position().y() - pressY_ > kDetachDistance) {
    const int index = watchedIndex_;
    stopWatchingPress();
    Q_EMIT detachTabRequested(index, mapToGlobal(event->position()).toPoint());
  }
}

void WindowsTabBarView::mouseReleaseEvent(QMouseEvent* event) {
  if (watchedIndex_ >= 0 && event->button() == Qt::LeftButton) {
    event->accept();
    stopWatchingPress();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void WindowsTabBarView::stopWatchingPress() {
  watchedIndex_ = -1;
  if (mouseGrabber() == this) releaseMouse();
}

void WindowsTabBarView::updateAppearance() {
  for (WindowsTabItemView* item : tabItemViews_) item->updateAppearance();
  update();
}

void WindowsTabBarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (Appearance::isAppearanceChangeEvent(event)) updateAppearance();
}

}  // namespace korvale

#include "moc_WindowsTabBarView.cpp"
