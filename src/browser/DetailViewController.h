// The browser pane: one folder of the disk, a cloud drive or a server, as a list or as icons.
// (The members below are what the application shell relies on; the pane grows around them.)
#pragma once

#include <QAbstractItemView>
#include <QWidget>

#include "files/FileItem.h"
#include "platform/Responder.h"

namespace korvale {

class DetailViewController;

// The pane's owner (the tab's split controller). The pane calls these directly.
class DetailViewControllerDelegate {
 public:
  virtual ~DetailViewControllerDelegate() = default;
  virtual void setActivePane(DetailViewController* pane) = 0;
  virtual void paneDidChangeFolder(DetailViewController* pane, const QString& path) = 0;
  virtual void paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) = 0;
};

class DetailViewController : public QWidget, public ActionResponder {
  Q_OBJECT
 public:
  explicit DetailViewController(QWidget* parent = nullptr);
  ~DetailViewController() override;

  DetailViewControllerDelegate* delegate = nullptr;  // weak: the split controller outlives its panes

  FileItemPtr currentFolder() const { return currentFolder_; }
  QAbstractItemView* outlineView() const { return outlineView_; }
  void navigateToFolder(const FileItemPtr& item);

  // ActionResponder
  bool respondsTo(const QString& action) const override;
  bool perform(const QString& action, QObject* sender) override;

 protected:
  FileItemPtr currentFolder_;
  QAbstractItemView* outlineView_ = nullptr;
};

}  // namespace korvale
