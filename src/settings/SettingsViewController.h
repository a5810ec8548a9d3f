// The content of the settings window: a sidebar of four entries (General, Cloud Accounts,
// Connection Manager, Keyboard Shortcuts) and the chosen entry's panel beside it. Each showing
// makes a new panel, which reads its settings afresh. The window takes its height once, as it first
// shows (no taller than nine tenths of the screen's free height), and keeps its size and place from
// panel to panel: a window that grew and moved at each choice sent the sidebar's rows away from
// under the pointer and, on a small screen, out of sight. A panel taller than the window scrolls.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "settings/ConnectionManagerViewFactory.h"

class QListWidget;

namespace korvale {

class CommandRegistry;

class SettingsViewController : public QWidget {
  Q_OBJECT
 public:
  // `commands`: the keys the Keyboard Shortcuts panel lists; `connections`: the connection manager's
  // view for its panel. Either may be missing (the panels then say less).
  explicit SettingsViewController(CommandRegistry* commands = nullptr,
                                  std::unique_ptr<ConnectionManagerViewFactory> connections = nullptr,
                                  QWidget* parent = nullptr);
  ~SettingsViewController() override;

  static constexpr int kSidebarWidth = 180;
  static constexpr int kRowHeight = 34;
  // The window's frame height as it first shows, title bar included.
  static constexpr int kWindowHeight = 560;
  // Without a screen, the tallest the window gets.
  static constexpr int kHeightWithoutScreen = 810;

  // The sidebar's titles, in order.
  static QStringList titles();

  QListWidget* tableView() const { return tableView_; }
  QWidget* currentDetailVC() const { return currentDetailVC_; }
  // The selected entry's title ("" when none).
  QString selectedTitle() const;

  // Replaces the shown panel by a new one for the title; the window keeps its size and place.
  void showPanel(const QString& title);
  // After a sign-in or sign-out: a shown Cloud Accounts panel is made again.
  void refreshCloudDetail();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* makeDetailPanel(const QString& title);
  // Keeps the window at least as wide as the shown panel needs (the Connection Manager's list
  // beside its editor needs more than the window's own minimum), and no wider a minimum than that.
  void fitWindowWidthToPanel();
  // The first showing's height, with the top edge in place unless the screen's foot is in the way.
  void fitWindowToScreen();
  void selectionChanged();
  void closeWindow();

  QPointer<CommandRegistry> commands_;
  std::unique_ptr<ConnectionManagerViewFactory> connections_;
  QListWidget* tableView_ = nullptr;
  QWidget* detailContainer_ = nullptr;
  QWidget* currentDetailVC_ = nullptr;
  QString shownTitle_;
  bool appeared_ = false;
  int windowMinimumWidth_ = 0;  // the window's own, before any panel asked for more
};

}  // namespace korvale
