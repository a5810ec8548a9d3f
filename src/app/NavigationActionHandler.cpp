#include "app/NavigationActionHandler.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/PaneActionHandler.h"
#include "ui/Commands.h"

namespace korvale {

NavigationActionHandler::NavigationActionHandler(CommandRegistry& registry, PaneActionHandler& paneActions,
                                                 QObject* parent)
    : QObject(parent), registry_(registry), paneActions_(&paneActions) {
  namespace C = Commands;
  const auto onTab = [this](void (RootViewController::*step)()) {
    return [this, step] {
      if (RootViewController* tab = activeTab()) (tab->*step)();
    };
  };
  registry_.setHandler(C::goBack, onTab(&RootViewController::headerGoBack));
  registry_.setHandler(C::goForward, onTab(&RootViewController::headerGoForward));
  registry_.setHandler(C::goUp, onTab(&RootViewController::headerGoUp));
  registry_.setHandler(C::editLocation, onTab(&RootViewController::editLocation));
  registry_.setHandler(C::selectNextTab, [this] { stepTab(1); });
  registry_.setHandler(C::selectPreviousTab, [this] { stepTab(-1); });

  const auto withPane = [this](bool (*rule)(const DetailViewController&)) {
    return [this, rule](QAction*) {
      const DetailViewController* pane = paneActions_ ? paneActions_->activePane() : nullptr;
      return pane && activeTab() && rule(*pane);
    };
  };
  registry_.setValidator(
      C::goBack, withPane([](const DetailViewController& pane) { return pane.navigationHistory().canGoBack(); }));
  registry_.setValidator(
      C::goForward, withPane([](const DetailViewController& pane) { return pane.navigationHistory().canGoForward(); }));
  registry_.setValidator(C::goUp, withPane([](const DetailViewController& pane) { return pane.canGoUp(); }));
  registry_.setValidator(C::editLocation, withPane([](const DetailViewController&) { return true; }));
  const auto withTabs = [](QAction*) { return keyWindowContent() != nullptr; };
  registry_.setValidator(C::selectNextTab, withTabs);
  registry_.setValidator(C::selectPreviousTab, withTabs);

  // Whatever changes the pane commands' state changes these: the pane, its folder, its history.
  connect(&paneActions, &PaneActionHandler::commandsValidated, this, &NavigationActionHandler::validateAll);
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &NavigationActionHandler::validateAll);
  validateAll();
}

QList<CommandId> NavigationActionHandler::commands() {
  namespace C = Commands;
  return {C::goBack, C::goForward, C::goUp, C::editLocation, C::selectNextTab, C::selectPreviousTab};
}

void NavigationActionHandler::validateAll() {
  for (const CommandId command : commands()) registry_.validate(command);
}

RootViewController* NavigationActionHandler::activeTab() const {
  DetailViewController* pane = paneActions_ ? paneActions_->activePane() : nullptr;
  for (QWidget* widget = pane; widget; widget = widget->parentWidget())
    if (auto* tab = qobject_cast<RootViewController*>(widget)) return tab;
  return nullptr;
}

MainWindowViewController* NavigationActionHandler::keyWindowContent() {
  auto* window = qobject_cast<MainWindow*>(QApplication::activeWindow());
  return window ? window->contentViewController() : nullptr;
}

void NavigationActionHandler::stepTab(int step) {
  MainWindowViewController* content = keyWindowContent();
  if (!content) return;
  const int count = static_cast<int>(content->tabControllers().size());
  if (count < 2) return;
  content->selectTab(((content->activeIndex() + step) % count + count) % count);
}

}  // namespace korvale

#include "moc_NavigationActionHandler.cpp"
