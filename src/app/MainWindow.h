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
  void center();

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
  // A frame saved on a larger screen, or on one that is gone, may reach beyond the screen the
  // window opens on now, its transfer bar at the bottom out of reach: the window is shrunk and
  // moved into that screen's free area.
  void fitIntoScreen();

  MainWindowViewController* content_;
  QPointer<UndoManager> undoManager_;
  QString frameAutosaveName_;
  std::function<bool()> closeGuard_;
};

}  // namespace korvale
