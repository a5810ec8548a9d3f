// The floor under Korvale's start-up: a Qt Widgets program that shows one empty 800 x 600 main window
// with a menu bar and exits once the window is on screen, exactly as korvale does with
// KORVALE_EXIT_AFTER_FIRST_WINDOW=1. What Korvale takes beyond this is its own.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

namespace {
class ExitWhenExposed : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor"));
  window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
  window.setCentralWidget(new QWidget(&window));
  window.resize(800, 600);
  window.show();
  window.windowHandle()->installEventFilter(new ExitWhenExposed(window.windowHandle()));
  if (window.windowHandle()->isExposed()) QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
  return app.exec();
}
