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
            // Handed on before the popover closes, as the form that made it is still there.
            Q_EMIT connectRequested(connection, password, save);
            closePopover();
          });
  connect(form, &QuickConnectPopoverView::manageRequested, this, [this] {
    ConnectionManagerWindowController::shared().showWindow();
    closePopover();
  });
}

}  // namespace korvale

#include "moc_QuickConnectToolbarButton.cpp"
