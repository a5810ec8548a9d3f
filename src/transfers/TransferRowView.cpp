#include "transfers/TransferRowView.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ByteCountFormatter.h"
#include "platform/widgets/Workspace.h"
#include "transfers/TransferManager.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"

namespace korvale {

namespace {

QToolButton* roundButton(QWidget* parent, const QString& glyph, const QString& accessibleName) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(24, 24);
  button->setText(glyph);
  button->setAccessibleName(accessibleName);
  button->setToolTip(accessibleName);
  return button;
}

void setGlyph(QToolButton* button, const QString& glyph, const QString& accessibleName) {
  button->setText(glyph);
  button->setAccessibleName(accessibleName);
  button->setToolTip(accessibleName);
}

QPixmap iconFor(const TransferTask& task) {
  static const QFileIconProvider provider;
  const QString path = task.localURL.toLocalFile();
  if (!path.isEmpty() && QFileInfo::exists(path)) return provider.icon(QFileInfo(path)).pixmap(44, 44);
  static const QMimeDatabase database;
  const auto types = database.mimeTypesForFileName(task.fileName);
  if (!types.isEmpty() && !types.first().isDefault()) {
    const QIcon icon = QIcon::fromTheme(types.first().iconName(), QIcon::fromTheme(types.first().genericIconName()));
    if (!icon.isNull()) return icon.pixmap(44, 44);
  }
  return provider.icon(QFileIconProvider::File).pixmap(44, 44);
}

// Fine enough that the fill grows smoothly across the widest row.
constexpr int kRowProgressSteps = 1000;

}  // namespace

QString TransferRowView::progressText(qint64 done, qint64 total) {
  const double progress = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  return ByteCountFormatter::fileSize(done) + QStringLiteral(" / ") + ByteCountFormatter::fileSize(total) +
         QStringLiteral("  (") + QString::number(static_cast<qint64>(progress * 100.0)) + QStringLiteral("%)");
}

TransferRowView::TransferRowView(const TransferTask& task, QWidget* parent) : QWidget(parent), taskID_(task.id) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("TransferRow"));
  setStyleSheet(QStringLiteral("#TransferRow { background: palette(base); border-radius: 10px; }"));
  setMinimumHeight(80);
  fillColor_ = palette().color(QPalette::Highlight);

  iconView_ = new QLabel(this);
  iconView_->setFixedSize(44, 44);
  iconView_->setPixmap(iconFor(task));
  nameLabel_ = new ElidedLabel(QString(), this);
  nameLabel_->setElideMode(Qt::ElideMiddle);
  nameLabel_->setShowsName(true);
  QFont nameFont = nameLabel_->font();
  nameFont.setWeight(QFont::Medium);
  nameLabel_->setFont(nameFont);
  // A real progress bar, drawn as a thin track and fill, so that a screen reader hears one progress
  // bar with its value rather than two empty shapes.
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setRange(0, kRowProgressSteps);
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(5);
  progressBar_->setAccessibleName(QStringLiteral("Progress"));
  // A failure's reason can be long (a server's whole answer): it wraps, and what three lines cannot
  // hold is shortened (the whole text is the tooltip), rather than widening the row until its
  // Retry and Cancel buttons lie beyond the window's edge.
  statusLabel_ = new ElidedLabel(QString(), this);
  statusLabel_->setMaximumLineCount(3);
  speedLabel_ = new QLabel(this);
  speedLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  speedLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  QPalette secondary = statusLabel_->palette();
  secondary.setColor(QPalette::WindowText, secondaryLabelColor(palette()));
  statusLabel_->setPalette(secondary);
  speedLabel_->setPalette(secondary);
  pauseBtn_ = roundButton(this, QStringLiteral("\u2016"), QStringLiteral("Pause"));
  cancelBtn_ = roundButton(this, QStringLiteral("\u2715"), QStringLiteral("Cancel"));
  folderBtn_ = roundButton(this, QStringLiteral("\u2197"), QStringLiteral("Show in File Manager"));
  folderBtn_->hide();

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 16, 0, 14);
  texts->setSpacing(0);
  texts->addWidget(nameLabel_);
  texts->addSpacing(8);
  texts->addWidget(progressBar_);
  texts->addSpacing(5);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(statusLabel_, 1);
  statusRow->addSpacing(8);
  statusRow->addWidget(speedLabel_);
  texts->addLayout(statusRow);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 0, 14, 0);
  row->setSpacing(0);
  row->addWidget(iconView_, 0, Qt::AlignVCenter);
  row->addSpacing(12);
  row->addLayout(texts, 1);
  row->addSpacing(10);
  row->addWidget(pauseBtn_, 0, Qt::AlignVCenter);
  row->addSpacing(6);
  row->addWidget(cancelBtn_, 0, Qt::AlignVCenter);
  row->addWidget(folderBtn_, 0, Qt::AlignVCenter);

  connect(pauseBtn_, &QToolButton::clicked, this, [this] { togglePause(); });
  connect(cancelBtn_, &QToolButton::clicked, this, [this] { TransferManager::shared().cancelTask(taskID_); });
  connect(folderBtn_, &QToolButton::clicked, this, [this] { showInFolder(); });
  update(task);
}

QString TransferRowView::nameText() const {
  return nameLabel_->text();
}

QString TransferRowView::statusText() const {
  return statusLabel_->text();
}

QString TransferRowView::speedText() const {
  return speedLabel_->text();
}

void TransferRowView::update(const TransferTask& task) {
  nameLabel_->setText(task.fileName);
  setAccessibleName(task.fileName);
  fillColor_ = task.type == TransferType::upload     ? systemColor(SystemColor::blue)
               : task.type == TransferType::download ? palette().color(QPalette::Highlight)
                                                     : systemColor(SystemColor::purple);
  const double progress =
      task.totalSize > 0 ? static_cast<double>(task.bytesTransferred) / static_cast<double>(task.totalSize) : 0.0;
  setProgress(task.status, progress);
  const auto speed = TransferManager::shared().speed(task.id).value_or(0);
  QColor textColor = secondaryLabelColor(palette());
  QString status;
  QString speedText;
  bool pauseShown = true;
  bool cancelShown = true;
  bool folderShown = false;
  const QString counts = progressText(task.bytesTransferred, task.totalSize);
  switch (task.status) {
    case TransferStatus::pending:
      status = QStringLiteral("Waiting to start\u2026");
      break;
    case TransferStatus::transferring: {
      QString prefix;
      if (task.type == TransferType::cloudCopy && task.cloudCopyPhase)
        prefix = (*task.cloudCopyPhase == QLatin1String("uploading") ? QStringLiteral("Uploading")
                                                                     : QStringLiteral("Downloading")) +
                 QStringLiteral("  ");
      status = prefix + counts;
      if (speed > 100) speedText = ByteCountFormatter::fileSize(static_cast<qint64>(speed)) + QStringLiteral("/s");
      setGlyph(pauseBtn_, QStringLiteral("\u2016"), QStringLiteral("Pause"));
      break;
    }
    case TransferStatus::paused:
      status = QStringLiteral("Paused  ") + counts;
      setGlyph(pauseBtn_, QStringLiteral("\u25B6"), QStringLiteral("Resume"));
      break;
    case TransferStatus::completed:
      status = QStringLiteral("Completed  \u00B7  ") + ByteCountFormatter::fileSize(task.totalSize);
      textColor = systemColor(SystemColor::green);
      pauseShown = false;
      cancelShown = false;
      folderShown = task.type != TransferType::cloudCopy;
      completedLocalURL_ = task.localURL;
      break;
    case TransferStatus::failed:
      status = QStringLiteral("Failed  \u00B7  ") + task.errorDescription.value_or(QStringLiteral("Unknown error"));
      textColor = systemColor(SystemColor::red);
      setGlyph(pauseBtn_, QStringLiteral("\u21BB"), QStringLiteral("Retry"));
      break;
  }
  statusLabel_->setText(status);
  QPalette look = statusLabel_->palette();
  look.setColor(QPalette::WindowText, textColor);
  statusLabel_->setPalette(look);
  speedLabel_->setText(speedText);
  pauseBtn_->setVisible(pauseShown);
  cancelBtn_->setVisible(cancelShown);
  folderBtn_->setVisible(folderShown);
}

void TransferRowView::setProgress(TransferStatus status, double progress) {
  fraction_ = status == TransferStatus::completed ? 1.0 : progress <= 0 ? 0.0 : std::min(progress, 1.0);
  const bool finished = status == TransferStatus::completed || status == TransferStatus::failed;
  QColor track = palette().color(QPalette::WindowText);
  track.setAlphaF(finished ? 0.06 : 0.15);
  progressBar_->setStyleSheet(QStringLiteral("#progressBar { background: %1; border: none; border-radius: 3px; }"
                                             "#progressBar::chunk { background: %2; border-radius: 3px; }")
                                  .arg(track.name(QColor::HexArgb), fillColor_.name()));
  progressBar_->setValue(static_cast<int>(fraction_ * kRowProgressSteps));
}

void TransferRowView::togglePause() {
  auto& queue = TransferManager::shared();
  const TransferTask* task = queue.task(taskID_);
  if (!task) return;
  if (task->status == TransferStatus::paused || task->status == TransferStatus::failed)
    queue.resumeTask(taskID_);
  else
    queue.pauseTask(taskID_);
}

void TransferRowView::showInFolder() {
  if (!completedLocalURL_) return;
  // A file that is gone is shown by its folder.
  const QString path = completedLocalURL_->toLocalFile();
  if (QFileInfo::exists(path))
    Workspace::revealItem(QUrl::fromLocalFile(path));
  else
    Workspace::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace korvale
