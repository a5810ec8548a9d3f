// The content of one tab: top bars (header, search filter bar, navigation bar), the split and the
// transfer status bar.
// (The members below are what the rest of the shell relies on; the tab grows around them.)
#pragma once

#include <QWidget>
#include <functional>

#include "app/MainSplitViewController.h"
#include "navigation/NavigationHeaderView.h"

namespace korvale {

class RootViewController : public QWidget, public MainSplitViewControllerDelegate {
  Q_OBJECT
 public:
  explicit RootViewController(QWidget* parent = nullptr);
  ~RootViewController() override;

  // Told the name of the folder the tab now shows; set by the owning window.
  std::function<void(const QString&)> onFolderDidChange;

  MainSplitViewController* mainSplitVC() const { return mainSplitVC_; }
  NavigationHeaderView* globalHeader() const { return globalHeader_; }

  void applyTheme();
  void folderDidChange(const QString& path) override;

 protected:
  NavigationHeaderView* globalHeader_ = nullptr;
  MainSplitViewController* mainSplitVC_ = nullptr;
};

}  // namespace korvale
