// The floor under Korvale's start-up: a Qt Widgets program that shows one empty 800 x 600 main window
// with a menu bar and exits once the window is on screen, exactly as korvale does with
// KORVALE_EXIT_AFTER_FIRST_WINDOW=1. What Korvale takes beyond this is its own.
// Built as bench_startup_floor_plus (KORVALE_FLOOR_PLUS), it also loads the shared libraries Korvale
// links beyond Qt Widgets and looks up its window icon in the icon theme the way Korvale does: what
// any program with Korvale's libraries and the desktop's themed icons pays before its own window.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {
// As korvale does: once the expose has painted and flushed the frame, its time on the wall clock,
// then the exit.
void exitAfterFrame() {
  QTimer::singleShot(0, qApp, [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stdout, "first-frame-at %.6f\n", std::chrono::duration<double>(now).count());
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
}

class ExitWhenExposed : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) exitAfterFrame();
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
#ifdef KORVALE_FLOOR_PLUS
  // As Symbols::setUpThemeFallback and main do: the system's icon folders, hicolor when the
  // desktop names no theme, Adwaita's symbols behind it.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir : {QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")})
    if (!paths.contains(dir) && QFileInfo(dir).isDir()) paths << dir;
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvale")));
#endif
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor"));
  window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
  window.setCentralWidget(new QWidget(&window));
  window.resize(800, 600);
  window.show();
  window.windowHandle()->installEventFilter(new ExitWhenExposed(window.windowHandle()));
  if (window.windowHandle()->isExposed()) exitAfterFrame();
  return app.exec();
}
