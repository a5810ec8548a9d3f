#include "sync/SyncScheduleRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "platform/Symbols.h"
#include "sync/FolderSyncEngine.h"
#include "sync/FolderSyncProfileStore.h"
#include "ui/Colors.h"
#include "ui/NextRunText.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {
constexpr int kNextRunRefreshMs = 30000;
}  // namespace

SyncScheduleRow::SyncScheduleRow(FolderSyncEngine* engine, QWidget* parent) : QWidget(parent), engine_(engine) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(12);
  clock_ = new QLabel(this);
  clock_->setFixedWidth(16);
  row->addWidget(clock_);
  auto* title = new QLabel(QStringLiteral("Auto-Sync:"), this);
  WidgetText::setTextColor(title, secondaryLabelColor(palette()));
  row->addWidget(title);
  toggle_ = new QCheckBox(this);
  toggle_->setAccessibleName(QStringLiteral("Auto-Sync"));
  title->setBuddy(toggle_);
  connect(toggle_, &QCheckBox::clicked, this, &SyncScheduleRow::setScheduleEnabled);
  row->addWidget(toggle_);
  frequency_ = new QComboBox(this);
  frequency_->setFixedWidth(130);
  frequency_->setAccessibleName(QStringLiteral("Auto-Sync frequency"));
  for (SyncSchedule::Frequency f : SyncSchedule::kAllFrequencies) frequency_->addItem(SyncSchedule::title(f));
  connect(frequency_, &QComboBox::activated, this, &SyncScheduleRow::setFrequencyIndex);
  row->addWidget(frequency_);
  nextRun_ = new QLabel(this);
  WidgetText::setTextColor(nextRun_, secondaryLabelColor(palette()));
  row->addWidget(nextRun_);
  row->addStretch();
  // The distance to the next run moves on while the panel is open.
  ticker_ = new QTimer(this);
  ticker_->setInterval(kNextRunRefreshMs);
  connect(ticker_, &QTimer::timeout, this, &SyncScheduleRow::refresh);
  ticker_->start();
  connect(engine, &FolderSyncEngine::profileChanged, this, &SyncScheduleRow::refresh);
  refresh();
}

void SyncScheduleRow::setScheduleEnabled(bool enabled) {
  if (!engine_) return;
  FolderSyncProfile profile = engine_->profile();
  if (!profile.schedule) profile.schedule = SyncSchedule{};
  profile.schedule->isEnabled = enabled;
  // Turned on for the first time: the first run is one interval away. A date already set stays.
  if (enabled && !profile.schedule->nextRunDate)
    profile.schedule->nextRunDate =
        QDateTime::currentDateTimeUtc().addSecs(SyncSchedule::intervalSeconds(profile.schedule->frequency));
  engine_->setProfile(profile);
  FolderSyncProfileStore::shared().upsert(profile);
}

void SyncScheduleRow::setFrequencyIndex(int index) {
  if (!engine_ || index < 0 || index >= static_cast<int>(SyncSchedule::kAllFrequencies.size())) return;
  FolderSyncProfile profile = engine_->profile();
  if (profile.schedule) {
    profile.schedule->frequency = SyncSchedule::kAllFrequencies[static_cast<size_t>(index)];
    profile.schedule->nextRunDate =
        QDateTime::currentDateTimeUtc().addSecs(SyncSchedule::intervalSeconds(profile.schedule->frequency));
  }
  engine_->setProfile(profile);
  FolderSyncProfileStore::shared().upsert(profile);
}

QString SyncScheduleRow::nextRunText() const {
  return nextRun_->text();
}

void SyncScheduleRow::refresh() {
  if (!engine_) return;
  const std::optional<SyncSchedule>& schedule = engine_->profile().schedule;
  const bool on = schedule && schedule->isEnabled;
  WidgetText::setSymbol(clock_, QStringLiteral("clock.arrow.2.circlepath"), 14,
                        on ? palette().color(QPalette::Highlight) : secondaryLabelColor(palette()));
  toggle_->setChecked(on);
  frequency_->setVisible(on);
  const SyncSchedule::Frequency frequency = schedule ? schedule->frequency : SyncSchedule::Frequency::everyDay;
  frequency_->setCurrentIndex(static_cast<int>(frequency));
  if (!on)
    nextRun_->setText(QStringLiteral("Run sync automatically on a schedule"));
  else if (schedule->nextRunDate)
    nextRun_->setText(NextRunText::describe(*schedule->nextRunDate, QDateTime::currentDateTimeUtc()));
  else
    nextRun_->setText(QStringLiteral("Next run: immediately"));
}

}  // namespace korvale

#include "moc_SyncScheduleRow.cpp"
