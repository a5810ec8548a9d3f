// The settings window: its sidebar, a new panel at each choice in a window that keeps its size and
// place (its height set once, as it first shows, within the screen), the keys that close it, and the
// Cloud Accounts panel made again after a sign-in or sign-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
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
  // The height the window takes as it first shows on this screen.
  int expectedHeight() const {
    return std::min(SettingsViewController::kWindowHeight, int(window->screen()->availableGeometry().height() * 0.9));
  }

  QPointer<QWidget> window;
  SettingsViewController* content;
};

TEST(SettingsWindowTest, EachEntryShowsANewPanelInAWindowThatKeepsItsSizeAndPlace) {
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

  // On coming up: General, the window at its height, centred on the screen.
  EXPECT_EQ(w.content->selectedTitle(), "General");
  EXPECT_TRUE(qobject_cast<GeneralDetailVC*>(w.content->currentDetailVC()));
  EXPECT_EQ(w.frameHeight(), w.expectedHeight());
  const QRect frame = w.window->frameGeometry();
  EXPECT_LE(std::abs(frame.center().y() - w.window->screen()->availableGeometry().center().y()), 1);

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
    QTest::qWait(50);  // long enough for a change of size to show
    EXPECT_EQ(w.window->frameGeometry(), frame);
    // The panel fills the detail area beside the sidebar and its line.
    EXPECT_EQ(panel->height(), w.content->height());
    EXPECT_EQ(panel->width(), w.content->width() - 181);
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

// Ctrl+W closes the window, and so does Escape, unless something inside takes Escape first (the
// connection editor's Cancel, which closes only the editor).
TEST(SettingsWindowTest, EscapeAndCtrlWCloseTheWindowUnlessAPanelTakesEscape) {
  // Stands in for the connection manager with its editor open: a Cancel button on Escape.
  class EditorFactory : public ConnectionManagerViewFactory {
   public:
    explicit EditorFactory(int* cancelled) : cancelled_(cancelled) {}
    QWidget* makeConnectionManagerView(QWidget* parent) override {
      auto* cancel = new QPushButton(QStringLiteral("Cancel"), parent);
      cancel->setShortcut(QKeySequence(Qt::Key_Escape));
      QObject::connect(cancel, &QPushButton::clicked, [this] { ++*cancelled_; });
      return cancel;
    }

   private:
    int* cancelled_;
  };
  struct Case {
    const char* name;
    const char* panel;
    QKeySequence key;
    bool closes;
    int cancels;
  };
  const Case cases[] = {
      {"Escape", "General", QKeySequence(Qt::Key_Escape), true, 0},
      {"Ctrl+W", "Keyboard Shortcuts", QKeySequence(Qt::CTRL | Qt::Key_W), true, 0},
      {"Escape to an editor", "Connection Manager", QKeySequence(Qt::Key_Escape), false, 1},
      {"Ctrl+W beside an editor", "Connection Manager", QKeySequence(Qt::CTRL | Qt::Key_W), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int cancelled = 0;
    SettingsWindow w(std::make_unique<EditorFactory>(&cancelled));
    QApplication::setActiveWindow(w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    w.choose(QString::fromLatin1(c.panel));
    w.content->tableView()->setFocus();
    QTest::keySequence(QApplication::focusWidget(), c.key);
    // A button's key presses it a moment later, as a click shows it pressed.
    QTest::qWait(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(!w.window, c.closes);
    EXPECT_EQ(cancelled, c.cancels);
  }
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

// The size and place the user gave the window stay with it, from panel to panel and when the Cloud
// Accounts panel is made again after a sign-in or sign-out, which renews only a shown Cloud panel.
TEST(SettingsWindowTest, TheUsersSizeAndPlaceStayAndACloudAccountsChangeRenewsOnlyAShownCloudPanel) {
  SettingsWindow w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  QPointer<QWidget> general = w.content->currentDetailVC();
  Notifications::postCloudAccountsDidUpdate();
  EXPECT_EQ(w.content->currentDetailVC(), general.data());

  const QRect available = w.window->screen()->availableGeometry();
  w.window->move(available.left() + 25, available.top() + 15);
  w.dragToFrameHeight(w.frameHeight() + 90);
  w.window->resize(w.window->width() + 30, w.window->height());
  ASSERT_TRUE(waitUntil([&] { return w.window->pos() == available.topLeft() + QPoint(25, 15); }));
  const QRect chosen = w.window->frameGeometry();
  for (const QString& title :
       {QStringLiteral("Cloud Accounts"), QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Cloud Accounts")}) {
    SCOPED_TRACE(title.toStdString());
    w.choose(title);
    QTest::qWait(50);
    EXPECT_EQ(w.window->frameGeometry(), chosen);
  }
  QPointer<QWidget> cloud = w.content->currentDetailVC();
  Notifications::postCloudAccountsDidUpdate();
  EXPECT_NE(w.content->currentDetailVC(), cloud.data());
  EXPECT_TRUE(qobject_cast<CloudAccountsDetailVC*>(w.content->currentDetailVC()));
  QTest::qWait(50);
  EXPECT_EQ(w.window->frameGeometry(), chosen);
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
// the window's one height at every panel, and taller by hand if the user likes.
TEST(SettingsWindowChild, DISABLED_ReportsTheHeightsOnX11) {
  SettingsWindow w;
  if (!QTest::qWaitForWindowExposed(w.window)) return;
  for (const QString& title : SettingsViewController::titles()) {
    w.choose(title);
    QTest::qWait(50);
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
  // One height at every panel: the first window height, less the title bar it keeps room for (no
  // window manager draws one here).
  QStringList heights;
  for (const QString& title : SettingsViewController::titles()) {
    const qsizetype at = output.indexOf(QStringLiteral("HEIGHT ") + title + QLatin1Char(' '));
    ASSERT_GE(at, 0) << title.toStdString() << output.toStdString();
    heights << output.mid(at).section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), -1);
  }
  EXPECT_EQ(heights.count(heights.front()), heights.size()) << heights.join(' ').toStdString();
  EXPECT_GE(heights.front().toInt(), SettingsViewController::kWindowHeight - 40);
  EXPECT_LE(heights.front().toInt(), SettingsViewController::kWindowHeight);
  EXPECT_TRUE(output.contains(QStringLiteral("DRAGGED 790\n"))) << "taller by hand" << output.toStdString();
}

// Under a window manager, whose title bar adds to the window's height, on a screen of 800 x 600:
// where the frame is as the window first shows, and after each panel. Printed for the parent.
TEST(SettingsWindowChild, DISABLED_ReportsWhereTheFrameIsUnderAWindowManager) {
  SettingsWindow w;
  if (!QTest::qWaitForWindowExposed(w.window)) return;
  const auto report = [&](const QString& when) {
    QTest::qWait(700);  // the window manager frames and places in its own time
    // The platform's frame: the widget's own copy of it can stay without the title bar (on a busy
    // machine it still said that the frame was the window itself).
    const QRect frame = w.window->windowHandle()->frameGeometry();
    const QRect available = w.window->screen()->availableGeometry();
    std::printf("%s %d %d %d %d SCREEN %d %d\n", qPrintable(when), frame.left(), frame.top(), frame.bottom(),
                frame.height(), available.top(), available.bottom());
    std::fflush(stdout);
  };
  report(QStringLiteral("SHOWN"));
  for (const QString& title : SettingsViewController::titles()) {
    w.choose(title);
    report(QStringLiteral("PANEL%1").arg(SettingsViewController::titles().indexOf(title)));
  }
  std::printf("DONE\n");
  std::fflush(stdout);
}

TEST(SettingsWindowTest, UnderAWindowManagerOnASmallScreenTheWindowFitsAndStaysPut) {
  test::WindowManagerDisplay desktop(QSize(800, 600));
  ASSERT_FALSE(desktop.display().isEmpty()) << desktop.error().toStdString();
  test::ChildScenario child("SettingsWindowChild.DISABLED_ReportsWhereTheFrameIsUnderAWindowManager",
                            {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", desktop.display()}});
  ASSERT_TRUE(child.waitForLine("DONE", 60000).has_value()) << child.output().toStdString();
  // "<when> <left> <top> <bottom> <height> SCREEN <top> <bottom>", one line each.
  QStringList frames;
  for (const QString& line : child.output().split('\n')) {
    const QStringList words = line.trimmed().split(' ');
    if (words.size() != 8 || words[5] != QLatin1String("SCREEN")) continue;
    SCOPED_TRACE(line.toStdString());
    const int top = words[2].toInt(), bottom = words[3].toInt(), height = words[4].toInt();
    const int screenTop = words[6].toInt(), screenBottom = words[7].toInt();
    EXPECT_GE(top, screenTop);
    EXPECT_LE(bottom, screenBottom);
    EXPECT_GE(height, int((screenBottom - screenTop + 1) * 0.9) - 2) << "the window's own height";
    frames << words.mid(1, 4).join(' ');
  }
  ASSERT_EQ(frames.size(), 5) << child.output().toStdString();
  for (const QString& frame : frames) EXPECT_EQ(frame, frames.front()) << "the window moved or changed its size";
}

}  // namespace
}  // namespace korvale
