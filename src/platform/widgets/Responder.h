// Actions sent by name ("createNewFolder:"), as menu commands and toolbar buttons send them. A
// widget that handles actions implements ActionResponder; an action walks from the focus widget up
// its parents, then the window, then the application's own responder.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

class QAction;

namespace korvale {

class ActionResponder {
 public:
  virtual ~ActionResponder() = default;
  // Whether this responder handles the action (used to enable menu items and to stop the walk).
  virtual bool respondsTo(const QString& action) const = 0;
  // Performs the action; answers false when it did not handle it after all.
  virtual bool perform(const QString& action, QObject* sender) = 0;
  // Whether an action this responder answers may run now, asked before a menu shows it and before
  // its shortcut runs it; may retitle the item. Answering it at all means enabled.
  virtual bool validateAction(const QString& action, QAction* item) {
    Q_UNUSED(action);
    Q_UNUSED(item);
    return true;
  }
};

namespace Responder {

// The application-level responder at the end of every chain (the application delegate).
void setApplicationResponder(ActionResponder* responder);
ActionResponder* applicationResponder();

// Walks from `start` (the focus widget when null) up its parents, then its window, then the
// application responder; the first that responds performs the action. Answers whether one did.
bool sendAction(const QString& action, QObject* sender = nullptr, QWidget* start = nullptr);

// The responder that would receive the action, or null.
ActionResponder* target(const QString& action, QWidget* start = nullptr);

// Like sendAction but never reaches the application responder: the chain of one widget only.
bool tryToPerform(QWidget* firstResponder, const QString& action, QObject* sender = nullptr);

}  // namespace Responder
}  // namespace korvale
