#include "tools/QuicklookViewController.h"

#include <QLabel>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/DynamicBackgroundView.h"

namespace korvale {

namespace {
QString formatDate(const std::optional<QDateTime>& date) {
  if (!date || !date->isValid()) return QStringLiteral("--");
  return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}
}  // namespace

QuicklookViewController::QuicklookViewController(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* background = new DynamicBackgroundView(this);
  background->setBgColor(DynamicColor::role(QPalette::Base));
  outer->addWidget(background);
  stack_ = new QStackedLayout(background);
  auto* stack = stack_;

  placeholderLabel_ = new QLabel(placeholderText, this);
  placeholderLabel_->setAlignment(Qt::AlignCenter);
  placeholderLabel_->setWordWrap(true);
  placeholderLabel_->setForegroundRole(QPalette::PlaceholderText);
  stack->addWidget(placeholderLabel_);

  detailsView_ = new QWidget(this);
  auto* column = new QVBoxLayout(detailsView_);
  column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  iconLabel_ = new QLabel(detailsView_);
  iconLabel_->setAlignment(Qt::AlignCenter);
  nameLabel_ = new QLabel(detailsView_);
  nameLabel_->setAlignment(Qt::AlignCenter);
  nameLabel_->setWordWrap(true);
  QFont bold = nameLabel_->font();
  bold.setBold(true);
  nameLabel_->setFont(bold);
  detailsLabel_ = new QLabel(detailsView_);
  detailsLabel_->setWordWrap(true);
  detailsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(iconLabel_);
  column->addWidget(nameLabel_);
  column->addWidget(detailsLabel_);
  stack->addWidget(detailsView_);

  stack->setCurrentWidget(placeholderLabel_);
}

void QuicklookViewController::updatePreview(const FileItemPtr& item) {
  item_ = item;
  QStackedLayout* stack = stack_;
  if (!item) {
    stack->setCurrentWidget(placeholderLabel_);
    return;
  }
  iconLabel_->setPixmap(item->icon().pixmap(96, 96));
  nameLabel_->setText(item->name);
  QStringList lines;
  lines << QStringLiteral("Kind: %1").arg(item->kind.isEmpty() ? QStringLiteral("--") : item->kind);
  if (!item->isDirectory && item->size)
    lines << QStringLiteral("Size: %1").arg(QLocale().formattedDataSize(*item->size));
  lines << QStringLiteral("Created: %1").arg(formatDate(item->dateCreated));
  lines << QStringLiteral("Modified: %1").arg(formatDate(item->dateModified));
  if (item->url.isLocalFile())
    lines << QStringLiteral("Where: %1").arg(item->url.deletingLastPathComponent().toLocalFile());
  detailsLabel_->setText(lines.join(QLatin1Char('\n')));
  stack->setCurrentWidget(detailsView_);
}

}  // namespace korvale
