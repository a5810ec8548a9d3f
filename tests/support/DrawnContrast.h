// How readable a drawn text is: measured in the pixels a widget drew, as an accessibility checker
// measures a screenshot.
#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/Colors.h"

namespace korvale::test {

// The contrast a text is drawn with inside `area` of `image`: its background is the commonest
// colour there, its colour the pixel that stands out most from that background.
inline double drawnContrast(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  double best = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    best = std::max(best, contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
  return best;
}

// A large font for drawing a text again: its glyphs' stems show the text's own colour, where a small
// text shows mostly its blend with the background at the glyphs' edges.
inline QFont largeFont(QFont font) {
  font.setPixelSize(32);
  return font;
}

// A widget as its window shows it: with whatever shows behind it, where a grab of the widget alone
// would fill its own background role.
inline QImage grabbedInWindow(QWidget* widget) {
  QWidget* top = widget->window();
  const QRect area(widget->mapTo(top, QPoint(0, 0)), widget->size());
  return top->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The contrast a widget's text is drawn with (a label, a flat button): its window drawn again where
// the widget is, with whatever shows behind it, after the widget took a large font.
inline double drawnTextContrast(QWidget* widget) {
  widget->setFont(largeFont(widget->font()));
  // The new size reaches the widget through its layouts, a level at a time.
  for (QWidget* w = widget; w; w = w->parentWidget())
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QImage image = grabbedInWindow(widget);
  return drawnContrast(image, image.rect());
}

// The contrast a widget's text is drawn with at its own size, as a screenshot of its window shows
// it: the stems of a small text are thinner than a pixel and show its colour only in part, so such a
// text must be drawn stronger than its colour alone would need. `area`, in the widget's
// coordinates, narrows the measure to the text (a check box's title without its box).
inline double shownTextContrast(QWidget* widget, const QRect& area = {}) {
  const QImage image = grabbedInWindow(widget);
  return drawnContrast(image, area.isNull() ? image.rect() : area);
}

// A list's cell as the view's delegate draws it on the view's base colour, in a large font.
inline QImage drawnCell(QAbstractItemView* view, const QModelIndex& index, const QSize& size) {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = largeFont(view->font());
  option.rect = QRect(QPoint(0, 0), size);
  option.state = QStyle::State_Enabled;
  option.palette = view->palette();
  QImage drawn(size, QImage::Format_RGB32);
  drawn.fill(view->palette().color(QPalette::Base));
  QPainter painter(&drawn);
  view->itemDelegateForIndex(index)->paint(&painter, option, index);
  return drawn;
}

// The contrast of a text colour, translucent or not, drawn over an opaque background: blended in
// 8-bit steps as a painter blends it. For texts too small or short to show a pixel of their full
// colour (an 11-pixel "In").
inline double blendedContrast(const QColor& text, const QColor& background) {
  const auto blend = [&](int ink, int behind) {
    return qRound((ink * text.alpha() + behind * (255 - text.alpha())) / 255.0);
  };
  const QColor drawn(blend(text.red(), background.red()), blend(text.green(), background.green()),
                     blend(text.blue(), background.blue()));
  return contrastRatio(drawn, background);
}

// A palette as a theme gives it: the window and the lists behind the texts, the texts, and the dim
// (placeholder) text at half their alpha.
inline QPalette themePalette(const QColor& window, const QColor& text) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, window);
  palette.setColor(QPalette::Text, text);
  QColor placeholder = text;
  placeholder.setAlpha(128);
  palette.setColor(QPalette::PlaceholderText, placeholder);
  return palette;
}

struct ThemeLook {
  const char* name;
  QPalette palette;
};

// The looks a readability test goes through: a light theme, a light one with grey text (Adwaita's),
// and a dark one.
inline std::vector<ThemeLook> lightAndDarkLooks() {
  return {{"light", themePalette(QColor(239, 239, 239), Qt::black)},
          {"light grey text", themePalette(QColor(246, 245, 244), QColor(46, 52, 54))},
          {"dark", themePalette(QColor(53, 53, 53), QColor(238, 238, 236))}};
}

}  // namespace korvale::test
