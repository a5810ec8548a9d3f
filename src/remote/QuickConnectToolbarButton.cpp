#include "remote/QuickConnectToolbarButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvale {

QuickConnectToolbarButton::QuickConnectToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("bolt.horizontal"), QStringLiteral("Quick Connect"), parent) {}

void QuickConnectToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  auto* title = new QLabel(QStringLiteral("Quick Connect"), popover);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* note = new QLabel(QStringLiteral("Connecting to servers is not available in this version yet."), popover);
  note->setObjectName(QStringLiteral("quickConnectNote"));
  note->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(note);
  popover->setMinimumWidth(260);
}

}  // namespace korvale
