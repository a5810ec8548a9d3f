// A main window: a QMainWindow whose central widget is a MainWindowViewController. Every main window
// shares the application's one undo manager, is destroyed when it closes, and tells its delegate
// (the application delegate) that it is closing.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>

#include "platform/UndoManager.h"

namespace korvale {

class CommandRegistry;
class MainWindowViewController;
class PaneActionHandler;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr QSize contentMinimumSize{650, 420};

  explicit MainWindow(MainWindowViewController* content, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindowViewController* contentViewController() const { return content_; }

  // The undo manager of the window's commands (the application's shared one), handed down to every
  // tab; null until the application delegate sets it.
  UndoManager* undoManager() const { return undoManager_; }
  void setUndoManager(UndoManager* manager);
  // The application's commands, handed down to every tab (the application delegate sets them).
  void setCommands(CommandRegistry* registry, PaneActionHandler* paneActions);

  // Sizes the window so that its content (below the menu bar) has this size.
  void setContentSize(QSize size);
  // The content size of a window opened without a size of its own: 800 x 600, or, on a screen
  // with more room, four fifths of its free area (title bar and menu bar taken off), so that the
  // sidebar and two panes each get room where the screen has it.
  QSize defaultContentSize() const;
  void center();
  // Shrinks and moves the window into the free area of its screen, title bar and borders included:
  // a size asked for (the first window's 800 x 600 content, a frame saved on a larger screen or on
  // one that is gone, the size of a maximized window, a tab dragged out near the screen's edge) may
  // reach beyond the screen it opens on, its title bar or its transfer bar out of reach.
  void fitIntoScreen();

  // A frame saved under this name in the user's defaults replaces size and position now, and the
  // frame is saved there again when the window closes or the application quits. Empty = none.
  void setFrameAutosaveName(const QString& name);
  QString frameAutosaveName() const { return frameAutosaveName_; }
  void saveFrame() const;

  // In the glass theme the window is translucent where a compositor runs, so that the desktop shows
  // through its chrome; elsewhere (and in the solid theme) it is opaque and the glass is a tint.
  // Called on every theme change.
  void updateTranslucency();

  // Asked before the window closes; false keeps it open (the user chose to keep working).
  void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

 Q_SIGNALS:
  void windowWillClose(MainWindow* window);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWindowViewController* content_;
  QPointer<UndoManager> undoManager_;
  QString frameAutosaveName_;
  std::function<bool()> closeGuard_;
  // Fitted before it was shown, with a frame guessed: to be fitted again once it is framed.
  bool refitWhenFramed_ = false;
};

}  // namespace korvale
