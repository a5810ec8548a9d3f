#include "remote/providers/RemoteTransferStatusWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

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
  resize(520, 360);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* stack = new QStackedLayout();
  stack->setStackingMode(QStackedLayout::StackAll);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  placeholder_ = new QLabel(QStringLiteral("No transfers"), this);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  stack->addWidget(list_);
  stack->addWidget(placeholder_);
  outer->addLayout(stack);
  refresh();
}

RemoteTransferStatusWindowController::~RemoteTransferStatusWindowController() = default;

void RemoteTransferStatusWindowController::refresh() {
  // Server transfers cannot be queued yet, so the list stays empty and says so.
  placeholder_->setVisible(list_->count() == 0);
  placeholder_->raise();
}

void RemoteTransferStatusWindowController::showWindow() {
  refresh();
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
