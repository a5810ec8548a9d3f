#include "compare/FolderSnapshotView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "compare/FolderSnapshotConfigStore.h"
#include "compare/SnapshotJob.h"
#include "platform/Symbols.h"
#include "platform/widgets/Workspace.h"
#include "ui/Colors.h"
#include "ui/FolderChooser.h"
#include "ui/HintButton.h"
#include "ui/NextRunText.h"
#include "ui/WidgetText.h"

namespace korvale {

using WidgetText::setPixelSize;
using WidgetText::setTextColor;
using WidgetText::symbolLabel;

namespace {

const QString kDefaultName = QStringLiteral("New Snapshot");

QString lastComponent(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  return trimmed == QLatin1String("/") ? trimmed : trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QDateTime plusInterval(const QDateTime& time, SnapshotScheduleFrequency frequency) {
  return time.addMSecs(static_cast<qint64>(intervalSeconds(frequency) * 1000.0));
}

}  // namespace

QString FolderSnapshotView::headerHelpText() {
  return QStringLiteral(
      "Folder Snapshot creates a complete copy of your source folder in the destination, named with the date and "
      "time it was taken.\n\nExample output:\n\u2022 Korvale (2026-06-03 12.35)\n\u2022 Korvale (2026-06-04 09.00)\n\n"
      "Each snapshot is an independent backup \u2014 you can safely delete any one of them without affecting the "
      "others.");
}

QString FolderSnapshotView::retentionHelpText() {
  return QStringLiteral(
      "Limits the number of snapshots retained in the destination folder.\n\nWhen a new snapshot is created and the "
      "count exceeds the limit, the oldest snapshot is automatically deleted.\n\nUseful for keeping disk usage in "
      "check without manual cleanup.");
}

QString FolderSnapshotView::scheduleHelpText() {
  return QStringLiteral(
      "Automatically creates a snapshot on a recurring schedule (every hour, day, or week).\n\nIf Korvale is closed "
      "when the scheduled time passes, the missed snapshot will run automatically the next time Korvale is opened "
      "\u2014 and you'll receive a notification.");
}

QString FolderSnapshotView::nextRunDescription(const QDateTime& next, const QDateTime& now) {
  return NextRunText::describe(next, now);
}

FolderSnapshotView::FolderSnapshotView(QWidget* parent) : QWidget(parent) {
  const std::vector<FolderSnapshotConfig>& stored = FolderSnapshotConfigStore::shared().configs();
  config_ = stored.empty() ? FolderSnapshotConfig::makeDefault() : stored.front();
  setFixedWidth(kWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeHeader());
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setForegroundRole(QPalette::Mid);
  column->addWidget(line);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(14);
  stack->addWidget(makeFolderSection(Chooser::source));
  stack->addWidget(makeFolderSection(Chooser::destination));
  stack->addWidget(makeRetentionRow());
  stack->addWidget(makeScheduleGroup());
  stack->addWidget(makeStatusRow());
  stack->addWidget(makeCreateRow());
  stack->addWidget(makeRecents());
  stack->addStretch();
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  // The distance to the next run moves on while the panel is open.
  auto* ticker = new QTimer(this);
  ticker->setInterval(30 * 1000);
  connect(ticker, &QTimer::timeout, this, &FolderSnapshotView::refresh);
  ticker->start();
  refresh();
}

FolderSnapshotView::~FolderSnapshotView() = default;

QWidget* FolderSnapshotView::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 14, 16, 10);
  row->addWidget(symbolLabel(QStringLiteral("camera.fill"), 16, labelColor(palette()), header));
  auto* title = new QLabel(QStringLiteral("Folder Snapshot"), header);
  setPixelSize(title, 13, QFont::Bold);
  row->addWidget(title);
  row->addWidget(new HintButton(headerHelpText(), header));
  row->addStretch();
  openDest_ = new QPushButton(QStringLiteral("Open Dest\u2026"), header);
  openDest_->setFlat(true);
  setPixelSize(openDest_, 11);
  setTextColor(openDest_, readableTint(palette().color(QPalette::Highlight), palette()));
  connect(openDest_, &QPushButton::clicked, this,
          [this] { Workspace::openUrl(QUrl::fromLocalFile(config_.destPath)); });
  row->addWidget(openDest_);
  return header;
}

QWidget* FolderSnapshotView::makeFolderSection(Chooser chooser) {
  const bool isSource = chooser == Chooser::source;
  auto* section = new QWidget(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* title = new QLabel(isSource ? QStringLiteral("Source Folder") : QStringLiteral("Backup Destination"), section);
  setPixelSize(title, 11);
  setTextColor(title, secondaryLabelColor(palette()));
  column->addWidget(title);

  auto* button = new QPushButton(section);
  // The row shows its folder as a picture and a text of its own, not as the button's title.
  button->setAccessibleName(title->text());
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 6px; "
                     "background: palette(button); text-align: left; }"));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(6);
  auto* icon = new QLabel(button);
  icon->setFixedSize(16, 16);
  auto* name = new QLabel(button);
  name->setTextFormat(Qt::PlainText);
  setPixelSize(name, 12);
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon);
  row->addWidget(name, 1);
  row->addWidget(symbolLabel(QStringLiteral("ellipsis"), 11, secondaryLabelColor(palette()), button));
  button->setMinimumHeight(30);
  column->addWidget(button);
  auto* path = new QLabel(section);
  path->setTextFormat(Qt::PlainText);
  setPixelSize(path, 10);
  QColor tertiary = secondaryLabelColor(palette());
  tertiary.setAlphaF(0.6f);
  setTextColor(path, tertiary);
  column->addWidget(path);
  connect(button, &QPushButton::clicked, this, [this, chooser] { chooseFolder(chooser); });
  (isSource ? sourceRow_ : destRow_) = button;
  (isSource ? sourceIcon_ : destIcon_) = icon;
  (isSource ? sourceName_ : destName_) = name;
  (isSource ? sourcePath_ : destPath_) = path;
  return section;
}

QWidget* FolderSnapshotView::makeRetentionRow() {
  auto* rowWidget = new QWidget(this);
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  keepOnly_ = new QCheckBox(QStringLiteral("Keep only"), rowWidget);
  setPixelSize(keepOnly_, 12);
  keepStepper_ = new QSpinBox(rowWidget);
  keepStepper_->setRange(1, 99);
  keepStepper_->setSuffix(QStringLiteral(" snapshots"));
  // It reads as the end of "Keep only …": a screen reader hears that beginning as its name.
  keepStepper_->setAccessibleName(keepOnly_->text());
  setPixelSize(keepStepper_, 12);
  row->addWidget(keepOnly_);
  row->addWidget(keepStepper_);
  row->addWidget(new HintButton(retentionHelpText(), rowWidget));
  row->addStretch();
  connect(keepOnly_, &QCheckBox::clicked, this, [this](bool on) {
    config_.maxKeep = on ? 5 : 0;
    save(false);
  });
  connect(keepStepper_, &QSpinBox::valueChanged, this, [this](int value) {
    if (config_.maxKeep <= 0 || config_.maxKeep == value) return;
    config_.maxKeep = std::max(1, value);
    save(false);
  });
  return rowWidget;
}

QWidget* FolderSnapshotView::makeScheduleGroup() {
  auto* group = new QWidget(this);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  autoSnapshot_ = new QCheckBox(QStringLiteral("Auto Snapshot"), group);
  setPixelSize(autoSnapshot_, 12);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(autoSnapshot_);
  titleRow->addWidget(new HintButton(scheduleHelpText(), group));
  titleRow->addStretch();
  column->addLayout(titleRow);
  scheduleRow_ = new QWidget(group);
  auto* row = new QHBoxLayout(scheduleRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  frequency_ = new QComboBox(scheduleRow_);
  frequency_->setFixedWidth(120);
  for (SnapshotScheduleFrequency f : kAllSnapshotScheduleFrequencies) frequency_->addItem(title(f));
  nextRun_ = new QLabel(scheduleRow_);
  setPixelSize(nextRun_, 10);
  setTextColor(nextRun_, secondaryLabelColor(palette()));
  row->addWidget(frequency_);
  row->addWidget(nextRun_);
  row->addStretch();
  column->addWidget(scheduleRow_);
  connect(autoSnapshot_, &QCheckBox::clicked, this, [this](bool on) {
    config_.scheduleEnabled = on;
    bool datesChanged = false;
    if (on && !config_.nextRunDate) {
      config_.nextRunDate = plusInterval(QDateTime::currentDateTimeUtc(), config_.scheduleFrequency);
      datesChanged = true;
    }
    save(datesChanged);
  });
  connect(frequency_, &QComboBox::activated, this, [this](int index) {
    config_.scheduleFrequency = kAllSnapshotScheduleFrequencies[static_cast<size_t>(index)];
    config_.nextRunDate = plusInterval(QDateTime::currentDateTimeUtc(), config_.scheduleFrequency);
    save(true);
  });
  return group;
}

QWidget* FolderSnapshotView::makeStatusRow() {
  statusRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(statusRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  statusIcon_ = new QLabel(statusRow_);
  statusIcon_->setFixedSize(11, 11);
  statusText_ = new QLabel(statusRow_);
  statusText_->setWordWrap(true);
  statusText_->setTextFormat(Qt::PlainText);
  setPixelSize(statusText_, 11);
  row->addWidget(statusIcon_, 0, Qt::AlignTop);
  row->addWidget(statusText_, 1);
  return statusRow_;
}

QWidget* FolderSnapshotView::makeCreateRow() {
  auto* rowWidget = new QWidget(this);
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  creatingRow_ = new QWidget(rowWidget);
  auto* creating = new QHBoxLayout(creatingRow_);
  creating->setContentsMargins(0, 0, 0, 0);
  creating->setSpacing(6);
  auto* spinner = new QProgressBar(creatingRow_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(40, 10);
  auto* creatingText = new QLabel(QStringLiteral("Creating snapshot\u2026"), creatingRow_);
  setPixelSize(creatingText, 12);
  setTextColor(creatingText, secondaryLabelColor(palette()));
  creating->addWidget(spinner);
  creating->addWidget(creatingText);
  row->addWidget(creatingRow_);
  createButton_ =
      new QPushButton(Symbols::tintedIcon(QStringLiteral("camera.fill"), palette().color(QPalette::HighlightedText)),
                      QStringLiteral("Create Snapshot"), rowWidget);
  createButton_->setDefault(true);
  QPalette prominent = createButton_->palette();
  prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
  prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
  createButton_->setPalette(prominent);
  connect(createButton_, &QPushButton::clicked, this, &FolderSnapshotView::createSnapshot);
  row->addWidget(createButton_);
  return rowWidget;
}

QWidget* FolderSnapshotView::makeRecents() {
  recents_ = new QWidget(this);
  auto* column = new QVBoxLayout(recents_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* line = new QFrame(recents_);
  line->setFrameShape(QFrame::HLine);
  line->setForegroundRole(QPalette::Mid);
  column->addWidget(line);
  recentsToggle_ = new QToolButton(recents_);
  recentsToggle_->setCheckable(true);
  recentsToggle_->setChecked(showRecents_);
  recentsToggle_->setAutoRaise(true);
  recentsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPixelSize(recentsToggle_, 11);
  setTextColor(recentsToggle_, secondaryLabelColor(palette()));
  column->addWidget(recentsToggle_);
  recentsList_ = new QWidget(recents_);
  recentsLayout_ = new QVBoxLayout(recentsList_);
  recentsLayout_->setContentsMargins(0, 0, 0, 0);
  recentsLayout_->setSpacing(0);
  column->addWidget(recentsList_);
  connect(recentsToggle_, &QToolButton::toggled, this, [this](bool expanded) {
    showRecents_ = expanded;
    refresh();
  });
  return recents_;
}

QString FolderSnapshotView::folderRowText(Chooser chooser) const {
  return (chooser == Chooser::source ? sourceName_ : destName_)->property("fullText").toString();
}

QString FolderSnapshotView::nextRunText() const {
  return nextRun_->isVisibleTo(const_cast<FolderSnapshotView*>(this)) &&
                 scheduleRow_->isVisibleTo(const_cast<FolderSnapshotView*>(this))
             ? nextRun_->text()
             : QString();
}

QList<QToolButton*> FolderSnapshotView::revealButtons() const {
  QList<QToolButton*> buttons;
  for (QToolButton* b : recentsList_->findChildren<QToolButton*>())
    if (b->property("role").toString() == QLatin1String("reveal")) buttons << b;
  return buttons;
}

QList<QToolButton*> FolderSnapshotView::deleteButtons() const {
  QList<QToolButton*> buttons;
  for (QToolButton* b : recentsList_->findChildren<QToolButton*>())
    if (b->property("role").toString() == QLatin1String("delete")) buttons << b;
  return buttons;
}

void FolderSnapshotView::refresh() {
  for (Chooser chooser : {Chooser::source, Chooser::destination}) {
    const bool isSource = chooser == Chooser::source;
    const QString& path = isSource ? config_.sourcePath : config_.destPath;
    QLabel* icon = isSource ? sourceIcon_ : destIcon_;
    QLabel* name = isSource ? sourceName_ : destName_;
    QLabel* full = isSource ? sourcePath_ : destPath_;
    const bool set = !path.isEmpty();
    WidgetText::setSymbol(icon, set ? QStringLiteral("folder.fill") : QStringLiteral("folder.badge.plus"), 16,
                          set ? palette().color(QPalette::Highlight) : secondaryLabelColor(palette()));
    const QString text = set ? lastComponent(path)
                             : (isSource ? QStringLiteral("Choose folder to snapshot\u2026")
                                         : QStringLiteral("Choose where to save snapshots\u2026"));
    name->setProperty("fullText", text);
    // The folder's name and path are drawn as the pane draws names, their controls shown; a screen
    // reader reads them as they are.
    name->setText(name->fontMetrics().elidedText(WidgetText::shownName(text), Qt::ElideMiddle, kWidth - 2 * 16 - 60));
    name->setAccessibleName(text);
    setTextColor(name, set ? labelColor(palette()) : secondaryLabelColor(palette()));
    full->setVisible(set);
    full->setText(full->fontMetrics().elidedText(WidgetText::shownName(path), Qt::ElideMiddle, kWidth - 2 * 16));
    full->setAccessibleName(path);
    full->setToolTip(path);
  }
  openDest_->setEnabled(!config_.destPath.isEmpty());

  keepOnly_->setChecked(config_.maxKeep > 0);
  keepStepper_->setVisible(config_.maxKeep > 0);
  if (config_.maxKeep > 0) {
    const QSignalBlocker block(keepStepper_);
    keepStepper_->setValue(static_cast<int>(std::clamp<qint64>(config_.maxKeep, 1, 99)));
  }
  autoSnapshot_->setChecked(config_.scheduleEnabled);
  scheduleRow_->setVisible(config_.scheduleEnabled);
  frequency_->setCurrentIndex(static_cast<int>(config_.scheduleFrequency));
  nextRun_->setVisible(config_.nextRunDate.has_value());
  if (config_.nextRunDate) nextRun_->setText(nextRunDescription(*config_.nextRunDate, QDateTime::currentDateTimeUtc()));

  statusRow_->setVisible(statusMsg_.has_value());
  if (statusMsg_) {
    const QColor tint = statusIsError_ ? systemColor(SystemColor::orange) : systemColor(SystemColor::green);
    WidgetText::setSymbol(
        statusIcon_,
        statusIsError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"), 11,
        tint);
    WidgetText::showSentence(statusText_, *statusMsg_);
    setTextColor(statusText_, readableTint(tint, palette()));
  }
  creatingRow_->setVisible(isCreating());
  createButton_->setVisible(!isCreating());
  createButton_->setEnabled(!config_.sourcePath.isEmpty() && !config_.destPath.isEmpty());

  recents_->setVisible(!recentSnapshots_.empty());
  recentsToggle_->setText(QStringLiteral("Recent Snapshots (") + QString::number(recentSnapshots_.size()) +
                          QLatin1Char(')'));
  recentsToggle_->setArrowType(showRecents_ ? Qt::DownArrow : Qt::RightArrow);
  recentsList_->setVisible(showRecents_);
}

void FolderSnapshotView::refreshRecents() {
  recentSnapshots_ = SnapshotOperations::listSnapshots(config_);
  // Later, not now: the row whose button asked for this refresh is among them.
  while (QLayoutItem* item = recentsLayout_->takeAt(0)) {
    if (QWidget* row = item->widget()) {
      row->hide();
      row->deleteLater();
    }
    delete item;
  }
  for (const SnapshotFolder& snapshot : recentSnapshots_) {
    auto* rowWidget = new QWidget(recentsList_);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(6);
    row->addWidget(
        symbolLabel(QStringLiteral("clock.arrow.circlepath"), 14, secondaryLabelColor(palette()), rowWidget));
    auto* name = new QLabel(rowWidget);
    name->setTextFormat(Qt::PlainText);
    setPixelSize(name, 11);
    setTextColor(name, secondaryLabelColor(palette()));
    name->setText(
        name->fontMetrics().elidedText(WidgetText::shownName(snapshot.name), Qt::ElideMiddle, kWidth - 2 * 16 - 80));
    name->setAccessibleName(snapshot.name);
    name->setToolTip(snapshot.name);
    row->addWidget(name, 1);
    auto* reveal = new QToolButton(rowWidget);
    reveal->setAutoRaise(true);
    reveal->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.right.circle"), secondaryLabelColor(palette())));
    reveal->setToolTip(QStringLiteral("Reveal in File Manager"));
    reveal->setAccessibleName(reveal->toolTip());  // an icon-only button: its tooltip is its name
    reveal->setProperty("role", QStringLiteral("reveal"));
    QColor red = systemColor(SystemColor::red);
    red.setAlphaF(0.7f);
    auto* remove = new QToolButton(rowWidget);
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::tintedIcon(QStringLiteral("trash"), red));
    remove->setToolTip(QStringLiteral("Delete this snapshot"));
    remove->setAccessibleName(remove->toolTip());
    remove->setProperty("role", QStringLiteral("delete"));
    row->addWidget(reveal);
    row->addWidget(remove);
    recentsLayout_->addWidget(rowWidget);
    connect(reveal, &QToolButton::clicked, this, [url = snapshot.url()] { Workspace::revealItem(url.toQUrl()); });
    connect(remove, &QToolButton::clicked, this, [this, snapshot] {
      // Deleted at once and for good, as the row's button says; the list shows what is left.
      SnapshotOperations::deleteSnapshot(snapshot);
      refreshRecents();
    });
  }
  refresh();
}

void FolderSnapshotView::setStatus(const std::optional<QString>& message, bool isError) {
  statusMsg_ = message;
  statusIsError_ = isError;
  refresh();
}

std::optional<QString> FolderSnapshotView::runFolderChooser(Chooser chooser) {
  const bool source = chooser == Chooser::source;
  return FolderChooser::choose(this, {source ? QStringLiteral("Choose Source") : QStringLiteral("Choose Destination"),
                                      source ? config_.sourcePath : config_.destPath, !source});
}

void FolderSnapshotView::chooseFolder(Chooser chooser) {
  // The folder dialog takes the focus from the popup this panel lives in, and a popup closes when it
  // loses the focus: the panel comes back with the answer, or the user would have to open it again
  // after every choice.
  const QPointer<QWidget> host = window() != this && window()->isVisible() ? window() : nullptr;
  const std::optional<QString> chosen = runFolderChooser(chooser);
  if (host && !host->isVisible()) host->show();
  if (!chosen) return;
  FolderSnapshotConfig changed = config_;
  if (chooser == Chooser::source) {
    changed.sourcePath = *chosen;
    if (changed.name == kDefaultName) changed.name = lastComponent(*chosen);
  } else {
    changed.destPath = *chosen;
  }
  // Snapshots kept inside the folder they copy would copy each other without end.
  if (std::optional<Error> refused = SnapshotOperations::validate(changed);
      refused && refused->code == SnapshotError::destinationInsideSource) {
    setStatus(refused->message, true);
    return;
  }
  config_ = changed;
  save(false);
  refreshRecents();
}

void FolderSnapshotView::save(bool datesChanged) {
  FolderSnapshotConfigStore& store = FolderSnapshotConfigStore::shared();
  if (!datesChanged) {
    if (const std::optional<FolderSnapshotConfig> stored = store.config(config_.id)) {
      config_.nextRunDate = stored->nextRunDate;
      config_.lastRunDate = stored->lastRunDate;
    }
  }
  store.upsert(config_);
  refresh();
}

void FolderSnapshotView::createSnapshot() {
  if (config_.sourcePath.isEmpty() || config_.destPath.isEmpty() || isCreating()) return;
  statusMsg_.reset();
  job_ = startSnapshotJob(config_, QDateTime::currentDateTime());
  connect(job_.get(), &Job::finished, this, [this](const JobResult& result) {
    const JobPtr done = std::exchange(job_, nullptr);  // alive until this handler returns
    finishCreate(result);
  });
  refresh();
}

void FolderSnapshotView::finishCreate(const JobResult& result) {
  if (!result.succeeded() || result.processed.empty()) {
    setStatus(result.errors.empty() ? SnapshotError::makeCancelled().message : result.errors.front().message, true);
    Q_EMIT snapshotFinished(false);
    return;
  }
  statusMsg_ = QStringLiteral("\u2713 ") + result.processed.front().lastPathComponent();
  statusIsError_ = false;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (const std::optional<FolderSnapshotConfig> stored = FolderSnapshotConfigStore::shared().config(config_.id)) {
    config_.nextRunDate = stored->nextRunDate;
    config_.lastRunDate = stored->lastRunDate;
  }
  config_.lastRunDate = now;
  if (config_.scheduleEnabled) config_.nextRunDate = plusInterval(now, config_.scheduleFrequency);
  save(true);
  refreshRecents();
  Q_EMIT snapshotFinished(true);
}

void FolderSnapshotView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  refreshRecents();
}

void FolderSnapshotView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (createButton_->isVisible() && createButton_->isEnabled()) createSnapshot();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace korvale

#include "moc_FolderSnapshotView.cpp"
