#include "navigation/SearchFiltersBarView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"

namespace korvale {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSize(11);
  label->setFont(font);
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

// A row of checkable buttons acting as one segmented picker.
QButtonGroup* segments(const QStringList& texts, int width, QWidget* parent, QHBoxLayout* row) {
  auto* group = new QButtonGroup(parent);
  group->setExclusive(true);
  auto* box = new QWidget(parent);
  box->setFixedWidth(width);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < texts.size(); ++i) {
    auto* button = new QToolButton(box);
    button->setText(texts[i]);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = button->font();
    font.setPointSize(11);
    button->setFont(font);
    group->addButton(button, i);
    layout->addWidget(button);
  }
  row->addWidget(box);
  return group;
}

QComboBox* picker(const QStringList& texts, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->addItems(texts);
  combo->setFixedWidth(110);
  QFont font = combo->font();
  font.setPointSize(11);
  combo->setFont(font);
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

}  // namespace

SearchFiltersBarView::SearchFiltersBarView(SearchOptionsState* state, QWidget* parent)
    : QWidget(parent), state_(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  QHBoxLayout* row1 = makeRow(this, column);
  row1->addWidget(caption(QStringLiteral("In"), this));
  searchInGroup_ = segments(SearchOptions::searchInTexts(), 190, this, row1);
  row1->addWidget(divider(this, true));
  row1->addWidget(caption(QStringLiteral("Pattern"), this));
  patternGroup_ = segments(SearchOptions::patternModeTexts(), 185, this, row1);
  regexErrorIcon_ = new QLabel(this);
  regexErrorIcon_->setPixmap(Symbols::image(QStringLiteral("exclamationmark.triangle.fill"), 14, QColor(Qt::yellow)));
  row1->addWidget(regexErrorIcon_);
  row1->addStretch(1);
  subdirectoriesBox_ = new QCheckBox(QStringLiteral("Subdirectories"), this);
  row1->addWidget(subdirectoriesBox_);

  column->addWidget(divider(this, false));

  QHBoxLayout* row2 = makeRow(this, column);
  row2->addWidget(caption(QStringLiteral("Modified"), this));
  datePicker_ = picker(SearchOptions::dateFilterTexts(), this);
  row2->addWidget(datePicker_);
  row2->addWidget(divider(this, true));
  row2->addWidget(caption(QStringLiteral("Size"), this));
  sizePicker_ = picker(SearchOptions::sizeFilterTexts(), this);
  row2->addWidget(sizePicker_);
  row2->addStretch(1);
  resetButton_ = new QPushButton(QStringLiteral("Reset filters"), this);
  resetButton_->setFlat(true);
  resetButton_->setForegroundRole(QPalette::Highlight);
  row2->addWidget(resetButton_);

  // The controls write the state; the state, changed by anyone, redraws the controls.
  connect(searchInGroup_, &QButtonGroup::idClicked, this,
          [this](int id) { state_->setSearchIn(static_cast<SearchOptions::SearchIn>(id)); });
  connect(patternGroup_, &QButtonGroup::idClicked, this,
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
}

void SearchFiltersBarView::refresh() {
  const SearchOptions options = state_->options();
  searchInGroup_->button(static_cast<int>(options.searchIn))->setChecked(true);
  patternGroup_->button(static_cast<int>(options.patternMode))->setChecked(true);
  {
    const QSignalBlocker blocker(subdirectoriesBox_);
    subdirectoriesBox_->setChecked(options.includeSubdirectories);
  }
  datePicker_->setCurrentIndex(static_cast<int>(options.dateFilter));
  sizePicker_->setCurrentIndex(static_cast<int>(options.sizeFilter));
  const std::optional<QString> error = state_->regexError();
  regexErrorIcon_->setVisible(error.has_value());
  regexErrorIcon_->setToolTip(error.value_or(QString()));
  resetButton_->setVisible(options.hasActiveFilters());
}

}  // namespace korvale
