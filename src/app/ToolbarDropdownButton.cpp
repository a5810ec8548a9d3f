/*
 * Draws a pull-down button and fills its menu through the owner's callback each time it is about
 * to open. The size calculation and the painting walk through the same parts with the same font
 * and constants, so a change to one needs the same change in the other. Hiding the title goes
 * through the size calculation again. After the menu closes, the hover state is checked against
 * the real pointer position. An accessibility factory lets screen readers announce and open the
 * button.
 */
#include "app/ToolbarDropdownButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "app/ToolbarStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

// Screen readers announce a pull-down as a menu button (a plain push button to them does not say
// that a menu opens), and can open it through the press and show-menu actions.
class DropdownAccessible : public QAccessibleWidget {
 public:
  explicit DropdownAccessible(ToolbarDropdownButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

  QString text(QAccessible::Text t) const override {
    // Read straight from the widget, so a name set after construction, as the overflow button's
    // is, gets announced.
    if (t == QAccessible::Name) return button()->accessibleName();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::showMenuAction() || name == QAccessibleActionInterface::pressAction())
      button()->showMenu();
  }

 private:
  ToolbarDropdownButton* button() const { return static_cast<ToolbarDropdownButton*>(widget()); }
};

// Qt passes the class name with its namespace, so the literal must change if the class is renamed
// or moved. A null result lets Qt go on to its other factories.
QAccessibleInterface* dropdownAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("korvale::ToolbarDropdownButton") && object && object->isWidgetType())
    return new DropdownAccessible(static_cast<ToolbarDropdownButton*>(object));
  return nullptr;
}

}  // namespace

ToolbarDropdownButton::ToolbarDropdownButton(const QString& title, const QString& iconName,
                                             std::function<void(QMenu*)> menuContent, QWidget* parent)
    : HoverPopUpButton(Kind::PullDown, parent), title_(title), iconName_(iconName) {
  // The static initialiser runs once per process, at the first button, so further buttons do not
  // install the factory again.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(dropdownAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setAccessibleName(title);
  setFixedSize(sizeHint());
  applyPaletteColors();
  connect(this, &HoverPopUpButton::menuWillOpen, this, [content = std::move(menuContent)](QMenu* menu) {
    // Without the clear, each opening would add the same entries once more below the old ones.
    menu->clear();
    if (content) content(menu);
  });
  // The open menu holds the pointer, so the button never hears that it left; and when the menu
  // closes, the toolkit replays an enter at the press position. Once the menu has gone, ask where
  // the pointer really is.
  connect(menu(), &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, &ToolbarDropdownButton::syncHoverWithPointer); });
}

// Does nothing if the button does not believe it is hovered, or if the pointer really is over it.
// Otherwise it sends itself a Leave event, so the base class ends the hover by its usual path.
void ToolbarDropdownButton::syncHoverWithPointer() {
  if (!isMouseInside() || rect().contains(mapFromGlobal(QCursor::pos()))) return;
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(this, &leave);
}

void ToolbarDropdownButton::applyPaletteColors() {
  QColor hover = labelColor(palette());
  hover.setAlphaF(float(kHoverOpacity));
  setHoverBackgroundColor(hover);
  // Replaces the colour in use at once, so nothing of the old palette stays on the button.
  setBackgroundColorNow(targetBackgroundColor());
}

void ToolbarDropdownButton::changeEvent(QEvent* event) {
  HoverPopUpButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyPaletteColors();
}

QFont ToolbarDropdownButton::titleFont() const {
  QFont font = this->font();
  font.setPixelSize(kTitlePixelSize);
  font.setWeight(QFont::Normal);
  return font;
}

// The flag has to change before sizeHint() is read, since the width depends on it. Repeated calls
// with the same value return early and cause no new layout or paint.
void ToolbarDropdownButton::setShowsTitle(bool shows) {
  if (showsTitle_ == shows) return;
  showsTitle_ = shows;
  setToolTip(shows ? QString() : title_);
  setFixedSize(sizeHint());
  update();
}

// For a title 30 wide the content is 14 + 4 + (30 + 4) + 10 = 62, and 78 with the padding. Without
// the title it is 28, and 44 with padding. The height is the tallest part plus 10.
QSize ToolbarDropdownButton::sizeHint() const {
  const QFontMetrics metrics(titleFont());
  const int titlePart = showsTitle_ ? metrics.horizontalAdvance(title_) + kSpacing : 0;
  const int content = kIconPointSize + kSpacing + titlePart + kChevronPointSize;
  const int height = std::max({kIconPointSize, metrics.height(), kChevronPointSize});
  return {content + 2 * kHorizontalPadding, height + 2 * kVerticalPadding};
}

// Advances x as sizeHint() adds up: the icon at 8, the title at 26, and for a title 30 wide the
// chevron at 60. It ends at 70, which leaves the right padding of 8.
void ToolbarDropdownButton::paintContent(QPainter& painter) {
  const qreal dpr = devicePixelRatioF();
  const QFont font = titleFont();
  const QFontMetrics metrics(font);
  const int midY = height() / 2;
  int x = kHorizontalPadding;

  const QPixmap icon = toolbarPaletteSymbol(iconName_, kIconPointSize, palette(), dpr);
  // Centred by its device-independent size, because the pixmap's raw size grows with the screen's
  // scale.
  painter.drawPixmap(QPointF(x, midY - icon.deviceIndependentSize().height() / 2), icon);
  x += kIconPointSize + kSpacing;

  if (showsTitle_) {
    painter.setFont(font);
    painter.setPen(labelColor(palette()));
    const int textWidth = metrics.horizontalAdvance(title_);
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    x += textWidth + kSpacing;
  }

  const QPixmap chevron =
      Symbols::image(QStringLiteral("chevron.down"), kChevronPointSize, secondaryLabelColor(palette()), dpr);
  painter.drawPixmap(QPointF(x, midY - chevron.deviceIndependentSize().height() / 2), chevron);
}

}  // namespace korvale

#include "moc_ToolbarDropdownButton.cpp"
