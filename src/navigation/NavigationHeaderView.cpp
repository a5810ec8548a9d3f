#include "navigation/NavigationHeaderView.h"

#include <QEvent>
#include <QLineEdit>
#include <algorithm>

#include "navigation/SearchBoxView.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/HoverButton.h"

namespace korvale {

namespace {
HoverButton* makeButton(QWidget* parent, const QString& symbol, const QString& name) {
  auto* button = new HoverButton(parent);
  button->setAccessibleName(name);
  button->setProperty("symbolName", symbol);
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(NavigationHeaderView::kButtonSize, NavigationHeaderView::kButtonSize);
  return button;
}
}  // namespace

NavigationHeaderView::NavigationHeaderView(QWidget* parent) : QWidget(parent), searchState_(new SearchState(this)) {
  setFixedHeight(height_);
  pathAddressBar_ = new AddressBarView(this);
  // The buttons are never disabled: whether a step is possible is the owner's to decide.
  backButton_ = makeButton(this, QStringLiteral("arrow.left"), QStringLiteral("Back"));
  forwardButton_ = makeButton(this, QStringLiteral("arrow.right"), QStringLiteral("Forward"));
  upButton_ = makeButton(this, QStringLiteral("arrow.up"), QStringLiteral("Enclosing Folder"));
  searchBox_ = new SearchBoxView(searchState_, this);
  applyColours();
  setTabOrder(pathAddressBar_->editor(), searchBox_->field());

  connect(backButton_, &HoverButton::clicked, this, &NavigationHeaderView::headerGoBack);
  connect(forwardButton_, &HoverButton::clicked, this, &NavigationHeaderView::headerGoForward);
  connect(upButton_, &HoverButton::clicked, this, &NavigationHeaderView::headerGoUp);
  connect(pathAddressBar_, &AddressBarView::pathEntered, this, &NavigationHeaderView::headerPathEntered);
  // The owner hears every change of the text, typed, cleared or set by the owner (ending a search).
  connect(searchBox_, &SearchBoxView::textChanged, this, &NavigationHeaderView::headerSearchChanged);
  setPlaceName(QString());
  layOut();
}

QLineEdit* NavigationHeaderView::searchField() const {
  return searchBox_->field();
}

void NavigationHeaderView::setPlaceName(const QString& place) {
  searchField()->setAccessibleName(place.isEmpty() ? QStringLiteral("Search") : QStringLiteral("Search ") + place);
  pathAddressBar_->editor()->setAccessibleName(place.isEmpty() ? QStringLiteral("Path")
                                                               : QStringLiteral("Path of ") + place);
}

void NavigationHeaderView::setHeight(int height) {
  height_ = height;
  setFixedHeight(height);
  layOut();
}

void NavigationHeaderView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColours();
}

// The arrows in the label colour, so that they show in dark and light alike.
void NavigationHeaderView::applyColours() {
  const QColor colour = labelColor(palette());
  for (HoverButton* button : {backButton_, forwardButton_, upButton_})
    button->setIcon(Symbols::tintedIcon(button->property("symbolName").toString(), colour));
}

void NavigationHeaderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

// The buttons flush at the left, 30 × 30; the address bar fills the middle 8 px after them and the
// search box takes 0.6 of the bar's width at the right, 8 px after it, neither narrower than 100.
// A header too narrow for both at 100 (a pane squeezed by the other pane and Quick Look) keeps the
// bar at 100 and lets the search box give way, down to its magnifier, which still takes a click
// and the typing; only below that does the bar shrink too. Nothing leaves the header.
void NavigationHeaderView::layOut() {
  const int top = (height() - kControlHeight) / 2;
  int x = 0;
  for (HoverButton* button : {backButton_, forwardButton_, upButton_}) {
    button->move(x, (height() - kButtonSize) / 2);
    x += kButtonSize;
  }
  const int barLeft = x + 8;
  const int available = std::max(0, width() - barLeft - 8);
  int searchWidth = available - static_cast<int>(available / 1.6);
  searchWidth = std::max(searchWidth, kMinimumFieldWidth);
  if (available - searchWidth < kMinimumFieldWidth) searchWidth = available - kMinimumFieldWidth;
  searchWidth = std::clamp(searchWidth, std::min(kLeastSearchWidth, available / 2), available);
  const int barWidth = available - searchWidth;
  pathAddressBar_->setGeometry(barLeft, top, barWidth, kControlHeight);
  searchBox_->setGeometry(width() - searchWidth, top, searchWidth, kControlHeight);
}

}  // namespace korvale

#include "moc_NavigationHeaderView.cpp"
