#include "ui/Colors.h"

#include <algorithm>
#include <cmath>

#include "ui/Appearance.h"

namespace korvale {

QColor folderSymbolColor() {
  static const QColor color = QColor::fromRgb(245, 166, 35);
  return color;
}

QColor solidChromeColor(bool isDark) {
  static const QColor dark = QColor::fromRgb(144, 153, 159);
  static const QColor light = QColor::fromRgb(224, 236, 243);
  return isDark ? dark : light;
}

QColor solidWindowColor(bool isDark) {
  static const QColor dark = QColor::fromRgb(33, 50, 62);
  static const QColor light = QColor::fromRgb(194, 218, 230);
  return isDark ? dark : light;
}

double relativeLuminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  auto linear = [](float c) { return c <= 0.03928f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withReadableText(const QColor& color, const QColor& target, const QColor& text, double minimumRatio) {
  const QColor from = color.toRgb();
  const QColor to = target.toRgb();
  // Twenty steps are finer than the eye can tell apart on chrome.
  for (int step = 0; step <= 20; ++step) {
    const float t = float(step) / 20.0f;
    const QColor mixed =
        QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                         from.blueF() + (to.blueF() - from.blueF()) * t);
    if (contrastRatio(mixed, text) >= minimumRatio) return mixed;
  }
  return to;
}

QColor readableTint(const QColor& tint, const QPalette& palette, QPalette::ColorRole behind, double minimumRatio) {
  const QPalette::ColorRole text = behind == QPalette::Base ? QPalette::Text : QPalette::WindowText;
  return withReadableText(tint, palette.color(text), palette.color(behind), minimumRatio);
}

QColor readableOn(const QColor& color, const QColor& background, double minimumRatio) {
  const QColor behind = background.toRgb();
  QColor shown = color.toRgb();
  const auto drawn = [&behind](const QColor& text) {
    const float a = text.alphaF();
    return QColor::fromRgbF(text.redF() * a + behind.redF() * (1 - a), text.greenF() * a + behind.greenF() * (1 - a),
                            text.blueF() * a + behind.blueF() * (1 - a));
  };
  // Steps of 5 % opacity: finer than the eye tells apart in a small text.
  while (shown.alphaF() < 1.0f && contrastRatio(drawn(shown), behind) < minimumRatio)
    shown.setAlphaF(std::min(1.0f, shown.alphaF() + 0.05f));
  return shown;
}

QColor solidChromeColor(const QPalette& palette) {
  // 7 rather than 4.5: the dark tint is a light grey, on which the text just reached 4.5 and no dimmer
  // text (the transfer bar's "TRANSFERS" and "No recent transfers") could read at all.
  constexpr double kChromeTextRatio = 7.0;
  return withReadableText(solidChromeColor(Appearance::isDark(palette)), palette.color(QPalette::Window),
                          palette.color(QPalette::WindowText), kChromeTextRatio);
}

QColor solidWindowColor(const QPalette& palette) {
  return withReadableText(solidWindowColor(Appearance::isDark(palette)), palette.color(QPalette::Window),
                          palette.color(QPalette::WindowText));
}

QColor separatorColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.15f);
  return color;
}

QColor systemColor(SystemColor color) {
  // Saturated, mid-light tones that read on both light and dark chrome.
  switch (color) {
    case SystemColor::teal:
      return QColor::fromRgb(48, 176, 199);
    case SystemColor::blue:
      return QColor::fromRgb(0, 122, 255);
    case SystemColor::green:
      return QColor::fromRgb(52, 199, 89);
    case SystemColor::purple:
      return QColor::fromRgb(175, 82, 222);
    case SystemColor::pink:
      return QColor::fromRgb(255, 45, 85);
    case SystemColor::orange:
      return QColor::fromRgb(255, 149, 0);
    case SystemColor::indigo:
      return QColor::fromRgb(88, 86, 214);
    case SystemColor::red:
      return QColor::fromRgb(255, 59, 48);
    case SystemColor::gray:
      return QColor::fromRgb(142, 142, 147);
  }
  return QColor::fromRgb(142, 142, 147);
}

QColor labelColor(const QPalette& palette) {
  return palette.color(QPalette::WindowText);
}

QColor secondaryLabelColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.55f);
  // Never below 4.5:1 on the window: 55 % of the text falls just short of it on the windows of the
  // usual light and dark palettes (the popovers' captions and column titles measured 4.4).
  return readableOn(color, palette.color(QPalette::Window));
}

QColor glassMaterialColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::Window);
  color.setAlphaF(0.72f);
  return color;
}

QColor DynamicColor::resolve(const QPalette& palette) const {
  if (const auto* role = std::get_if<QPalette::ColorRole>(&value_)) return palette.color(*role);
  if (const auto* pair = std::get_if<Pair>(&value_)) return Appearance::isDark(palette) ? pair->dark : pair->light;
  return std::get<QColor>(value_);
}

}  // namespace korvale
