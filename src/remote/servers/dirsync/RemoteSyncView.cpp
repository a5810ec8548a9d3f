#include "remote/servers/dirsync/RemoteSyncView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Symbols.h"
#include "remote/servers/dirsync/RemoteSyncTableModel.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/ShownNameDelegate.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

using Kind = RemoteSyncPhase::Kind;

struct CounterLook {
  RemoteSyncAction action;
  const char* suffix;
  const char* symbol;
};
const CounterLook kCounters[] = {
    {RemoteSyncAction::uploadToRemote, " up", "arrow.up.circle.fill"},
    {RemoteSyncAction::downloadToLocal, " down", "arrow.down.circle.fill"},
    {RemoteSyncAction::conflict, " conflict", "exclamationmark.triangle.fill"},
    {RemoteSyncAction::skip, " skip", "minus.circle"},
};

QColor counterTint(RemoteSyncAction action, const QPalette& palette) {
  switch (action) {
    case RemoteSyncAction::uploadToRemote:
      return palette.color(QPalette::Highlight);
    case RemoteSyncAction::downloadToLocal:
      return systemColor(SystemColor::green);
    case RemoteSyncAction::conflict:
      return systemColor(SystemColor::orange);
    case RemoteSyncAction::skip:
      break;
  }
  return secondaryLabelColor(palette);
}

// The Local and Remote columns: at least 110 wide, and wide enough for a date and time of the
// locale's short form in the list's font (the widest month, wide digits) with the cell's margins,
// so that the time is never cut off ("16 Dec 2026 03:5…").
int sideColumnWidth(const QTreeView* list) {
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    widest = std::max(widest, metrics.horizontalAdvance(RemoteSyncTableModel::dateText(
                                  QDateTime(QDate(2028, month, 28), QTime(23, 58, 58)))));
  const int cellMargins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  constexpr int kGapBetweenColumns = 8;
  return std::max(110, widest + cellMargins + kGapBetweenColumns);
}

}  // namespace

QString RemoteSyncView::serverName(const RemoteConnection& connection) {
  return connection.shownName();
}

RemoteSyncView::RemoteSyncView(const RemoteSyncSessionPtr& session, QWidget* parent)
    : QWidget(parent), session_(session), model_(new RemoteSyncTableModel(*session, this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(20, 12, 20, 12);
  header->setSpacing(12);
  header->addWidget(WidgetText::symbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), 22,
                                            palette().color(QPalette::Highlight), this));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Directory Sync"), this);
  title->setFont(WidgetText::systemFont(13, QFont::DemiBold));
  // Long paths give way in their middle, so both ends of the pair and the phase stay in sight.
  roots_ = new ElidedLabel(QFileInfo(session->localRoot()).fileName() + QStringLiteral("  \u2194  ") +
                               serverName(session->connection()) + u':' + session->remoteRoot(),
                           this);
  roots_->setElideMode(Qt::ElideMiddle);
  roots_->setFont(WidgetText::systemFont(10));
  WidgetText::setTextColor(roots_, secondaryLabelColor(palette()));
  titles->addWidget(title);
  titles->addWidget(roots_);
  header->addLayout(titles, 1);
  badge_ = new QLabel(this);
  badge_->setFont(WidgetText::systemFont(10));
  badge_->setContentsMargins(8, 3, 8, 3);
  badge_->setTextFormat(Qt::PlainText);
  badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,31); border-radius: 4px; }"));
  WidgetText::setTextColor(badge_, secondaryLabelColor(palette()));
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  outer->addLayout(header);
  outer->addWidget(new SeparatorLine(Qt::Horizontal, this));

  content_ = new QStackedWidget(this);
  placeholder_ = new QWidget(content_);
  auto* placeholderLayout = new QVBoxLayout(placeholder_);
  placeholderLayout->setContentsMargins(40, 0, 40, 0);
  placeholderLayout->setSpacing(12);
  placeholderLayout->addStretch(1);
  placeholderSymbol_ = new QLabel(placeholder_);
  placeholderSymbol_->setAlignment(Qt::AlignCenter);
  placeholderText_ = new QLabel(placeholder_);
  placeholderText_->setAlignment(Qt::AlignCenter);
  placeholderText_->setWordWrap(true);
  placeholderText_->setTextFormat(Qt::PlainText);
  placeholderLayout->addWidget(placeholderSymbol_);
  placeholderLayout->addWidget(placeholderText_);
  placeholderLayout->addStretch(1);
  content_->addWidget(placeholder_);

  scanning_ = new QWidget(content_);
  auto* scanningLayout = new QVBoxLayout(scanning_);
  scanningLayout->setSpacing(14);
  scanningLayout->addStretch(1);
  auto* spinner = new QProgressBar(scanning_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(120);
  spinner->setAccessibleName(QStringLiteral("Scanning"));
  scanningLayout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* scanningText = new QLabel(QStringLiteral("Scanning folders\u2026"), scanning_);
  scanningText->setAlignment(Qt::AlignCenter);
  WidgetText::setTextColor(scanningText, secondaryLabelColor(palette()));
  scanningLayout->addWidget(scanningText);
  scanningLayout->addStretch(1);
  content_->addWidget(scanning_);

  listPage_ = new QWidget(content_);
  auto* listLayout = new QVBoxLayout(listPage_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  progress_ = new QProgressBar(listPage_);
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Sync progress"));
  auto* progressRow = new QHBoxLayout();
  progressRow->setContentsMargins(20, 6, 20, 6);
  progressRow->addWidget(progress_);
  listLayout->addLayout(progressRow);
  list_ = new QTreeView(listPage_);
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setAccessibleName(QStringLiteral("Sync entries"));
  list_->setItemDelegateForColumn(RemoteSyncTableModel::nameColumn, new ShownNameDelegate(list_));
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(RemoteSyncTableModel::nameColumn, QHeaderView::Stretch);
  list_->header()->resizeSection(RemoteSyncTableModel::actionColumn, 90);
  list_->header()->resizeSection(RemoteSyncTableModel::localColumn, sideColumnWidth(list_));
  list_->header()->resizeSection(RemoteSyncTableModel::remoteColumn, sideColumnWidth(list_));
  list_->setAllColumnsShowFocus(true);
  list_->header()->setMinimumSectionSize(60);
  // A click on a row in the preview changes its action (the session refuses in other phases).
  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) { session_->cycleAction(index.row()); });
  // From the keyboard: Return on the current row does what a click does.
  connect(list_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (QGuiApplication::mouseButtons() == Qt::NoButton) session_->cycleAction(index.row());
  });
  listLayout->addWidget(list_, 1);
  content_->addWidget(listPage_);
  outer->addWidget(content_, 1);
  outer->addWidget(new SeparatorLine(Qt::Horizontal, this));

  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(20, 10, 20, 10);
  auto* counters = new QHBoxLayout();
  counters->setSpacing(12);
  for (const CounterLook& look : kCounters) {
    auto* counter = new QWidget(this);
    auto* layout = new QHBoxLayout(counter);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(
        WidgetText::symbolLabel(QString::fromLatin1(look.symbol), 12, counterTint(look.action, palette()), counter));
    auto* label = new QLabel(counter);
    label->setFont(WidgetText::systemFont(10));
    layout->addWidget(label);
    counters->addWidget(counter);
    counters_ << counter;
    counterLabels_ << label;
  }
  footer->addLayout(counters);
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  notice_->setFont(WidgetText::systemFont(10));
  notice_->setTextFormat(Qt::PlainText);
  WidgetText::setTextColor(notice_, systemColor(SystemColor::orange));
  footer->addWidget(notice_, 1);
  scanAgain_ = new QPushButton(QStringLiteral("Scan Again"), this);
  sync_ = new QPushButton(QStringLiteral("Sync"), this);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setFlat(true);
  WidgetText::setTextColor(cancel_, systemColor(SystemColor::red));
  footer->addWidget(scanAgain_);
  footer->addWidget(sync_);
  footer->addWidget(cancel_);
  outer->addLayout(footer);

  connect(scanAgain_, &QPushButton::clicked, this, [this] { session_->scan(); });
  connect(sync_, &QPushButton::clicked, this, [this] { session_->sync(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // The work stops after the listing or the entry in progress; until then nothing new may start.
    session_->cancel();
    cancel_->setEnabled(false);
  });
  connect(session.get(), &RemoteSyncSession::phaseChanged, this, &RemoteSyncView::refreshPhase);
  connect(session.get(), &RemoteSyncSession::busyChanged, this, &RemoteSyncView::refreshPhase);
  connect(session.get(), &RemoteSyncSession::entriesChanged, this, &RemoteSyncView::refreshCounters);
  connect(session.get(), &RemoteSyncSession::entryChanged, this, &RemoteSyncView::refreshCounters);
  connect(session.get(), &RemoteSyncSession::progressChanged, this,
          [this] { progress_->setValue(int(std::lround(session_->progress() * 1000))); });
  refreshPhase();
  refreshCounters();
}

void RemoteSyncView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Opening the window starts the comparison.
  if (session_->phase().kind == Kind::idle && !session_->isBusy() && session_->entries().isEmpty()) session_->scan();
}

QStringList RemoteSyncView::counterTexts() const {
  QStringList texts;
  for (int i = 0; i < counterLabels_.size(); ++i)
    if (counters_[i]->isVisibleTo(this)) texts << counterLabels_[i]->text();
  return texts;
}

void RemoteSyncView::refreshCounters() {
  for (int i = 0; i < counterLabels_.size(); ++i) {
    const RemoteSyncAction action = kCounters[i].action;
    const auto count = std::count_if(session_->entries().cbegin(), session_->entries().cend(),
                                     [action](const RemoteSyncEntry& e) { return e.action == action; });
    counterLabels_[i]->setText(QString::number(count) + QString::fromLatin1(kCounters[i].suffix));
    counters_[i]->setVisible(count > 0);
  }
  // Only a plan that moves something can be run; conflicts wait for the user's choice.
  const bool movesSomething =
      std::any_of(session_->entries().cbegin(), session_->entries().cend(), [](const RemoteSyncEntry& e) {
        return e.action == RemoteSyncAction::uploadToRemote || e.action == RemoteSyncAction::downloadToLocal;
      });
  sync_->setEnabled(movesSomething && !session_->isBusy());
}

void RemoteSyncView::refreshPhase() {
  const RemoteSyncPhase& phase = session_->phase();
  WidgetText::showSentence(badge_, phase.displayText());
  const QPalette pal = palette();
  switch (phase.kind) {
    case Kind::idle:
      WidgetText::setSymbol(placeholderSymbol_, QStringLiteral("arrow.triangle.2.circlepath"), 36, [&] {
        QColor c = secondaryLabelColor(pal);
        c.setAlphaF(0.4);
        return c;
      }());
      WidgetText::showSentence(placeholderText_, QStringLiteral("Click \"Scan\" to compare local and remote folders."));
      WidgetText::setTextColor(placeholderText_, secondaryLabelColor(pal));
      content_->setCurrentWidget(placeholder_);
      break;
    case Kind::failed:
      WidgetText::setSymbol(placeholderSymbol_, QStringLiteral("exclamationmark.triangle"), 36,
                            systemColor(SystemColor::orange));
      WidgetText::showSentence(placeholderText_, QStringLiteral("Error: ") + phase.message);
      WidgetText::setTextColor(placeholderText_, systemColor(SystemColor::orange));
      content_->setCurrentWidget(placeholder_);
      break;
    case Kind::scanning:
      content_->setCurrentWidget(scanning_);
      break;
    case Kind::preview:
    case Kind::syncing:
    case Kind::completed:
      content_->setCurrentWidget(listPage_);
      break;
  }
  progress_->setVisible(phase.kind == Kind::syncing);
  const bool busy = session_->isBusy();
  // A scan and a run never overlap: what starts one is offered only once the other has ended.
  scanAgain_->setVisible(!busy && phase.kind != Kind::scanning && phase.kind != Kind::syncing);
  sync_->setVisible(!busy && phase.kind == Kind::preview);
  cancel_->setVisible(busy);
  if (!busy) cancel_->setEnabled(true);
  // Beside Sync, Scan Again is a plain button; alone it is the default one.
  scanAgain_->setFlat(phase.kind == Kind::preview);
  sync_->setDefault(phase.kind == Kind::preview);
  scanAgain_->setDefault(phase.kind != Kind::preview);
  WidgetText::showSentence(notice_, session_->notice());
  notice_->setVisible(!session_->notice().isEmpty());
  refreshCounters();
}

}  // namespace korvale

#include "moc_RemoteSyncView.cpp"
