#include "ui/AppTheme.h"

#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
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
  const std::optional<QString> stored = Settings::storedValue(Settings::appTheme);
  return stored && appThemeFromText(*stored) == AppTheme::glass ? AppTheme::glass : AppTheme::solid;
}

void AppThemeManager::setCurrentTheme(AppTheme theme) {
  Settings::setValue(Settings::appTheme, appThemeText(theme));
  Notifications::postAppThemeDidChange();
}

}  // namespace korvale
