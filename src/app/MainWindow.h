// A main window: a QMainWindow whose central widget is a MainWindowViewController. Every main window
// shares the application's one undo manager, is destroyed when it closes, and tells its delegate
// (the application delegate) that it is closing.
#pragma once

#include <QMainWindow>
#include <QSize>

namespace korvale {

class MainWindowViewController;
class UndoManager;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr QSize contentMinimumSize{650, 420};

  explicit MainWindow(MainWindowViewController* content, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindowViewController* contentViewController() const { return content_; }

  // The undo manager of every main window: the application's shared one (null without one).
  UndoManager* undoManager() const;

  // Sizes the window so that its content (below the menu bar) has this size.
  void setContentSize(QSize size);
  void center();

  // A frame saved under this name in the user's defaults replaces size and position now, and the
  // frame is saved there again when the window closes or the application quits. Empty = none.
  void setFrameAutosaveName(const QString& name);
  QString frameAutosaveName() const { return frameAutosaveName_; }
  void saveFrame() const;

 Q_SIGNALS:
  void windowWillClose(MainWindow* window);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWindowViewController* content_;
  QString frameAutosaveName_;
};

}  // namespace korvale
