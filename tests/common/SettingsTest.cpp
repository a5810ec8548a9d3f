#include <gtest/gtest.h>

#include "common/Settings.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvale;

// A stored value counts only with the setting's own type; anything else reads as the default.
TEST(Settings, StoredValuesOfAnotherTypeReadAsTheDefault) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    bool hidden;       // showHiddenFiles (strict, default false)
    bool transferBar;  // isTransferBarEnabled (lenient, default true)
  };
  const Case cases[] = {
      {"nothing", [](UserDefaults&) {}, false, true},
      {"true",
       [](UserDefaults& d) {
         d.setBool(Settings::showHiddenFiles.name, true);
         d.setBool(Settings::isTransferBarEnabled.name, true);
       },
       true, true},
      {"false",
       [](UserDefaults& d) {
         d.setBool(Settings::showHiddenFiles.name, false);
         d.setBool(Settings::isTransferBarEnabled.name, false);
       },
       false, false},
      {"number",
       [](UserDefaults& d) {
         d.setNumber(Settings::showHiddenFiles.name, 1);
         d.setNumber(Settings::isTransferBarEnabled.name, 0);
       },
       false, false},
      {"text",
       [](UserDefaults& d) {
         d.setString(Settings::showHiddenFiles.name, QStringLiteral("yes"));
         d.setString(Settings::isTransferBarEnabled.name, QStringLiteral("no"));
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(Settings::showHiddenFiles.name);
    defaults.remove(Settings::isTransferBarEnabled.name);
    c.store(defaults);
    EXPECT_EQ(Settings::showsHiddenFiles(), c.hidden);
    EXPECT_EQ(Settings::convertibleValue(Settings::isTransferBarEnabled), c.transferBar);
  }
}

TEST(Settings, WritesUnderTheKeyOtherProgramsAndOlderVersionsRead) {
  Settings::setValue(Settings::showHiddenFiles, true);
  Settings::setValue(Settings::lastSeenVersion, QStringLiteral("2.3.0"));
  EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("ShowHiddenFiles")), true);
  EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("com.velmorath.korvale.lastSeenVersion")),
            QStringLiteral("2.3.0"));
  EXPECT_EQ(Settings::storedValue(Settings::appTheme), std::nullopt);
  EXPECT_EQ(Settings::value(Settings::appTheme), QString());
}
