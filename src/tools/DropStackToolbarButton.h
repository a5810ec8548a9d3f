// The navigation bar's Drop Stack button ("tray.and.arrow.down.fill"): files dropped on it are
// collected (in memory); a badge shows how many, the popover lists them.
#pragma once

#include <vector>

#include "platform/Url.h"
#include "ui/ToolbarPopoverButton.h"

class QLabel;
class QListWidget;

namespace korvale {

class DropStackToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit DropStackToolbarButton(QWidget* parent = nullptr);

  const std::vector<Url>& items() const { return items_; }
  // Adds the local files not collected yet; answers how many were added.
  int addItems(const std::vector<Url>& urls);
  void clear();
  QString badgeText() const;
  QListWidget* listWidget() const { return list_; }

 Q_SIGNALS:
  void itemsChanged();

 protected:
  void buildPopover(QWidget* popover) override;
  void popoverWillShow() override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refresh();
  std::vector<Url> items_;
  QLabel* badge_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace korvale
