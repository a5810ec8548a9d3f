// The split of one tab: sidebar, the two browser panes and the Quick Look pane.
// (The members below are what the rest of the shell relies on; the split grows around them.)
#pragma once

#include <QWidget>

#include "browser/DetailViewController.h"
#include "files/FileItem.h"

namespace korvale {

// The owner of a tab's split: told whenever the active pane's folder changes ("" = nothing shown,
// "Recents" = recent files).
class MainSplitViewControllerDelegate {
 public:
  virtual ~MainSplitViewControllerDelegate() = default;
  virtual void folderDidChange(const QString& path) = 0;
};

class MainSplitViewController : public QWidget, public DetailViewControllerDelegate {
  Q_OBJECT
 public:
  explicit MainSplitViewController(QWidget* parent = nullptr);
  ~MainSplitViewController() override;

  MainSplitViewControllerDelegate* delegate = nullptr;  // weak

  DetailViewController* leftDetailVC() const { return leftDetailVC_; }
  DetailViewController* rightDetailVC() const { return rightDetailVC_; }
  DetailViewController* activeDetailVC() const { return activeDetailVC_; }

  void navigateActivePane(const FileItemPtr& item, bool addToHistory);

  // DetailViewControllerDelegate
  void setActivePane(DetailViewController* pane) override;
  void paneDidChangeFolder(DetailViewController* pane, const QString& path) override;
  void paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) override;

 protected:
  DetailViewController* leftDetailVC_ = nullptr;
  DetailViewController* rightDetailVC_ = nullptr;
  DetailViewController* activeDetailVC_ = nullptr;
};

}  // namespace korvale
