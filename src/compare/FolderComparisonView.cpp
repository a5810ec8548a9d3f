#include "compare/FolderComparisonView.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "compare/ComparisonListModel.h"
#include "compare/ComparisonListView.h"
#include "compare/ComparisonRowDelegate.h"
#include "compare/FilterChip.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/QuickToolTipStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/FolderChooser.h"
#include "ui/HintButton.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::setPixelSize;
using WidgetText::setTextColor;
using WidgetText::symbolLabel;

namespace {

constexpr int kPickerTextWidth = 140;

// The secondary colour of a caption of 10 or 11 pixels on the palette's `behind` colour.
QColor smallCaptionColor(const QPalette& palette, QPalette::ColorRole behind) {
  return readableOn(secondaryLabelColor(palette), palette.color(behind), kSmallTextRatio);
}

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  if (orientation == Qt::Vertical) line->setFixedHeight(16);
  return line;
}

}  // namespace

QString FolderComparisonView::chipTitle(ComparisonFilter filter) {
  switch (filter) {
    case ComparisonFilter::all:
      return QStringLiteral("All");
    case ComparisonFilter::different:
      return QStringLiteral("\u2260 Different");
    case ComparisonFilter::leftOnly:
      return QStringLiteral("\u2190 Left Only");
    case ComparisonFilter::rightOnly:
      return QStringLiteral("\u2192 Right Only");
    case ComparisonFilter::identical:
      return QStringLiteral("= Identical");
  }
  return {};
}

QString FolderComparisonView::helpText() {
  return QStringLiteral(
      "Folder Comparison scans two local folders and shows which files are identical, different, or exist on only "
      "one side.\n\n"
      "\u2500\u2500 Status Icons \u2500\u2500\n"
      "=  Gray    File is identical on both sides (same size & date)\n"
      "!\u2260 Orange  File exists on both sides but differs (different size or modification date)\n"
      "\u2190  Blue    File only exists in the Left folder\n"
      "\u2192  Green   File only exists in the Right folder\n\n"
      "\u2500\u2500 Action Buttons (hover a row to reveal) \u2500\u2500\n"
      "\u2192  Blue    Copy this file TO the Right folder\n"
      "\u2190  Green   Copy this file TO the Left folder\n\n"
      "Double-click a row to open the file in its default app.\n\n"
      "Tip: If dual pane is open, both folders are pre-filled automatically.");
}

FolderComparisonView::FolderComparisonView(FolderComparisonEngine* engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  engine_->setParent(this);
  // At most the panel's width: on a screen narrower than the panel, the panel is fitted to it.
  setMaximumWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeHeader());
  column->addWidget(divider(this));
  column->addWidget(makeOptionsBar());
  column->addWidget(divider(this));
  column->addWidget(makeResultsArea(), 1);
  column->addWidget(divider(this));
  column->addWidget(makeSummaryBar());

  connect(engine_, &FolderComparisonEngine::leftURLChanged, this, &FolderComparisonView::refreshFolders);
  connect(engine_, &FolderComparisonEngine::rightURLChanged, this, &FolderComparisonView::refreshFolders);
  connect(engine_, &FolderComparisonEngine::phaseChanged, this, &FolderComparisonView::refreshPhase);
  connect(engine_, &FolderComparisonEngine::entriesChanged, this, &FolderComparisonView::refreshList);
  connect(engine_, &FolderComparisonEngine::filterChanged, this, &FolderComparisonView::refreshList);
  connect(engine_, &FolderComparisonEngine::includeSubfoldersChanged, this,
          [this] { subfolders_->setChecked(engine_->includeSubfolders()); });
  connect(engine_, &FolderComparisonEngine::actionFailed, this, [this](const QString& message) {
    // It names the file, as its reason may: drawn so that no name turns the sentence around.
    WidgetText::showSentence(actionFailure_, message);
    actionFailure_->show();
  });
  refreshFolders();
  refreshPhase();
  refreshList();
}

QWidget* FolderComparisonView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 16, 10);
  row->setSpacing(10);
  row->addWidget(symbolLabel(QStringLiteral("arrow.triangle.branch"), 16, labelColor(palette()), header));
  auto* title = new QLabel(QStringLiteral("Folder Comparison"), header);
  setPixelSize(title, 13, QFont::Bold);
  auto* titleGroup = new QHBoxLayout;
  titleGroup->setSpacing(6);
  titleGroup->addWidget(title);
  titleGroup->addWidget(new HintButton(helpText(), header));
  row->addLayout(titleGroup);
  row->addStretch();

  closeButton_ = new QToolButton(header);
  closeButton_->setAutoRaise(true);
  closeButton_->setIcon(Symbols::tintedIcon(QStringLiteral("xmark"), secondaryLabelColor(palette())));
  closeButton_->setIconSize(QSize(11, 11));
  closeButton_->setToolTip(QStringLiteral("Close"));
  closeButton_->setAccessibleName(closeButton_->toolTip());  // a symbol only: its tooltip names it
  closeButton_->setFocusPolicy(Qt::NoFocus);
  connect(closeButton_, &QToolButton::clicked, this, &FolderComparisonView::dismissRequested);
  row->addWidget(closeButton_);
  row->addWidget(divider(header, Qt::Vertical));

  auto makePicker = [this, header, row](ComparisonSide side, const QColor& tint) {
    auto* group = new QHBoxLayout;
    group->setSpacing(4);
    auto* picker = new QPushButton(header);
    // It shows the folder's name inside it, not as its title: a screen reader hears the side.
    picker->setAccessibleName(side == ComparisonSide::left ? QStringLiteral("Left Folder")
                                                           : QStringLiteral("Right Folder"));
    picker->setFlat(true);
    picker->setCursor(Qt::PointingHandCursor);
    auto* inside = new QHBoxLayout(picker);
    inside->setContentsMargins(8, 4, 8, 4);
    inside->setSpacing(5);
    inside->addWidget(symbolLabel(QStringLiteral("folder.fill"), 12, tint, picker));
    auto* name = new QLabel(picker);
    name->setTextFormat(Qt::PlainText);
    setPixelSize(name, 11);
    name->setFixedWidth(kPickerTextWidth);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(name);
    picker->setMinimumHeight(name->sizeHint().height() + 10);
    picker->setMinimumWidth(kPickerTextWidth + 8 + 12 + 5 + 8);
    picker->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 6px; "
                       "background: palette(button); }"));
    auto* clear = new QToolButton(header);
    clear->setAutoRaise(true);
    QColor tertiary = secondaryLabelColor(palette());
    tertiary.setAlphaF(0.6f);
    clear->setIcon(Symbols::tintedIcon(QStringLiteral("xmark.circle.fill"), tertiary));
    clear->setIconSize(QSize(13, 13));
    clear->setToolTip(QStringLiteral("Clear selected folder"));
    clear->setAccessibleName(clear->toolTip());
    clear->setFocusPolicy(Qt::NoFocus);
    QuickToolTipStyle::apply(clear);
    group->addWidget(picker);
    group->addWidget(clear);
    row->addLayout(group);
    connect(picker, &QPushButton::clicked, this, [this, side] { chooseFolder(side); });
    connect(clear, &QToolButton::clicked, this, [this, side] { clearFolder(side); });
    if (side == ComparisonSide::left) {
      leftPicker_ = picker;
      leftName_ = name;
      leftClear_ = clear;
    } else {
      rightPicker_ = picker;
      rightName_ = name;
      rightClear_ = clear;
    }
  };
  makePicker(ComparisonSide::left, systemColor(SystemColor::blue));
  row->addWidget(symbolLabel(QStringLiteral("arrow.left.arrow.right"), 12, secondaryLabelColor(palette()), header));
  makePicker(ComparisonSide::right, systemColor(SystemColor::green));

  compareButton_ = new QPushButton(
      Symbols::tintedIcon(QStringLiteral("arrow.triangle.branch"), palette().color(QPalette::HighlightedText)),
      QStringLiteral("Compare"), header);
  compareButton_->setDefault(true);
  QPalette prominent = compareButton_->palette();
  prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
  prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
  compareButton_->setPalette(prominent);
  connect(compareButton_, &QPushButton::clicked, engine_, &FolderComparisonEngine::compare);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), header);
  cancelButton_->setFlat(true);
  setTextColor(cancelButton_, readableTint(systemColor(SystemColor::red), palette()));
  connect(cancelButton_, &QPushButton::clicked, engine_, &FolderComparisonEngine::cancel);
  row->addWidget(compareButton_);
  row->addWidget(cancelButton_);
  QuickToolTipStyle::apply(closeButton_);
  return header;
}

QWidget* FolderComparisonView::makeOptionsBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(6);
  for (ComparisonFilter filter : kAllComparisonFilters) {
    auto* chip = new FilterChip(chipTitle(filter), bar);
    chip->setChecked(engine_->filter() == filter);
    connect(chip, &FilterChip::clicked, this, [this, filter] { engine_->setFilter(filter); });
    chips_[static_cast<size_t>(filter)] = chip;
    row->addWidget(chip);
  }
  row->addStretch();
  subfolders_ = new QCheckBox(QStringLiteral("Include Subfolders"), bar);
  setPixelSize(subfolders_, 11);
  setTextColor(subfolders_, smallCaptionColor(palette(), QPalette::Window));
  subfolders_->setChecked(engine_->includeSubfolders());
  // A result on the screen was made with the other setting: it is made again at once, rather than
  // left showing what the box no longer says until Compare is pressed.
  connect(subfolders_, &QCheckBox::toggled, this, [this](bool include) {
    const bool compared = engine_->phase().kind != ComparisonPhase::Kind::idle;
    engine_->setIncludeSubfolders(include);
    if (compared) engine_->compare();
  });
  row->addWidget(subfolders_);
  return bar;
}

QWidget* FolderComparisonView::makeMessage(const QString&, QLabel** text, QLabel** icon) {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(40, 0, 40, 0);
  column->setSpacing(10);
  column->addStretch();
  *icon = new QLabel(page);
  (*icon)->setAlignment(Qt::AlignCenter);
  *text = new QLabel(page);
  (*text)->setAlignment(Qt::AlignCenter);
  (*text)->setWordWrap(true);
  (*text)->setTextFormat(Qt::PlainText);
  column->addWidget(*icon);
  column->addWidget(*text);
  column->addStretch();
  return page;
}

QWidget* FolderComparisonView::makeResultsArea() {
  results_ = new QStackedWidget(this);
  messagePage_ = makeMessage({}, &messageText_, &messageIcon_);
  results_->addWidget(messagePage_);

  scanningPage_ = new QWidget(results_);
  auto* scanning = new QVBoxLayout(scanningPage_);
  scanning->setSpacing(10);
  scanning->addStretch();
  auto* spinner = new QProgressBar(scanningPage_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(120);
  scanning->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* scanningText = new QLabel(QStringLiteral("Scanning folders\u2026"), scanningPage_);
  setTextColor(scanningText, secondaryLabelColor(palette()));
  scanning->addWidget(scanningText, 0, Qt::AlignHCenter);
  scanning->addStretch();
  results_->addWidget(scanningPage_);

  listPage_ = new QWidget(results_);
  auto* listColumn = new QVBoxLayout(listPage_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  auto* headers = new QWidget(listPage_);
  headers->setAutoFillBackground(true);
  // The background of lists and other large controls, as the rows' own.
  headers->setBackgroundRole(QPalette::Base);
  auto* headerRow = new QHBoxLayout(headers);
  headerRow->setContentsMargins(ComparisonRowDelegate::kHorizontalInset, 4, ComparisonRowDelegate::kHorizontalInset, 4);
  headerRow->setSpacing(0);
  auto addTitle = [&](const QString& text, int width, Qt::Alignment alignment, int stretch) {
    auto* label = new QLabel(text, headers);
    setPixelSize(label, 11);
    setTextColor(label, smallCaptionColor(palette(), QPalette::Base));
    label->setAlignment(alignment | Qt::AlignVCenter);
    if (stretch)
      label->setMinimumWidth(width);
    else
      label->setFixedWidth(width);
    headerRow->addWidget(label, stretch);
  };
  addTitle(QStringLiteral("Status"), ComparisonRowDelegate::kStatusWidth, Qt::AlignLeft, 0);
  addTitle(QStringLiteral("Name"), ComparisonRowDelegate::kNameMinWidth, Qt::AlignLeft, 1);
  addTitle(QStringLiteral("Left"), ComparisonRowDelegate::kSideWidth, Qt::AlignRight, 0);
  addTitle(QStringLiteral("Right"), ComparisonRowDelegate::kSideWidth, Qt::AlignRight, 0);
  addTitle(QString(), ComparisonRowDelegate::kActionsWidth, Qt::AlignHCenter, 0);
  listColumn->addWidget(headers);
  listColumn->addWidget(divider(listPage_));
  list_ = new ComparisonListView(engine_, listPage_);
  listColumn->addWidget(list_, 1);
  results_->addWidget(listPage_);
  return results_;
}

QWidget* FolderComparisonView::makeSummaryBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(12);
  summaryGroup_ = new QWidget(bar);
  auto* group = new QHBoxLayout(summaryGroup_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(12);
  const ComparisonStatus order[4] = {ComparisonStatus::identical, ComparisonStatus::different,
                                     ComparisonStatus::leftOnly, ComparisonStatus::rightOnly};
  for (size_t i = 0; i < 4; ++i) {
    const QColor color = ComparisonRowDelegate::statusColor(order[i], palette(), QPalette::Window, kSmallTextRatio);
    auto* item = new QWidget(summaryGroup_);
    auto* itemRow = new QHBoxLayout(item);
    itemRow->setContentsMargins(0, 0, 0, 0);
    itemRow->setSpacing(3);
    itemRow->addWidget(symbolLabel(ComparisonRowDelegate::statusSymbol(order[i]), 10, color, item));
    auto* label = new QLabel(item);
    setPixelSize(label, 10);
    setTextColor(label, color);
    itemRow->addWidget(label);
    summaryLabels_[i] = label;
    group->addWidget(item);
  }
  row->addWidget(summaryGroup_);
  actionFailure_ = new QLabel(bar);
  setPixelSize(actionFailure_, 10);
  setTextColor(actionFailure_, readableTint(systemColor(SystemColor::orange), palette()));
  actionFailure_->setTextFormat(Qt::PlainText);
  actionFailure_->hide();
  row->addWidget(actionFailure_, 1);
  row->addStretch();
  shownCount_ = new QLabel(bar);
  setPixelSize(shownCount_, 10);
  setTextColor(shownCount_, smallCaptionColor(palette(), QPalette::Window));
  row->addWidget(shownCount_);
  return bar;
}

QString FolderComparisonView::folderLabelText(ComparisonSide side) const {
  return (side == ComparisonSide::left ? leftName_ : rightName_)->property("fullText").toString();
}

void FolderComparisonView::refreshFolders() {
  for (ComparisonSide side : {ComparisonSide::left, ComparisonSide::right}) {
    const std::optional<Url>& url = side == ComparisonSide::left ? engine_->leftURL() : engine_->rightURL();
    QLabel* name = side == ComparisonSide::left ? leftName_ : rightName_;
    // A folder of the disk by its path: two folders of one name ("Projects" and "Projects") stay apart.
    const QString text = !url                 ? QStringLiteral("Choose\u2026")
                         : url->isLocalFile() ? WidgetText::pathFromHome(url->path(), QDir::homePath())
                                              : url->lastPathComponent();
    name->setProperty("fullText", text);
    // Drawn as the pane draws names, its controls shown; a screen reader reads it as it is.
    name->setText(name->fontMetrics().elidedText(WidgetText::shownName(text), Qt::ElideMiddle, kPickerTextWidth));
    name->setAccessibleName(text);
    name->setToolTip(url ? url->toLocalFile() : QString());
    setTextColor(name, url ? labelColor(palette()) : secondaryLabelColor(palette()));
    clearButton(side)->setVisible(url.has_value());
  }
  refreshPhase();
}

void FolderComparisonView::refreshPhase() {
  const ComparisonPhase& phase = engine_->phase();
  const bool scanning = phase.kind == ComparisonPhase::Kind::scanning;
  compareButton_->setVisible(!scanning);
  cancelButton_->setVisible(scanning);
  compareButton_->setEnabled(engine_->leftURL() && engine_->rightURL());
  switch (phase.kind) {
    case ComparisonPhase::Kind::idle:
      showMessage(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Choose two folders and click Compare."),
                  false, false);
      break;
    case ComparisonPhase::Kind::scanning:
      results_->setCurrentWidget(scanningPage_);
      break;
    case ComparisonPhase::Kind::done:
      refreshList();
      break;
    case ComparisonPhase::Kind::failed:
      showMessage(QStringLiteral("exclamationmark.triangle"), phase.message, true, false);
      break;
  }
  refreshSummary();
}

void FolderComparisonView::refreshList() {
  for (ComparisonFilter filter : kAllComparisonFilters) chip(filter)->setChecked(engine_->filter() == filter);
  std::vector<ComparisonEntry> shown = engine_->filteredEntries();
  const bool empty = shown.empty();
  list_->listModel()->setEntries(std::move(shown));
  if (engine_->phase().kind == ComparisonPhase::Kind::done) {
    if (empty)
      showMessage(QStringLiteral("checkmark.circle"), QStringLiteral("No items match the current filter."), false,
                  true);
    else
      results_->setCurrentWidget(listPage_);
  }
  refreshSummary();
}

void FolderComparisonView::refreshSummary() {
  const bool done = engine_->phase().kind == ComparisonPhase::Kind::done;
  const ComparisonStatusCounts counts = engine_->statusCounts();
  const int values[4] = {counts.identical, counts.different, counts.leftOnly, counts.rightOnly};
  static const char* const words[4] = {"identical", "different", "left only", "right only"};
  for (size_t i = 0; i < 4; ++i) {
    summaryLabels_[i]->setText(QString::number(values[i]) + QLatin1Char(' ') + QLatin1String(words[i]));
    summaryLabels_[i]->parentWidget()->setVisible(done && values[i] > 0);
  }
  summaryGroup_->setVisible(done);
  shownCount_->setVisible(done);
  shownCount_->setText(QString::number(engine_->filteredEntries().size()) + QStringLiteral(" of ") +
                       QString::number(engine_->entries().size()) + QStringLiteral(" shown"));
}

void FolderComparisonView::showMessage(const QString& symbol, const QString& text, bool isError, bool isSuccess) {
  QColor tint = isError     ? systemColor(SystemColor::orange)
                : isSuccess ? systemColor(SystemColor::green)
                            : secondaryLabelColor(palette());
  if (!isError && !isSuccess) tint.setAlphaF(0.4f);
  WidgetText::setSymbol(messageIcon_, symbol, 34, tint);
  WidgetText::showSentence(messageText_, text);
  setTextColor(messageText_,
               isError ? readableTint(systemColor(SystemColor::orange), palette()) : secondaryLabelColor(palette()));
  results_->setCurrentWidget(messagePage_);
}

QString FolderComparisonView::resultsMessage() const {
  return results_->currentWidget() == messagePage_ ? WidgetText::sentenceOf(messageText_) : QString();
}

QStringList FolderComparisonView::summaryLabels() const {
  QStringList shown;
  if (!summaryGroup_->isVisibleTo(const_cast<FolderComparisonView*>(this))) return shown;
  for (QLabel* label : summaryLabels_)
    if (label->parentWidget()->isVisibleTo(const_cast<FolderComparisonView*>(this))) shown << label->text();
  return shown;
}

QString FolderComparisonView::shownCountText() const {
  return shownCount_->isVisibleTo(const_cast<FolderComparisonView*>(this)) ? shownCount_->text() : QString();
}

QString FolderComparisonView::actionFailureText() const {
  return actionFailure_->isVisibleTo(const_cast<FolderComparisonView*>(this)) ? WidgetText::sentenceOf(actionFailure_)
                                                                              : QString();
}

std::optional<Url> FolderComparisonView::runFolderChooser(ComparisonSide side) {
  const std::optional<Url> current = side == ComparisonSide::left ? engine_->leftURL() : engine_->rightURL();
  const std::optional<QString> chosen = FolderChooser::choose(
      this,
      {QStringLiteral("Choose Folder"), current && current->isLocalFile() ? current->toLocalFile() : QString(), false});
  if (!chosen) return std::nullopt;
  return Url::fromLocalFile(*chosen);
}

void FolderComparisonView::chooseFolder(ComparisonSide side) {
  const std::optional<Url> chosen = runFolderChooser(side);
  if (!chosen) return;
  actionFailure_->hide();
  if (side == ComparisonSide::left)
    engine_->setLeftURL(chosen);
  else
    engine_->setRightURL(chosen);
}

void FolderComparisonView::clearFolder(ComparisonSide side) {
  actionFailure_->hide();
  if (side == ComparisonSide::left)
    engine_->setLeftURL(std::nullopt);
  else
    engine_->setRightURL(std::nullopt);
}

void FolderComparisonView::keyPressEvent(QKeyEvent* event) {
  // Return compares, like the default button of a sheet; never while a scan runs.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (compareButton_->isVisible() && compareButton_->isEnabled()) {
      actionFailure_->hide();
      engine_->compare();
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace korvale

#include "moc_FolderComparisonView.cpp"
