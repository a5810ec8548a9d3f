// After a confirmation, a question, an error or a progress sheet closes, the keyboard is back in the
// pane's list it came from: the main window is the active one, the list has the focus, Undo is
// enabled and Ctrl+Z undoes. Only a window manager activates windows, so this runs in a child
// process on a private X server with openbox, and the keys are real X key presses (xdotool) that go
// where the X server sends them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "browser/DetailViewController.h"
#include "files/operations/FileClipboard.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/CommandRegistry.h"
#include "platform/widgets/DialogFocusReturn.h"
#include "support/ChildScenario.h"
#include "support/TestSupport.h"
#include "support/WindowManagerDisplay.h"
#include "ui/Commands.h"

namespace korvale {
namespace {

using test::waitUntil;
using test::writeFile;

// Generous: the suite runs many programs at once, and openbox answers in its own time.
constexpr int kSettleMs = 20000;
constexpr int kRounds = 8;

TEST(KeyboardAfterDialog, EveryDialogAndSheetGivesTheKeyboardBackToThePane) {
  test::WindowManagerDisplay desktop;
  ASSERT_FALSE(desktop.display().isEmpty()) << desktop.error().toStdString();
  test::ChildScenario child(
      QStringLiteral("KeyboardAfterDialogScenario.DISABLED_UnderAWindowManager"),
      {{QStringLiteral("DISPLAY"), desktop.display()}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 240000).has_value())
      << child.output().toStdString() << "\nopenbox said:\n"
      << desktop.windowManagerLog().toStdString();
}

// A key pressed on the X server, as the user's keyboard would: it goes to the window that has the
// server's keyboard focus.
void press(const char* key) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)}), 0) << key;
}

// The alert shown now, or null.
QWidget* shownAlert() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("korvaleAlert") && widget->isVisible()) return widget;
  return nullptr;
}

QString questionOf(QWidget* alert) {
  const auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
  return message ? message->text() : QString();
}

// Whether the X server's keyboard focus is in this window: where a key pressed now goes.
bool hasServerKeyboard(QWidget* window) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
  if (!xdotool.waitForFinished(10000)) return false;
  return xdotool.readAllStandardOutput().trimmed().toULongLong() == window->winId();
}

bool anyDialogShown(QWidget* mainWindow) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget != mainWindow && widget->isVisible() && widget->isWindow() && widget->windowType() != Qt::ToolTip)
      return true;
  return false;
}

// Answers each alert asking `question` with a key, as a user would: once the keyboard is in it,
// both where the X server sends keys and in Qt, and again when the key went nowhere (while the alert
// is mapped, the window manager can still be finishing an earlier activation, and a key pressed
// then reaches the window that is blocked). A timer, because an alert runs its own event loop under
// the key press that opened it, where no wait of the test runs: whatever happens, an alert still
// shown after kSettleMs fails the test and is closed, so that the run goes on instead of hanging.
class Answerer : public QObject {
 public:
  Answerer(QString question, const char* key) : question_(std::move(question)), key_(key) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Answerer::look);
    timer->start(20);
  }
  // The alerts it pressed its key in.
  int answered() const { return answered_; }

 private:
  void look() {
    QWidget* alert = shownAlert();
    if (!alert) return;
    if (alert != current_) {
      // (A new alert may be made where a deleted one was: the guarded pointer tells them apart.)
      current_ = alert;
      shown_.start();
      pressed_.invalidate();
    }
    if (questionOf(alert) != question_) return close(alert, "an alert that was not expected: " + questionOf(alert));
    if (shown_.elapsed() > kSettleMs)
      return close(alert, QStringLiteral("the alert \"%1\" %2")
                              .arg(question_, pressed_.isValid() ? QStringLiteral("did not take its key")
                                                                 : QStringLiteral("never had the keyboard")));
    // The key pressed last is still on its way.
    if (pressed_.isValid() && pressed_.elapsed() < kRepressMs) return;
    if (QGuiApplication::focusWindow() != alert->windowHandle() || !hasServerKeyboard(alert)) return;
    if (!pressed_.isValid()) ++answered_;
    pressed_.start();
    press(key_);
  }

  void close(QWidget* alert, const QString& failure) {
    ADD_FAILURE() << failure.toStdString();
    current_ = nullptr;
    static_cast<QDialog*>(alert)->reject();
  }

  static constexpr int kRepressMs = 1000;
  QString question_;
  const char* key_;
  QPointer<QWidget> current_;
  QElapsedTimer shown_;
  QElapsedTimer pressed_;
  int answered_ = 0;
};

TEST(KeyboardAfterDialogScenario, DISABLED_UnderAWindowManager) {
  if (!test::isChildScenario()) GTEST_SKIP() << "run by its parent test";
  // Every line reaches the parent at once, also when this run is stopped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  DialogFocusReturn::install(qApp);
  const QString docs = QDir::homePath() + "/Docs";
  writeFile(docs + "/a.txt", "a");
  writeFile(docs + "/b.txt", "b");
  writeFile(docs + "/Sub/b.txt", "older b");
  QDir().mkpath(docs + "/Copies");
  // A Trash that exists already, as a user's does.
  for (const char* part : {"files", "info"}) QDir().mkpath(QDir::homePath() + "/.local/share/Trash/" + part);

  AppDelegate delegate;
  delegate.openMainWindow();
  MainWindow* window = delegate.windowControllers().last();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, kSettleMs));
  DetailViewController* pane = window->contentViewController()->activeTab()->mainSplitVC()->activeDetailVC();
  pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(docs)), false);
  ASSERT_TRUE(waitUntil([&] { return pane->currentFolder() && !pane->folderModel()->isLoading(); }, kSettleMs));
  QAction* undo = delegate.commands().action(Commands::undo);
  // The pointer rests over the window, where the dialogs open, as a user's does.
  const QPoint middle = window->geometry().center();
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())}),
            0);
  QObject undoTarget;

  struct Case {
    const char* name;
    // Files, clipboard and the selected entry (relative to Docs; empty selects nothing).
    std::function<void()> before;
    QString selected;
    const char* keys;            // the command, typed into the list
    QString question;            // the alert on the way, answered with Return; empty when none
    std::function<bool()> done;  // the command's work has ended
    std::function<bool()> undone;
  };
  bool markerUndone = false;
  const auto exists = [&docs](const char* path) { return QFile::exists(docs + "/" + QLatin1String(path)); };
  const auto entries = [&docs](const char* folder) {
    return QDir(docs + "/" + QLatin1String(folder)).entryList(QDir::Files).size();
  };
  const Case cases[] = {
      {"Move to Trash? confirmed with Return (its progress sheet follows at once)", [] {}, "a.txt", "Delete",
       "Move \"\u2068a.txt\u2069\" to Trash?", [&] { return !exists("a.txt"); }, [&] { return exists("a.txt"); }},
      {"a copy's progress sheet",
       [&] { FileClipboard::write({Url::fromLocalFile(docs + "/b.txt")}, false); },
       "Copies",
       "ctrl+v",
       {},
       [&] { return exists("Copies/b.txt"); },
       [&] { return !exists("Copies/b.txt"); }},
      {"the conflict question over a copy's sheet, Keep Both with Return",
       [&] { FileClipboard::write({Url::fromLocalFile(docs + "/b.txt")}, false); }, "Sub", "ctrl+v",
       "File already exists", [&] { return entries("Sub") == 2; }, [&] { return entries("Sub") == 1; }},
      {"the error alert of a copy that failed, closed with Return",
       [&] {
         FileClipboard::write({Url::fromLocalFile(docs + "/gone.txt")}, false);
         // This run leaves nothing to undo: Ctrl+Z must reach what was done before it.
         markerUndone = false;
         pane->undoManager()->pushAction(UndoManager::Stack::Undo, QStringLiteral("Mark"), &undoTarget,
                                         [&] { markerUndone = true; });
       },
       "Copies", "ctrl+v", "Error", [] { return true; }, [&] { return markerUndone; }},
  };

  // Losing the keyboard is a race with the window manager (without the hand-back, a round of these
  // cases lost it in about every third run): every case runs several times.
  for (int round = 1; round <= kRounds; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(round);
      c.before();
      // The list has the keyboard, with the entry selected.
      if (!c.selected.isEmpty()) {
        ASSERT_TRUE(waitUntil(
            [&] { return pane->view()->selectItemAtPath(Url::fromLocalFile(docs + "/" + c.selected)); }, kSettleMs));
      }
      QWidget* list = pane->view()->currentView();
      list->setFocus(Qt::OtherFocusReason);
      // Where the command's keys go: the list in Qt, the window at the X server.
      const auto keyboardInList = [&] {
        return QApplication::activeWindow() == window && QApplication::focusWidget() == list &&
               hasServerKeyboard(window);
      };
      ASSERT_TRUE(waitUntil(keyboardInList, kSettleMs));

      Answerer answerer(c.question, "Return");
      press(c.keys);
      ASSERT_TRUE(waitUntil([&] { return c.done() && (c.question.isEmpty() || answerer.answered() > 0); }, kSettleMs));
      ASSERT_TRUE(waitUntil([&] { return !anyDialogShown(window); }, kSettleMs));

      // Back in the list, with Undo ready for the key. (The window manager moves the X server's
      // keyboard in its own time: a key pressed before that would be lost whatever Qt thinks.)
      EXPECT_TRUE(waitUntil([&] { return keyboardInList() && undo->isEnabled(); }, kSettleMs))
          << "X keyboard in the window: " << hasServerKeyboard(window) << ", active window: "
          << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
          << ", focus: "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
          << ", Undo enabled: " << undo->isEnabled();
      press("ctrl+z");
      EXPECT_TRUE(waitUntil(c.undone, kSettleMs)) << "Ctrl+Z did not undo";
    }
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(KeyboardAfterDialog, AClickBehindAnOpenDialogLeavesItTheKeyboard) {
  test::WindowManagerDisplay desktop;
  ASSERT_FALSE(desktop.display().isEmpty()) << desktop.error().toStdString();
  test::ChildScenario child(
      QStringLiteral("KeyboardAfterDialogScenario.DISABLED_AClickBehindADialog"),
      {{QStringLiteral("DISPLAY"), desktop.display()}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 240000).has_value())
      << child.output().toStdString() << "\nopenbox said:\n"
      << desktop.windowManagerLog().toStdString();
}

// A user clicks the window behind a dialog (the window manager then gives that window the keyboard,
// and the dialog blocks it), then presses Escape: the dialog must still be the one that gets it.
TEST(KeyboardAfterDialogScenario, DISABLED_AClickBehindADialog) {
  if (!test::isChildScenario()) GTEST_SKIP() << "run by its parent test";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  DialogFocusReturn::install(qApp);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Behind"));
  window.resize(700, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kSettleMs));
  for (int round = 1; round <= 3; ++round)
    for (const bool sheet : {true, false}) {
      // A sheet, as an alert shows over its window; and a dialog of the window modal to the whole
      // application, as Alert::runModal makes for an error.
      SCOPED_TRACE(sheet ? "a sheet of the window" : "a dialog modal to the application");
      SCOPED_TRACE(round);
      Alert alert(QStringLiteral("Go on?"), QString(), {QStringLiteral("OK"), QStringLiteral("Cancel")});
      QDialog modal(&window);
      modal.resize(300, 120);
      modal.setWindowModality(Qt::ApplicationModal);
      bool closed = false;
      QWidget* dialog = &modal;
      if (sheet) {
        alert.beginSheet(&window, [&](int) { closed = true; });
        dialog = alert.dialog();
      } else {
        QObject::connect(&modal, &QDialog::finished, [&] { closed = true; });
        modal.open();
      }
      ASSERT_TRUE(dialog);
      ASSERT_TRUE(
          waitUntil([&] { return hasServerKeyboard(dialog) && QApplication::activeWindow() == dialog; }, kSettleMs));
      // A click on the window, away from the dialog.
      const QPoint corner = window.mapToGlobal(QPoint(20, window.height() - 20));
      ASSERT_FALSE(dialog->frameGeometry().contains(corner));
      ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(corner.x()),
                                   QString::number(corner.y()), QStringLiteral("click"), QStringLiteral("1")}),
                0);
      // The window manager has handled the click long since.
      QTest::qWait(1500);
      EXPECT_TRUE(waitUntil([&] { return hasServerKeyboard(dialog); }, 5000))
          << "the keyboard stayed in the window behind the dialog";
      press("Escape");
      EXPECT_TRUE(waitUntil([&] { return closed; }, 5000)) << "Escape did not reach the dialog";
      if (!closed) {
        alert.endSheet();
        modal.reject();
      }
      ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, kSettleMs));
    }
}

}  // namespace
}  // namespace korvale
