#include <gtest/gtest.h>

#include "files/seams/NotificationNames.h"
#include "platform/UserDefaults.h"
#include "ui/AppTheme.h"

namespace korvale {
namespace {

const QString key = QStringLiteral("com.korvale.appearance.theme");

TEST(AppThemeTest, StoredValueReadsAsGlassOnlyForTheExactText) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    AppTheme expected;
  };
  const Case cases[] = {
      {"nothing stored", [](UserDefaults& d) { d.remove(key); }, AppTheme::solid},
      {"glass", [](UserDefaults& d) { d.setString(key, "glass"); }, AppTheme::glass},
      {"solid", [](UserDefaults& d) { d.setString(key, "solid"); }, AppTheme::solid},
      {"Glass", [](UserDefaults& d) { d.setString(key, "Glass"); }, AppTheme::solid},
      {"glass with a space", [](UserDefaults& d) { d.setString(key, "glass "); }, AppTheme::solid},
      {"empty text", [](UserDefaults& d) { d.setString(key, ""); }, AppTheme::solid},
      {"a Boolean", [](UserDefaults& d) { d.setBool(key, true); }, AppTheme::solid},
  };
  for (const Case& c : cases) {
    c.store(UserDefaults::standard());
    EXPECT_EQ(AppThemeManager::shared().currentTheme(), c.expected) << c.name;
  }
  // An unknown value is read as solid but left as the user wrote it.
  UserDefaults::standard().setString(key, "Glass");
  AppThemeManager::shared().currentTheme();
  EXPECT_EQ(UserDefaults::standard().stringValue(key), QStringLiteral("Glass"));
}

TEST(AppThemeTest, ReadsTheDefaultsAfreshEveryTime) {
  EXPECT_EQ(AppThemeManager::shared().currentTheme(), AppTheme::solid);
  UserDefaults::standard().setString(key, "glass");
  EXPECT_EQ(AppThemeManager::shared().currentTheme(), AppTheme::glass);
}

TEST(AppThemeTest, SettingWritesTheTextAndPostsSynchronouslyEvenWhenUnchanged) {
  QObject receiver;
  std::vector<AppTheme> seenByObservers;
  Notifications::observeAppThemeDidChange(&receiver,
                                          [&] { seenByObservers.push_back(AppThemeManager::shared().currentTheme()); });
  AppThemeManager::shared().setCurrentTheme(AppTheme::glass);
  AppThemeManager::shared().setCurrentTheme(AppTheme::glass);
  // Observers ran before the setter returned, and already read the new value.
  EXPECT_EQ(seenByObservers, (std::vector<AppTheme>{AppTheme::glass, AppTheme::glass}));
  EXPECT_EQ(UserDefaults::standard().stringValue(key), QStringLiteral("glass"));

  AppThemeManager::shared().setCurrentTheme(AppTheme::solid);
  EXPECT_EQ(seenByObservers.size(), 3u);
  EXPECT_EQ(UserDefaults::standard().stringValue(key), QStringLiteral("solid"));
}

TEST(AppThemeTest, TextsNameTheCasesExactly) {
  EXPECT_EQ(appThemeText(AppTheme::solid), "solid");
  EXPECT_EQ(appThemeText(AppTheme::glass), "glass");
  EXPECT_EQ(appThemeFromText("glass"), AppTheme::glass);
  EXPECT_EQ(appThemeFromText("solid"), AppTheme::solid);
  EXPECT_EQ(appThemeFromText("SOLID"), std::nullopt);
  EXPECT_EQ(appThemeFromText(""), std::nullopt);
  EXPECT_EQ(allAppThemes.front(), AppTheme::solid);
}

}  // namespace
}  // namespace korvale
