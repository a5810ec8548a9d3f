// A main window: a QMainWindow whose central widget is a MainWindowViewController.
#pragma once

#include <QMainWindow>

namespace korvale {

class MainWindowViewController;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowViewController* content, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindowViewController* contentViewController() const { return content_; }

 private:
  MainWindowViewController* content_;
};

}  // namespace korvale
