// The navigation bar's Drop Stack button ("tray.and.arrow.down.fill"): a badge counts the entries
// of the one shared shelf, a click opens the Drop Stack popover, and files dropped on it go onto
// the shelf (local files only, each once). Every tab has its own button; all show the same shelf.
#pragma once

#include <functional>

#include "platform/Url.h"
#include "ui/ToolbarPopoverButton.h"

class QLabel;

namespace korvale {

class DropStackView;

class DropStackToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  // The popover's width where its rows leave the room, in the desktop's usual font.
  static constexpr int kPopoverWidth = 360;

  explicit DropStackToolbarButton(QWidget* parent = nullptr);

  // "9+" above nine, empty (badge hidden) for an empty shelf.
  QString badgeText() const;
  QLabel* badge() const { return badge_; }
  DropStackView* dropStackView() const { return view_; }

  // Asks where to save the archive; the default shows a save dialog. Tests answer directly.
  std::function<QString(QWidget* parent)> chooseArchivePath;

 protected:
  void buildPopover(QWidget* popover) override;
  void popoverWillShow() override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refresh();
  void batchRenameItems();
  void compressItems();

  QLabel* badge_ = nullptr;
  DropStackView* view_ = nullptr;
};

}  // namespace korvale
