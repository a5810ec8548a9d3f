#include "sync/FolderSyncView.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/BidiText.h"
#include "platform/Symbols.h"
#include "platform/widgets/MenuText.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/FolderSyncRowView.h"
#include "sync/SyncEndpointPicker.h"
#include "sync/SyncEntryListModel.h"
#include "sync/SyncRulesSheet.h"
#include "sync/SyncScheduleRow.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/HintButton.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

enum ContentPage { emptyPage, scanningPage, listPage };

// The summary bar's counts, in its order.
struct SummaryCount {
  const char* literal;
  const char* symbol;
};
constexpr SummaryCount kSummaryCounts[] = {{" \u2192", "arrow.right.circle.fill"},
                                           {" \u2190", "arrow.left.circle.fill"},
                                           {" delete", "trash.fill"},
                                           {" conflict", "exclamationmark.triangle.fill"},
                                           {" skip", "minus.circle"}};

QColor summaryColor(int index, const QPalette& palette) {
  switch (index) {
    case 0:
      return palette.color(QPalette::Highlight);
    case 1:
      return systemColor(SystemColor::green);
    case 2:
      return systemColor(SystemColor::red);
    case 3:
      return systemColor(SystemColor::orange);
    default:
      return secondaryLabelColor(palette);
  }
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // a status may name a file
  QFont font = label->font();
  font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
  label->setFont(font);
  return label;
}

// Return and Space on the list's current row tap it, as a click does.
class RowKeyFilter : public QObject {
 public:
  RowKeyFilter(QListView* list, std::function<void(int)> tap) : QObject(list), list_(list), tap_(std::move(tap)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && list_->currentIndex().isValid()) {
        tap_(list_->currentIndex().row());
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QListView* list_;
  std::function<void(int)> tap_;
};

}  // namespace

QString FolderSyncView::helpText() {
  return QStringList{
      QStringLiteral("Folder Sync compares two folders \u2014 local, remote (FTP/SFTP), or cloud \u2014 and lets you "
                     "synchronize them with full control over what gets copied or deleted."),
      QString(),
      QStringLiteral("Sync Modes:"),
      QStringLiteral("\u2022 Mirror L\u2192R \u2014 makes right identical to left (deletes extras on right)"),
      QStringLiteral("\u2022 Mirror R\u2192L \u2014 makes left identical to right (deletes extras on left)"),
      QStringLiteral("\u2022 Synchronize \u2014 two-way sync, the newer file wins"),
      QStringLiteral("\u2022 Update Only \u2014 copies newer files, never deletes anything"),
      QString(),
      QStringLiteral("Click Scan to preview all changes before applying them. Tap any row in the preview to override "
                     "its action.")}
      .join(QLatin1Char('\n'));
}

SyncAction FolderSyncView::nextAction(SyncAction action) {
  switch (action) {
    case SyncAction::copyLeftToRight:
      return SyncAction::copyRightToLeft;
    case SyncAction::copyRightToLeft:
    case SyncAction::deleteOnRight:
    case SyncAction::deleteOnLeft:
      return SyncAction::skip;
    case SyncAction::skip:
    case SyncAction::conflict:
      return SyncAction::copyLeftToRight;
  }
  return SyncAction::skip;
}

FolderSyncView::FolderSyncView(FolderSyncEngine* engine, QWidget* parent)
    : QWidget(parent), engine_(engine), savedProfiles_(FolderSyncProfileStore::shared().profiles) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeHeader());
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));
  column->addWidget(makeEndpointRow());
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));
  column->addWidget(makeModeRow());
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));
  scheduleRow_ = new SyncScheduleRow(engine, this);
  column->addWidget(scheduleRow_);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));
  column->addWidget(makeMainContent(), 1);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));
  column->addWidget(makeActionBar());

  connect(engine, &FolderSyncEngine::profileChanged, this, &FolderSyncView::refreshProfile);
  connect(engine, &FolderSyncEngine::phaseChanged, this, &FolderSyncView::refreshPhase);
  connect(engine, &FolderSyncEngine::busyChanged, this, &FolderSyncView::refreshPhase);
  connect(engine, &FolderSyncEngine::entriesReset, this, &FolderSyncView::refreshSummary);
  connect(engine, &FolderSyncEngine::entriesChanged, this, &FolderSyncView::refreshSummary);
  connect(engine, &FolderSyncEngine::progressChanged, this, &FolderSyncView::refreshProgress);
  connect(engine, &FolderSyncEngine::scanProgressMessageChanged, this,
          [this] { scanMessage_->setText(engine_->scanProgressMessage()); });
  refreshProfile();
  refreshPhase();
  refreshSummary();
  refreshProgress();
}

QWidget* FolderSyncView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 10, 20, 10);
  row->setSpacing(12);
  row->addWidget(WidgetText::symbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), 22,
                                         palette().color(QPalette::Highlight), header));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  auto* title = new QLabel(QStringLiteral("Folder Sync"), header);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  titleRow->addWidget(title);
  titleRow->addWidget(new HintButton(helpText(), header));
  titleRow->addStretch();
  titles->addLayout(titleRow);
  status_ = captionLabel(QString(), header);
  WidgetText::setTextColor(status_, secondaryLabelColor(palette()));
  titles->addWidget(status_);
  row->addLayout(titles, 1);
  profilesButton_ = new QToolButton(header);
  profilesButton_->setText(QStringLiteral("Profiles"));
  profilesButton_->setIcon(Symbols::icon(QStringLiteral("tray.and.arrow.down")));
  profilesButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  profilesButton_->setAutoRaise(true);
  profilesButton_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(profilesButton_);
  profilesButton_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, &FolderSyncView::rebuildProfilesMenu);
  row->addWidget(profilesButton_);
  return header;
}

QWidget* FolderSyncView::makeEndpointRow() {
  auto* endpoints = new QWidget(this);
  auto* row = new QHBoxLayout(endpoints);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(10);
  leftPicker_ = new SyncEndpointPicker(QStringLiteral("Left"), endpoints);
  rightPicker_ = new SyncEndpointPicker(QStringLiteral("Right"), endpoints);
  row->addWidget(leftPicker_, 1);
  // A picture only: nothing swaps the two sides.
  row->addWidget(
      WidgetText::symbolLabel(QStringLiteral("arrow.left.arrow.right"), 14, secondaryLabelColor(palette()), endpoints));
  row->addWidget(rightPicker_, 1);
  for (SyncEndpointPicker* picker : {leftPicker_, rightPicker_}) {
    const bool isLeft = picker == leftPicker_;
    connect(picker, &SyncEndpointPicker::endpointChosen, this, [this, isLeft](const SyncEndpoint& endpoint) {
      FolderSyncProfile profile = engine_->profile();
      (isLeft ? profile.leftEndpoint : profile.rightEndpoint) = endpoint;
      setProfile(profile);
    });
    connect(picker, &SyncEndpointPicker::cloudPickRequested, this, &FolderSyncView::presentCloudPicker);
    connect(picker, &SyncEndpointPicker::serverPickRequested, this, &FolderSyncView::presentServerPicker);
  }
  return endpoints;
}

QWidget* FolderSyncView::makeModeRow() {
  auto* modes = new QWidget(this);
  auto* row = new QHBoxLayout(modes);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(16);
  auto* modeTitle = captionLabel(QStringLiteral("Mode:"), modes);
  WidgetText::setTextColor(modeTitle, secondaryLabelColor(palette()));
  row->addWidget(modeTitle);
  modePicker_ = new QComboBox(modes);
  modePicker_->setFixedWidth(220);
  modePicker_->setAccessibleName(QStringLiteral("Mode"));
  modeTitle->setBuddy(modePicker_);
  for (SyncMode mode : kAllSyncModes) modePicker_->addItem(title(mode));
  connect(modePicker_, &QComboBox::activated, this, [this](int index) {
    FolderSyncProfile profile = engine_->profile();
    profile.mode = kAllSyncModes[static_cast<size_t>(index)];
    setProfile(profile);
    storeHowItRuns(profile);
  });
  row->addWidget(modePicker_);
  modeLine_ = new ElidedLabel(QString(), modes);
  modeLine_->setElideMode(Qt::ElideRight);
  QFont caption = modeLine_->font();
  caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));
  modeLine_->setFont(caption);
  modeLine_->setMinimumWidth(40);
  row->addWidget(modeLine_, 1);
  rulesButton_ = new QPushButton(Symbols::icon(QStringLiteral("line.3.horizontal.decrease.circle")),
                                 QStringLiteral("Filter Rules"), modes);
  rulesButton_->setFlat(true);
  rulesButton_->setAutoDefault(false);
  connect(rulesButton_, &QPushButton::clicked, this, &FolderSyncView::showRulesSheet);
  row->addWidget(rulesButton_);
  return modes;
}

QWidget* FolderSyncView::makeMainContent() {
  content_ = new QStackedWidget(this);
  auto* empty = new QWidget(content_);
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(40, 0, 40, 0);
  emptyColumn->setSpacing(12);
  emptyColumn->addStretch();
  emptySymbol_ = new QLabel(empty);
  emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
  emptyText_ = new QLabel(empty);
  emptyText_->setTextFormat(Qt::PlainText);  // a failure names the folder and the reason
  emptyText_->setWordWrap(true);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch();
  content_->addWidget(empty);

  auto* scanning = new QWidget(content_);
  auto* scanColumn = new QVBoxLayout(scanning);
  scanColumn->setSpacing(14);
  scanColumn->addStretch();
  auto* spinner = new QProgressBar(scanning);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumWidth(160);
  spinner->setAccessibleName(QStringLiteral("Scanning"));
  scanColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* scanningText = new QLabel(QStringLiteral("Scanning folders\u2026"), scanning);
  WidgetText::setTextColor(scanningText, secondaryLabelColor(palette()));
  scanColumn->addWidget(scanningText, 0, Qt::AlignHCenter);
  scanMessage_ = new ElidedLabel(QString(), scanning);
  scanMessage_->setElideMode(Qt::ElideMiddle);
  scanMessage_->setAlignment(Qt::AlignHCenter);
  WidgetText::setTextColor(scanMessage_, secondaryLabelColor(palette()));
  scanColumn->addWidget(scanMessage_);
  scanColumn->addStretch();
  content_->addWidget(scanning);

  auto* preview = new QWidget(content_);
  auto* previewColumn = new QVBoxLayout(preview);
  previewColumn->setContentsMargins(0, 0, 0, 0);
  previewColumn->setSpacing(0);
  runProgress_ = new QWidget(preview);
  auto* runColumn = new QVBoxLayout(runProgress_);
  runColumn->setContentsMargins(16, 6, 16, 4);
  progressBar_ = new QProgressBar(runProgress_);
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(QStringLiteral("Sync progress"));
  runColumn->addWidget(progressBar_);
  transferRow_ = new QWidget(runProgress_);
  auto* transfer = new QHBoxLayout(transferRow_);
  transfer->setContentsMargins(0, 0, 0, 0);
  transfer->setSpacing(8);
  transferBar_ = new QProgressBar(transferRow_);
  transferBar_->setRange(0, 1000);
  transferBar_->setTextVisible(false);
  transferBar_->setFixedWidth(80);
  transfer->addWidget(transferBar_);
  transferName_ = new ElidedLabel(QString(), transferRow_);
  transferName_->setElideMode(Qt::ElideMiddle);
  transferName_->setShowsName(true);
  WidgetText::setTextColor(transferName_, secondaryLabelColor(palette()));
  transfer->addWidget(transferName_, 1);
  transferPercent_ = captionLabel(QString(), transferRow_);
  transferPercent_->setFont(WidgetText::monospacedFont(transferPercent_->font().pointSizeF()));
  transfer->addWidget(transferPercent_);
  runColumn->addWidget(transferRow_);
  previewColumn->addWidget(runProgress_);

  auto* header = new QWidget(preview);
  header->setAutoFillBackground(true);
  header->setBackgroundRole(QPalette::AlternateBase);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(FolderSyncRowView::kHorizontalPadding, 4, FolderSyncRowView::kHorizontalPadding, 4);
  headerRow->setSpacing(0);
  const auto column = [&](const QString& text, int width, Qt::Alignment alignment, int stretch) {
    auto* label = captionLabel(text, header);
    WidgetText::setTextColor(label, secondaryLabelColor(palette()));
    label->setAlignment(alignment | Qt::AlignVCenter);
    if (width > 0)
      label->setFixedWidth(width);
    else
      label->setMinimumWidth(FolderSyncRowView::kNameMinimumWidth);
    headerRow->addWidget(label, stretch);
    return label;
  };
  column(QStringLiteral("Action"), FolderSyncRowView::kActionWidth, Qt::AlignLeft, 0);
  column(QStringLiteral("Name"), 0, Qt::AlignLeft, 1);
  const int sides = FolderSyncRowView::sideWidth(font());
  sideTitles_ = {column(QStringLiteral("Left"), sides, Qt::AlignRight, 0),
                 column(QStringLiteral("Right"), sides, Qt::AlignRight, 0)};
  previewColumn->addWidget(header);
  previewColumn->addWidget(new SeparatorLine(Qt::Horizontal, preview));

  list_ = new QListView(preview);
  list_->setAccessibleName(QStringLiteral("Planned changes"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new SyncEntryListModel(engine_, list_);
  list_->setModel(model_);
  list_->setItemDelegate(new FolderSyncRowView(model_, list_));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { handleRowTap(index.row()); });
  list_->installEventFilter(new RowKeyFilter(list_, [this](int row) { handleRowTap(row); }));
  previewColumn->addWidget(list_, 1);

  // What the plan left out without a row (a drive's own documents), and why.
  planNote_ = new QLabel(preview);
  planNote_->setTextFormat(Qt::PlainText);
  planNote_->setWordWrap(true);
  planNote_->setContentsMargins(16, 4, 16, 4);
  planNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  planNote_->setFocusPolicy(Qt::TabFocus);
  WidgetText::setTextColor(planNote_, secondaryLabelColor(palette()));
  previewColumn->addWidget(planNote_);

  summary_ = new QWidget(preview);
  summary_->setAutoFillBackground(true);
  summary_->setBackgroundRole(QPalette::AlternateBase);
  auto* summaryRow = new QHBoxLayout(summary_);
  summaryRow->setContentsMargins(16, 5, 16, 5);
  summaryRow->setSpacing(14);
  for (int i = 0; i < 5; ++i) {
    // Each count is its symbol and its text, shown together.
    auto* item = new QWidget(summary_);
    auto* itemRow = new QHBoxLayout(item);
    itemRow->setContentsMargins(0, 0, 0, 0);
    itemRow->setSpacing(4);
    itemRow->addWidget(
        WidgetText::symbolLabel(QString::fromLatin1(kSummaryCounts[i].symbol), 11, summaryColor(i, palette()), item));
    auto* count = captionLabel(QString(), item);
    WidgetText::setTextColor(count, readableTint(summaryColor(i, palette()), palette()));
    itemRow->addWidget(count);
    summaryCounts_ << count;
    summaryRow->addWidget(item);
  }
  summaryRow->addStretch();
  total_ = captionLabel(QString(), summary_);
  WidgetText::setTextColor(total_, secondaryLabelColor(palette()));
  summaryRow->addWidget(total_);
  previewColumn->addWidget(summary_);
  content_->addWidget(preview);
  return content_;
}

QWidget* FolderSyncView::makeActionBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 10, 20, 10);
  row->addStretch();
  cancel_ = new QPushButton(QStringLiteral("Cancel"), bar);
  WidgetText::setTextColor(cancel_, systemColor(SystemColor::red));
  connect(cancel_, &QPushButton::clicked, engine_, &FolderSyncEngine::cancel);
  row->addWidget(cancel_);
  scanAgain_ = new QPushButton(QStringLiteral("Scan Again"), bar);
  connect(scanAgain_, &QPushButton::clicked, engine_, &FolderSyncEngine::scan);
  row->addWidget(scanAgain_);
  scan_ = new QPushButton(QStringLiteral("Scan"), bar);
  connect(scan_, &QPushButton::clicked, engine_, &FolderSyncEngine::scan);
  row->addWidget(scan_);
  sync_ = new QPushButton(bar);
  connect(sync_, &QPushButton::clicked, engine_, &FolderSyncEngine::startSync);
  row->addWidget(sync_);
  return bar;
}

void FolderSyncView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The rows' sides widen with a larger font; the titles above them follow.
  if (event->type() == QEvent::FontChange)
    for (QLabel* title : sideTitles_) title->setFixedWidth(FolderSyncRowView::sideWidth(font()));
}

void FolderSyncView::setProfile(const FolderSyncProfile& profile) {
  if (engine_) engine_->setProfile(profile);
}

void FolderSyncView::refreshProfile() {
  const FolderSyncProfile& profile = engine_->profile();
  leftPicker_->setEndpoint(profile.leftEndpoint);
  rightPicker_->setEndpoint(profile.rightEndpoint);
  modePicker_->setCurrentIndex(static_cast<int>(profile.mode));
  modeLine_->setText(explanation(profile.mode));
  WidgetText::setTextColor(modeLine_, isMirror(profile.mode) ? readableTint(systemColor(SystemColor::orange), palette())
                                                             : secondaryLabelColor(palette()));
  refreshPhase();
}

void FolderSyncView::refreshStatus() {
  const SyncPhase& phase = engine_->phase();
  int failed = 0;
  if (phase.is(SyncPhase::Kind::completed))
    for (const SyncEntry& entry : engine_->entries())
      if (entry.statusKind() == SyncEntryStatus::Kind::failed) ++failed;
  // A run whose rows failed is over, not a success: the header says so.
  WidgetText::showSentence(status_, failed == 0 ? phase.statusText()
                                    : failed == 1
                                        ? phase.statusText() + QStringLiteral(" \u2014 1 item failed")
                                        : phase.statusText() + QStringLiteral(" \u2014 %1 items failed").arg(failed));
  WidgetText::setTextColor(
      status_, failed == 0 ? secondaryLabelColor(palette()) : readableTint(systemColor(SystemColor::red), palette()));
}

void FolderSyncView::refreshPhase() {
  if (!engine_) return;
  const SyncPhase& phase = engine_->phase();
  refreshStatus();
  switch (phase.kind) {
    case SyncPhase::Kind::idle:
    case SyncPhase::Kind::failed: {
      const bool failed = phase.is(SyncPhase::Kind::failed);
      const QColor tint = failed ? systemColor(SystemColor::orange) : [this] {
        QColor dim = secondaryLabelColor(palette());
        dim.setAlphaF(0.4);
        return dim;
      }();
      WidgetText::setSymbol(
          emptySymbol_,
          failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("arrow.triangle.2.circlepath"), 36,
          tint);
      WidgetText::showSentence(
          emptyText_, failed ? phase.message : QStringLiteral("Choose two folders and click Scan to compare them."));
      WidgetText::setTextColor(emptyText_, failed ? readableTint(systemColor(SystemColor::orange), palette())
                                                  : secondaryLabelColor(palette()));
      content_->setCurrentIndex(emptyPage);
      break;
    }
    case SyncPhase::Kind::scanning:
      scanMessage_->setText(engine_->scanProgressMessage());
      content_->setCurrentIndex(scanningPage);
      break;
    default:
      content_->setCurrentIndex(listPage);
      break;
  }
  const bool idleOrFailed = phase.is(SyncPhase::Kind::idle) || phase.is(SyncPhase::Kind::failed);
  const bool running = phase.is(SyncPhase::Kind::scanning) || phase.is(SyncPhase::Kind::syncing);
  scan_->setVisible(idleOrFailed);
  const bool sideMissing = engine_->profile().leftEndpoint.isNone() || engine_->profile().rightEndpoint.isNone();
  const bool sameSides = engine_->profile().leftEndpoint == engine_->profile().rightEndpoint;
  // A cancelled run finishes its entry first; a new scan waits for it.
  scan_->setEnabled(!sideMissing && !sameSides && !engine_->isBusy());
  scan_->setToolTip(sideMissing         ? QStringLiteral("Choose a folder for each side.")
                    : sameSides         ? QStringLiteral("Choose two different folders.")
                    : engine_->isBusy() ? QStringLiteral("The cancelled run is finishing its last item.")
                                        : QString());
  scan_->setDefault(idleOrFailed);
  cancel_->setVisible(running);
  scanAgain_->setVisible(phase.is(SyncPhase::Kind::preview) || phase.is(SyncPhase::Kind::completed));
  scanAgain_->setFlat(phase.is(SyncPhase::Kind::preview));
  scanAgain_->setDefault(phase.is(SyncPhase::Kind::completed));
  sync_->setVisible(phase.is(SyncPhase::Kind::preview));
  sync_->setDefault(phase.is(SyncPhase::Kind::preview));
  runProgress_->setVisible(phase.is(SyncPhase::Kind::syncing));
  refreshSummary();
  refreshProgress();
}

int FolderSyncView::syncCount() const {
  int count = 0;
  for (const SyncEntry& entry : engine_->entries())
    if (entry.action != SyncAction::skip) ++count;
  return count;
}

void FolderSyncView::refreshSummary() {
  if (!engine_) return;
  int counts[5] = {0, 0, 0, 0, 0};
  for (const SyncEntry& entry : engine_->entries()) {
    switch (entry.action) {
      case SyncAction::copyLeftToRight:
        ++counts[0];
        break;
      case SyncAction::copyRightToLeft:
        ++counts[1];
        break;
      case SyncAction::deleteOnRight:
      case SyncAction::deleteOnLeft:
        ++counts[2];
        break;
      case SyncAction::conflict:
        ++counts[3];
        break;
      case SyncAction::skip:
        ++counts[4];
        break;
    }
  }
  for (int i = 0; i < 5; ++i) {
    QLabel* label = summaryCounts_[i];
    label->parentWidget()->setVisible(counts[i] > 0);
    label->setText(QString::number(counts[i]) + QString::fromUtf8(kSummaryCounts[i].literal));
    label->setAccessibleName(label->text());
  }
  refreshStatus();
  total_->setText(QString::number(engine_->entries().size()) + QStringLiteral(" items total"));
  WidgetText::showSentence(planNote_, engine_->planNote());
  planNote_->setAccessibleName(engine_->planNote());
  planNote_->setVisible(!engine_->planNote().isEmpty());
  const int toSync = syncCount();
  sync_->setText(QStringLiteral("Sync ") + QString::number(toSync) + QStringLiteral(" Items"));
  sync_->setEnabled(toSync > 0);
}

void FolderSyncView::refreshProgress() {
  if (!engine_) return;
  progressBar_->setValue(static_cast<int>(engine_->progress() * 1000.0));
  const QString& name = engine_->currentTransferName();
  transferRow_->setVisible(!name.isEmpty());
  transferName_->setText(name);
  transferBar_->setValue(static_cast<int>(engine_->currentTransferProgress() * 1000.0));
  transferPercent_->setText(QString::number(static_cast<int>(engine_->currentTransferProgress() * 100.0)) +
                            QLatin1Char('%'));
}

QString FolderSyncView::statusLine() const {
  return WidgetText::sentenceOf(status_);
}

QString FolderSyncView::modeExplanation() const {
  return modeLine_->text();
}

QString FolderSyncView::mainContentText() const {
  switch (content_->currentIndex()) {
    case emptyPage:
      return WidgetText::sentenceOf(emptyText_);
    case scanningPage:
      return engine_->scanProgressMessage().isEmpty()
                 ? QStringLiteral("Scanning folders\u2026")
                 : QStringLiteral("Scanning folders\u2026\n") + engine_->scanProgressMessage();
    default:
      return {};
  }
}

QStringList FolderSyncView::summaryTexts() const {
  QStringList texts;
  for (const QLabel* label : summaryCounts_)
    if (!label->parentWidget()->isHidden()) texts << label->text();
  texts << total_->text();
  return texts;
}

QString FolderSyncView::planNoteText() const {
  return planNote_->isHidden() ? QString() : planNote_->text();
}

QString FolderSyncView::transferText() const {
  return transferRow_->isHidden() ? QString() : transferName_->text() + QLatin1Char(' ') + transferPercent_->text();
}

void FolderSyncView::handleRowTap(int row) {
  if (!engine_ || !engine_->phase().is(SyncPhase::Kind::preview)) return;
  if (row < 0 || row >= static_cast<int>(engine_->entries().size())) return;
  engine_->setEntryAction(row, nextAction(engine_->entries()[static_cast<size_t>(row)].action));
}

void FolderSyncView::rebuildProfilesMenu() {
  QMenu* menu = profilesButton_->menu();
  menu->clear();
  if (savedProfiles_.empty()) {
    QAction* none = menu->addAction(QStringLiteral("No saved profiles"));
    none->setEnabled(false);
  } else {
    for (const FolderSyncProfile& profile : savedProfiles_)
      menu->addAction(MenuText::literal(profile.name), this, [this, profile] { loadProfile(profile); });
    menu->addSeparator();
  }
  menu->addAction(QStringLiteral("Save Current Profile\u2026"), this, &FolderSyncView::showSaveSheet);
  if (selectedProfile_)
    // The name is isolated: right-to-left letters in it keep to it and never take the quote in.
    menu->addAction(BidiText::shownSentence(QStringLiteral("Delete \"") + MenuText::literal(selectedProfile_->name) +
                                            QLatin1Char('"')),
                    this, &FolderSyncView::deleteSelectedProfile);
}

void FolderSyncView::storeHowItRuns(const FolderSyncProfile& profile) {
  // A scheduled run reads its profile from the store: the mode and rules shown here are the ones
  // it must run with (a mirror where the user chose two-way deletes files). A profile that was
  // never stored has no schedule to run it.
  FolderSyncProfileStore& store = FolderSyncProfileStore::shared();
  std::optional<FolderSyncProfile> stored = store.profile(profile.id);
  if (!stored) return;
  stored->mode = profile.mode;
  stored->rules = profile.rules;
  store.upsert(*stored);
}

void FolderSyncView::loadProfile(const FolderSyncProfile& profile) {
  setProfile(profile);
  selectedProfile_ = profile;
}

void FolderSyncView::saveProfile(const QString& name) {
  FolderSyncProfile copy = engine_->profile();
  copy.id = QUuid::createUuid();
  copy.name = name;
  copy.lastRunDate.reset();
  copy.schedule.reset();
  FolderSyncProfileStore::shared().upsert(copy);
  savedProfiles_ = FolderSyncProfileStore::shared().profiles;
  selectedProfile_ = copy;
  if (saveSheet_) saveSheet_->accept();
}

void FolderSyncView::deleteSelectedProfile() {
  if (!selectedProfile_) return;
  FolderSyncProfileStore::shared().remove(selectedProfile_->id);
  savedProfiles_ = FolderSyncProfileStore::shared().profiles;
  selectedProfile_.reset();
}

void FolderSyncView::showRulesSheet() {
  // One sheet at a time; a closed one may still wait for its deletion.
  if (rulesSheet_ && rulesSheet_->isVisible()) return;
  rulesSheet_ = new SyncRulesSheet(engine_->profile().rules, this);
  rulesSheet_->setAttribute(Qt::WA_DeleteOnClose);
  connect(rulesSheet_, &SyncRulesSheet::rulesChanged, this, [this](const SyncRules& rules) {
    FolderSyncProfile profile = engine_->profile();
    profile.rules = rules;
    setProfile(profile);
    storeHowItRuns(profile);
  });
  rulesSheet_->open();
}

void FolderSyncView::showSaveSheet() {
  if (saveSheet_ && saveSheet_->isVisible()) return;
  auto* sheet = new QDialog(this);
  saveSheet_ = sheet;
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowTitle(QStringLiteral("Save Sync Profile"));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setFixedWidth(340);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* title = new QLabel(QStringLiteral("Save Sync Profile"), sheet);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  saveName_ = new QLineEdit(profileName_, sheet);
  saveName_->setPlaceholderText(QStringLiteral("Profile name"));
  saveName_->setAccessibleName(QStringLiteral("Profile name"));
  saveName_->setFixedWidth(280);
  column->addWidget(saveName_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
  buttons->addWidget(cancel);
  saveButton_ = new QPushButton(QStringLiteral("Save"), sheet);
  // Return in the name field saves, as soon as there is a name to save under.
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, [this] { saveProfile(saveName_->text()); });
  buttons->addWidget(saveButton_);
  column->addLayout(buttons);
  const auto enable = [this](const QString& text) {
    profileName_ = text;
    saveButton_->setEnabled(!WidgetText::trimmedBlanks(text).isEmpty());
  };
  connect(saveName_, &QLineEdit::textChanged, this, enable);
  enable(saveName_->text());
  sheet->open();
}

void FolderSyncView::presentCloudPicker(const CloudPickerConfig& config) {
  if ((cloudPicker_ && cloudPicker_->isVisible()) || (serverPicker_ && serverPicker_->isVisible())) return;
  cloudPicker_ = new CloudFolderPickerSheet(config, this);
  cloudPicker_->setAttribute(Qt::WA_DeleteOnClose);
  cloudPicker_->open();
}

void FolderSyncView::presentServerPicker(const ServerPickerConfig& config) {
  if ((cloudPicker_ && cloudPicker_->isVisible()) || (serverPicker_ && serverPicker_->isVisible())) return;
  serverPicker_ = new ServerFolderPickerSheet(config, this);
  serverPicker_->setAttribute(Qt::WA_DeleteOnClose);
  serverPicker_->open();
}

}  // namespace korvale

#include "moc_FolderSyncView.cpp"
