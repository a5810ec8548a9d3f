#include "remote/servers/dirsync/RemoteSyncWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/BidiText.h"
#include "remote/servers/dirsync/RemoteSyncView.h"

namespace korvale {

RemoteSyncWindowController* RemoteSyncWindowController::show(const RemoteSyncSessionPtr& session) {
  auto* window = new RemoteSyncWindowController(session);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->QWidget::show();
  window->raise();
  window->activateWindow();
  return window;
}

RemoteSyncWindowController::RemoteSyncWindowController(const RemoteSyncSessionPtr& session)
    : QWidget(nullptr, Qt::Window), session_(session) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The desktop draws the title: the server's name keeps to itself, its controls shown.
  setWindowTitle(QStringLiteral("Sync \u2014 ") +
                 BidiText::isolated(RemoteSyncView::serverName(session->connection())));
  resize(700, 520);
  setMinimumSize(560, 380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new RemoteSyncView(session, this);
  layout->addWidget(view_);
}

void RemoteSyncWindowController::closeEvent(QCloseEvent* event) {
  // Nothing would show a run that went on unseen: it stops after the entry in progress. The
  // worker holds the session until then.
  session_->cancel();
  QWidget::closeEvent(event);
}

}  // namespace korvale

#include "moc_RemoteSyncWindowController.cpp"
