// Colours shared by the window chrome, the panes and the tab strip.
#pragma once

#include <QColor>
#include <QPalette>
#include <variant>

namespace korvale {

// The colour of the "folder.fill" symbol wherever a folder is drawn as a symbol: sRGB 245, 166, 35.
QColor folderSymbolColor();

// Opaque chrome colour of the solid theme (active tab, top bars, pane chrome, transfer bar): the
// house tint for the palette's appearance, moved towards the palette's window colour as far as it
// takes for the palette's text to read on it with room to spare (a contrast ratio of at least 7),
// so that the dimmer texts drawn on chrome (section titles, counts, idle states) can stay dimmer
// and still read (see readableOn). Any palette, a custom one included, thus gets chrome its own
// text shows on.
QColor solidChromeColor(const QPalette& palette);
// Background of the window chrome in the solid theme, derived the same way.
QColor solidWindowColor(const QPalette& palette);
// The bare house tints, without regard to a palette's text colour. Prefer the palette forms.
QColor solidChromeColor(bool isDark);
QColor solidWindowColor(bool isDark);

// Thin lines between bars and areas: the palette's text colour, faint. Never black on a light
// window or lost on a dark one.
QColor separatorColor(const QPalette& palette);

// The relative luminance of a colour (0 black to 1 white) and the contrast ratio of two colours
// (1 for equal colours up to 21 for black on white), as accessibility guidelines measure them.
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);
// `color` moved towards `target` until `text` reaches `minimumRatio` on it (or `target` is reached).
QColor withReadableText(const QColor& color, const QColor& target, const QColor& text, double minimumRatio = 4.5);

// A text colour made readable on an opaque `background`: `color` itself when, drawn over the
// background, it reaches `minimumRatio`; otherwise the same colour made more opaque, step by step,
// until it does (fully opaque at most). A dim text thus stays as dim as the background allows.
QColor readableOn(const QColor& color, const QColor& background, double minimumRatio = 4.5);

// Fixed stand-ins for the named system colours of the symbol palettes (tab icons, sidebar).
enum class SystemColor { teal, blue, green, purple, pink, orange, indigo, red, gray };
QColor systemColor(SystemColor color);
// A text drawn in a tint (a green "Done", an orange note) on the palette's `behind` colour: the tint
// itself where it reads at `minimumRatio`, else moved towards the palette's text colour as far as it
// takes. The bright tints suit symbols; as text, green and orange read at about 2:1 on a light window.
QColor readableTint(const QColor& tint, const QPalette& palette, QPalette::ColorRole behind = QPalette::Window,
                    double minimumRatio = 4.5);

// The ratio a small text's colour is given (11 pixels or less, as the panels' captions, counts and
// column titles are): the stems of its glyphs are thinner than a pixel, so no pixel shows the full
// colour, and what is drawn reads weaker than the colour itself. A colour at 4.5 drew 4.3 to 4.5.
inline constexpr double kSmallTextRatio = 5.0;

// Text colours taken from a palette: primary labels and the dimmer secondary labels (the text at
// 55 %, or as much more as it takes to read at 4.5:1 on the palette's window colour).
QColor labelColor(const QPalette& palette);
QColor secondaryLabelColor(const QPalette& palette);

// The translucent material that stands in for a blurred backdrop in the glass theme (no blur is
// promised without a compositor): the window colour, partly transparent.
QColor glassMaterialColor(const QPalette& palette);

// A colour that follows the appearance: a palette role (resolved in the palette at hand), a
// light/dark pair, or a fixed colour. Resolved whenever it is painted, never stored resolved.
class DynamicColor {
 public:
  DynamicColor() : value_(QPalette::Window) {}
  static DynamicColor role(QPalette::ColorRole role) { return DynamicColor(Value(role)); }
  static DynamicColor pair(const QColor& light, const QColor& dark) { return DynamicColor(Value(Pair{light, dark})); }
  static DynamicColor fixed(const QColor& color) { return DynamicColor(Value(color)); }

  QColor resolve(const QPalette& palette) const;

 private:
  struct Pair {
    QColor light;
    QColor dark;
  };
  using Value = std::variant<QPalette::ColorRole, Pair, QColor>;
  explicit DynamicColor(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace korvale
