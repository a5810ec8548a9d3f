#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "app/MainWindowViewController.h"
#include "files/seams/NotificationNames.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Compositor.h"
#include "ui/AppTheme.h"

namespace korvale {

MainWindow::MainWindow(MainWindowViewController* content, QWidget* parent) : QMainWindow(parent), content_(content) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCentralWidget(content);
  // The content's minimum; the menu bar comes on top of it. Not a fixed minimum size: that would
  // hide the larger minimum the content asks for with two panes and Quick Look shown.
  content->setMinimumContentSize(contentMinimumSize);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveFrame);
  updateTranslucency();
  Notifications::observeAppThemeDidChange(this, [this] { updateTranslucency(); });
}

void MainWindow::updateTranslucency() {
  const bool translucent = AppThemeManager::shared().isGlass() && Compositor::isRunning();
  if (testAttribute(Qt::WA_TranslucentBackground) == translucent) return;
  setAttribute(Qt::WA_TranslucentBackground, translucent);
  // Qt sets this with translucency but never clears it: an opaque window must fill its background again.
  setAttribute(Qt::WA_NoSystemBackground, translucent);
  // A window's surface gets its alpha channel when it is made: one already made is made again, in
  // the same place and state.
  if (!testAttribute(Qt::WA_WState_Created)) return;
  const bool wasVisible = isVisible();
  const QByteArray frame = saveGeometry();
  destroy();
  create();
  restoreGeometry(frame);
  if (wasVisible) show();
}

MainWindow::~MainWindow() = default;

void MainWindow::setUndoManager(UndoManager* manager) {
  undoManager_ = manager;
  content_->setUndoManager(manager);
}

void MainWindow::setCommands(CommandRegistry* registry, PaneActionHandler* paneActions) {
  content_->setCommands(registry, paneActions);
}

void MainWindow::setContentSize(QSize size) {
  const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
  resize(size.width(), size.height() + menuHeight);
}

QSize MainWindow::defaultContentSize() const {
  constexpr QSize kLeast(800, 600);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kLeast;
  const QSize free = screen->availableGeometry().size() * 0.8;
  const int chrome = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) +
                     (menuWidget() ? menuWidget()->sizeHint().height() : 0);
  return kLeast.expandedTo(QSize(free.width(), free.height() - chrome));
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
  if (auto saved = UserDefaults::standard().dataValue(name); saved && restoreGeometry(*saved)) fitIntoScreen();
}

void MainWindow::fitIntoScreen() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  if (!isVisible()) refitWhenFramed_ = true;
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  // What must be on the screen is the window and its title bar; a border of a pixel or two may lie
  // beyond the edge. Until the window manager has framed the window its title bar is not known:
  // room is kept for one of the style's height, as Qt keeps for its own check of a restored frame.
  const QRect inner = geometry(), outer = frameGeometry();
  const int titleBar =
      outer != inner ? inner.top() - outer.top() : style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  const QRect room = screen->availableGeometry().adjusted(0, titleBar, 0, 0);
  QRect fitted(inner.topLeft(), inner.size().boundedTo(room.size()).expandedTo(minimumSize()));
  fitted.moveLeft(std::max(room.left(), std::min(fitted.left(), room.right() - fitted.width() + 1)));
  fitted.moveTop(std::max(room.top(), std::min(fitted.top(), room.bottom() - fitted.height() + 1)));
  if (fitted != inner) setGeometry(fitted);
}

bool MainWindow::event(QEvent* event) {
  // A deferred delete destroys the window inside QObject::event: nothing of it may be read after.
  if (event->type() == QEvent::DeferredDelete) return QMainWindow::event(event);
  const bool handled = QMainWindow::event(event);
  // A window placed before it was shown was fitted with a frame guessed; the window manager's own
  // is known once it has framed the window, and the first time it is, the window is fitted again.
  if (refitWhenFramed_ && (event->type() == QEvent::Move || event->type() == QEvent::Show) && isVisible() &&
      frameGeometry() != geometry()) {
    refitWhenFramed_ = false;
    // After the platform has placed the window as it was asked to, not in the middle of it.
    QTimer::singleShot(0, this, &MainWindow::fitIntoScreen);
  }
  return handled;
}

void MainWindow::saveFrame() const {
  if (frameAutosaveName_.isEmpty()) return;
  UserDefaults::standard().setData(frameAutosaveName_, saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closeGuard_ && !closeGuard_()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  saveFrame();
  Q_EMIT windowWillClose(this);
}

}  // namespace korvale

#include "moc_MainWindow.cpp"
