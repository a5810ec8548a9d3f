// The application delegate: start-up, the main windows and their shared undo manager, the menus.
// (Skeleton: the members other parts of the shell rely on.)
#pragma once

#include <QObject>

#include "platform/UndoManager.h"

namespace korvale {

class MainWindow;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  static AppDelegate* shared();  // the one delegate of the process (null before it exists)
  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  UndoManager* appUndoManager() const { return appUndoManager_; }
  // Keeps a window made by detaching a tab and becomes its delegate.
  virtual void adoptWindow(MainWindow* window);

 private:
  UndoManager* appUndoManager_;
};

}  // namespace korvale
