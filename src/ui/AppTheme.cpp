#include "ui/AppTheme.h"

#include "files/seams/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace korvale {

QString appThemeText(AppTheme theme) {
  return theme == AppTheme::glass ? QStringLiteral("glass") : QStringLiteral("solid");
}

std::optional<AppTheme> appThemeFromText(const QString& text) {
  for (AppTheme theme : allAppThemes) {
    if (appThemeText(theme) == text) return theme;
  }
  return std::nullopt;
}

AppThemeManager& AppThemeManager::shared() {
  static AppThemeManager manager;
  return manager;
}

AppTheme AppThemeManager::currentTheme() const {
  const std::optional<QString> stored = UserDefaults::standard().stringValue(storageKey);
  return stored && appThemeFromText(*stored) == AppTheme::glass ? AppTheme::glass : AppTheme::solid;
}

void AppThemeManager::setCurrentTheme(AppTheme theme) {
  UserDefaults::standard().setString(storageKey, appThemeText(theme));
  NotificationCenter::defaultCenter().post(NotificationNames::appThemeDidChange);
}

}  // namespace korvale
