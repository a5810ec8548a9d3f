// A tab in a real window on the offscreen platform, with the application's commands.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <ostream>
#include <vector>

#include "app/MainSplitViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "browser/PaneActionHandler.h"
#include "platform/widgets/CommandRegistry.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "transfers/TransferStatusBarView.h"
#include "ui/Commands.h"

namespace korvale::test {

// The application's commands for windows made without the application delegate, as it hands them
// down: every command, and the handler that runs the pane's on the active pane.
struct TabCommands {
  TabCommands() : paneActions(filled(registry)) {
    QObject::connect(&paneActions, &PaneActionHandler::commandTriggered,
                     [this](const QString& command, DetailViewController* pane) {
                       ran.push_back({command, pane});
                     });
  }
  static CommandRegistry& filled(CommandRegistry& r) {
    Commands::addAll(r);
    return r;
  }
  // Which command ran on which pane, in order.
  struct Ran {
    QString command;
    DetailViewController* pane;
    bool operator==(const Ran&) const = default;
  };
  std::vector<Ran> ran;
  CommandRegistry registry;
  PaneActionHandler paneActions;
};

// A main window holding one tab, shown and exposed.
class TabWindow {
 public:
  explicit TabWindow(QSize size = {1000, 700}) : window_(std::make_unique<QWidget>()) {
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new RootViewController;
    root_->setCommands(&commands_.registry, &commands_.paneActions);
    // The keys of the commands, as a main window's menu bar has them.
    window_->addActions(commands_.registry.actions());
    layout->addWidget(root_);
    window_->resize(size);
  }

  bool show() {
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get());
  }

  QWidget* window() const { return window_.get(); }
  TabCommands& commands() { return commands_; }
  RootViewController* root() const { return root_; }
  MainSplitViewController* split() const { return root_->mainSplitVC(); }
  DetailViewController* left() const { return split()->leftDetailVC(); }
  DetailViewController* right() const { return split()->rightDetailVC(); }

  // Waits until every animation of the tab has ended.
  bool settle() const {
    return waitUntil([this] {
      return !root_->isAnimatingTopBars() && !split()->splitView()->isAnimating() &&
             !split()->dualPaneSplitVC()->isAnimating() &&
             root_->transferStatusBar()->height() == root_->transferStatusBar()->targetHeight();
    });
  }

  // The top of a widget in the tab's coordinates.
  int topInRoot(const QWidget* widget) const { return widget->mapTo(root_, QPoint(0, 0)).y(); }

 private:
  TabCommands commands_;  // outlives the window, whose menus and buttons hold its actions
  std::unique_ptr<QWidget> window_;
  RootViewController* root_ = nullptr;
};

}  // namespace korvale::test
