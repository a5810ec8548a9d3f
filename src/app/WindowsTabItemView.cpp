#include "app/WindowsTabItemView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "ui/AppTheme.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {
namespace {

constexpr int kIconSide = 19;
constexpr int kCloseSide = 16;
constexpr qreal kActiveRadius = 8;
// The title's 12 points are logical pixels, as every other size of the strip is; a Qt point
// would make it a third larger than the text around it.
constexpr int kTitlePixelSize = 12;

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A rectangle with only its two top corners rounded.
QPainterPath topRoundedRect(const QRectF& r, qreal radius) {
  QPainterPath path;
  if (radius <= 0) {
    path.addRect(r);
    return path;
  }
  path.moveTo(r.left(), r.bottom());
  path.lineTo(r.left(), r.top() + radius);
  path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
  path.lineTo(r.right() - radius, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
  path.lineTo(r.right(), r.bottom());
  path.closeSubpath();
  return path;
}

// The title is painted, so a screen reader hears of it only through this: each item is a page tab
// named by its title, selected while it is the window's active tab, and selectable with its press
// action as with a click.
class TabItemAccessible : public QAccessibleWidget {
 public:
  explicit TabItemAccessible(WindowsTabItemView* item) : QAccessibleWidget(item, QAccessible::PageTab) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return item()->title();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = item()->isActive();
    return state;
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) Q_EMIT item()->selectRequested();
  }

 private:
  WindowsTabItemView* item() const { return static_cast<WindowsTabItemView*>(widget()); }
};

QAccessibleInterface* tabItemAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("korvale::WindowsTabItemView") && object && object->isWidgetType())
    return new TabItemAccessible(static_cast<WindowsTabItemView*>(object));
  return nullptr;
}

}  // namespace

// ---- TabStripGlyphButton

TabStripGlyphButton::TabStripGlyphButton(const QString& symbolName, qreal pointSize, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName), pointSize_(pointSize) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void TabStripGlyphButton::setGlyphOpacity(qreal opacity) {
  glyphOpacity_ = opacity;
  update();
}

void TabStripGlyphButton::setHoverOpacity(qreal opacity) {
  hoverOpacity_ = opacity;
  update();
}

void TabStripGlyphButton::setTintProgress(qreal progress) {
  tintProgress_ = progress;
  update();
}

void TabStripGlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (drawsHoverSquare_ && hoverOpacity_ > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(labelColor(palette()), 0.1 * hoverOpacity_));
    painter.drawRoundedRect(bounds, 4, 4);
  }
  if (glyphOpacity_ <= 0) return;
  const QColor tint = mix(secondaryLabelColor(palette()), labelColor(palette()), tintProgress_);
  painter.setOpacity(glyphOpacity_);
  // The glyph is drawn at its point size (1 pt = 1 logical pixel), centred, with a medium stroke.
  const qreal half = pointSize_ / 2.0 * (symbolName_ == QLatin1String("xmark") ? 0.8 : 1.0);
  const QPointF c = bounds.center();
  QPen pen(tint, std::max<qreal>(1.2, pointSize_ / 7.0), Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  if (symbolName_ == QLatin1String("xmark")) {
    painter.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    painter.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
  } else {
    painter.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
  }
}

// ---- WindowsTabItemView

WindowsTabItemView::WindowsTabItemView(QWidget* parent) : QWidget(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(tabItemAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  closeButton_ = new TabStripGlyphButton(QStringLiteral("xmark"), 8, this);
  closeButton_->setAccessibleName(QStringLiteral("Close Tab"));
  closeButton_->setGlyphOpacity(0);
  closeButton_->installEventFilter(this);
  connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeTapped(); });
  titleFont_ = font();
  titleFont_.setPixelSize(kTitlePixelSize);
  updateAppearance();
}

WindowsTabItemView::~WindowsTabItemView() = default;

void WindowsTabItemView::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
  update();
}

void WindowsTabItemView::setIcon(const QIcon& icon) {
  icon_ = icon;
  update();
}

void WindowsTabItemView::setActive(bool active) {
  if (isActive_ == active) return;
  isActive_ = active;
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  updateAppearance();
}

void WindowsTabItemView::closeTapped() {
  Q_EMIT closeRequested();
}

void WindowsTabItemView::updateAppearance() {
  glass_ = AppThemeManager::shared().isGlass();
  dark_ = Appearance::isDark(this);
  closeButton_->setHoverOpacity(0);
  closeButton_->setTintProgress(0);
  titleFont_ = font();
  titleFont_.setPixelSize(kTitlePixelSize);
  if (isActive_) {
    cornerRadius_ = kActiveRadius;
    titleColor_ = labelColor(palette());
    WidgetText::setWeight(titleFont_, QFont::Medium);
    closeButton_->setGlyphOpacity(1);
    if (glass_) {
      // The backdrop material with a faint white veil over it.
      backgroundColor_ = glassMaterialColor(palette());
      lightTint_ = withAlpha(Qt::white, dark_ ? 0.06 : 0.15);
    } else {
      backgroundColor_ = solidChromeColor(palette());
      lightTint_ = Qt::transparent;
    }
  } else {
    cornerRadius_ = 0;
    titleColor_ = secondaryLabelColor(palette());
    titleFont_.setWeight(QFont::Normal);
    closeButton_->setGlyphOpacity(0);
    backgroundColor_ = Qt::transparent;
    lightTint_ = Qt::transparent;
  }
  hoverProgress_ = 0;
  update();
}

void WindowsTabItemView::setHoverProgress(qreal progress) {
  hoverProgress_ = progress;
  if (!isActive_) closeButton_->setGlyphOpacity(0.7 * progress);
  update();
}

QRect WindowsTabItemView::iconFrame() const {
  return {8, (height() - kIconSide) / 2, kIconSide, kIconSide};
}

QRect WindowsTabItemView::titleFrame() const {
  const int left = iconFrame().right() + 1 + 6;
  const int right = closeButton_->geometry().left() - 4;
  return {left, 0, std::max(0, right - left), height()};
}

void WindowsTabItemView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  closeButton_->setGeometry(width() - 6 - kCloseSide, (height() - kCloseSide) / 2, kCloseSide, kCloseSide);
}

void WindowsTabItemView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  if (isActive_) {
    const QPainterPath shape = topRoundedRect(bounds, cornerRadius_);
    painter.fillPath(shape, backgroundColor_);
    if (lightTint_.alpha() > 0) painter.fillPath(shape, lightTint_);
  } else if (hoverProgress_ > 0) {
    painter.fillPath(topRoundedRect(bounds, kActiveRadius), withAlpha(Qt::white, 0.25 * hoverProgress_));
  }
  if (!icon_.isNull()) {
    const QRect frame = iconFrame();
    icon_.paint(&painter, frame, Qt::AlignCenter);
  }
  const QRect textFrame = titleFrame();
  if (textFrame.width() > 0) {
    painter.setFont(titleFont_);
    painter.setPen(titleColor_);
    // A folder's name, drawn as the pane draws it (its controls shown); a screen reader hears it as it is.
    const QString shown =
        QFontMetrics(titleFont_).elidedText(WidgetText::shownName(title_), Qt::ElideRight, textFrame.width());
    painter.drawText(textFrame, Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
}

void WindowsTabItemView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (Appearance::isAppearanceChangeEvent(event)) updateAppearance();
}

void animateTabStripProperty(QObject* target, const QByteArray& property, qreal to, int ms) {
  // A new hover animation replaces one still running on the same property.
  for (auto* running : target->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) {
    if (running->propertyName() == property) running->stop();
  }
  auto* animation = new QPropertyAnimation(target, property, target);
  animation->setDuration(ms);
  animation->setEndValue(to);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowsTabItemView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!isActive_) animateTabStripProperty(this, "hoverProgress", 1, 120);
}

void WindowsTabItemView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (isActive_) return;
  animateTabStripProperty(this, "hoverProgress", 0, 120);
  animateTabStripProperty(closeButton_, "hoverOpacity", 0, 120);
}

bool WindowsTabItemView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == closeButton_) {
    if (event->type() == QEvent::Enter) animateTabStripProperty(closeButton_, "hoverOpacity", 1, 100);
    if (event->type() == QEvent::Leave) animateTabStripProperty(closeButton_, "hoverOpacity", 0, 140);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvale

#include "moc_WindowsTabItemView.cpp"
