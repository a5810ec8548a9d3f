// The first-run window: the folder check of the first step (granted, missing, and refused to an
// unprivileged user), the second step, and its last button closing the window before it reports.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "settings/OnboardingViewController.h"
#include "support/AccessibleNames.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::privateHome;
using test::waitUntil;

// The first-run window as the application makes it: a top-level window around the controller.
struct OnboardingWindow {
  OnboardingWindow() : window(new QWidget(nullptr, Qt::Window)), controller(new OnboardingViewController()) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller);
    window->show();
  }
  ~OnboardingWindow() {
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QPointer<QWidget> window;
  QPointer<OnboardingViewController> controller;
};

void makeFolders(const QStringList& names) {
  for (const QString& name : names) QDir().mkpath(privateHome() + "/" + name);
}

TEST(OnboardingTest, TheFirstStepChecksTheThreeFoldersAndLetsTheUserGoOnEitherWay) {
  struct Case {
    const char* name;
    QStringList folders;
    QString status;
    QString mark;  // what the symbol beside the status shows, as a screen reader names it
  } cases[] = {
      {"all three", {"Desktop", "Documents", "Downloads"}, "All three folders can be read.", "Check mark"},
      // A folder that is not there is not one that cannot be read.
      {"Documents missing", {"Desktop", "Downloads"}, "No such folder: Documents", "Information"},
      {"none", {}, "No such folder: Desktop, Documents, Downloads", "Information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"Desktop", "Documents", "Downloads"}) QDir(privateHome() + "/" + name).removeRecursively();
    makeFolders(c.folders);
    OnboardingWindow w;
    OnboardingViewController* onboarding = w.controller;
    EXPECT_EQ(onboarding->titleLabel()->text(), "Welcome to Korvale");
    // Linux asks no permission: nothing speaks of granting one, and the check has run already.
    for (QLabel* label : w.window->findChildren<QLabel*>())
      EXPECT_FALSE(label->text().contains("Grant") || label->text().contains("permission..."))
          << label->text().toStdString();
    EXPECT_EQ(onboarding->statusLabel()->text(), c.status);
    EXPECT_EQ(onboarding->actionButton()->text(), "Check Again");
    EXPECT_TRUE(onboarding->nextButton()->isEnabled());
    EXPECT_EQ(onboarding->actionButton()->accessibleDescription(), c.status);
    // The mark is a themed symbol, not an emoji that draws as a box without a colour emoji font.
    EXPECT_FALSE(onboarding->statusLabel()->text().contains(QChar(0x2705)));
    EXPECT_FALSE(onboarding->statusLabel()->text().contains(QChar(0x26a0)));
    QStringList marks;
    for (QLabel* label : w.window->findChildren<QLabel*>())
      if (!label->pixmap().isNull() && label->isVisibleTo(w.window) && label->width() < 20)
        marks << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    EXPECT_EQ(marks, QStringList{c.mark});

    // The missing folders appear: the next check finds them, and the mark follows.
    makeFolders({"Desktop", "Documents", "Downloads"});
    QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);
    EXPECT_EQ(onboarding->statusLabel()->text(), "All three folders can be read.");
    EXPECT_TRUE(onboarding->deniedFolders().isEmpty());
  }
}

// Return presses the button the keyboard is on: at first "Next", after a Tab "Check Again".
TEST(OnboardingTest, ReturnPressesTheFocusedButton) {
  OnboardingWindow w;
  OnboardingViewController* onboarding = w.controller;
  QApplication::setActiveWindow(w.window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == onboarding->nextButton(); }));
  onboarding->actionButton()->setFocus();
  makeFolders({"Desktop", "Downloads"});
  QDir(privateHome() + "/Documents").removeRecursively();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(onboarding->currentStep(), OnboardingStep::fileAccess);
  EXPECT_EQ(onboarding->statusLabel()->text(), "No such folder: Documents");
  onboarding->nextButton()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(onboarding->currentStep(), OnboardingStep::rightClickInfo);
}

// Run as an unprivileged user (root reads every folder): Documents refuses to be read, then the
// user opens it and checks again. Each outcome is printed for the parent.
TEST(OnboardingChild, DISABLED_ChecksAFolderThatRefusesThisUser) {
  const QString home = qEnvironmentVariable("KORVALE_ONBOARDING_HOME");
  ASSERT_FALSE(home.isEmpty());
  qputenv("HOME", home.toUtf8());
  QFile::setPermissions(home + "/Documents", {});
  OnboardingWindow w;
  QTest::mouseClick(w.controller->actionButton(), Qt::LeftButton);
  std::printf("FIRST %s\n", qPrintable(w.controller->statusLabel()->text()));
  QFile::setPermissions(home + "/Documents", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QTest::mouseClick(w.controller->actionButton(), Qt::LeftButton);
  std::printf("SECOND %s\n", qPrintable(w.controller->statusLabel()->text()));
  std::fflush(stdout);
}

TEST(OnboardingTest, AFolderThatRefusesTheUserIsNamedUntilItIsOpened) {
  // Everything the unprivileged child needs, in a folder it owns: its home and the program, which
  // the build folder may not let it reach.
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString home = base.path() + "/home";
  for (const char* name : {"Desktop", "Documents", "Downloads"}) QDir().mkpath(home + "/" + name);
  const QString program = base.path() + "/settings-child";
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
  ASSERT_EQ(test::run("chown", {"-R", "nobody:nogroup", base.path()}), 0);
  QFile::setPermissions(base.path(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KORVALE_ONBOARDING_HOME", home);
  env.insert("TMPDIR", base.path());
  child.setProcessEnvironment(env);
  child.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program,
                          "--gtest_also_run_disabled_tests", "--gtest_filter=OnboardingChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_TRUE(output.contains("FIRST Cannot read: Documents\n")) << output.toStdString();
  EXPECT_TRUE(output.contains("SECOND All three folders can be read.\n")) << output.toStdString();
}

// Each step's texts are shown whole inside the fixed window: the second step's subtitle has three
// paragraphs and needs every line of its height.
TEST(OnboardingTest, EachStepShowsItsWholeSubtitle) {
  OnboardingWindow w;
  OnboardingViewController* onboarding = w.controller;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  for (OnboardingStep step : {OnboardingStep::fileAccess, OnboardingStep::rightClickInfo}) {
    if (step == OnboardingStep::rightClickInfo) {
      QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);
      QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    }
    ASSERT_EQ(onboarding->currentStep(), step);
    QLabel* subtitle = onboarding->subtitleLabel();
    ASSERT_TRUE(waitUntil([&] { return subtitle->height() >= subtitle->heightForWidth(subtitle->width()); }))
        << subtitle->height() << " < " << subtitle->heightForWidth(subtitle->width()) << " at width "
        << subtitle->width();
    EXPECT_EQ(subtitle->width(), 380);
    for (QPushButton* below : {onboarding->actionButton(), onboarding->nextButton()})
      EXPECT_TRUE(onboarding->rect().contains(below->geometry())) << below->geometry().y();
  }
}

// A screen reader meets no unnamed picture or button on either step: the big symbol is named by
// what it shows.
TEST(OnboardingTest, EachStepsPictureAndButtonsHaveNames) {
  OnboardingWindow w;
  OnboardingViewController* onboarding = w.controller;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
  struct Case {
    OnboardingStep step;
    QString picture;
  };
  for (const Case& c :
       {Case{OnboardingStep::fileAccess, "Locked document"}, Case{OnboardingStep::rightClickInfo, "Mouse"}}) {
    if (c.step == OnboardingStep::rightClickInfo) {
      QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);
      QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
    }
    ASSERT_EQ(onboarding->currentStep(), c.step);
    int met = 0;
    const QStringList unnamed = test::unnamedControls(w.window, &met);
    EXPECT_GE(met, 3);  // the picture and two buttons
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    QStringList pictures;  // the step's big symbol (the status's small mark is tested with the check)
    for (QLabel* label : w.window->findChildren<QLabel*>())
      if (!label->pixmap().isNull() && label->width() > 20)
        pictures << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    EXPECT_EQ(pictures, QStringList{c.picture});
  }
}

TEST(OnboardingTest, TheSecondStepOffersTheMouseSettingsAndReturnFinishesAfterTheWindowClosed) {
  OnboardingWindow w;
  OnboardingViewController* onboarding = w.controller;
  QPointer<QWidget> window = w.window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::mouseClick(onboarding->nextButton(), Qt::LeftButton);
  EXPECT_EQ(onboarding->currentStep(), OnboardingStep::rightClickInfo);
  EXPECT_EQ(onboarding->titleLabel()->text(), "Enable Secondary Click");
  EXPECT_TRUE(onboarding->subtitleLabel()->text().startsWith("Korvale relies on right-click menus for many features."));
  // What the button shows and a screen reader reads, "&" and all (a lone "&" would be a mnemonic).
  const auto spoken = [](QWidget* button) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
    return node ? node->text(QAccessible::Name).toStdString() : std::string();
  };
  EXPECT_EQ(spoken(onboarding->actionButton()), "Open Mouse & Trackpad Settings");
  EXPECT_EQ(onboarding->statusLabel()->text(), "Check your settings for the best experience.");
  EXPECT_EQ(spoken(onboarding->nextButton()), "Finish & Launch Korvale");

  // With no desktop settings program installed, an alert says so.
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(privateHome() + "/no-programs"));
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  QTest::mouseClick(onboarding->actionButton(), Qt::LeftButton);
  qputenv("PATH", oldPath);
  Alert::setTestResponder({});
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Mouse Settings Not Found");

  // The window is gone before the completion runs (the owner opens the main window in its place).
  bool windowVisibleAtCompletion = true;
  QObject::connect(onboarding, &OnboardingViewController::completed,
                   [&] { windowVisibleAtCompletion = window && window->isVisible(); });
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Return presses the focused button; the settings button was clicked last, so the keyboard goes
  // to "Finish & Launch Korvale" first.
  onboarding->nextButton()->setFocus();
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(onboarding->isFinished());
  EXPECT_FALSE(windowVisibleAtCompletion);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
}

}  // namespace
}  // namespace korvale
