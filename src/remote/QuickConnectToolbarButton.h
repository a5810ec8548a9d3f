// The navigation bar's Quick Connect button ("bolt.horizontal"): toggles the Quick Connect popover.
// Connect hands the form's connection on and closes the popover; "Manage…" brings up the
// connection manager window. Each opening starts from an empty form, except the one after a
// Connect that did not get through: that shows what was typed, so that a wrong port or password
// is mended rather than typed again.
#pragma once

#include <QUuid>

#include "remote/RemoteConnection.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class QuickConnectPopoverView;

class QuickConnectToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit QuickConnectToolbarButton(QWidget* parent = nullptr);
  ~QuickConnectToolbarButton() override;

  // The form of the popover shown now, or nullptr.
  QuickConnectPopoverView* form() const;

 Q_SIGNALS:
  // The user connects from the popover: the new connection, the password as typed (possibly
  // empty), and whether "Save as connection" was ticked. The owner saves it or keeps it for this
  // session, and opens it.
  void connectRequested(const korvale::RemoteConnection& connection, const QString& password, bool saveAsConnection);

 protected:
  void buildPopover(QWidget* popover) override;
  void popoverWillShow() override;

 private:
  // The connection handed on last, until it is connected.
  QUuid handedOn_;
};

}  // namespace korvale
