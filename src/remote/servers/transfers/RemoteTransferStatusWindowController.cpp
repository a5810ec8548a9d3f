#include "remote/servers/transfers/RemoteTransferStatusWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "remote/servers/transfers/RemoteTransferQueue.h"
#include "remote/servers/transfers/RemoteTransferStatusView.h"

namespace korvale {

RemoteTransferStatusWindowController& RemoteTransferStatusWindowController::shared() {
  static QPointer<RemoteTransferStatusWindowController> instance;
  // Kept for the life of the process, like the windows of the other shared services.
  if (!instance) instance = new RemoteTransferStatusWindowController();
  return *instance;
}

RemoteTransferStatusWindowController::RemoteTransferStatusWindowController() : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QStringLiteral("Transfer Status"));
  setObjectName(QStringLiteral("TransferStatusWindow"));
  resize(480, 380);
  setMinimumSize(360, 260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new RemoteTransferStatusView(RemoteTransferQueue::shared(), this);
  layout->addWidget(view_);
}

RemoteTransferStatusWindowController::~RemoteTransferStatusWindowController() = default;

QListWidget* RemoteTransferStatusWindowController::transferList() const {
  return view_->transferList();
}

QLabel* RemoteTransferStatusWindowController::placeholderLabel() const {
  return view_->placeholderLabel();
}

void RemoteTransferStatusWindowController::showWindow() {
  if (!placed_) {
    placed_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
}

}  // namespace korvale

#include "moc_RemoteTransferStatusWindowController.cpp"
