#include "navigation/NavigationHeaderView.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "navigation/HoverButton.h"
#include "platform/Symbols.h"

namespace korvale {

namespace {
HoverButton* makeButton(QWidget* parent, const QString& symbol, const QString& fallbackText, const QString& tip) {
  auto* button = new HoverButton(parent);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setProperty("symbolName", symbol);
  const QIcon icon = Symbols::icon(symbol);
  if (icon.isNull())
    button->setText(fallbackText);
  else
    button->setIcon(icon);
  button->setFixedSize(28, 28);
  return button;
}
}  // namespace

NavigationHeaderView::NavigationHeaderView(QWidget* parent) : QWidget(parent), searchState_(new SearchState(this)) {
  setFixedHeight(height_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);

  backButton_ = makeButton(this, QStringLiteral("chevron.left"), QStringLiteral("<"), QStringLiteral("Back"));
  forwardButton_ = makeButton(this, QStringLiteral("chevron.right"), QStringLiteral(">"), QStringLiteral("Forward"));
  upButton_ = makeButton(this, QStringLiteral("chevron.up"), QStringLiteral("^"), QStringLiteral("Enclosing Folder"));
  pathAddressBar_ = new AddressBarView(this);
  searchField_ = new QLineEdit(this);
  searchField_->setPlaceholderText(QStringLiteral("Search"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setFixedWidth(180);

  row->addWidget(backButton_);
  row->addWidget(forwardButton_);
  row->addWidget(upButton_);
  row->addWidget(pathAddressBar_, 1);
  row->addWidget(searchField_);

  connect(backButton_, &HoverButton::clicked, this, [this] {
    if (delegate) delegate->headerGoBack();
  });
  connect(forwardButton_, &HoverButton::clicked, this, [this] {
    if (delegate) delegate->headerGoForward();
  });
  connect(upButton_, &HoverButton::clicked, this, [this] {
    if (delegate) delegate->headerGoUp();
  });
  pathAddressBar_->onPathEntered = [this](const Url& url) {
    if (delegate) delegate->headerPathEntered(url);
  };

  // The box and the state mirror each other; the delegate hears every change of the text, whether
  // typed or set by the owner (clearing the search).
  connect(searchField_, &QLineEdit::textChanged, searchState_, &SearchState::setText);
  connect(searchState_, &SearchState::textChanged, this, [this](const QString& text) {
    if (searchField_->text() != text) searchField_->setText(text);
    if (delegate) delegate->headerSearchChanged(text);
  });
  connect(searchState_, &SearchState::shouldFocusChanged, this, [this](bool focus) {
    if (!focus) return;
    searchField_->setFocus(Qt::ShortcutFocusReason);
    searchField_->selectAll();
  });
}

void NavigationHeaderView::setHeight(int height) {
  height_ = height;
  setFixedHeight(height);
}

}  // namespace korvale
