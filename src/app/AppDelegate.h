// The application delegate: start-up, the first-run decision, the main windows and their shared
// undo manager, the settings window, folders handed to the application, and the main menu: it makes
// every command once, answers its own (New Tab, New Window, Close Tab, Find, Quit, ...) and hands the
// pane's to the pane action handler, which follows the active pane. One per process.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/UndoManager.h"
#include "platform/Url.h"

class QAction;
class QMenuBar;
class QSystemTrayIcon;

namespace korvale {

class CommandRegistry;
class MainWindow;
class MainSplitViewController;
class PaneActionHandler;

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  // Defaults and names of the shell.
  static inline const QString supportAddress = QStringLiteral("support@korvale.app");

  // The version shown and mailed: the application version, "1.0" when there is none; the build,
  // "1" when there is none.
  static QString shortVersionString();
  static QString bundleVersion();

  // Open main windows, in the order they were made or adopted. This order is also the window order
  // that decides which window a handed-over folder opens in: the oldest main window first.
  QList<MainWindow*> windowControllers() const;
  QWidget* settingsWindow() const { return settingsWindow_; }
  QWidget* onboardingWindowController() const { return onboardingWindow_; }
  UndoManager* appUndoManager() const { return appUndoManager_; }
  std::optional<Url> pendingOpenURL() const { return pendingOpenURL_; }

  // The lifecycle.
  virtual void openNewTabOrWindow(bool asTab);
  // Runs once when the event loop has started.
  virtual void startUp();
  virtual void showOnboarding(std::function<void()> completion);
  virtual void openMainWindow();
  // Builds the menu bar anew and installs it on every main window (replacing the old one).
  virtual void buildMainMenu();
  // Keeps a window made by detaching a tab: closes through this delegate, gets the menu.
  virtual void adoptWindow(MainWindow* window);
  virtual void showSettings();
  virtual void windowWillCloseHandler(QWidget* window);

  // Removes what failed uploads and other work of an earlier run left in the private temporary folder.
  void cleanUpLeftovers();
  // The split of the first tab of the first main window that has a tab.
  MainSplitViewController* activeSplitController() const;
  void openFolderInPane(const Url& folder, MainSplitViewController* split);
  // Folders handed to the application: the first folder URL (its path ends in "/") opens; the
  // rest are ignored. Before any main window with a tab exists, the last one waits.
  void openURLs(const QList<Url>& urls);
  // One path handed over: answers whether it names an existing folder (only then is it opened).
  bool openFile(const QString& path);
  // Paths handed over together (by a second start): each becomes a folder URL when it names an
  // existing folder, a plain file URL otherwise; then openURLs.
  void openPaths(const QStringList& paths);
  // The desktop asks to reopen (a second start without folders). Always answers true.
  bool handleReopen(bool hasVisibleWindows);
  static bool hasVisibleWindows();

  // The main menu. Every command is made once, in the registry; each window's menu bar holds the
  // same actions, and so do the toolbars and context menus.
  CommandRegistry& commands();
  // Runs the pane's commands on the active pane of the tab the user works in.
  PaneActionHandler& paneActions();
  QMenuBar* makeMenuBar();
  void toggleHiddenFilesSetting();
  void showAbout();
  QWidget* aboutPanel() const { return aboutPanel_; }
  // The feedback mail as a "mailto:" URL text, and sending it to the mail application.
  static QString feedbackMailUrl();
  void composeFeedbackMail();
  void showTransferStatus();
  void checkForUpdates();

  // Closing the last main window: where the desktop has a tray, Korvale goes on (its schedules and
  // transfers with it) behind a tray icon with New Window and Quit; without a tray it quits, after
  // a question while transfers or a sync run. Tests set whether there is a tray, and what quitting
  // does (QApplication::quit does nothing outside a running event loop).
  static inline std::function<bool()> systemTrayForTesting;
  static inline std::function<void()> quitForTesting;
  QSystemTrayIcon* trayIcon() const { return trayIcon_; }
  // Whether quitting now would stop work: transfers of the queue or of a server, a folder sync.
  static bool isBackgroundWorkRunning();
  // The settings could not be written (a full disk): the window in use says so, with the reason.
  void settingsNotSaved(const QString& reason);

 Q_SIGNALS:
  void mainWindowOpened(MainWindow* window);
  void folderOpenedInPane(MainSplitViewController* split);

 private:
  // A main window, kept; `place`, when given, names and places it before its contents are made (and
  // again after, with its menu bar in).
  MainWindow* makeMainWindow(bool skipInitialTab, const std::function<void(MainWindow*)>& place = {});
  void keepWindow(MainWindow* window);
  void startSchedulers();
  void registerCommands();
  static bool hasSystemTray();
  // Whether the main window may close: a last window asks first when closing it would quit and
  // stop work.
  bool mayCloseMainWindow(MainWindow* window);
  void lastMainWindowClosed();
  // The live-edit saves an earlier run did not send, asked about over the first main window.
  void askAboutUnsentLiveEdits(MainWindow* window);
  void showTrayIcon();
  void quitApplication();

  QList<QPointer<MainWindow>> windowControllers_;
  QPointer<QWidget> settingsWindow_;
  QPointer<QWidget> onboardingWindow_;
  UndoManager* appUndoManager_;
  std::optional<Url> pendingOpenURL_;
  // Why the settings could not be saved while no main window was open: the next one tells it.
  QString untoldSettingsFailure_;
  QPointer<QWidget> aboutPanel_;
  CommandRegistry* commands_ = nullptr;
  PaneActionHandler* paneActions_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  bool askedAboutUnsentLiveEdits_ = false;
};

}  // namespace korvale
