#include "transfers/TransferStatusBarView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "files/seams/NotificationNames.h"
#include "platform/BidiText.h"
#include "platform/ByteCountFormatter.h"
#include "platform/widgets/AfterFirstPaint.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferSymbol.h"
#include "transfers/TransferViewController.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

bool isActive(const TransferTask& task) {
  return task.status == TransferStatus::pending || task.status == TransferStatus::transferring ||
         task.status == TransferStatus::paused;
}

double fractionOf(const TransferTask& task) {
  return task.totalSize > 0 ? static_cast<double>(task.bytesTransferred) / static_cast<double>(task.totalSize) : 0.0;
}

// Sizes in the bar's running text: zero in words, as the platform's formatter writes it.
QString sizeInWords(qint64 bytes) {
  return bytes == 0 ? QStringLiteral("Zero KB") : ByteCountFormatter::fileSize(bytes);
}

QLabel* makeLabel(QWidget* parent, qreal pointSize, QFont::Weight weight, bool monospacedDigits = false) {
  auto* label = new QLabel(parent);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  WidgetText::setWeight(font, weight);
  if (monospacedDigits) font.setStyleHint(QFont::Monospace);
  label->setFont(font);
  return label;
}

// Fine enough that the fill grows smoothly along the track.
constexpr int kBarProgressSteps = 1000;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

TransferStatusBarView::TransferStatusBarView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TransferStatusBar"));
  setAccessibleName(QStringLiteral("Transfers"));
  setAutoFillBackground(true);
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 0, 14, 0);
  row->setSpacing(0);
  row->setSizeConstraint(QLayout::SetNoConstraint);  // the height is ours to animate down to 0

  sectionLabel_ = makeLabel(this, 7, QFont::DemiBold);
  sectionLabel_->setText(QStringLiteral("TRANSFERS"));
  sectionSeparator_ = new QWidget(this);
  sectionSeparator_->setFixedSize(1, 14);
  sectionSeparator_->setAutoFillBackground(true);
  iconView_ = new QLabel(this);
  iconView_->setFixedSize(14, 14);
  // The symbol's glyph is drawn in a font of its own (bold, at the symbol's size): at a start, with
  // the idle symbol, that font's first use took the window's first frame a few ms of loading and
  // shaping. The symbol comes right after the bar's first frame.
  AfterFirstPaint::run(this, [this] {
    painted_ = true;
    drawSymbol();
  });
  fileNameLabel_ = makeLabel(this, 8.5, QFont::Medium);
  fileNameLabel_->setMaximumWidth(220);
  fileNameLabel_->setTextFormat(Qt::PlainText);
  // A real progress bar drawn as a thin track and fill: a screen reader hears one progress bar
  // with its value, not two empty shapes.
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progressTrack"));
  progress_->setRange(0, kBarProgressSteps);
  progress_->setTextVisible(false);
  progress_->setFixedSize(kTrackWidth, 4);
  progress_->setAccessibleName(QStringLiteral("Transfer progress"));
  percentLabel_ = makeLabel(this, 8.5, QFont::Normal, true);
  percentLabel_->setFixedWidth(36);
  percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  speedLabel_ = makeLabel(this, 7.5, QFont::Normal, true);
  clearButton_ = new QToolButton(this);
  clearButton_->setAutoRaise(true);
  clearButton_->setFixedSize(18, 18);
  clearButton_->setText(QStringLiteral("\u232B"));
  clearButton_->setToolTip(QStringLiteral("Clear Transfer History"));
  clearButton_->setAccessibleName(QStringLiteral("Clear History"));
  auto* clearOpacity = new QGraphicsOpacityEffect(clearButton_);
  clearOpacity->setOpacity(0);
  clearButton_->setGraphicsEffect(clearOpacity);
  clearButton_->setEnabled(false);
  expandButton_ = new QToolButton(this);
  expandButton_->setAutoRaise(true);
  expandButton_->setFixedSize(18, 18);
  expandButton_->setText(QStringLiteral("\u2303"));  // chevron up
  expandButton_->setToolTip(QStringLiteral("Show Transfer Details"));
  expandButton_->setAccessibleName(QStringLiteral("Show Transfers"));

  row->addWidget(sectionLabel_);
  row->addSpacing(10);
  row->addWidget(sectionSeparator_, 0, Qt::AlignVCenter);
  row->addSpacing(10);
  row->addWidget(iconView_, 0, Qt::AlignVCenter);
  row->addSpacing(7);
  row->addWidget(fileNameLabel_);
  row->addSpacing(14);
  row->addWidget(progress_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(percentLabel_);
  row->addSpacing(6);
  row->addWidget(speedLabel_, 1);
  row->addSpacing(8);
  row->addWidget(clearButton_, 0, Qt::AlignVCenter);
  row->addSpacing(6);
  row->addWidget(expandButton_, 0, Qt::AlignVCenter);

  connect(clearButton_, &QToolButton::clicked, this, [] { TransferManager::shared().clearFinished(); });
  connect(expandButton_, &QToolButton::clicked, this, &TransferStatusBarView::toggleDetailsPopover);

  heightAnimation_ = new QVariantAnimation(this);
  heightAnimation_->setDuration(220);
  heightAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(heightAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setFixedHeight(value.toInt()); });

  // Redraws wait for the next turn of the event loop: a burst of notices reads the queue once each.
  Notifications::observeTransferTasksChanged(this,
                                             [this] { QTimer::singleShot(0, this, [this] { updateSummary(); }); });
  Notifications::observeTransferProgressUpdated(this,
                                                [this] { QTimer::singleShot(0, this, [this] { refreshProgress(); }); });
  Notifications::observeAppThemeDidChange(this, [this] { applyTheme(); });
  applyTheme();
}

QSize TransferStatusBarView::sizeHint() const {
  return {400, targetHeight()};
}

void TransferStatusBarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyTheme();
}

void TransferStatusBarView::applyTheme() {
  QPalette look = palette();
  look.setColor(QPalette::Window, solidChromeColor(look));
  setPalette(look);
  QPalette line = sectionSeparator_->palette();
  line.setColor(QPalette::Window, separatorColor(look));
  sectionSeparator_->setPalette(line);
  // The dim texts as dim as the chrome lets them be and still read.
  const QColor chrome = look.color(QPalette::Window);
  QPalette dim = sectionLabel_->palette();
  dim.setColor(QPalette::WindowText, readableOn(withAlpha(labelColor(look), 0.5), chrome));
  sectionLabel_->setPalette(dim);
  speedLabel_->setPalette(dim);
  QPalette secondary = percentLabel_->palette();
  secondary.setColor(QPalette::WindowText, readableOn(secondaryLabelColor(look), chrome));
  percentLabel_->setPalette(secondary);
  progressTrack_ = withAlpha(labelColor(look), 0.15);
  setProgressFill(progressFill_.isValid() ? progressFill_ : look.color(QPalette::Highlight));
  // The summary's text takes its colour from the theme too ("No recent transfers" is dim): drawn
  // again, or it keeps the old theme's colour, unreadable on the new chrome.
  updateSummary();
}

void TransferStatusBarView::setUserEnabled(bool enabled) {
  userEnabled_ = enabled;
  if (!enabled && popover_) popover_->close();
  if (enabled) updateSummary();
  if (height() == targetHeight() && heightAnimation_->state() != QAbstractAnimation::Running) return;
  heightAnimation_->stop();
  heightAnimation_->setStartValue(height());
  heightAnimation_->setEndValue(targetHeight());
  heightAnimation_->start();
}

QString TransferStatusBarView::statusText() const {
  return WidgetText::sentenceOf(fileNameLabel_);
}

QString TransferStatusBarView::percentText() const {
  return percentLabel_->text();
}

QString TransferStatusBarView::speedText() const {
  return speedLabel_->text();
}

bool TransferStatusBarView::isProgressShown() const {
  return !progress_->isHidden();
}

bool TransferStatusBarView::isClearButtonEnabled() const {
  return clearButton_->isEnabled();
}

QString TransferStatusBarView::percentTextOf(double fraction) {
  return QString::number(static_cast<qint64>(fraction * 100.0)) + QLatin1Char('%');
}

QString TransferStatusBarView::speedTextOf(double bytesPerSecond) {
  return ByteCountFormatter::fileSize(static_cast<qint64>(bytesPerSecond)) + QStringLiteral("/s");
}

void TransferStatusBarView::setSymbol(const QString& name, const QColor& color, const QString& meaning) {
  symbol_ = name;
  symbolColor_ = color;
  drawSymbol();
  // The symbol tells more than the text beside it (which way a transfer goes): a screen reader says so.
  iconView_->setAccessibleName(meaning);
}

void TransferStatusBarView::drawSymbol() {
  if (painted_ && !symbol_.isEmpty())
    iconView_->setPixmap(TransferSymbol::make(symbol_, symbolColor_, 14, devicePixelRatioF()));
}

void TransferStatusBarView::showStatus(const QString& name, const QString& words) {
  // The name stands apart from Korvale's words: its controls show, and it reorders none of them
  // (a right-to-left name before "3 MB / 10 MB" would take the numbers in). A screen reader reads
  // the name as it is.
  fileNameLabel_->setText(name.isEmpty() ? words : BidiText::isolated(name) + words);
  fileNameLabel_->setAccessibleName(name.isEmpty() ? QString() : name + words);
}

void TransferStatusBarView::updateSummary() {
  std::vector<const TransferTask*> active;
  for (const TransferTask& task : TransferManager::shared().tasks())
    if (isActive(task)) active.push_back(&task);
  if (active.empty())
    showFinishedSummary();
  else
    showActiveSummary(active);
}

void TransferStatusBarView::showActiveSummary(const std::vector<const TransferTask*>& active) {
  setProgressVisible(true);
  setClearButtonVisible(false);
  const TransferManager& queue = TransferManager::shared();
  QPalette text = fileNameLabel_->palette();
  text.setColor(QPalette::WindowText, labelColor(palette()));
  fileNameLabel_->setPalette(text);
  if (active.size() == 1) {
    const TransferTask& task = *active.front();
    setSymbol(TransferSymbol::nameFor(task.type), TransferSymbol::colorFor(task.type),
              task.type == TransferType::upload     ? QStringLiteral("Upload")
              : task.type == TransferType::download ? QStringLiteral("Download")
                                                    : QStringLiteral("Cloud copy"));
    // A transfer paused (by the user, or by a restart) is not running: the bar says so.
    showStatus(task.fileName, task.status == TransferStatus::paused ? QStringLiteral("  \u00B7  Paused") : QString());
    const double fraction = fractionOf(task);
    percentLabel_->setText(percentTextOf(fraction));
    setProgressFill(TransferSymbol::colorFor(task.type));
    setProgress(fraction);
    const auto speed = queue.speed(task.id);
    speedLabel_->setText(speed && *speed > 100 ? speedTextOf(*speed) : QString());
    return;
  }
  bool uploads = false;
  bool downloads = false;
  double sum = 0;
  double speed = 0;
  for (const TransferTask* task : active) {
    uploads |= task->type == TransferType::upload;
    downloads |= task->type == TransferType::download;
    sum += fractionOf(*task);
    speed += queue.speed(task->id).value_or(0);
  }
  const QColor accent = palette().color(QPalette::Highlight);
  setSymbol(uploads && downloads ? QStringLiteral("arrow.up.arrow.down.circle.fill")
            : uploads            ? QStringLiteral("arrow.up.circle.fill")
                                 : QStringLiteral("arrow.down.circle.fill"),
            accent,
            uploads && downloads ? QStringLiteral("Uploads and downloads")
            : uploads            ? QStringLiteral("Uploads")
                                 : QStringLiteral("Downloads"));
  const bool allPaused = std::all_of(active.cbegin(), active.cend(),
                                     [](const TransferTask* task) { return task->status == TransferStatus::paused; });
  showStatus({}, QString::number(active.size()) +
                     (allPaused ? QStringLiteral(" Transfers Paused") : QStringLiteral(" Transfers Active")));
  const double mean = sum / static_cast<double>(active.size());
  percentLabel_->setText(percentTextOf(mean));
  setProgressFill(accent);
  setProgress(mean);
  speedLabel_->setText(speed > 100 ? speedTextOf(speed) : QString());
}

void TransferStatusBarView::showFinishedSummary() {
  setProgressVisible(false);
  int failed = 0;
  int completed = 0;
  for (const TransferTask& task : TransferManager::shared().tasks()) {
    failed += task.status == TransferStatus::failed;
    completed += task.status == TransferStatus::completed;
  }
  setClearButtonVisible(failed + completed > 0);
  QColor textColor;
  if (failed > 0) {
    setSymbol(QStringLiteral("xmark.circle.fill"), systemColor(SystemColor::red), QStringLiteral("Failed"));
    showStatus({}, failed == 1 ? QStringLiteral("1 transfer failed")
                               : QString::number(failed) + QStringLiteral(" transfers failed"));
    textColor = systemColor(SystemColor::red);
  } else if (completed > 0) {
    setSymbol(QStringLiteral("checkmark.circle.fill"), systemColor(SystemColor::green), QStringLiteral("Complete"));
    showStatus({}, completed == 1 ? QStringLiteral("Transfer complete")
                                  : QString::number(completed) + QStringLiteral(" transfers complete"));
    textColor = readableOn(secondaryLabelColor(palette()), palette().color(QPalette::Window));
  } else {
    setSymbol(QStringLiteral("arrow.up.arrow.down.circle"), withAlpha(labelColor(palette()), 0.25),
              QStringLiteral("Idle"));
    showStatus({}, QStringLiteral("No recent transfers"));
    textColor = readableOn(withAlpha(labelColor(palette()), 0.5), palette().color(QPalette::Window));
  }
  QPalette text = fileNameLabel_->palette();
  text.setColor(QPalette::WindowText, textColor);
  fileNameLabel_->setPalette(text);
  percentLabel_->clear();
  setProgress(0);
}

void TransferStatusBarView::refreshProgress() {
  std::vector<const TransferTask*> active;
  for (const TransferTask& task : TransferManager::shared().tasks())
    if (isActive(task)) active.push_back(&task);
  if (active.empty()) return;
  const TransferManager& queue = TransferManager::shared();
  if (active.size() == 1) {
    const TransferTask& task = *active.front();
    const double fraction = fractionOf(task);
    setProgress(fraction);
    percentLabel_->setText(percentTextOf(fraction));
    if (task.status != TransferStatus::transferring) return;
    showStatus(task.fileName, QStringLiteral("  \u00B7  ") + sizeInWords(task.bytesTransferred) +
                                  QStringLiteral(" / ") + sizeInWords(task.totalSize));
    const auto speed = queue.speed(task.id);
    speedLabel_->setText(speed && *speed > 100 ? speedTextOf(*speed) : QString());
    return;
  }
  double sum = 0;
  double speed = 0;
  for (const TransferTask* task : active) {
    sum += fractionOf(*task);
    speed += queue.speed(task->id).value_or(0);
  }
  const double mean = sum / static_cast<double>(active.size());
  setProgress(mean);
  percentLabel_->setText(percentTextOf(mean));
  speedLabel_->setText(speed > 100 ? speedTextOf(speed) : QString());
}

void TransferStatusBarView::setProgressVisible(bool visible) {
  progress_->setFixedWidth(visible ? kTrackWidth : 0);
  progress_->setHidden(!visible);
  percentLabel_->setHidden(!visible);
  speedLabel_->setHidden(!visible);
  if (!visible) speedLabel_->clear();
}

void TransferStatusBarView::setClearButtonVisible(bool visible) {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(clearButton_->graphicsEffect()))
    effect->setOpacity(visible ? 1 : 0);
  clearButton_->setEnabled(visible);
}

void TransferStatusBarView::setProgress(double fraction) {
  fraction_ = fraction <= 0 ? 0 : std::min(fraction, 1.0);
  progress_->setValue(static_cast<int>(fraction_ * kBarProgressSteps));
}

void TransferStatusBarView::setProgressFill(const QColor& fill) {
  progressFill_ = fill;
  progress_->setStyleSheet(QStringLiteral("#progressTrack { background: %1; border: none; border-radius: 2px; }"
                                          "#progressTrack::chunk { background: %2; border-radius: 2px; }")
                               .arg(progressTrack_.name(QColor::HexArgb), progressFill_.name()));
}

bool TransferStatusBarView::isDetailsPopoverShown() const {
  return popover_ && popover_->isVisible();
}

void TransferStatusBarView::toggleDetailsPopover() {
  if (isDetailsPopoverShown()) {
    popover_->close();
    return;
  }
  // A new list each time it opens.
  auto* popup = new QWidget(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  // A screen reader hears which window opened, as it does for the other windows.
  popup->setWindowTitle(QStringLiteral("Transfer Manager"));
  popup->setAccessibleName(QStringLiteral("Transfer Manager"));
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TransferViewController(popup));
  popup->resize(440, 520);
  popup->move(mapToGlobal(QPoint(width() - 440 - 14, -520)));
  popover_ = popup;
  expandButton_->setText(QStringLiteral("\u2304"));
  expandButton_->setToolTip(QStringLiteral("Hide Transfer Details"));
  connect(popup, &QObject::destroyed, this, [this] {
    expandButton_->setText(QStringLiteral("\u2303"));
    expandButton_->setToolTip(QStringLiteral("Show Transfer Details"));
  });
  popup->show();
}

}  // namespace korvale

#include "moc_TransferStatusBarView.cpp"
