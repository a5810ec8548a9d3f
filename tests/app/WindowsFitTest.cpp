// The windows beside the main one fit a small screen under a real window manager, in the usual font
// and in the larger one a dark theme's configuration sets: What's New, the first-run window at each
// step, Settings at each panel and with the connection editor open, and the Drop Stack with items.
// Each is whole on the screen, title bar included, its controls within reach, none of its texts
// cut off. And a window made from a tab dragged out of the strip lies within a larger screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "platform/Url.h"
#include "remote/ConnectionManagerView.h"
#include "settings/OnboardingViewController.h"
#include "settings/SettingsViewController.h"
#include "settings/WhatsNewManager.h"
#include "support/ChildScenario.h"
#include "support/ScreenFit.h"
#include "support/TestSupport.h"
#include "tools/DropStackManager.h"
#include "tools/DropStackToolbarButton.h"

namespace korvale {
namespace {

const QString kWindowsVariable = QStringLiteral("KORVALE_TEST_WINDOWS");

void tellAboutWhatsNew(AppDelegate&) {
  WhatsNewManager::shared().showWindow(WhatsNewManager::releaseNotes().front());
  test::tellParentHowItFitsTheScreen(WhatsNewManager::shared().window(), QStringLiteral("What's New"));
}

void tellAboutOnboarding(AppDelegate& delegate) {
  delegate.showOnboarding({});
  QWidget* window = delegate.onboardingWindowController();
  auto* steps = window->findChild<OnboardingViewController*>();
  test::tellParentHowItFitsTheScreen(window, QStringLiteral("first run, first step"));
  steps->handleNextButton();
  test::tellParentHowItFitsTheScreen(window, QStringLiteral("first run, second step"));
}

void tellAboutSettings(AppDelegate& delegate) {
  delegate.showSettings();
  QWidget* window = delegate.settingsWindow();
  auto* settings = window->findChild<SettingsViewController*>();
  for (const QString& title : SettingsViewController::titles()) {
    settings->tableView()->setCurrentRow(int(SettingsViewController::titles().indexOf(title)));
    test::tellParentHowItFitsTheScreen(window, QStringLiteral("Settings, ") + title);
  }
  settings->tableView()->setCurrentRow(int(SettingsViewController::titles().indexOf("Connection Manager")));
  settings->currentDetailVC()->findChild<ConnectionManagerView*>()->startNewConnection();
  test::tellParentHowItFitsTheScreen(window, QStringLiteral("Settings, a new connection"));
}

void tellAboutDropStack(AppDelegate& delegate) {
  for (const char* name : {"notes.txt", "photo.jpg", "Projects"})
    DropStackManager::shared().add({Url::fromLocalFile(test::writeFile(QDir::homePath() + "/" + name, "x"))});
  delegate.openMainWindow();
  DropStackToolbarButton* button =
      delegate.windowControllers().first()->contentViewController()->activeTab()->dropStackBtn();
  button->togglePopover();
  test::tellParentHowItFitsTheScreen(button->popover(), QStringLiteral("Drop Stack"));
}

// Where the pointer leaves a tab dragged down out of the strip: at the screen's bottom right corner,
// where a trial found the window reaching past the right and bottom edges of a 1440 x 900 screen, and
// where the window has the room to come out under the pointer.
const QPoint kTabDropPoints[] = {{1400, 880}, {1300, 290}, {500, 250}};

void tellAboutTabsDraggedOut(AppDelegate& delegate) {
  delegate.openMainWindow();
  MainWindowViewController* content = delegate.windowControllers().first()->contentViewController();
  for (const QPoint& pointer : kTabDropPoints) {
    content->addTab();
    content->detachTab(1, pointer);
    test::tellParentHowItFitsTheScreen(delegate.windowControllers().last(),
                                       QStringLiteral("a tab dropped at %1,%2").arg(pointer.x()).arg(pointer.y()));
  }
}

TEST(WindowsFitChild, DISABLED_OpensTheWindowsAndTellsHowTheyFit) {
  if (!test::isChildScenario()) GTEST_SKIP();
  test::useFontOfParent();
  const QMap<QString, void (*)(AppDelegate&)> openers = {{"What's New", tellAboutWhatsNew},
                                                         {"first run", tellAboutOnboarding},
                                                         {"Settings", tellAboutSettings},
                                                         {"Drop Stack", tellAboutDropStack},
                                                         {"tabs dragged out", tellAboutTabsDraggedOut}};
  AppDelegate delegate;
  openers.value(qEnvironmentVariable(qPrintable(kWindowsVariable)))(delegate);
  test::tellParentAllFitsTold();
}

struct FitCase {
  const char* windows;
  int fontPoints;
  int reports;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.windows << " at " << c.fontPoints << " points";
}

class WindowsFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowsFitTest, OnAScreenOf800x600EachWindowFitsWithNothingCutOff) {
  const FitCase& c = GetParam();
  QString error;
  const QList<test::ScreenFit> fits =
      test::fitsUnderAWindowManager("WindowsFitChild.DISABLED_OpensTheWindowsAndTellsHowTheyFit", QSize(800, 600),
                                    c.fontPoints, &error, {{kWindowsVariable, QString::fromLatin1(c.windows)}});
  ASSERT_EQ(fits.size(), c.reports) << error.toStdString();
  for (const test::ScreenFit& fit : fits) EXPECT_EQ(fit.misfit(), QString()) << fit.told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsFitTest,
    ::testing::Values(FitCase{"What's New", test::kUsualFontPoints, 1},
                      FitCase{"What's New", test::kLargeFontPoints, 1}, FitCase{"first run", test::kUsualFontPoints, 2},
                      FitCase{"first run", test::kLargeFontPoints, 2}, FitCase{"Settings", test::kUsualFontPoints, 5},
                      FitCase{"Settings", test::kLargeFontPoints, 5}, FitCase{"Drop Stack", test::kUsualFontPoints, 1},
                      FitCase{"Drop Stack", test::kLargeFontPoints, 1}),
    [](const ::testing::TestParamInfo<FitCase>& param) {
      QString name =
          QString::fromLatin1(param.param.windows) + QStringLiteral("At%1Points").arg(param.param.fontPoints);
      name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
      return name.toStdString();
    });

// A tab dragged down out of the strip becomes a window at the pointer; near the screen's edges the
// window, its menu bar, title bar and borders included, lies within the screen's free area.
TEST(TabWindowFitTest, ATabDraggedOutNearTheScreensEdgesMakesAWindowWithinTheScreen) {
  QString error;
  const QList<test::ScreenFit> fits = test::fitsUnderAWindowManager(
      "WindowsFitChild.DISABLED_OpensTheWindowsAndTellsHowTheyFit", QSize(1440, 900), test::kUsualFontPoints, &error,
      {{kWindowsVariable, QStringLiteral("tabs dragged out")}});
  ASSERT_EQ(fits.size(), int(std::size(kTabDropPoints))) << error.toStdString();
  for (const test::ScreenFit& fit : fits) {
    SCOPED_TRACE(fit.name.toStdString());
    EXPECT_TRUE(fit.free.contains(fit.frame)) << fit.told.toStdString();
    EXPECT_EQ(fit.outOfReach, QStringList()) << fit.told.toStdString();
  }
  // Where the window has the room, the tab comes out under the pointer.
  EXPECT_EQ(fits.last().frame.topLeft(),
            MainWindowViewController::detachedWindowTopLeft(kTabDropPoints[2], fits.last().free));
}

}  // namespace
}  // namespace korvale
