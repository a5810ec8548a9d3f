#include "remote/QuickConnectToolbarButton.h"

#include <QLabel>

namespace korvale {

QuickConnectToolbarButton::QuickConnectToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("bolt.horizontal"), QStringLiteral("Quick Connect"), parent) {}

void QuickConnectToolbarButton::buildPopover(QWidget* popover) {
  QLabel* note = fillWithNote(popover, QStringLiteral("Quick Connect"),
                              QStringLiteral("Connecting to servers is not available in this version yet."));
  note->setObjectName(QStringLiteral("quickConnectNote"));
}

}  // namespace korvale

#include "moc_QuickConnectToolbarButton.cpp"
