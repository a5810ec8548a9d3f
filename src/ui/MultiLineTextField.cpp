#include "ui/MultiLineTextField.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace korvale {

MultiLineTextField::MultiLineTextField(QWidget* parent) : QLabel(parent) {
  setUpAppearance();
}

MultiLineTextField::MultiLineTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setUpAppearance();
}

void MultiLineTextField::setUpAppearance() {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setWordWrap(true);
}

void MultiLineTextField::setPreferredMaxLayoutWidth(int width) {
  if (preferredMaxLayoutWidth_ == width) return;
  preferredMaxLayoutWidth_ = width;
  updateGeometry();
  update();
}

QStringList MultiLineTextField::wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0 || maxLines <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lastStart = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      // The last line takes the rest of the text, cut short at the end when it does not fit.
      lastStart = line.textStart();
      const QString rest = text.mid(lastStart).simplified();
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

QStringList MultiLineTextField::displayedLines() const {
  return wrappedLines(text(), font(), contentsRect().width());
}

QSize MultiLineTextField::sizeHint() const {
  if (preferredMaxLayoutWidth_ <= 0) return QLabel::sizeHint();
  const QFontMetricsF metrics(font());
  const QStringList lines = wrappedLines(text(), font(), preferredMaxLayoutWidth_);
  // Rounded up, so that the lines wrap the same way again at the width handed out.
  int widest = 0;
  for (const QString& line : lines)
    widest = std::max(widest, static_cast<int>(std::ceil(metrics.horizontalAdvance(line))));
  const QMargins margins = contentsMargins();
  return {std::min(widest, preferredMaxLayoutWidth_) + margins.left() + margins.right(),
          static_cast<int>(lines.size()) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom()};
}

QSize MultiLineTextField::minimumSizeHint() const {
  return preferredMaxLayoutWidth_ > 0 ? sizeHint() : QLabel::minimumSizeHint();
}

void MultiLineTextField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  const QRect area = contentsRect();
  const QFontMetrics metrics(font());
  int y = area.top();
  for (const QString& line : displayedLines()) {
    painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter,
                     line);
    y += metrics.lineSpacing();
  }
}

}  // namespace korvale

#include "moc_MultiLineTextField.cpp"
