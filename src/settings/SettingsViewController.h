// The content of the settings window: a sidebar of four entries (General, Cloud Accounts,
// Connection Manager, Keyboard Shortcuts) and the chosen entry's panel beside it. Each showing
// makes a new panel, which reads its settings afresh, and gives the window the entry's own height
// (animated, top edge kept), no taller than nine tenths of the screen's free height.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "settings/ConnectionManagerViewFactory.h"

class QListWidget;
class QVariantAnimation;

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
  static constexpr int kMinimumHeight = 380;
  static constexpr int kResizeDurationMs = 220;
  // Without a screen, the tallest the window gets.
  static constexpr int kHeightWithoutScreen = 810;

  // The sidebar's titles, in order.
  static QStringList titles();
  // The window's frame height for an entry (0 for a title that is none).
  static int panelHeight(const QString& title);

  QListWidget* tableView() const { return tableView_; }
  QWidget* currentDetailVC() const { return currentDetailVC_; }
  // The selected entry's title ("" when none).
  QString selectedTitle() const;

  // Replaces the shown panel by a new one for the title and resizes the window, animated.
  void showPanel(const QString& title);
  // Gives the window the entry's height (clamped to the screen) with its top edge in place, and
  // limits how tall the user may drag it. Nothing when the window differs by 2 pixels or less.
  // Moves the window up (or makes it lower) until its whole frame lies on its screen.
  static void keepOnScreen(QWidget* window);
  void resizeWindowToPanel(const QString& title, bool animate);
  // After a sign-in or sign-out: a shown Cloud Accounts panel is made again.
  void refreshCloudDetail();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* makeDetailPanel(const QString& title);
  // Keeps the window at least as wide as the shown panel needs (the Connection Manager's list
  // beside its editor needs more than the window's own minimum), and no wider a minimum than that.
  void fitWindowWidthToPanel();
  void selectionChanged();

  QPointer<CommandRegistry> commands_;
  std::unique_ptr<ConnectionManagerViewFactory> connections_;
  QListWidget* tableView_ = nullptr;
  QWidget* detailContainer_ = nullptr;
  QWidget* currentDetailVC_ = nullptr;
  QString shownTitle_;
  QPointer<QVariantAnimation> resize_;
  bool appeared_ = false;
  int windowMinimumWidth_ = 0;  // the window's own, before any panel asked for more
};

}  // namespace korvale
