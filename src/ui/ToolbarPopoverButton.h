// A 28 x 28 tool button of the navigation bar with a symbol and a tooltip that toggles a popover
// (a Qt::Popup widget under the button). The tool buttons of the remote, sync, compare and tools
// subsystems build on it and fill the popover.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace korvale {

class ToolbarPopoverButton : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 28;

  // A transient popover closes on a click outside it; an application-defined one stays open until
  // its button (or its owner, through closePopover) closes it. A sheet-holding one closes on a
  // click outside too, but stays open while one of its own dialogs (a sheet, a folder chooser) is
  // up: a plain popup would close the moment such a dialog opens. Escape closes each of them, and
  // one popover of a window opening closes the other one shown there: panels opened over each
  // other hid one another's controls.
  enum class Behavior { transient, applicationDefined, transientHoldingSheets };

  ToolbarPopoverButton(const QString& symbolName, const QString& toolTip, QWidget* parent = nullptr);

  void setPopoverBehavior(Behavior behavior) { behavior_ = behavior; }
  // With this set, every opening builds a new popover (buildPopover runs each time) and the
  // previous one is deleted.
  void setRebuildsPopover(bool rebuilds) { rebuildsPopover_ = rebuilds; }

  QToolButton* button() const { return button_; }
  QString symbolName() const { return symbolName_; }

  // Shows the popover when it is closed, closes it otherwise.
  void togglePopover();
  void closePopover();
  bool isPopoverShown() const;
  // The popover, made on first use by buildPopover().
  QWidget* popover();

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  // Fills a new popover; called once, or at every opening with setRebuildsPopover.
  virtual void buildPopover(QWidget* popover) = 0;
  // Called each time before the popover is shown.
  virtual void popoverWillShow() {}
  // Sizes the popover to its content, within the screen, and places it under the button (moved
  // onto the screen where it would reach past an edge). Done at each showing; a popover whose
  // content grows or shrinks while shown calls it again.
  void fitPopover();
  // Gives the popover a column that starts with its bold title; answers the column.
  static QVBoxLayout* addPopoverTitle(QWidget* popover, const QString& title);
  // Fills the popover with its title and a wrapped note; answers the note.
  static QLabel* fillWithNote(QWidget* popover, const QString& title, const QString& note);
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the widget is the popover or lies in a window the popover owns (its dialogs).
  bool belongsToPopover(const QWidget* widget) const;
  // Closes the popovers of the other buttons of this button's window.
  void closeOtherPopovers();

  QToolButton* button_;
  QString symbolName_;
  QPointer<QWidget> popover_;
  Behavior behavior_ = Behavior::transient;
  bool rebuildsPopover_ = false;
};

}  // namespace korvale
