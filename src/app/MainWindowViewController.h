// The content of every main window: its own row of tabs above the shown tab, one RootViewController
// per tab. Adds, selects, closes and detaches tabs and paints the window chrome in the theme.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/UndoManager.h"
#include "platform/Url.h"
#include "ui/Colors.h"
#include "ui/NoticeBar.h"

class QLabel;
class QGridLayout;

namespace korvale {

class CommandRegistry;
class MainWindow;
class PaneActionHandler;
class RootViewController;
class WindowsTabBarView;
class ChromeBackgroundView;

class MainWindowViewController : public QWidget {
  Q_OBJECT
 public:
  // Made with its contents now, or later by makeContents(): a window can then be sized and its
  // surface readied (WindowSurface) while the contents, most of its making, are built.
  enum class Contents { now, later };
  // A window made to receive a detached tab passes skipInitialTab, so it opens without a home tab.
  explicit MainWindowViewController(bool skipInitialTab = false, QWidget* parent = nullptr,
                                    Contents contents = Contents::now);
  ~MainWindowViewController() override;

  WindowsTabBarView* tabBar() const { return tabBar_; }
  const std::vector<RootViewController*>& tabControllers() const { return tabControllers_; }
  int activeIndex() const { return activeIndex_; }
  // The shown tab, or null.
  RootViewController* activeTab() const;
  QWidget* contentContainer() const { return contentContainer_; }
  QLabel* appTitleLabel() const { return appTitleLabel_; }
  // The contents of one made with Contents::later; once.
  void makeContents();

  virtual void applyTheme();
  // Appends a tab (showing `folder` in both panes when it names a folder) and selects it.
  virtual void addTab(std::optional<Url> folder = std::nullopt);
  // Closes the tab, or the window when it is the only tab.
  virtual void closeTab(int index);
  virtual void selectTab(int index);
  // Moves the tab into a new main window placed at `globalPoint`; nothing with a single tab.
  virtual void detachTab(int index, QPoint globalPoint);
  // Appends an existing tab (from another window) and selects it.
  virtual void adoptTab(RootViewController* tab);
  virtual void focusSearchField();
  // The least size the window content may take. The content asks for more when the shown tab
  // needs it (two panes and the Quick Look pane side by side), so nothing is squeezed below its
  // own minimum in a narrow window.
  void setMinimumContentSize(QSize size);
  QSize minimumSizeHint() const override;
  // The undo manager handed to every tab, those added later too.
  void setUndoManager(UndoManager* manager);
  // The application's commands, handed to every tab, those added later too.
  void setCommands(CommandRegistry* registry, PaneActionHandler* paneActions);
  void refreshTabBar();
  void handleThemeDidChange();
  // Shows a notice bar under the tab strip with these lines, until it is dismissed.
  void showNotice(const QStringList& lines);
  // The notice bar shown, or null.
  NoticeBar* noticeBar() const { return noticeBar_; }

  // The tab icon of a folder, and the symbol and colour it is made of.
  struct TabSymbol {
    QString symbol;
    QColor color;
  };
  static TabSymbol tabSymbol(const Url& folder);
  static QIcon tabIcon(const Url& folder);
  static QIcon tabSymbolImage(const QString& symbolName, const QColor& color);

  // Where a detached tab's window goes: its top-left corner for a pointer at `pointer`, kept
  // inside `available` (both in Qt's top-left global coordinates).
  static constexpr QSize detachedWindowSize{900, 650};
  static constexpr QSize minimumContentSize{650, 420};
  static QPoint detachedWindowTopLeft(QPoint pointer, std::optional<QRect> available);

 Q_SIGNALS:
  // A tab was detached into this new window, not yet shown or sized: its owner adopts it (and
  // gives it its menu bar) now.
  void detachedWindowCreated(korvale::MainWindow* window);

 private:
  void buildContent();
  void insertTabView(RootViewController* tab);
  RootViewController* removeTabAt(int index);
  void installFolderCallback(RootViewController* tab);

  ChromeBackgroundView* chrome_ = nullptr;
  QSize minimumContentSize_;
  QPointer<NoticeBar> noticeBar_;
  WindowsTabBarView* tabBar_ = nullptr;
  QLabel* appTitleLabel_ = nullptr;
  QWidget* contentContainer_ = nullptr;
  QGridLayout* contentLayout_ = nullptr;
  QWidget* bottomFiller_ = nullptr;
  std::vector<RootViewController*> tabControllers_;
  QPointer<UndoManager> undoManager_;
  QPointer<CommandRegistry> commands_;
  QPointer<PaneActionHandler> paneActions_;
  int activeIndex_ = 0;
  bool skipInitialTab_;
  bool built_ = false;
};

}  // namespace korvale
