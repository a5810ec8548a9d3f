#include "navigation/SearchBoxView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "navigation/NavigationHeaderView.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

using namespace Qt::StringLiterals;

namespace korvale {

namespace {
constexpr int kSearchBoxCornerRadius = 8;
constexpr int kRingWidth = 2;
constexpr int kSymbolSize = 13;
}  // namespace

SearchBoxView::SearchBoxView(SearchState* state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 6, 0);
  row->setSpacing(6);
  // The glass is drawn by the box, not a picture of its own: a screen reader has nothing to say
  // about it beyond the field's name.
  row->addSpacing(kSymbolSize);
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setPlaceholderText(u"Search"_s);
  // Screen readers announce an empty field by its name; a placeholder may not be read at all.
  field_->setAccessibleName(u"Search"_s);
  field_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
  QFont font = field_->font();
  font.setPixelSize(13);
  field_->setFont(font);
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  clearButton_ = new QToolButton(this);
  clearButton_->setAutoRaise(true);
  clearButton_->setFocusPolicy(Qt::NoFocus);
  clearButton_->setAccessibleName(u"Clear"_s);
  clearButton_->setCursor(Qt::ArrowCursor);
  clearButton_->setVisible(false);
  row->addWidget(clearButton_);
  setFocusProxy(field_);
  applyColours();

  connect(field_, &QLineEdit::textChanged, state_, &SearchState::setText);
  connect(clearButton_, &QToolButton::clicked, this, [this] { state_->setText(QString()); });
  connect(state_, &SearchState::textChanged, this, [this](const QString& text) {
    if (field_->text() != text) field_->setText(text);
    clearButton_->setVisible(!text.isEmpty());
    Q_EMIT textChanged(text);
  });
  // A one-shot request: honoured, then set back on the next turn so that it can be repeated.
  connect(state_, &SearchState::shouldFocusChanged, this, [this](bool focus) {
    if (!focus) return;
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    QTimer::singleShot(0, state_, [state = state_] { state->setShouldFocus(false); });
  });
}

bool SearchBoxView::showsFocusRing() const {
  return field_->hasFocus();
}

void SearchBoxView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(kRingWidth / 2.0, kRingWidth / 2.0, -kRingWidth / 2.0, -kRingWidth / 2.0);
  painter.setBrush(palette().color(QPalette::Base));
  if (showsFocusRing())
    painter.setPen(QPen(palette().color(QPalette::Highlight), kRingWidth));
  else
    painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(box, kSearchBoxCornerRadius, kSearchBoxCornerRadius);
  const QRect symbol(contentsMargins().left() + layout()->contentsMargins().left(), (height() - kSymbolSize) / 2,
                     kSymbolSize, kSymbolSize);
  painter.drawPixmap(symbol, glass_);
}

void SearchBoxView::mousePressEvent(QMouseEvent* event) {
  field_->setFocus(Qt::MouseFocusReason);
  event->accept();
}

bool SearchBoxView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void SearchBoxView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColours();
}

void SearchBoxView::applyColours() {
  // The placeholder in the theme's dim colour, made only as much stronger as it takes to read at
  // 4.5:1 on the box: a dark theme's, its text at half strength, read at under 4:1.
  const QColor placeholder = readableOn(palette().color(QPalette::PlaceholderText), palette().color(QPalette::Base));
  if (field_->palette().color(QPalette::PlaceholderText) != placeholder) {
    QPalette look = field_->palette();
    look.setColor(QPalette::PlaceholderText, placeholder);
    field_->setPalette(look);
  }
  const QColor secondary = secondaryLabelColor(palette());
  glass_ = Symbols::image(u"magnifyingglass"_s, kSymbolSize, secondary, devicePixelRatioF());
  update();
  clearButton_->setIcon(Symbols::tintedIcon(u"xmark.circle.fill"_s, secondary));
  clearButton_->setIconSize(QSize(kSymbolSize, kSymbolSize));
}

}  // namespace korvale

#include "moc_SearchBoxView.cpp"
