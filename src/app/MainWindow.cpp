#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "app/MainWindowViewController.h"
#include "files/seams/NotificationNames.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Compositor.h"
#include "platform/widgets/WindowPlacement.h"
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
  // Fitted before it is shown, with a frame guessed: fitted again once the window manager's is known.
  if (!isVisible() && !refitWhenFramed_) {
    refitWhenFramed_ = true;
    WindowPlacement::whenFramed(this, [this] {
      refitWhenFramed_ = false;
      fitIntoScreen();
    });
  }
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  // No larger than the free area below a title bar; the whole frame, borders included, goes on the
  // screen wherever the window leaves the room for it (a window as wide as the screen leaves its
  // borders beyond the edges). Until the window manager has framed the window its frame is not
  // known: room is kept for a title bar of the style's height, as Qt keeps for its own check of a
  // restored frame.
  const QRect free = screen->availableGeometry();
  const QMargins frame = WindowPlacement::frameMargins(this);
  const QRect inner = geometry();
  QRect fitted(inner.topLeft(),
               inner.size().boundedTo(free.adjusted(0, frame.top(), 0, 0).size()).expandedTo(minimumSize()));
  const auto place = [](int at, int size, int lowest, int highest) {
    return std::max(lowest, std::min(at, highest - size + 1));
  };
  const bool roomAcross = fitted.width() + frame.left() + frame.right() <= free.width();
  const bool roomBelow = fitted.height() + frame.top() + frame.bottom() <= free.height();
  fitted.moveLeft(roomAcross
                      ? place(fitted.left(), fitted.width(), free.left() + frame.left(), free.right() - frame.right())
                      : place(fitted.left(), fitted.width(), free.left(), free.right()));
  fitted.moveTop(
      place(fitted.top(), fitted.height(), free.top() + frame.top(), free.bottom() - (roomBelow ? frame.bottom() : 0)));
  if (fitted != inner) setGeometry(fitted);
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
