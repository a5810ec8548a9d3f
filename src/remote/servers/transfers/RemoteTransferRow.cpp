#include "remote/servers/transfers/RemoteTransferRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/ElidedLabel.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

using Status = RemoteTransferEntry::Status;

QString directionSymbol(RemoteTransferEntry::Direction direction) {
  switch (direction) {
    case RemoteTransferEntry::Direction::remoteToRemote:
      return QStringLiteral("arrow.left.arrow.right.circle.fill");
    case RemoteTransferEntry::Direction::remoteToLocal:
      return QStringLiteral("arrow.down.circle.fill");
    case RemoteTransferEntry::Direction::localToRemote:
      return QStringLiteral("arrow.up.circle.fill");
  }
  return {};
}

QColor statusTint(Status status, const QPalette& palette) {
  switch (status) {
    case Status::pending:
      return secondaryLabelColor(palette);
    case Status::downloading:
      return systemColor(SystemColor::blue);
    case Status::uploading:
      return systemColor(SystemColor::orange);
    case Status::completed:
      return systemColor(SystemColor::green);
    case Status::failed:
      return systemColor(SystemColor::red);
  }
  return secondaryLabelColor(palette);
}

bool isMoving(Status status) {
  return status == Status::downloading || status == Status::uploading;
}

}  // namespace

QString RemoteTransferRow::statusText(const RemoteTransferEntry& entry) {
  const QString percent =
      QString::number(static_cast<long long>(std::floor(std::clamp(entry.progress, 0.0, 1.0) * 100)));
  switch (entry.status) {
    case Status::pending:
      return QStringLiteral("Waiting\u2026");
    case Status::downloading:
      return QStringLiteral("Downloading ") + percent + u'%';
    case Status::uploading:
      return QStringLiteral("Uploading ") + percent + u'%';
    case Status::completed:
      return QStringLiteral("Complete");
    case Status::failed:
      return QStringLiteral("Failed: ") + entry.failureMessage;
  }
  return {};
}

RemoteTransferRow::RemoteTransferRow(const RemoteTransferEntry& entry, QWidget* parent)
    : QWidget(parent), entry_(entry) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setFixedWidth(16);
  icon_->setAlignment(Qt::AlignCenter);
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  // A long name is shortened in its middle, where names differ least, and never widens the list.
  name_ = new ElidedLabel(QString(), this);
  name_->setElideMode(Qt::ElideMiddle);
  name_->setShowsName(true);
  name_->setFont(WidgetText::systemFont(12, QFont::Medium));
  status_ = new QLabel(this);
  status_->setFont(WidgetText::systemFont(10));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  texts->addWidget(name_);
  texts->addWidget(status_);
  row->addLayout(texts, 1);

  bar_ = new QProgressBar(this);
  bar_->setFixedWidth(60);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setMaximumHeight(6);
  row->addWidget(bar_, 0, Qt::AlignVCenter);
  refresh();
}

void RemoteTransferRow::setEntry(const RemoteTransferEntry& entry) {
  entry_ = entry;
  refresh();
}

void RemoteTransferRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) refresh();
}

void RemoteTransferRow::refresh() {
  const QColor tint = statusTint(entry_.status, palette());
  WidgetText::setSymbol(icon_, directionSymbol(entry_.direction), 16, tint);
  name_->setText(entry_.fileName);
  const QString status = statusText(entry_);
  // A failure quotes the server's words and names the file: drawn so that none reorders the rest.
  WidgetText::showSentence(status_, status);
  WidgetText::setTextColor(status_, secondaryLabelColor(palette()));
  bar_->setVisible(isMoving(entry_.status));
  bar_->setValue(int(std::lround(std::clamp(entry_.progress, 0.0, 1.0) * 1000)));
  setAccessibleName(entry_.fileName + QStringLiteral(", ") + status);
  bar_->setAccessibleName(entry_.fileName);
}

}  // namespace korvale

#include "moc_RemoteTransferRow.cpp"
