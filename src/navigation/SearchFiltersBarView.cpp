#include "navigation/SearchFiltersBarView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/SegmentedControl.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kCaptionPixelSize = 11;
constexpr int kDotSize = 6;

void useCaptionFont(QWidget* widget) {
  QFont font = widget->font();
  font.setPixelSize(kCaptionPixelSize);
  widget->setFont(font);
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  useCaptionFont(label);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QFrame* divider(QWidget* parent, bool vertical) {
  auto* line = new QFrame(parent);
  line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  if (vertical) line->setFixedHeight(16);
  return line;
}

// A segmented picker: the chosen segment reads on light and dark palettes alike.
SegmentedControl* segments(const QStringList& texts, int width, QWidget* parent, QHBoxLayout* row) {
  auto* control = new SegmentedControl(texts, parent);
  useCaptionFont(control);
  // The picker's width, unless its texts need more: "Wildcard" must never be clipped.
  control->setFixedWidth(std::max(width, control->sizeHint().width()));
  row->addWidget(control);
  return control;
}

QComboBox* picker(const QStringList& texts, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->addItems(texts);
  useCaptionFont(combo);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  combo->setFixedWidth(std::max(110, combo->sizeHint().width()));
  return combo;
}

QHBoxLayout* makeRow(QWidget* parent, QVBoxLayout* column) {
  auto* row = new QWidget(parent);
  row->setFixedHeight(32);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(10);
  column->addWidget(row);
  return layout;
}

// The filled accent circle at a picker's top-trailing corner.
class AccentDot : public QWidget {
 public:
  explicit AccentDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(kDotSize, kDotSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(rect());
  }
};

}  // namespace

SearchFiltersBarView::SearchFiltersBarView(SearchOptionsState* state, QWidget* parent)
    : QWidget(parent), state_(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  QHBoxLayout* row1 = makeRow(this, column);
  row1->addWidget(caption(QStringLiteral("In"), this));
  searchInGroup_ = segments(SearchOptions::searchInTexts(), 190, this, row1);
  searchInGroup_->setAccessibleName(QStringLiteral("In"));
  row1->addWidget(divider(this, true));
  row1->addWidget(caption(QStringLiteral("Pattern"), this));
  patternGroup_ = segments(SearchOptions::patternModeTexts(), 185, this, row1);
  patternGroup_->setAccessibleName(QStringLiteral("Pattern"));
  // Its symbol is drawn when the first error shows.
  regexErrorIcon_ = new QLabel(this);
  row1->addWidget(regexErrorIcon_);
  // The message itself, so that the user need not find the tool tip to learn what is wrong.
  regexErrorLabel_ = caption(QString(), this);
  regexErrorLabel_->setTextFormat(Qt::PlainText);
  regexErrorLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row1->addWidget(regexErrorLabel_, 100);
  row1->addStretch(1);
  subdirectoriesBox_ = new QCheckBox(QStringLiteral("Subdirectories"), this);
  row1->addWidget(subdirectoriesBox_);

  column->addWidget(divider(this, false));

  QHBoxLayout* row2 = makeRow(this, column);
  QLabel* dateCaption = caption(QStringLiteral("Modified"), this);
  row2->addWidget(dateCaption);
  datePicker_ = picker(SearchOptions::dateFilterTexts(), this);
  // A screen reader hears a picker by its chosen value; the caption, as its label, says what it filters.
  dateCaption->setBuddy(datePicker_);
  row2->addWidget(datePicker_);
  row2->addWidget(divider(this, true));
  QLabel* sizeCaption = caption(QStringLiteral("Size"), this);
  row2->addWidget(sizeCaption);
  sizePicker_ = picker(SearchOptions::sizeFilterTexts(), this);
  sizeCaption->setBuddy(sizePicker_);
  row2->addWidget(sizePicker_);
  dateDot_ = new AccentDot(this);
  sizeDot_ = new AccentDot(this);
  datePicker_->installEventFilter(this);
  sizePicker_->installEventFilter(this);
  row2->addStretch(1);
  resetButton_ = new QPushButton(QStringLiteral("Reset filters"), this);
  resetButton_->setFlat(true);
  // In the accent colour, as a link-like plain button.
  QPalette accent = resetButton_->palette();
  accent.setColor(QPalette::ButtonText, accent.color(QPalette::Highlight));
  resetButton_->setPalette(accent);
  row2->addWidget(resetButton_);

  // The controls write the state; the state, changed by anyone, redraws the controls.
  connect(searchInGroup_, &SegmentedControl::segmentClicked, this,
          [this](int id) { state_->setSearchIn(static_cast<SearchOptions::SearchIn>(id)); });
  connect(patternGroup_, &SegmentedControl::segmentClicked, this,
          [this](int id) { state_->setPatternMode(static_cast<SearchOptions::PatternMode>(id)); });
  connect(subdirectoriesBox_, &QCheckBox::toggled, this, [this](bool on) { state_->setIncludeSubdirectories(on); });
  connect(datePicker_, &QComboBox::activated, this,
          [this](int index) { state_->setDateFilter(static_cast<SearchOptions::DateFilter>(index)); });
  connect(sizePicker_, &QComboBox::activated, this,
          [this](int index) { state_->setSizeFilter(static_cast<SearchOptions::SizeFilter>(index)); });
  connect(resetButton_, &QPushButton::clicked, state_, &SearchOptionsState::reset);
  connect(state_, &SearchOptionsState::optionsChanged, this, &SearchFiltersBarView::refresh);
  connect(state_, &SearchOptionsState::regexErrorChanged, this, &SearchFiltersBarView::refresh);
  refresh();
  applyCaptionColour();
}

void SearchFiltersBarView::refresh() {
  const SearchOptions options = state_->options();
  searchInGroup_->setSelectedSegment(static_cast<int>(options.searchIn));
  patternGroup_->setSelectedSegment(static_cast<int>(options.patternMode));
  {
    const QSignalBlocker blocker(subdirectoriesBox_);
    subdirectoriesBox_->setChecked(options.includeSubdirectories);
  }
  datePicker_->setCurrentIndex(static_cast<int>(options.dateFilter));
  sizePicker_->setCurrentIndex(static_cast<int>(options.sizeFilter));
  const std::optional<QString> error = state_->regexError();
  if (error && regexErrorIcon_->pixmap().isNull())
    WidgetText::setSymbol(regexErrorIcon_, QStringLiteral("exclamationmark.triangle.fill"), 14, QColor(Qt::yellow));
  regexErrorIcon_->setVisible(error.has_value());
  regexErrorIcon_->setToolTip(error.value_or(QString()));
  regexErrorLabel_->setVisible(error.has_value());
  regexErrorLabel_->setText(error.value_or(QString()));
  regexErrorLabel_->setToolTip(error.value_or(QString()));
  dateDot_->setVisible(options.dateFilter != SearchOptions::DateFilter::any);
  sizeDot_->setVisible(options.sizeFilter != SearchOptions::SizeFilter::any);
  placeDots();
  resetButton_->setVisible(options.hasActiveFilters());
}

void SearchFiltersBarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyCaptionColour();
}

void SearchFiltersBarView::applyCaptionColour() {
  // The captions are drawn in the placeholder colour: the theme's, as the window around the bar has
  // it, made only as much stronger as it takes to read at 4.5:1 on the chrome under the bar and on
  // the window colour (the glass material). Adwaita's dark one was 3:1 on the chrome.
  const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
  const QColor dim = readableOn(readableOn(around.color(QPalette::PlaceholderText), solidChromeColor(around)),
                                around.color(QPalette::Window));
  if (palette().color(QPalette::PlaceholderText) == dim) return;
  QPalette look = palette();
  look.setColor(QPalette::PlaceholderText, dim);
  setPalette(look);
}

bool SearchFiltersBarView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == datePicker_ || watched == sizePicker_) &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    placeDots();
  return QWidget::eventFilter(watched, event);
}

// 2 px right of and above the picker's top-trailing corner.
void SearchFiltersBarView::placeDots() {
  const auto place = [this](QWidget* dot, QComboBox* combo) {
    const QPoint corner = combo->mapTo(this, QPoint(combo->width(), 0));
    dot->move(corner.x() - kDotSize / 2 + 2, corner.y() - kDotSize / 2 - 2);
    dot->raise();
  };
  place(dateDot_, datePicker_);
  place(sizeDot_, sizePicker_);
}

}  // namespace korvale

#include "moc_SearchFiltersBarView.cpp"
