#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "app/AppDelegate.h"
#include "app/MainWindowViewController.h"
#include "platform/UserDefaults.h"

namespace korvale {

MainWindow::MainWindow(MainWindowViewController* content, QWidget* parent) : QMainWindow(parent), content_(content) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCentralWidget(content);
  // The content's minimum; the menu bar comes on top of it.
  content->setMinimumSize(contentMinimumSize);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveFrame);
}

MainWindow::~MainWindow() = default;

UndoManager* MainWindow::undoManager() const {
  AppDelegate* delegate = AppDelegate::shared();
  return delegate ? delegate->appUndoManager() : nullptr;
}

void MainWindow::setContentSize(QSize size) {
  const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
  resize(size.width(), size.height() + menuHeight);
}

void MainWindow::center() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void MainWindow::setFrameAutosaveName(const QString& name) {
  frameAutosaveName_ = name;
  if (name.isEmpty()) return;
  if (auto saved = UserDefaults::standard().dataValue(name)) restoreGeometry(*saved);
}

void MainWindow::saveFrame() const {
  if (frameAutosaveName_.isEmpty()) return;
  UserDefaults::standard().setData(frameAutosaveName_, saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  saveFrame();
  Q_EMIT windowWillClose(this);
}

}  // namespace korvale
