#include "remote/QuickConnectToolbarButton.h"

#include <QVBoxLayout>

#include "files/seams/NotificationNames.h"
#include "remote/ConnectionManagerWindowController.h"
#include "remote/QuickConnectPopoverView.h"

namespace korvale {

QuickConnectToolbarButton::QuickConnectToolbarButton(QWidget* parent)
    : ToolbarPopoverButton(QStringLiteral("bolt.horizontal"), QStringLiteral("Quick Connect"), parent) {
  // Nothing typed survives a close: each opening starts from an empty form.
  setRebuildsPopover(true);
  Notifications::observeRemoteConnectionStateDidChange(this, [this](const QUuid& id, const ConnectionState& state) {
    // The connection got through: what was typed for it is done with.
    if (!handedOn_.isNull() && id == handedOn_ && state.kind == ConnectionState::Kind::connected) {
      handedOn_ = QUuid();
      setRebuildsPopover(true);
    }
  });
}

QuickConnectToolbarButton::~QuickConnectToolbarButton() {
  Notifications::stopObserving(this);
}

QuickConnectPopoverView* QuickConnectToolbarButton::form() const {
  if (!isPopoverShown()) return nullptr;
  return const_cast<QuickConnectToolbarButton*>(this)->popover()->findChild<QuickConnectPopoverView*>();
}

void QuickConnectToolbarButton::popoverWillShow() {
  // The form kept after a failed Connect is shown this once; a close without a new Connect lets
  // the next opening start afresh.
  setRebuildsPopover(true);
}

void QuickConnectToolbarButton::buildPopover(QWidget* popover) {
  auto* layout = new QVBoxLayout(popover);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QuickConnectPopoverView(popover);
  layout->addWidget(form);
  connect(form, &QuickConnectPopoverView::sizeHintChanged, this, [this] {
    if (isPopoverShown()) fitPopover();
  });
  connect(form, &QuickConnectPopoverView::connectRequested, this,
          [this](const RemoteConnection& connection, const QString& password, bool save) {
            // Kept until the connection gets through: when it fails, the next opening shows
            // what was typed.
            handedOn_ = connection.id;
            setRebuildsPopover(false);
            // The popover closes first: as a pop-up it holds the pointer and the keyboard, and the
            // owner's work may wait on another program (the keyring asking for its password when
            // the connection is saved), which the user could then not answer.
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
