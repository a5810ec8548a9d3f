// A tab in a real window on the offscreen platform, and a pane that records the actions it is sent.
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
#include "support/TestPrinters.h"
#include "support/TestSupport.h"
#include "transfers/TransferStatusBarView.h"

namespace korvale::test {

// A pane that notes every action sent to it (and whether a sender came with it) instead of running
// it, so that commands that would open dialogs can be checked.
class RecordingPane : public DetailViewController {
 public:
  struct Sent {
    QString action;
    bool withSender;
  };
  std::vector<Sent> sent;

  bool perform(const QString& action, QObject* sender) override {
    sent.push_back({action, sender != nullptr});
    return true;
  }
};

// Installs RecordingPane as the split's pane type for the life of the object.
struct RecordingPanes {
  RecordingPanes() {
    MainSplitViewController::paneFactoryForTesting = [] { return new RecordingPane; };
  }
  ~RecordingPanes() { MainSplitViewController::paneFactoryForTesting = nullptr; }
};

// A main window holding one tab, shown and exposed.
class TabWindow {
 public:
  explicit TabWindow(QSize size = {1000, 700}) : window_(std::make_unique<QWidget>()) {
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new RootViewController;
    layout->addWidget(root_);
    window_->resize(size);
  }

  bool show() {
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get());
  }

  QWidget* window() const { return window_.get(); }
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
  std::unique_ptr<QWidget> window_;
  RootViewController* root_ = nullptr;
};

}  // namespace korvale::test
