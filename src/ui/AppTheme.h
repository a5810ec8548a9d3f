// The window theme: opaque "solid" chrome or translucent "glass" chrome, kept in the user's defaults.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace korvale {

enum class AppTheme { solid, glass };

// The stored text of a theme, and back. Only the exact texts "solid" and "glass" name a theme.
QString appThemeText(AppTheme theme);
std::optional<AppTheme> appThemeFromText(const QString& text);
inline constexpr std::array<AppTheme, 2> allAppThemes{AppTheme::solid, AppTheme::glass};

// Reads and writes the theme. Nothing is cached: every read goes to the defaults, so a value
// changed elsewhere is seen at once.
class AppThemeManager {
 public:
  static AppThemeManager& shared();

  static inline const QString storageKey = QStringLiteral("com.korvale.appearance.theme");

  // "glass" exactly gives glass; anything else, or nothing stored, gives solid.
  AppTheme currentTheme() const;
  bool isGlass() const { return currentTheme() == AppTheme::glass; }
  // Writes the theme and posts "com.korvale.AppThemeDidChange" synchronously, also when the value
  // does not change, so every window restyles before this returns.
  void setCurrentTheme(AppTheme theme);

 private:
  AppThemeManager() = default;
};

}  // namespace korvale
