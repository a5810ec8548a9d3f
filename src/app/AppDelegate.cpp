#include "app/AppDelegate.h"

#include "app/MainWindow.h"

namespace korvale {
namespace {
AppDelegate* g_shared = nullptr;
}

AppDelegate* AppDelegate::shared() { return g_shared; }

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), appUndoManager_(new UndoManager(this)) { g_shared = this; }
AppDelegate::~AppDelegate() {
  if (g_shared == this) g_shared = nullptr;
}

void AppDelegate::adoptWindow(MainWindow*) {}

}  // namespace korvale
