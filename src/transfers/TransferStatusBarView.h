// The status bar at the bottom of a tab: what the transfer queue is doing, and a details popover.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;
class QToolButton;

namespace korvale {

class TransferStatusBarView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 36;

  explicit TransferStatusBarView(QWidget* parent = nullptr);

  // Shows (height 36) or hides (height 0) the bar with an animation, and closes the details popover.
  void setUserEnabled(bool enabled);
  bool isUserEnabled() const { return userEnabled_; }
  // The height the bar is heading for (its height constraint's constant).
  int targetHeight() const { return userEnabled_ ? kHeight : 0; }

  QString statusText() const;
  // One line per queued transfer: its file name and state.
  QString detailsText() const;
  QToolButton* detailsButton() const { return detailsButton_; }
  bool isDetailsPopoverShown() const;
  void toggleDetailsPopover();

  QSize sizeHint() const override;

 private:
  void refresh();
  bool userEnabled_ = true;
  QLabel* statusLabel_ = nullptr;
  QToolButton* detailsButton_ = nullptr;
  QVariantAnimation* animation_ = nullptr;
  QPointer<QWidget> popover_;
};

}  // namespace korvale
