#include "remote/QuickConnectToolbarButton.h"

#include <QVBoxLayout>

#include "remote/ConnectionManagerWindowController.h"
#include "remote/QuickConnectPopoverView.h"

namespace korvale {

QuickConnectToolbarButton::QuickConnectToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("bolt.horizontal"), QStringLiteral("Quick Connect"), parent) {
  // Nothing typed survives a close: each opening starts from an empty form.
  setRebuildsPopover(true);
}

QuickConnectPopoverView* QuickConnectToolbarButton::form() const {
  if (!isPopoverShown()) return nullptr;
  return const_cast<QuickConnectToolbarButton*>(this)->popover()->findChild<QuickConnectPopoverView*>();
}

void QuickConnectToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QuickConnectPopoverView(popover);
  layout->addWidget(form);
  connect(form, &QuickConnectPopoverView::connectRequested, this,
          [this](const RemoteConnection& connection, const QString& password, bool save) {
            // The popover closes first: as a pop-up it holds the pointer and the keyboard, and the
            // owner's work may wait on another program (the keyring asking for its password when
            // the connection is saved), which the user could then not answer. The form stays
            // until the next opening, so what it handed on is still there.
            closePopover();
            Q_EMIT connectRequested(connection, password, save);
          });
  connect(form, &QuickConnectPopoverView::manageRequested, this, [this] {
    ConnectionManagerWindowController::shared().showWindow();
    closePopover();
  });
}

}  // namespace korvale

#include "moc_QuickConnectToolbarButton.cpp"
