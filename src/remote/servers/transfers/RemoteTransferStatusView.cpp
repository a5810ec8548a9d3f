#include "remote/servers/transfers/RemoteTransferStatusView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "remote/servers/transfers/RemoteTransferModel.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/RemoteTransferRow.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

RemoteTransferStatusView::RemoteTransferStatusView(RemoteTransferQueue& queue, QWidget* parent)
    : QWidget(parent), queue_(queue), model_(new RemoteTransferModel(queue, this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 12, 16, 12);
  header->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Remote Transfers"), this);
  title->setFont(WidgetText::systemFont(13, QFont::DemiBold));
  header->addWidget(title);
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setFlat(true);
  clear_->setFont(WidgetText::systemFont(11));
  clear_->setCursor(Qt::PointingHandCursor);
  WidgetText::setTextColor(clear_, readableTint(palette().color(QPalette::Highlight), palette()));
  // Clears in the queue; the removal comes back as the queue's own change.
  connect(clear_, &QPushButton::clicked, this, [this] { queue_.clearFinished(); });
  header->addWidget(clear_);
  header->addStretch(1);
  outer->addLayout(header);
  outer->addWidget(new SeparatorLine(Qt::Horizontal, this));

  placeholder_ = new QLabel(QStringLiteral("No transfers"), this);
  placeholder_->setFont(WidgetText::systemFont(12));
  placeholder_->setContentsMargins(16, 12, 16, 12);
  placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  WidgetText::setTextColor(placeholder_, secondaryLabelColor(palette()));
  // The room the hidden list leaves goes below the text, not around the header.
  outer->addWidget(placeholder_, 1);

  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Rows take the list's width (a long name is shortened, a long reason wraps): never a sideways scroll.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->installEventFilter(this);
  list_->setAccessibleName(QStringLiteral("Remote Transfers"));
  outer->addWidget(list_, 1);

  connect(model_, &RemoteTransferModel::entriesChanged, this, &RemoteTransferStatusView::refresh);
  refresh(true);
}

RemoteTransferRow* RemoteTransferStatusView::row(int index) const {
  return qobject_cast<RemoteTransferRow*>(list_->itemWidget(list_->item(index)));
}

void RemoteTransferStatusView::refresh(bool listChanged) {
  const QList<RemoteTransferEntry>& entries = model_->entries();
  bool sameRows = list_->count() == entries.size();
  for (int i = 0; sameRows && i < entries.size(); ++i) sameRows = row(i) && row(i)->entry().id == entries[i].id;
  if (sameRows) {
    for (int i = 0; i < entries.size(); ++i) row(i)->setEntry(entries[i]);
  } else {
    // Rows are compared by id; only a list that differs is built again.
    list_->clear();
    for (const RemoteTransferEntry& entry : entries) {
      auto* item = new QListWidgetItem(list_);
      list_->setItemWidget(item, new RemoteTransferRow(entry));
    }
  }
  // A screen reader reads the list's items, not the widgets drawn over them.
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setData(Qt::AccessibleTextRole, row(i)->accessibleName());
  if (listChanged || !sameRows) fitRows();
  clear_->setVisible(model_->hasCompletedEntries());
  placeholder_->setVisible(entries.isEmpty());
  list_->setVisible(!entries.isEmpty());
}

bool RemoteTransferStatusView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::Resize) fitRows();
  return QWidget::eventFilter(watched, event);
}

void RemoteTransferStatusView::fitRows() {
  // A wrapped reason is as tall as the width leaves it; the height is asked for at the list's width.
  const int width = list_->viewport()->width();
  for (int i = 0; i < list_->count(); ++i) {
    RemoteTransferRow* shown = row(i);
    const int height = shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height();
    list_->item(i)->setSizeHint(QSize(width, height));
  }
}

}  // namespace korvale

#include "moc_RemoteTransferStatusView.cpp"
