// What's New: shown once per version that has notes, half a second after it is asked for, and the
// version recorded as seen when it shows (or at once when there is nothing to show).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "settings/WhatsNewManager.h"
#include "settings/WhatsNewViewController.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::waitUntil;

// The version this build is, as the program itself reports it: the notes must exist for it.
constexpr const char* kBuiltVersion = KORVALE_VERSION;
const QString kBuiltHeadline = QStringLiteral("What's New in Korvale " KORVALE_VERSION);

class WhatsNewTest : public ::testing::Test {
 protected:
  ~WhatsNewTest() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WhatsNewManager::shared().entries = WhatsNewManager::releaseNotes();
    QCoreApplication::setApplicationVersion(QString());
  }

  // Runs the event loop for longer than the showing delay.
  static void waitPastTheDelay() {
    bool later = false;
    runOnMainAfter(WhatsNewManager::kShowDelayMs + 150, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }));
  }

  static int storesOfTheVersion(const QSignalSpy& spy) {
    int count = 0;
    for (const auto& call : spy)
      if (call.at(0).toString() == Settings::lastSeenVersion.name) ++count;
    return count;
  }
};

struct VersionCase {
  const char* name;
  const char* current;
  const char* stored;  // null: nothing stored
  bool shown;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

class WhatsNewVersionTest : public WhatsNewTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(WhatsNewVersionTest, ShowsTheNotesOfANewVersionOnceAndRecordsTheVersion) {
  const VersionCase& c = GetParam();
  QCoreApplication::setApplicationVersion(QString::fromLatin1(c.current));
  if (c.stored) Settings::setValue(Settings::lastSeenVersion, QString::fromLatin1(c.stored));
  QSignalSpy stores(&UserDefaults::standard(), &UserDefaults::changed);

  WhatsNewManager::shared().showIfNeeded();
  if (!c.shown) {
    // Recorded at once (equal versions too), and nothing appears later.
    EXPECT_EQ(storesOfTheVersion(stores), 1);
    EXPECT_EQ(Settings::value(Settings::lastSeenVersion), QString::fromLatin1(c.current));
    waitPastTheDelay();
    EXPECT_FALSE(WhatsNewManager::shared().window());
    return;
  }
  // Nothing is recorded before the window shows.
  EXPECT_EQ(storesOfTheVersion(stores), 0);
  EXPECT_FALSE(WhatsNewManager::shared().window());
  ASSERT_TRUE(waitUntil([] { return WhatsNewManager::shared().window() != nullptr; }));
  QWidget* window = WhatsNewManager::shared().window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), kBuiltHeadline);
  EXPECT_EQ(window->width(), WhatsNewViewController::kWidth);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(Settings::value(Settings::lastSeenVersion), QString::fromLatin1(c.current));
}

INSTANTIATE_TEST_SUITE_P(Versions, WhatsNewVersionTest,
                         ::testing::Values(VersionCase{"FirstVersionWithNotes", kBuiltVersion, nullptr, true},
                                           VersionCase{"OlderVersionSeen", kBuiltVersion, "0.0.9", true},
                                           VersionCase{"NewerVersionSeenCountsAsNew", kBuiltVersion, "9.3", true},
                                           VersionCase{"SameVersionSeen", kBuiltVersion, kBuiltVersion, false},
                                           VersionCase{"VersionWithoutNotes", "9.2", kBuiltVersion, false},
                                           VersionCase{"NoVersionAtAll", "", kBuiltVersion, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WhatsNewTest, TheWindowListsTheFeaturesInOrderAndReturnClosesIt) {
  const WhatsNewVersion& notes = WhatsNewManager::releaseNotes().front();
  ASSERT_EQ(notes.items.size(), 7);
  QStringList titles;
  for (const WhatsNewItem& item : notes.items) titles << item.title;
  EXPECT_EQ(notes.version, kBuiltVersion);
  EXPECT_EQ(titles, (QStringList{"Tab Browsing", "Advanced Search with Filters", "Reorderable Quick Access",
                                 "Video & Audio Preview", "Disk Visualizer", "Settings in One Place",
                                 "Keyboard Shortcuts Reference"}));
  // The keys named are this platform's.
  EXPECT_TRUE(notes.items.front().body.contains("Ctrl+T"));
  // What the tab strip does: a tab dragged down leaves for a window of its own; it is not reordered.
  EXPECT_TRUE(notes.items.front().body.contains("drag a tab down to detach it"));
  EXPECT_FALSE(notes.items.front().body.contains("reorder"));

  QCoreApplication::setApplicationVersion(kBuiltVersion);
  WhatsNewVersion withFooter = notes;
  withFooter.footerWarning = QStringLiteral("Back up your sync profiles before upgrading.");
  WhatsNewManager::shared().showWindow(withFooter);
  QPointer<QWidget> window = WhatsNewManager::shared().window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Every text is shown, the footer last before the button.
  QStringList shown;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (!label->text().isEmpty()) shown << label->text();
  EXPECT_EQ(shown.first(), kBuiltHeadline);
  for (const WhatsNewItem& item : notes.items) {
    EXPECT_TRUE(shown.contains(item.title)) << item.title.toStdString();
    EXPECT_TRUE(shown.contains(item.body)) << item.body.toStdString();
  }
  EXPECT_EQ(shown.last(), *withFooter.footerWarning);
  EXPECT_EQ(Settings::value(Settings::lastSeenVersion), kBuiltVersion);

  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
}

}  // namespace
}  // namespace korvale
