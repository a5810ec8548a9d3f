/*
 * Finds the object that handles a named action and runs the action there. Both senders settle on
 * one responder before calling perform, so a responder that claims the action and then answers
 * false ends the send: nobody further up is asked.
 */
#include "platform/widgets/Responder.h"

#include <QApplication>

namespace korvale::Responder {
namespace {
ActionResponder* g_appResponder = nullptr;

ActionResponder* walk(QWidget* w, const QString& action) {
  for (QWidget* cur = w; cur; cur = cur->parentWidget()) {
    // Parents that implement no ActionResponder are passed over, and the walk goes on from a
    // dialog into its parent window.
    if (auto* r = dynamic_cast<ActionResponder*>(cur); r && r->respondsTo(action)) return r;
  }
  return nullptr;
}
}  // namespace

void setApplicationResponder(ActionResponder* responder) {
  g_appResponder = responder;
}
ActionResponder* applicationResponder() {
  return g_appResponder;
}

ActionResponder* target(const QString& action, QWidget* start) {
  QWidget* first = start ? start : QApplication::focusWidget();
  if (!first) first = QApplication::activeWindow();
  if (auto* r = walk(first, action)) return r;
  if (g_appResponder && g_appResponder->respondsTo(action)) return g_appResponder;
  return nullptr;
}

bool sendAction(const QString& action, QObject* sender, QWidget* start) {
  ActionResponder* r = target(action, start);
  return r && r->perform(action, sender);
}

bool tryToPerform(QWidget* firstResponder, const QString& action, QObject* sender) {
  ActionResponder* r = walk(firstResponder, action);
  return r && r->perform(action, sender);
}

}  // namespace korvale::Responder
