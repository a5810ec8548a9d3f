#include "ui/WidgetText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <cstdlib>

#include "platform/BidiText.h"
#include "platform/Symbols.h"

namespace korvale::WidgetText {

QFont::Weight drawnWeight(const QFont& font, QFont::Weight weight) {
  // Only the application's family is looked at: which installed family the toolkit resolves it to
  // does not depend on the weight (fontconfig's substitutes are asked by family and slant) and is
  // known once its default font is loaded, as every start's first text does.
  const QFont appFont = QApplication::font();
  if (font.families() != appFont.families() || font.styleHint() != appFont.styleHint() ||
      font.style() != QFont::StyleNormal || !font.styleName().isEmpty() || font.stretch() != appFont.stretch())
    return weight;
  const QString family = QFontInfo(appFont).family();
  // Main thread, like every font use of widgets; fonts are installed once, before any text.
  static QHash<QString, QList<int>> uprightWeights;
  auto known = uprightWeights.constFind(family);
  if (known == uprightWeights.constEnd()) {
    QList<int> weights;
    for (const QString& style : QFontDatabase::styles(family)) {
      const QFont face = QFontDatabase::font(family, style, 12);
      if (face.style() == QFont::StyleNormal) weights << face.weight();
    }
    known = uprightWeights.insert(family, weights);
  }
  // The toolkit draws a weight with the upright face nearest to it, by tens of weight; only a
  // single nearest weight is certain (between two at the same distance the order of the faces
  // decides).
  const auto distanceTo = [weight](int faceWeight) { return std::abs(faceWeight - int(weight)) / 10; };
  int nearest = -1;
  bool tie = false;
  for (const int faceWeight : *known) {
    if (faceWeight == nearest) continue;
    if (nearest < 0 || distanceTo(faceWeight) < distanceTo(nearest)) {
      nearest = faceWeight;
      tie = false;
    } else if (distanceTo(faceWeight) == distanceTo(nearest)) {
      tie = true;
    }
  }
  if (nearest < 0 || tie) return weight;
  // A bold asked of a family without a bold face is drawn emboldened, unlike its lighter face.
  if (weight >= QFont::Bold && nearest < QFont::Bold) return weight;
  return QFont::Weight(nearest);
}

void setWeight(QFont& font, QFont::Weight weight) {
  font.setWeight(drawnWeight(font, weight));
}

QFont systemFont(qreal pointSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPointSizeF(pointSize);
  setWeight(font, weight);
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
  setWeight(font, weight);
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
  return BidiText::visibleControls(shown);
}

void showSentence(QLabel* label, const QString& text) {
  const QString shown = BidiText::shownSentence(text);
  label->setTextFormat(Qt::PlainText);
  label->setText(shown);
  // Unset where they are alike, so that a label whose text changes later is read as it then shows.
  label->setAccessibleName(shown == text ? QString() : text);
}

QString sentenceOf(const QLabel* label) {
  return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
}

QString pathFromHome(const QString& path, const QString& homePath) {
  if (homePath.isEmpty() || homePath == QLatin1String("/")) return path;
  if (path == homePath) return QStringLiteral("~");
  if (path.startsWith(homePath) && path.size() > homePath.size() && path.at(homePath.size()) == QLatin1Char('/'))
    return QLatin1Char('~') + path.mid(homePath.size());
  return path;
}

}  // namespace korvale::WidgetText
