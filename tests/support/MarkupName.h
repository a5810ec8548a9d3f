// A name written like markup, as a file, a folder or a server may bear one, and how to see whether
// a widget drew it as text: taken for markup it is drawn large and red.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <optional>

#include "support/TestSupport.h"

namespace korvale::test {

inline const QString kMarkupName = QStringLiteral("<font color=red size=7>BIG.bin");

// How many pixels of the drawn widget are of a strong red (none of Korvale's own colours is).
inline int redPixels(QWidget* widget) {
  const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int red = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      red += c.red() >= 170 && c.green() <= 80 && c.blue() <= 80;
    }
  return red;
}

// The tooltip shown when the pointer rests on the widget at `at` (its middle by default), or null.
inline QWidget* shownToolTip(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
  const QPoint point = at.value_or(widget->rect().center());
  QHelpEvent rest(QEvent::ToolTip, point, widget->mapToGlobal(point));
  QApplication::sendEvent(widget, &rest);
  QWidget* tip = nullptr;
  waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    return tip != nullptr;
  });
  return tip;
}

// The tooltip shown when the pointer rests on the row of the view.
inline QWidget* shownToolTip(QAbstractItemView* view, const QModelIndex& row) {
  return shownToolTip(view->viewport(), view->visualRect(row).center());
}

// The text a shown tooltip holds, as it reads.
inline QString tipText(QWidget* tip) {
  auto* label = qobject_cast<QLabel*>(tip);
  if (!label) return {};
  QTextDocument read;
  if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
    read.setPlainText(label->text());
  else
    read.setHtml(label->text());
  return read.toPlainText();
}

}  // namespace korvale::test
