// The settings window: its sidebar, a new panel at each choice, the window's height per panel
// (animated, top edge kept, clamped to the screen) and the Cloud Accounts panel made again after
// a sign-in or sign-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>

#include "files/seams/NotificationNames.h"
#include "settings/CloudAccountsDetailVC.h"
#include "settings/ConnectionManagerDetailVC.h"
#include "settings/ConnectionManagerViewFactory.h"
#include "settings/GeneralDetailVC.h"
#include "settings/SettingsViewController.h"
#include "settings/ShortcutsDetailVC.h"
#include "support/ChildScenario.h"
#include "support/TestSupport.h"
#include "support/WindowManagerDisplay.h"

namespace korvale {
namespace {

using test::waitUntil;

// Stands in for the remote subsystem's view: a plain widget that counts how many were made.
class CountingFactory : public ConnectionManagerViewFactory {
 public:
  explicit CountingFactory(int* made) : made_(made) {}
  QWidget* makeConnectionManagerView(QWidget* parent) override {
    ++*made_;
    auto* view = new QWidget(parent);
    view->setObjectName("connectionManagerView");
    return view;
  }

 private:
  int* made_;
};

// The window as the application makes it.
struct SettingsWindow {
  explicit SettingsWindow(std::unique_ptr<ConnectionManagerViewFactory> factory = nullptr)
      : window(new QWidget(nullptr, Qt::Window)), content(new SettingsViewController(nullptr, std::move(factory))) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(760, 460);
    window->setMinimumSize(640, 380);
    window->move(40, 30);
    window->show();
  }
  ~SettingsWindow() {
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void choose(const QString& title) {
    content->tableView()->setCurrentRow(int(SettingsViewController::titles().indexOf(title)));
  }
  int frameHeight() const { return window->frameGeometry().height(); }
  // The title bar and borders: heights are of the frame, sizes set by hand of the contents.
  int frameExtra() const { return frameHeight() - window->height(); }
  // As if the user dragged the window's edge until the frame is this high.
  void dragToFrameHeight(int height) { window->resize(window->width(), height - frameExtra()); }
  // The height an entry gives the window on this screen.
  int expectedHeight(const QString& title) const {
    return std::min(SettingsViewController::panelHeight(title),
                    int(window->screen()->availableGeometry().height() * 0.9));
  }

  QPointer<QWidget> window;
  SettingsViewController* content;
};

TEST(SettingsWindowTest, EachEntryShowsANewPanelAndGivesTheWindowItsHeight) {
  int viewsMade = 0;
  SettingsWindow w(std::make_unique<CountingFactory>(&viewsMade));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  QListWidget* sidebar = w.content->tableView();
  ASSERT_EQ(sidebar->count(), 4);
  QStringList titles;
  for (int row = 0; row < sidebar->count(); ++row) {
    titles << sidebar->item(row)->text();
    EXPECT_FALSE(sidebar->item(row)->icon().isNull()) << row;
    EXPECT_EQ(sidebar->item(row)->sizeHint().height(), 34);
  }
  EXPECT_EQ(titles, (QStringList{"General", "Cloud Accounts", "Connection Manager", "Keyboard Shortcuts"}));
  EXPECT_EQ(sidebar->width(), 180);
  EXPECT_EQ(sidebar->accessibleName(), "Settings");

  // On coming up: General, at its height, without animation.
  EXPECT_EQ(w.content->selectedTitle(), "General");
  EXPECT_TRUE(qobject_cast<GeneralDetailVC*>(w.content->currentDetailVC()));
  EXPECT_EQ(w.frameHeight(), w.expectedHeight("General"));
  const int top = w.window->frameGeometry().top();

  struct Case {
    QString title;
    const char* panelClass;
  } cases[] = {{"Cloud Accounts", "korvale::CloudAccountsDetailVC"},
               {"Keyboard Shortcuts", "korvale::ShortcutsDetailVC"},
               {"Connection Manager", "korvale::ConnectionManagerDetailVC"},
               {"General", "korvale::GeneralDetailVC"},
               {"Connection Manager", "korvale::ConnectionManagerDetailVC"}};
  QPointer<QWidget> previous = w.content->currentDetailVC();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    w.choose(c.title);
    QWidget* panel = w.content->currentDetailVC();
    ASSERT_TRUE(panel);
    EXPECT_STREQ(panel->metaObject()->className(), c.panelClass);
    EXPECT_NE(panel, previous.data());
    EXPECT_TRUE(waitUntil([&] { return w.frameHeight() == w.expectedHeight(c.title); }, 3000)) << w.frameHeight();
    EXPECT_EQ(w.window->frameGeometry().top(), top);
    // The panel fills the detail area beside the sidebar and its line.
    EXPECT_EQ(panel->height(), w.content->height());
    EXPECT_EQ(panel->width(), w.content->width() - 181);
    EXPECT_EQ(w.window->maximumHeight() + w.frameExtra(), int(w.window->screen()->availableGeometry().height() * 0.9));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(previous);  // the panel shown before is gone
    previous = panel;
  }
  // Each showing of the connection manager made a view of its own, which fills the panel.
  EXPECT_EQ(viewsMade, 2);
  auto* hosted = w.content->currentDetailVC()->findChild<QWidget*>("connectionManagerView");
  ASSERT_TRUE(hosted);
  EXPECT_EQ(hosted->size(), w.content->currentDetailVC()->size());
}

// The Connection Manager's list with its editor beside it needs more width than the window's own
// minimum: the window widens so that the editor's right side (its "Save") is not cut off, and may be
// made narrow again once the editor has closed.
TEST(SettingsWindowTest, TheWindowWidensForAPanelThatNeedsMoreThanItsWidth) {
  class OneViewFactory : public ConnectionManagerViewFactory {
   public:
    explicit OneViewFactory(QPointer<QWidget>* view) : view_(view) {}
    QWidget* makeConnectionManagerView(QWidget* parent) override { return *view_ = new QWidget(parent); }

   private:
    QPointer<QWidget>* view_;
  };
  QPointer<QWidget> view;
  SettingsWindow w(std::make_unique<OneViewFactory>(&view));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  w.choose("Connection Manager");
  ASSERT_TRUE(view);
  EXPECT_LE(view->mapTo(w.window, QPoint(view->width(), 0)).x(), w.window->width());
  constexpr int kListAndEditor = 615;  // the list's least width, the editor's, the split's handle
  view->setMinimumWidth(kListAndEditor);
  const auto rightEdge = [&] { return view->mapTo(w.window, QPoint(view->width(), 0)).x(); };
  EXPECT_TRUE(waitUntil([&] { return view->width() >= kListAndEditor && rightEdge() <= w.window->width(); }))
      << view->width() << " wide, ending at " << rightEdge() << " in a window " << w.window->width() << " wide";
  EXPECT_GE(w.window->minimumWidth(), SettingsViewController::kSidebarWidth + 1 + kListAndEditor);

  view->setMinimumWidth(210);  // the editor has closed
  ASSERT_TRUE(waitUntil([&] { return w.window->minimumWidth() == 640; })) << w.window->minimumWidth();
  w.window->resize(640, w.window->height());
  ASSERT_TRUE(waitUntil([&] { return w.window->width() == 640; }));
}

TEST(SettingsWindowTest, AWindowLowOnTheScreenMovesUpSoThatATallerPanelStaysOnIt) {
  SettingsWindow w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  const QRect available = w.window->screen()->availableGeometry();
  w.window->move(40, available.bottom() - w.frameHeight() - 10);
  ASSERT_TRUE(waitUntil([&] { return w.window->frameGeometry().bottom() < available.bottom(); }));
  for (const QString& title : {QStringLiteral("Cloud Accounts"), QStringLiteral("Keyboard Shortcuts")}) {
    SCOPED_TRACE(title.toStdString());
    const int top = w.window->frameGeometry().top();
    const bool taller = w.expectedHeight(title) > w.frameHeight();
    w.choose(title);
    EXPECT_TRUE(waitUntil([&] { return w.frameHeight() == w.expectedHeight(title); }, 3000)) << w.frameHeight();
    const QRect frame = w.window->frameGeometry();
    EXPECT_TRUE(frame.top() >= available.top() && frame.bottom() <= available.bottom())
        << frame.top() << " to " << frame.bottom() << " on a screen to " << available.bottom();
    // A shorter panel keeps the top edge where it was; a taller one moves it up no further than needed.
    if (taller)
      EXPECT_EQ(w.window->frameGeometry().bottom(), available.bottom());
    else
      EXPECT_EQ(w.window->frameGeometry().top(), top);
  }
}

TEST(SettingsWindowTest, ACloudAccountsChangeRenewsOnlyAShownCloudPanelAndKeepsAHeightWithinTwoPixels) {
  SettingsWindow w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  QPointer<QWidget> general = w.content->currentDetailVC();
  Notifications::postCloudAccountsDidUpdate();
  EXPECT_EQ(w.content->currentDetailVC(), general.data());

  w.choose("Cloud Accounts");
  ASSERT_TRUE(waitUntil([&] { return w.frameHeight() == 400; }, 3000));
  QPointer<QWidget> cloud = w.content->currentDetailVC();
  // The user drags the window a pixel taller: a new panel keeps that height.
  w.dragToFrameHeight(401);
  Notifications::postCloudAccountsDidUpdate();
  EXPECT_NE(w.content->currentDetailVC(), cloud.data());
  EXPECT_TRUE(qobject_cast<CloudAccountsDetailVC*>(w.content->currentDetailVC()));
  QTest::qWait(SettingsViewController::kResizeDurationMs + 100);  // long enough for a resize to end
  EXPECT_EQ(w.frameHeight(), 401);
  // Three pixels: back to the panel's height.
  w.dragToFrameHeight(403);
  Notifications::postCloudAccountsDidUpdate();
  EXPECT_TRUE(waitUntil([&] { return w.frameHeight() == 400; }, 3000));
}

TEST(SettingsWindowTest, OneEntryStaysChosen) {
  SettingsWindow w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  w.choose("Keyboard Shortcuts");
  QListWidget* sidebar = w.content->tableView();
  // A click below the last row chooses nothing else and keeps the panel.
  QPointer<QWidget> panel = w.content->currentDetailVC();
  QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, QPoint(40, sidebar->viewport()->height() - 5));
  EXPECT_EQ(w.content->selectedTitle(), "Keyboard Shortcuts");
  EXPECT_EQ(w.content->currentDetailVC(), panel.data());
  // The keyboard moves between entries.
  sidebar->setFocus();
  QTest::keyClick(sidebar, Qt::Key_Up);
  EXPECT_EQ(w.content->selectedTitle(), "Connection Manager");
}

// On a real X server whose screen is 800 pixels high (Xvfb, no window manager, so frame = window):
// the heights of the table, Keyboard Shortcuts clamped to 720, and no taller by hand.
TEST(SettingsWindowChild, DISABLED_ReportsTheHeightsOnX11) {
  SettingsWindow w;
  if (!QTest::qWaitForWindowExposed(w.window)) return;
  for (const QString& title : SettingsViewController::titles()) {
    w.choose(title);
    waitUntil([&] { return w.frameHeight() == w.expectedHeight(title); }, 3000);
    std::printf("HEIGHT %s %d\n", qPrintable(title), w.frameHeight());
  }
  w.window->resize(w.window->width(), 790);
  QTest::qWait(50);
  std::printf("DRAGGED %d\n", w.window->height());
  std::fflush(stdout);
}

TEST(SettingsWindowTest, ThePanelHeightsUnderAnXServerWithAScreen800High) {
  QProcess xvfb;
  // -displayfd 1: the server writes its display number on its standard output once it is ready.
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.waitForStarted(10000)) << "Xvfb is not installed (scripts/install-deps installs it)";
  ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine(); }, 20000));
  const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
  QString output;
  {
    test::ChildScenario child("SettingsWindowChild.DISABLED_ReportsTheHeightsOnX11",
                              {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}});
    ASSERT_TRUE(child.waitForLine("DRAGGED "));
    output = child.output();
  }
  xvfb.terminate();
  xvfb.waitForFinished(10000);
  for (const char* line : {"HEIGHT General 560\n", "HEIGHT Cloud Accounts 400\n", "HEIGHT Connection Manager 540\n",
                           "HEIGHT Keyboard Shortcuts 720\n", "DRAGGED 720\n"})
    EXPECT_TRUE(output.contains(QString::fromLatin1(line))) << line << output.toStdString();
}

// Under a window manager, whose title bar adds to the window's height: the Keyboard Shortcuts
// window, opened low on the screen, ends with its whole frame on the screen. Printed for the parent.
TEST(SettingsWindowChild, DISABLED_ReportsWhereTheFrameEndsUnderAWindowManager) {
  SettingsWindow w;
  if (!QTest::qWaitForWindowExposed(w.window)) return;
  w.window->move(40, 300);
  QTest::qWait(300);
  w.choose("Keyboard Shortcuts");
  QTest::qWait(SettingsViewController::kResizeDurationMs + 1500);
  const QRect frame = w.window->frameGeometry();
  const QRect available = w.window->screen()->availableGeometry();
  std::printf("FRAME %d %d SCREEN %d %d\n", frame.top(), frame.bottom(), available.top(), available.bottom());
  std::fflush(stdout);
}

TEST(SettingsWindowTest, UnderAWindowManagerTheTallestPanelKeepsTheWholeWindowOnTheScreen) {
  test::WindowManagerDisplay desktop;
  ASSERT_FALSE(desktop.display().isEmpty()) << desktop.error().toStdString();
  test::ChildScenario child("SettingsWindowChild.DISABLED_ReportsWhereTheFrameEndsUnderAWindowManager",
                            {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", desktop.display()}});
  const std::optional<QString> line = child.waitForLine("FRAME ", 60000);
  ASSERT_TRUE(line.has_value()) << child.output().toStdString();
  // "<top> <bottom> SCREEN <top> <bottom>", after the "FRAME " it was found by.
  const QStringList numbers = line->split(' ');
  ASSERT_EQ(numbers.size(), 5) << line->toStdString();
  const int top = numbers[0].toInt(), bottom = numbers[1].toInt();
  const int screenTop = numbers[3].toInt(), screenBottom = numbers[4].toInt();
  EXPECT_GE(top, screenTop) << line->toStdString();
  EXPECT_LE(bottom, screenBottom) << line->toStdString();
  EXPECT_GE(bottom - top + 1, int((screenBottom - screenTop + 1) * 0.9) - 2) << "the panel's own height";
}

}  // namespace
}  // namespace korvale
