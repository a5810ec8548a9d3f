// The General panel: it shows the stored theme and special-folder switch, writes them the moment
// they change, and starts the desktop's mouse settings (or says that none can be found).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QLineEdit>
#include <QPushButton>

#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "settings/GeneralDetailVC.h"
#include "support/TestSupport.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"

namespace korvale {
namespace {

using test::privateHome;
using test::writeFile;

struct StoredCase {
  const char* name;
  QJsonValue theme;     // undefined: nothing stored
  QJsonValue warnings;  // undefined: nothing stored
  int segment;
  bool warningsChecked;
};

void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

class GeneralPanelStoredTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(GeneralPanelStoredTest, ShowsWhatIsStored) {
  const StoredCase& c = GetParam();
  if (!c.theme.isUndefined()) UserDefaults::standard().setRawValue(Settings::appTheme.name, c.theme);
  if (!c.warnings.isUndefined())
    UserDefaults::standard().setRawValue(Settings::specialFolderWarningsEnabled.name, c.warnings);
  GeneralDetailVC panel;
  EXPECT_EQ(panel.themeControl()->selectedSegment(), c.segment);
  EXPECT_EQ(panel.specialFolderWarningsCheckBox()->isChecked(), c.warningsChecked);
}

INSTANTIATE_TEST_SUITE_P(
    Values, GeneralPanelStoredTest,
    ::testing::Values(StoredCase{"NothingStored", QJsonValue::Undefined, QJsonValue::Undefined, 0, true},
                      StoredCase{"Glass", "glass", true, 1, true}, StoredCase{"Solid", "solid", false, 0, false},
                      StoredCase{"EmptyThemeText", "", QJsonValue::Undefined, 0, true},
                      StoredCase{"GlassInCapitals", "Glass", QJsonValue::Undefined, 0, true},
                      StoredCase{"WarningsAsText", QJsonValue::Undefined, "no", 0, true},
                      StoredCase{"WarningsAsNumber", QJsonValue::Undefined, 0, 0, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GeneralPanelTest, ChoicesAreStoredAtOnceAndTheThemeAnnouncedEveryTime) {
  UserDefaults::standard().setRawValue(Settings::specialFolderWarningsEnabled.name, QStringLiteral("yes"));
  GeneralDetailVC panel;
  panel.resize(579, 520);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  int announced = 0;
  QObject observer;
  Notifications::observeAppThemeDidChange(&observer, [&] { ++announced; });

  QTest::mouseClick(panel.themeControl()->button(1), Qt::LeftButton);
  EXPECT_EQ(UserDefaults::standard().stringValue(Settings::appTheme.name), "glass");
  EXPECT_EQ(announced, 1);
  // The theme already set is stored and announced again.
  QTest::mouseClick(panel.themeControl()->button(1), Qt::LeftButton);
  EXPECT_EQ(announced, 2);
  QTest::mouseClick(panel.themeControl()->button(0), Qt::LeftButton);
  EXPECT_EQ(UserDefaults::standard().stringValue(Settings::appTheme.name), "solid");
  EXPECT_EQ(announced, 3);
  // No segment: nothing.
  panel.themeSegmentChanged(-1);
  EXPECT_EQ(announced, 3);

  // A text where a Boolean belongs shows as on; the first click stores a real false.
  QCheckBox* warnings = panel.specialFolderWarningsCheckBox();
  ASSERT_TRUE(warnings->isChecked());
  QTest::mouseClick(warnings, Qt::LeftButton, {}, QPoint(6, warnings->height() / 2));
  EXPECT_EQ(UserDefaults::standard().rawValue(Settings::specialFolderWarningsEnabled.name), QJsonValue(false));
  EXPECT_FALSE(Settings::value(Settings::specialFolderWarningsEnabled));
  QTest::mouseClick(warnings, Qt::LeftButton, {}, QPoint(6, warnings->height() / 2));
  EXPECT_EQ(UserDefaults::standard().rawValue(Settings::specialFolderWarningsEnabled.name), QJsonValue(true));

  EXPECT_EQ(panel.themeControl()->accessibleName(), "Window Theme");
}

// The terminal program that "Open in Terminal" and "Open SSH Terminal" start: the field shows what
// is stored and stores what is typed at once, without the blanks around it; emptied, the
// system's terminal is used again.
TEST(GeneralPanelTest, TheTerminalApplicationFieldShowsAndStoresTheSetting) {
  Settings::setValue(Settings::terminalApplication, QStringLiteral("xterm"));
  GeneralDetailVC panel;
  panel.resize(579, 520);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QLineEdit* field = panel.terminalField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->accessibleName(), "Terminal Application");
  EXPECT_EQ(field->text(), "xterm");
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("  /opt/My Terminal/term "));
  EXPECT_EQ(Settings::value(Settings::terminalApplication), "/opt/My Terminal/term");
  field->clear();
  EXPECT_EQ(Settings::value(Settings::terminalApplication), "");
}

// The mouse settings of whichever desktop is installed, started with an argument list; with none
// installed, an alert says so. A PATH of stand-in programs plays the installed desktops.
TEST(GeneralPanelTest, TheMouseButtonStartsTheFirstInstalledDesktopSettings) {
  const QString bin = privateHome() + "/bin";
  const QByteArray oldPath = qgetenv("PATH");
  struct Restore {
    QByteArray path;
    ~Restore() {
      qputenv("PATH", path);
      Alert::setTestResponder({});
      Workspace::clearRecordedUrlsForTesting();
    }
  } restore{oldPath};
  Alert::clearShownForTesting();
  Alert::setTestResponder([](Alert&) { return 0; });
  qputenv("PATH", bin.toUtf8());
  GeneralDetailVC panel;
  panel.resize(579, 520);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // The button reads its "&" aloud and shows it; a lone "&" would be taken for a mnemonic.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(panel.mouseSettingsButton());
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), "Open Trackpad & Mouse Settings\u2026");

  struct Case {
    QStringList installed;
    QStringList expected;  // empty: none started, an alert instead
  } cases[] = {
      {{"xfce4-mouse-settings", "mate-mouse-properties"}, {bin + "/xfce4-mouse-settings"}},
      {{"lxqt-config-input", "systemsettings"}, {bin + "/systemsettings", "kcm_mouse"}},
      {{"gnome-control-center", "systemsettings"}, {bin + "/gnome-control-center", "mouse"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed.join(' ').toStdString());
    QDir(bin).removeRecursively();
    for (const QString& program : c.installed) {
      writeFile(bin + "/" + program, "#!/bin/sh\nexit 0\n");
      QFile::setPermissions(bin + "/" + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Workspace::clearRecordedUrlsForTesting();
    Alert::clearShownForTesting();
    QTest::mouseClick(panel.mouseSettingsButton(), Qt::LeftButton);
    const auto launches = Workspace::recordedLaunchesForTesting();
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(launches.isEmpty());
      ASSERT_TRUE(Alert::lastShownForTesting());
      EXPECT_EQ(Alert::lastShownForTesting()->messageText, "Mouse Settings Not Found");
    } else {
      ASSERT_EQ(launches.size(), 1);
      EXPECT_EQ(launches.front().command, c.expected);
      EXPECT_FALSE(Alert::lastShownForTesting());
    }
  }
}

}  // namespace
}  // namespace korvale
