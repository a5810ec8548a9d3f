#include "app/MainWindow.h"

namespace korvale {

MainWindow::MainWindow(MainWindowViewController* content, QWidget* parent) : QMainWindow(parent), content_(content) {
  setCentralWidget(reinterpret_cast<QWidget*>(content));
}
MainWindow::~MainWindow() = default;

}  // namespace korvale
