#include "remote/ConnectionManagerWindowController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "remote/ConnectionManagerView.h"

namespace korvale {

namespace {
// Never deleted at exit: a widget must not outlive the application object, and the window lives
// as long as the process anyway.
QPointer<ConnectionManagerWindowController>& sharedWindow() {
  static QPointer<ConnectionManagerWindowController> window;
  return window;
}
}  // namespace

ConnectionManagerWindowController& ConnectionManagerWindowController::shared() {
  if (!sharedWindow()) sharedWindow() = new ConnectionManagerWindowController;
  return *sharedWindow();
}

void ConnectionManagerWindowController::resetSharedForTesting() {
  delete sharedWindow().data();
}

ConnectionManagerWindowController::ConnectionManagerWindowController()
    : QWidget(nullptr, Qt::Window), view_(new ConnectionManagerView(this)) {
  setObjectName(QStringLiteral("connectionManagerWindow"));
  setWindowTitle(title);
  setAccessibleName(title);
  // Closing hides: the window and everything in it live until the process ends.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setMinimumSize(kMinimumSize);
  resize(kContentSize);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), kContentSize);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void ConnectionManagerWindowController::showWindow() {
  show();
  raise();
  activateWindow();
}

}  // namespace korvale

#include "moc_ConnectionManagerWindowController.cpp"
