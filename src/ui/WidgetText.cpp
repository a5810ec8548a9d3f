#include "ui/WidgetText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

#include "platform/Symbols.h"

namespace korvale::WidgetText {

QFont systemFont(qreal pointSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  return font;
}

QFont monospacedFont(qreal pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(pointSize);
  return font;
}

void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  widget->setFont(font);
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent) {
  auto* label = new QLabel(parent);
  setSymbol(label, symbol, size, tint);
  label->setFixedSize(size, size);
  return label;
}

void setSymbol(QLabel* label, const QString& symbol, int size, const QColor& tint) {
  label->setPixmap(Symbols::image(symbol, size, tint, label->devicePixelRatioF()));
  label->setAccessibleName(Symbols::spokenName(symbol));
}

QString trimmedBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

QString shownName(const QString& name) {
  QString shown = name;
  for (QChar& c : shown) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QChar(0x23CE);
    else if (c.unicode() < 0x20)
      c = QChar(0x2400 + c.unicode());  // its control picture: "\u2409" for a tab
    else if (c.unicode() == 0x7f)
      c = QChar(0x2421);
  }
  return shown;
}

}  // namespace korvale::WidgetText
